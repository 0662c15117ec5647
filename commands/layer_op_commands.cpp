// The layer-operation command (2): its parameter frame, the layers it names, the choice of the
// operation by the first flag present, the checks of its values, and where each result goes. The
// pixel work itself lives in graphics/.
#include "commands/layer_op_commands.h"

#include <algorithm>
#include <array>
#include <limits>
#include <optional>
#include <string>

#include "base/errors.h"
#include "base/format.h"
#include "base/sjis.h"
#include "commands/command_context.h"
#include "commands/layer_commands.h"
#include "graphics/fill_operations.h"
#include "graphics/layer_blends.h"
#include "graphics/layer_path.h"
#include "graphics/layer_tree.h"
#include "graphics/pixel_filters.h"
#include "graphics/resize.h"
#include "graphics/rotate.h"
#include "graphics/text_renderer.h"
#include "vm/command_ids.h"
#include "vm/command_parameters.h"
#include "vm/dispatch.h"
#include "vm/evaluator.h"
#include "vm/script_data.h"

namespace kestro {

namespace {

namespace p = parameter::layer_op;
using graphics::Filter;
using graphics::LayerNode;
using graphics::LayerRecord;
using graphics::LayerTree;
using graphics::PixelBuffer;
using graphics::Rect;

constexpr int kErrorExtraIsLayerSet = 101291;  // command, path
// An operation that takes no rectangle was given one: command, flag parameter.
constexpr int kErrorRectangleWithSwap = 101281;
constexpr int kErrorRectangleWithRotation = 101282;
constexpr int kErrorRectangleWithMosaic = 101283;
constexpr int kErrorRectangleWithShuffle = 101284;
// An operation that needs a destination was given none: command, flag parameter.
constexpr int kErrorCopyWithoutDestination = 101296;
constexpr int kErrorSwapWithoutDestination = 101297;
constexpr int kErrorDrawWithoutDestination = 101298;
constexpr int kMaxNewSize = 8192;

// The upper limit of value 1 for the operations that check it (the lower limit is 0).
std::optional<int64_t> value_limit(int flag) {
  switch (flag) {
    case p::saturation:
    case p::brightness:
    case p::threshold:
    case p::mosaic:
    case p::blur:
    case p::blur_h:
    case p::blur_v:
    case p::blur_box:
    case p::glow:
    case p::shadow:
    case p::shuffle:
      return 256;
    case p::tone:
    case p::sepia:
      return 0xffffff;
    case p::flip_v:
    case p::flip_h:
    case p::negative:
      return 1;
    case p::trim:
      return 15;
    default:
      return std::nullopt;
  }
}

// The rectangle filters by their flag.
std::optional<Filter> filter_of(int flag) {
  switch (flag) {
    case p::saturation:
      return Filter::saturation;
    case p::tone:
      return Filter::tone;
    case p::sepia:
      return Filter::sepia;
    case p::brightness:
      return Filter::brightness;
    case p::negative:
      return Filter::negative;
    case p::flip_v:
      return Filter::flip_vertical;
    case p::flip_h:
      return Filter::flip_horizontal;
    case p::mosaic:
      return Filter::mosaic;
    case p::blur:
      return Filter::weighted_blur;
    case p::blur_h:
      return Filter::box_blur_horizontal;
    case p::blur_v:
      return Filter::box_blur_vertical;
    case p::blur_box:
      return Filter::box_blur;
    case p::glow:
      return Filter::alpha_glow;
    case p::shadow:
      return Filter::alpha_shadow;
    case p::shuffle:
      return Filter::shuffle;
    case p::wave_h:
      return Filter::wave_horizontal;
    case p::wave_v:
      return Filter::wave_vertical;
    case p::wave:
      return Filter::wave;
    case p::swirl:
      return Filter::swirl;
    default:
      return std::nullopt;
  }
}

// The operation flags in the order that chooses among them: the first present one runs. The text
// rows (text_slot, draw_text) then go on to the layer-onto-layer rows after them.
constexpr std::array kSelectionOrder = {
    p::resize,        p::resize2,    p::resize3,    p::resize4,    p::resize5,     p::rotate,
    p::rotate_smooth, p::saturation, p::tone,       p::sepia,      p::brightness,  p::threshold,
    p::flip_v,        p::flip_h,     p::mosaic,     p::blur,       p::blur_h,      p::blur_v,
    p::blur_box,      p::glow,       p::shadow,     p::shuffle,    p::wave_h,      p::wave_v,
    p::wave,          p::swirl,      p::negative,   p::fill,       p::set_alpha,   p::fill_alpha,
    p::alpha_fade,    p::text_slot,  p::draw_text,  p::draw_over,  p::draw_over2,  p::crossfade,
    p::nothing,       p::keep_diff,  p::keep_equal, p::trim,       p::margins,     p::copy_props,
    p::copy,          p::swap,       p::swap_all,   p::d3d_upload, p::d3d_snapshot};

// Operations that place pictures rather than filter them take their rectangle unclamped.
bool is_geometric(int flag) {
  return (flag >= p::resize && flag <= p::resize5) || (flag >= p::draw_over && flag <= p::margins);
}

class LayerOpCommand {
 public:
  explicit LayerOpCommand(LayerOpContext& c) : c_(c), d_(c.dispatch), tree_(c.layers) {}

  int run() {
    if (d_.read_arguments(command::layer_op) != 0) return -1;
    std::string path;
    const int kind = resolve(p::target, p::target_number, path);
    if (kind < 0) return -1;
    target_ = tree_.find_node(tree_.root(), path, kind);
    if (!target_ || !target_->record) return 0;
    if (target_->kind == 1) {
      // The operation sees the set's canvas as it is now.
      tree_.mark_own(target_);
      if (tree_.composite(target_, -1, !tree_.flat_composite, 0, nullptr, 0, 0) != 0) return -1;
    }
    if (int rc = extra_layers(); rc) return rc;
    value1_ = value(p::value1);
    if (c_.evaluator.failed()) return -1;

    size_t row = first_present(0);
    const int first = row < kSelectionOrder.size() ? kSelectionOrder[row] : -1;
    if (first == p::text_slot || first == p::draw_text) {
      const int after = next_after_text(row);
      rectangle(after >= 0 && is_geometric(after));
      if (first == p::text_slot) {
        if (int rc = select_slot(); rc) return rc;
        if (d_.argument_given(p::draw_text))
          if (int rc = draw_text(); rc) return rc;
      } else if (int rc = draw_text(); rc) {
        return rc;
      }
      if (after < 0) {
        c_.text.set_current_slot(0);
        return 0;
      }
      return operation(after);
    }
    if (first < 0) {
      c_.text.set_current_slot(0);
      return 0;
    }
    rectangle(is_geometric(first));
    return operation(first);
  }

 private:
  int resolve(int name_k, int number_k, std::string& full) {
    return resolve_layer_path(d_, tree_, c_.errors, name_k, number_k, full);
  }

  // The destination and the two further layers: plain layers, made when missing. A further
  // layer counts only after the ones before it: an extra layer given without a destination would
  // otherwise make the command draw into a destination that was never named.
  int extra_layers() {
    const std::array<std::array<int, 2>, 3> extras = {
        {{p::dest, p::dest_number}, {p::extra2, p::extra2_number}, {p::extra3, p::extra3_number}}};
    for (size_t i = 0; i < extras.size(); ++i) {
      if (!d_.argument_given(extras[i][0])) break;
      std::string path;
      if (resolve(extras[i][0], extras[i][1], path) < 0) return -1;
      LayerNode* node = tree_.find_node(tree_.root(), path, 2);
      if (node && node->kind == 1) {
        c_.errors.report_error_at(
            kErrorExtraIsLayerSet, true,
            {FormatArg(c_.script.commands.name(command::layer_op)), FormatArg(path)});
        return -1;
      }
      if (!node) {
        node = tree_.create_node(tree_.root(), path, 0, 1);
        if (!node) return -1;
        if (!tree_.create_record(node)) {
          tree_.delete_node(node);
          return -1;
        }
      }
      // A node without a record (left by a failed creation) gets one, as a missing layer does.
      if (!node->record && !tree_.create_record(node)) return -1;
      tree_.mark_whole(node);
      extra_[i] = node;
      ++extra_count_;
    }
    return 0;
  }

  int64_t value(int k) {
    const ArgumentExpression& e = d_.expression(k);
    return e.code.empty() ? 0 : c_.evaluator.evaluate_integer(e.code, e.type);
  }

  size_t first_present(size_t from) const {
    for (size_t i = from; i < kSelectionOrder.size(); ++i)
      if (d_.argument_given(kSelectionOrder[i])) return i;
    return kSelectionOrder.size();
  }
  // The operation that follows the text rows, or -1.
  int next_after_text(size_t row) const {
    while (row < kSelectionOrder.size() &&
           (kSelectionOrder[row] == p::text_slot || kSelectionOrder[row] == p::draw_text))
      ++row;
    row = first_present(row);
    return row < kSelectionOrder.size() ? kSelectionOrder[row] : -1;
  }

  // The pixel rectangle: the whole image by default, given corners clamped into the image
  // unless the operation places pictures.
  void rectangle(bool unclamped) {
    const graphics::LayerRecord& r = *target_->record;
    const std::array<int64_t, 4> whole = {0, 0, r.base_width - 1, r.base_height - 1};
    const std::array<int, 4> k = {p::x0, p::y0, p::x1, p::y1};
    for (size_t i = 0; i < 4; ++i) {
      int64_t v = d_.number_or(k[i], whole[i]);
      if (!unclamped)
        v = std::clamp<int64_t>(v, 0, std::max<int64_t>(0, i % 2 ? whole[3] : whole[2]));
      rect_[i] = v;
    }
  }

  int select_slot() {
    const int64_t slot = d_.number_or(p::text_slot, 0);
    if (slot < 0 || slot >= graphics::kTextSlotCount) {
      const CommandDefinition* def = c_.script.commands.definition(command::layer_op);
      c_.errors.report_error_at(
          kErrorOutsideRange, true,
          {FormatArg(def->name), FormatArg(def->parameters[p::text_slot].name), low_half(slot),
           high_half(slot), 0, graphics::kTextSlotCount - 1});
      return -1;
    }
    c_.text.set_current_slot(int(slot));
    return 0;
  }

  int draw_text() {
    const std::optional<std::string_view> text = d_.text(p::text);
    if (!text) return -1;
    graphics::LayerRecord& r = *target_->record;
    if (!r.source) return 0;  // a layer without a picture has nothing to draw into
    rect_[0] = c_.text.draw_string(r, *text, rect_[0], rect_[1], value1_, c_.text.current_slot());
    tree_.mark_whole(target_);
    return 0;
  }

  int operation(int flag) {
    if (extra_count_ == 0) {
      if (flag >= p::draw_over && flag <= p::keep_equal)
        return refuse(kErrorDrawWithoutDestination, flag);
      if (flag == p::copy_props || flag == p::copy)
        return refuse(kErrorCopyWithoutDestination, flag);
      if (flag == p::swap || flag == p::swap_all) return refuse(kErrorSwapWithoutDestination, flag);
    }
    if (rectangle_given()) {
      if (flag == p::rotate || flag == p::rotate_smooth)
        return refuse(kErrorRectangleWithRotation, flag);
      if (flag == p::mosaic) return refuse(kErrorRectangleWithMosaic, flag);
      if (flag == p::shuffle) return refuse(kErrorRectangleWithShuffle, flag);
      if (flag == p::swap || flag == p::swap_all) return refuse(kErrorRectangleWithSwap, flag);
    }
    if (const std::optional<int64_t> limit = value_limit(flag);
        limit && (value1_ < 0 || value1_ > *limit))
      return outside_range(p::value1, value1_, 0, *limit);
    value2_ = value(p::value2);
    if (c_.evaluator.failed()) return -1;

    if (flag >= p::resize && flag <= p::resize5) return resize(flag);
    if (flag == p::rotate || flag == p::rotate_smooth) return rotate(flag);
    if (const std::optional<Filter> f = filter_of(flag)) return filter(*f);
    switch (flag) {
      case p::threshold:
      case p::fill:
      case p::set_alpha:
      case p::fill_alpha:
      case p::alpha_fade:
        return edit_in_place(flag);
      case p::draw_over:
      case p::draw_over2:
      case p::keep_diff:
      case p::keep_equal:
        return blend(flag);
      case p::crossfade:
        return crossfade();
      case p::trim:
        return trim();
      case p::margins:
        return margins();
      case p::copy_props:
      case p::copy:
        return copy(flag == p::copy_props);
      case p::swap:
      case p::swap_all:
        return swap(flag == p::swap_all);
      case p::d3d_upload:
        // There is no texture path to upload to; the command succeeds as a failed upload does.
        tree_.layers_changed = true;
        return 0;
      case p::d3d_snapshot:
        // Without the GPU renderer there is no snapshot texture to draw into, so the snapshot
        // stops at its first step as when that texture cannot be made the render target:
        // nothing happens and the command succeeds.
      case p::nothing:
        return 0;
      default:
        break;
    }
    report_no_handler(c_.errors, command::layer_op, c_.dispatch.message_language);
    return -1;
  }

  bool rectangle_given() const {
    for (int k : {p::x0, p::y0, p::x1, p::y1, p::fx0, p::fy0, p::fx1, p::fy1})
      if (d_.argument_given(k)) return true;
    return false;
  }

  // An operation that needs a destination was given none: the error names its flag.
  int refuse(int error, int flag) {
    const CommandDefinition* def = c_.script.commands.definition(command::layer_op);
    c_.errors.report_error_at(
        error, true, {FormatArg(def->name), FormatArg(def->parameters[size_t(flag)].name)});
    return -1;
  }

  int outside_range(int k, int64_t v, int64_t low, int64_t high) {
    const CommandDefinition* def = c_.script.commands.definition(command::layer_op);
    c_.errors.report_error_at(kErrorOutsideRange, true,
                              {FormatArg(def->name), FormatArg(def->parameters[size_t(k)].name),
                               int32_t(uint32_t(uint64_t(v))), int32_t(uint32_t(uint64_t(v) >> 32)),
                               int32_t(low), int32_t(high)});
    return -1;
  }

  LayerNode* receiver() const { return extra_count_ > 0 ? extra_[0] : target_; }
  Rect rect() const {
    const PixelBuffer& s = target_->record->source;
    return graphics::intersect({rect_[0], rect_[1], rect_[2], rect_[3]},
                               {0, 0, int64_t(s.width()) - 1, int64_t(s.height()) - 1});
  }
  bool whole_image(const Rect& r) const {
    const PixelBuffer& s = target_->record->source;
    return r == Rect{0, 0, int64_t(s.width()) - 1, int64_t(s.height()) - 1};
  }

  // Makes `image` the picture of `node`: pixels and source, no display copy, the sizes.
  void install(LayerNode* node, PixelBuffer&& image) {
    LayerRecord& r = *node->record;
    tree_.mark_whole(node);
    r.source = std::move(image);
    r.pixels = &r.source;
    r.display.reset();
    r.display_stamp = 0;
    r.width = r.base_width = r.source.width();
    r.height = r.base_height = r.source.height();
    tree_.mark_whole(node);
  }

  int allocate(PixelBuffer& image, int64_t w, int64_t h, LayerNode* node) {
    constexpr int64_t kLargest = std::numeric_limits<int>::max();
    return tree_.allocate_pixels(image, int(std::min(w, kLargest)), int(std::min(h, kLargest)),
                                 node->name);
  }

  // A rectangle filter: the rectangle, filtered, becomes the receiver's picture.
  int filter(Filter f) {
    const LayerRecord& t = *target_->record;
    const Rect r = rect();
    if (!t.source || r.empty()) return 0;
    PixelBuffer out;
    if (allocate(out, r.x1 - r.x0 + 1, r.y1 - r.y0 + 1, receiver()) != 0) return -1;
    graphics::apply_filter(f,
                           {t.source, r, value1_, value2_, t.has_alpha != 0, &tree_.effect_random,
                            tree_.kernels, tree_.workers},
                           out);
    const uint8_t has_alpha = t.has_alpha;
    install(receiver(), std::move(out));
    receiver()->record->has_alpha = has_alpha;
    return 0;
  }

  // Threshold, the fills and the alpha fade change the rectangle of a copy of the whole picture.
  int edit_in_place(int flag) {
    const LayerRecord& t = *target_->record;
    const Rect r = rect();
    if (!t.source) return 0;
    PixelBuffer out;
    if (allocate(out, t.source.width(), t.source.height(), receiver()) != 0) return -1;
    graphics::copy_rect(t.source, {0, 0, t.source.width() - 1, t.source.height() - 1}, out, 0, 0);
    uint8_t has_alpha = t.has_alpha;
    if (flag != p::threshold && d_.number_or(flag, 0) > 1) has_alpha = 1;
    if (!r.empty()) {
      switch (flag) {
        case p::threshold: {
          // The filter gives the rectangle alone; it goes back where it came from.
          PixelBuffer part;
          if (allocate(part, r.x1 - r.x0 + 1, r.y1 - r.y0 + 1, receiver()) != 0) return -1;
          graphics::apply_filter(Filter::threshold,
                                 {t.source, r, value1_, 0, false, nullptr, tree_.kernels}, part);
          graphics::copy_rect(part, {0, 0, part.width() - 1, part.height() - 1}, out, r.x0, r.y0);
          break;
        }
        case p::fill:
          graphics::fill_rect(out, r, graphics::Fill::colour, value1_);
          break;
        case p::set_alpha:
          graphics::fill_rect(out, r, graphics::Fill::alpha, value1_);
          has_alpha = !((value1_ & 0xff) == 255 && whole_image(r));
          break;
        case p::fill_alpha:
          graphics::fill_rect(out, r, graphics::Fill::colour_with_alpha, value1_);
          has_alpha = !(((value1_ >> 24) & 0xff) == 255 && whole_image(r));
          break;
        default:
          graphics::horizontal_alpha_fade(out, r, value1_, value2_);
          has_alpha = 1;
          break;
      }
    }
    install(receiver(), std::move(out));
    receiver()->record->has_alpha = has_alpha;
    return 0;
  }

  int blend(int flag) {
    const LayerRecord& t = *target_->record;
    LayerRecord& d = *extra_[0]->record;
    if (flag == p::draw_over && t.opacity <= 0) return 0;
    if (t.source && d.source) {
      using graphics::LayerBlend;
      const LayerBlend b = flag == p::draw_over    ? LayerBlend::draw_over
                           : flag == p::draw_over2 ? LayerBlend::draw_over_both_opacities
                           : flag == p::keep_diff  ? LayerBlend::keep_differences
                                                   : LayerBlend::keep_equal;
      graphics::blend_layer(b, t.source, t.opacity, d.source, d.opacity, rect_[0], rect_[1]);
    }
    d.has_alpha = 1;
    tree_.mark_whole(extra_[0]);
    return 0;
  }

  int crossfade() {
    // Without the second extra layer there is nowhere to put the blend.
    if (extra_count_ < 2) return 0;
    const LayerRecord& t = *target_->record;
    const LayerRecord& d = *extra_[0]->record;
    LayerRecord& o = *extra_[1]->record;
    if (!t.source || !d.source || !o.source) return 0;
    graphics::crossfade_layers(t.source, d.source, value1_, o.source, rect_[0], rect_[1]);
    o.has_alpha = 1;
    tree_.mark_whole(extra_[1]);
    return 0;
  }

  int trim() {
    const LayerRecord& t = *target_->record;
    Rect box;
    // With no pixel above the threshold there is no box to keep; the picture stays as it is.
    if (!t.source || !graphics::trim_box(t.source, int(value2_ & 0xff), int(value1_), box))
      return 0;
    PixelBuffer out;
    if (allocate(out, box.x1 - box.x0 + 1, box.y1 - box.y0 + 1, receiver()) != 0) return -1;
    graphics::copy_rect(t.source, box, out, 0, 0);
    const uint8_t has_alpha = t.has_alpha;
    install(receiver(), std::move(out));
    receiver()->record->has_alpha = has_alpha;
    return 0;
  }

  int margins() {
    const LayerRecord& t = *target_->record;
    if (!t.source) return 0;
    const int64_t left = rect_[0], top = rect_[1], right = rect_[2], bottom = rect_[3];
    const int64_t w = left + t.source.width() + right, h = top + t.source.height() + bottom;
    if (w <= 0 || h <= 0) {
      if (tree_.message_box) tree_.message_box(utf8_to_sjis("リサイズ後のサイズが不正です。"));
      return -1;
    }
    if (h > kMaxNewSize) {
      // Refused as a picture wider than 8192 is: a margin of millions of rows would ask for
      // gigabytes, which Linux promises lazily and then cannot back once the fill touches them.
      if (tree_.message_box)
        tree_.message_box(format_message(utf8_to_sjis("ＣＧサイズが大きすぎます。X=%d, Y=%d"),
                                         {FormatArg(int32_t(std::min<int64_t>(w, INT32_MAX))),
                                          FormatArg(int32_t(std::min<int64_t>(h, INT32_MAX)))}));
      c_.errors.report_error_at(100010, true);
      return -1;
    }
    PixelBuffer out;
    if (allocate(out, w, h, receiver()) != 0) return -1;
    graphics::fill_rect(out, {0, 0, w - 1, h - 1}, graphics::Fill::colour_with_alpha, 0x00808080);
    graphics::copy_rect(t.source, {0, 0, t.source.width() - 1, t.source.height() - 1}, out, left,
                        top);
    const uint8_t has_alpha = (left > 0 || top > 0 || right > 0 || bottom > 0) ? 1 : t.has_alpha;
    install(receiver(), std::move(out));
    receiver()->record->has_alpha = has_alpha;
    return 0;
  }

  int copy(bool with_properties) {
    LayerRecord& t = *target_->record;
    LayerRecord& d = *extra_[0]->record;
    const Rect r = rect();
    if (t.source && !r.empty()) {
      PixelBuffer out;
      if (allocate(out, r.x1 - r.x0 + 1, r.y1 - r.y0 + 1, extra_[0]) != 0) return -1;
      graphics::copy_rect(t.source, r, out, 0, 0);
      install(extra_[0], std::move(out));
    }
    if (with_properties && &t != &d) {
      d.visible = t.visible;
      d.opacity = t.opacity;
      d.tag1 = t.tag1;
      d.tag2 = t.tag2;
      d.x = t.x;
      d.y = t.y;
      d.mask_progress = t.mask_progress;
      d.mask_sharpness = t.mask_sharpness;
      d.blend_mode = t.blend_mode;
      d.has_alpha = t.has_alpha;
      d.mask_name = t.mask_name;
      d.cross_fade_partner = t.cross_fade_partner;
      d.fine_x = t.fine_x;
      d.fine_y = t.fine_y;
      d.scale_x = t.scale_x;
      d.scale_y = t.scale_y;
      d.rotation_centre_x = t.rotation_centre_x;
      d.rotation_centre_y = t.rotation_centre_y;
      d.further_transform = t.further_transform;
      d.rotation_angles = t.rotation_angles;
      d.second_saturation = t.second_saturation;
      d.second_colour_tone = t.second_colour_tone;
      d.extra_byte = t.extra_byte;
      d.cross_fade_level = t.cross_fade_level;
    }
    tree_.mark_whole(extra_[0]);
    return 0;
  }

  int swap(bool everything) {
    LayerNode* a = target_;
    LayerNode* b = extra_[0];
    tree_.mark_whole(a);
    if (b->record) tree_.mark_whole(b);
    tree_.swap_nodes(a, b);
    LayerRecord& ra = *a->record;
    if (b->record && &ra != b->record) {
      LayerRecord& rb = *b->record;
      std::swap(ra.x, rb.x);
      std::swap(ra.y, rb.y);
      if (everything) {
        std::swap(ra.visible, rb.visible);
        std::swap(ra.opacity, rb.opacity);
        std::swap(ra.mask_progress, rb.mask_progress);
        std::swap(ra.mask_sharpness, rb.mask_sharpness);
        std::swap(ra.blend_mode, rb.blend_mode);
      }
      tree_.mark_whole(b);
    }
    tree_.mark_whole(a);
    return 0;
  }

  int resize(int flag) {
    const int method = flag == p::resize ? int(graphics::ResizeMethod::nearest)
                                         : 10 * (flag - p::resize + 1) + int(d_.number_or(flag, 0));
    const int64_t fine_w = d_.number_or(p::fine_width, 100 * d_.number_or(p::new_width, 0));
    const int64_t fine_h = d_.number_or(p::fine_height, 100 * d_.number_or(p::new_height, 0));
    if (fine_w / 100 < 1 || fine_w / 100 > kMaxNewSize)
      return outside_range(p::new_width, fine_w / 100, 1, kMaxNewSize);
    if (fine_h / 100 < 1 || fine_h / 100 > kMaxNewSize)
      return outside_range(p::new_height, fine_h / 100, 1, kMaxNewSize);
    const LayerRecord& t = *target_->record;
    if (!t.source) return 0;
    const Rect fine{d_.number_or(p::fx0, rect_[0] * 100), d_.number_or(p::fy0, rect_[1] * 100),
                    d_.number_or(p::fx1, rect_[2] * 100), d_.number_or(p::fy1, rect_[3] * 100)};
    PixelBuffer out;
    if (allocate(out, fine_w / 100, fine_h / 100, receiver()) != 0) return -1;
    // The nearest method samples what the layer shows, the others its own pixels.
    const PixelBuffer& src =
        method == int(graphics::ResizeMethod::nearest) && t.pixels ? *t.pixels : t.source;
    graphics::resize_image(
        method, {src, fine, fine_w, fine_h, tree_.sharpen_bilinear, tree_.kernels, tree_.workers},
        out);
    const uint8_t has_alpha = t.has_alpha;
    install(receiver(), std::move(out));
    receiver()->record->has_alpha = has_alpha;
    return 0;
  }

  int rotate(int flag) {
    const LayerRecord& t = *target_->record;
    if (!t.source) return 0;
    const PixelBuffer& src = t.pixels ? *t.pixels : t.source;
    const auto variant = flag == p::rotate_smooth     ? graphics::RotateVariant::interpolated
                         : d_.number_or(flag, 1) == 2 ? graphics::RotateVariant::overlay
                                                      : graphics::RotateVariant::cleared;
    PixelBuffer out;
    if (allocate(out, src.width(), src.height(), receiver()) != 0) return -1;
    // A destination of the same width and height is drawn over, so the overlay variant keeps
    // its pixels; a transposed one of the same area gets a new picture.
    LayerNode* dest = extra_count_ > 0 ? extra_[0] : nullptr;
    const bool reuse = dest && dest->record->source &&
                       dest->record->source.width() == src.width() &&
                       dest->record->source.height() == src.height();
    if (reuse)
      graphics::copy_rect(dest->record->source, {0, 0, src.width() - 1, src.height() - 1}, out, 0,
                          0);
    graphics::rotate_image(src, value1_, variant, out);
    const uint8_t has_alpha = value1_ % 180 != 0 ? 1 : t.has_alpha;
    LayerNode* node = receiver();
    if (reuse) {
      LayerRecord& r = *node->record;
      graphics::copy_rect(out, {0, 0, src.width() - 1, src.height() - 1}, r.source, 0, 0);
      // The display copy (tone, saturation) was made from the old pixels.
      r.pixels = &r.source;
      r.display.reset();
      r.display_stamp = 0;
      tree_.mark_whole(node);
    } else {
      install(node, std::move(out));
    }
    node->record->has_alpha = has_alpha;
    return 0;
  }

  LayerOpContext& c_;
  Dispatcher& d_;
  LayerTree& tree_;
  LayerNode* target_ = nullptr;
  std::array<LayerNode*, 3> extra_{};
  int extra_count_ = 0;
  int64_t value1_ = 0;
  int64_t value2_ = 0;
  std::array<int64_t, 4> rect_{};
};

int layer_op_handler(LayerOpContext& c) {
  return LayerOpCommand(c).run();
}

constexpr auto kLayerOp = &EngineCommandContext::layer_op;

}  // namespace

void bind_layer_op_commands(CommandTable& table) {
  table.handlers[command::layer_op] = &bound<kLayerOp, layer_op_handler>;
}

}  // namespace kestro
