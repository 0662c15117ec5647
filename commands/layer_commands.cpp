// The layer commands: 1 creates a layer or layer set and changes its properties, 3 deletes it,
// 4 answers questions about it into a script variable.
#include "commands/layer_commands.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "base/errors.h"
#include "base/run_state.h"
#include "base/sjis.h"
#include "commands/command_context.h"
#include "graphics/image_loader.h"
#include "graphics/layer_path.h"
#include "graphics/layer_tree.h"
#include "presentation/message_box.h"
#include "presentation/windows.h"
#include "vm/command_ids.h"
#include "vm/command_parameters.h"
#include "vm/dispatch.h"
#include "vm/script_data.h"

namespace kestro {

using graphics::LayerNode;
using graphics::LayerRecord;
using graphics::LayerTree;
using graphics::PixelBuffer;

// Operators 1 to 4 add, subtract, multiply and divide; any other value is a plain assignment. The
// arithmetic runs on unsigned numbers because signed overflow is undefined in C++, so a sum past
// the limit wraps instead. Division by zero keeps the old value.
int64_t apply_operator(uint8_t op, int64_t old_value, int64_t value) {
  const uint64_t a = uint64_t(old_value), b = uint64_t(value);
  switch (op) {
    case 1:
      return int64_t(a + b);
    case 2:
      return int64_t(a - b);
    case 3:
      return int64_t(a * b);
    case 4:
      if (value == 0) return old_value;
      if (value == -1) return int64_t(0 - a);  // INT64_MIN / -1 would trap
      return old_value / value;
    default:
      return value;
  }
}

// Builds the full path from a name and an optional number, relative to the tree's current
// directory. The result is -1 for a faulty path and otherwise the kind that find_node expects,
// where 1 is a layer set. The host commands use this too when they save a layer.
int resolve_layer_path(const Dispatcher& d, const graphics::LayerTree& layers,
                       ErrorReporter& errors, int name_k, int number_k, std::string& full) {
  std::string name(d.text(name_k).value_or(std::string_view()));
  if (const int64_t* n = d.number(number_k)) name = graphics::numbered_layer_name(name, *n);
  const int kind =
      graphics::normalize_layer_path(full, name, layers.current_directory, false, &errors);
  if (kind < 0) return -1;
  // A number always makes the path name a plain layer, so kind 0 replaces whatever the normalised
  // text suggested.
  return d.argument_given(number_k) ? 0 : kind;
}

namespace {

constexpr int kLayerSet = command::layer;
constexpr int kLayerDelete = command::layer_delete;
constexpr int kLayerInfo = command::layer_info;
constexpr size_t kMaxPathText = 260;

int resolve_path(LayerCommandContext& e, int name_k, int number_k, std::string& full) {
  return resolve_layer_path(e.dispatch, e.layers, e.errors, name_k, number_k, full);
}

// One run of command 1 on one node: applies the parameters in their fixed order.
class LayerSetCommand {
 public:
  // The record is bound by reference here, so the node must have one; layer_set_handler checks
  // that before it constructs the command.
  LayerSetCommand(LayerCommandContext& e, LayerNode* node, bool created)
      : e_(e), d_(e.dispatch), tree_(e.layers), node_(node), r_(*node->record), created_(created) {}

  // The order matters. The image is loaded before mask_copy writes alpha into it, and x and y are
  // set before their fine values, which may build on them. A step that returns nonzero ends the
  // run: later parameters are not applied, and what earlier steps did stays. The mark at the end
  // covers the new extent, as before_change covered the old one.
  int run() {
    if (int rc = z_order(); rc) return rc;
    if (int rc = image(); rc) return rc;
    if (int rc = mask_copy(); rc) return rc;
    mask_name();
    flags_and_position();
    colours();
    if (int rc = size(); rc) return rc;
    mask_and_blend();
    transforms();
    if (changed_) {
      tree_.layers_changed = true;
      mark();
    }
    return 0;
  }

 private:
  // A parameter with its relative operator, or nothing when the instruction does not give it.
  std::optional<int64_t> value(int k, int64_t old_value) const {
    const int p = d_.argument_given(k);
    if (!p) return std::nullopt;
    const ArgumentSlot& s = d_.argument(p);
    // The operator works on the property's present value: with x at 10, operator 1 and the value 5
    // give 15, while plain assignment gives 5.
    return apply_operator(s.operator_byte, old_value, s.value);
  }
  // The same, clamped to lo..hi: a relative change may not leave the range the property allows.
  std::optional<int64_t> ranged(int k, int64_t old_value, int64_t lo, int64_t hi) const {
    auto v = value(k, old_value);
    // The clamp comes after the operator, so an opacity of 200 plus 100 gives 256, not 300.
    if (v) *v = std::clamp(*v, lo, hi);
    return v;
  }
  void mark() {
    if (node_->kind == 1)
      tree_.mark_own(node_);
    else
      tree_.mark_whole(node_);
  }
  // Marks the old extent before a visible change.
  void before_change() {
    // This must run before the field changes, since marking uses the node as it stands. Afterwards
    // the place the layer leaves could no longer be worked out.
    mark();
    changed_ = true;
  }
  std::string_view name() { return e_.script.commands.name(kLayerSet); }

  int z_order() {
    namespace p = parameter::layer;
    if (created_) return 0;  // the new node already has the given z-order
    if (auto z = value(p::z, node_->z_order)) {
      // Z-order never goes below 1 here, even when a relative change would take it to 0 or less.
      tree_.set_z_order(node_, std::max<int64_t>(1, *z));
      changed_ = true;
    }
    return 0;
  }

  // Loads or clears the picture of a plain layer; a layer set gets error 101280, as it draws into
  // its own canvas. Width and height count only together with an image here: without one, a plain
  // layer ignores them.
  int image() {
    namespace p = parameter::layer;
    auto file = d_.text(p::image);
    if (!file) return 0;
    if (node_->kind == 1) {
      e_.errors.report_error_at(101280, true, {FormatArg(name())});
      return -1;
    }
    before_change();
    if (file->empty()) {
      // One transparent black pixel, and no alpha to blend.
      if (tree_.allocate_layer_pixels(node_, 1, 1) != 0) return -1;
      // allocate_layer_pixels supplies the 1 x 1 picture; the flag and the stamp are set by hand
      // because no image load does it.
      r_.has_alpha = 0;
      r_.display_stamp = int64_t(tree_.frame_counter);
    } else if (e_.images.load_image(r_, *file, name(), int64_t(tree_.frame_counter)) != 0) {
      // An image that cannot be loaded stops the whole run through the stop flag, not just this
      // command.
      e_.state.stop.store(1);
      return -1;
    }
    // Neither size keeps the image as loaded. Giving just one of them is an error, since the other
    // is not derived from the picture.
    if (!d_.argument_given(p::width) && !d_.argument_given(p::height)) return 0;
    const int64_t* w = d_.number(p::width);
    const int64_t* h = d_.number(p::height);
    if (!w || !h) {
      e_.errors.report_error_at(100243, true, {FormatArg(name())});
      return -1;
    }
    return cut_or_extend(int(*w), int(*h));
  }

  // The loaded image cut or extended to w x h: new rows opaque black, the top-left part kept.
  int cut_or_extend(int w, int h) {
    // The new picture is built apart because the old one may be r_.source itself, which has to
    // stay readable until the rows are copied.
    PixelBuffer out;
    if (tree_.allocate_pixels(out, w, h, node_->name) != 0) return -1;
    const PixelBuffer* in = r_.pixels;
    const int keep_w = in ? std::min(w, in->width()) : 0;
    const int keep_h = in ? std::min(h, in->height()) : 0;
    for (int y = 0; y < h; ++y) {
      // Each row is filled first and then partly overwritten, so added columns on the right are
      // opaque black too. A 100 x 50 image taken to 120 x 40 keeps 100 x 40 pixels and gains 20
      // black columns.
      graphics::fill_row32(out.row(y), 0xff000000u, size_t(w));
      if (y < keep_h) std::memcpy(out.row(y), in->row(y), size_t(keep_w) * 4);
    }
    r_.source = std::move(out);
    // The record may have pointed at another buffer, so it is turned to its own new pixels. The
    // display copy belongs to the old picture and is dropped.
    r_.pixels = &r_.source;
    r_.width = r_.base_width = w;
    r_.height = r_.base_height = h;
    r_.display.reset();
    return 0;
  }

  // Makes another layer's picture the alpha of this one. It writes into r_.source, so it follows
  // the image step. A mask layer that is missing or has no pixels changes nothing and is no error.
  int mask_copy() {
    namespace p = parameter::layer;
    auto path_text = d_.text(p::mask_copy);
    if (!path_text) return 0;
    std::string path;
    if (graphics::normalize_layer_path(path, *path_text, tree_.current_directory, false,
                                       &e_.errors) < 0)
      return -1;
    LayerNode* m = tree_.find_node(tree_.root(), path, 0);
    if (!m || !m->record || !m->record->pixels || !*m->record->pixels || !r_.source) return 0;
    const PixelBuffer& mask = *m->record->pixels;
    PixelBuffer& own = r_.source;
    // The loop below uses the same x and y in both pictures, so a size mismatch would read outside
    // the mask. It shows a message and stops the run.
    if (mask.width() != own.width() || mask.height() != own.height()) {
      show_message_box(e_.platform, "",
                       utf8_to_sjis("レイヤ画像とマスクレイヤ画像のサイズが異なります。"));
      e_.state.stop.store(1);
      return -1;
    }
    for (int y = 0; y < own.height(); ++y) {
      const uint8_t* s = mask.row(y);
      uint8_t* o = own.row(y);
      // Byte 0 of the mask's pixel becomes byte 3, the alpha, of this layer's pixel. The colour
      // bytes stay, and the mask's own alpha is not used.
      for (int x = 0; x < own.width(); ++x) o[size_t(x) * 4 + 3] = s[size_t(x) * 4];
    }
    r_.has_alpha = 1;
    r_.display.reset();
    changed_ = true;
    return 0;
  }

  // Only the name is stored; the layer it names is not looked up here, so it need not exist yet.
  // The text is cut to 260 bytes before the comparison, so that an overlong name given twice does
  // not count as a change.
  void mask_name() {
    namespace p = parameter::layer;
    auto path = d_.text(p::mask);
    if (!path) return;
    std::string n(*path);
    if (const int64_t* k = d_.number(p::mask_number)) n = graphics::numbered_layer_name(n, *k);
    if (n.size() > kMaxPathText) n.resize(kMaxPathText);
    if (n != r_.mask_name) {
      r_.mask_name = std::move(n);
      changed_ = true;
    }
  }

  void flags_and_position() {
    namespace p = parameter::layer;
    // Each property here is compared first, so an instruction that repeats the present values
    // causes no redraw.
    if (const int64_t* v = d_.number(p::visible); v && uint8_t(*v != 0) != r_.visible) {
      before_change();
      r_.visible = *v != 0;
    }
    if (auto v = ranged(p::opacity, r_.opacity, 0, 256); v && *v != r_.opacity) {
      before_change();
      r_.opacity = int16_t(*v);
    }
    if (auto v = value(p::x, r_.x); v && *v != r_.x) {
      before_change();
      r_.x = *v;
      // fine_x counts hundredths of x, and the two are kept in step: x = 3 gives fine_x = 300. The
      // unsigned multiplication lets a huge x wrap instead of overflowing.
      r_.fine_x = int64_t(uint64_t(*v) * 100);
    }
    if (auto v = value(p::fine_x, r_.fine_x); v && *v != r_.fine_x) {
      before_change();
      r_.fine_x = *v;
      // Division drops the fraction towards zero, so 250 gives x = 2 and -250 gives -2. When both
      // parameters are given this one has the last word: x = 3 with 50 added to fine_x ends at
      // 350.
      r_.x = *v / 100;
    }
    if (auto v = value(p::y, r_.y); v && *v != r_.y) {
      before_change();
      r_.y = *v;
      r_.fine_y = int64_t(uint64_t(*v) * 100);
    }
    if (auto v = value(p::fine_y, r_.fine_y); v && *v != r_.fine_y) {
      before_change();
      r_.fine_y = *v;
      r_.y = *v / 100;
    }
  }

  void colours() {
    namespace p = parameter::layer;
    if (auto v = ranged(p::tone, r_.colour_tone, 0, 0x1000000)) set(r_.colour_tone, int32_t(*v));
    if (auto v = ranged(p::saturation, r_.saturation, 0, 256)) set(r_.saturation, int32_t(*v));
  }

  template <typename T, typename V>
  void set(T& field, V v) {
    // The value is compared as the field will hold it, after conversion to the field's type. No
    // mark of the old extent is made here; the one at the end of run() is enough for properties
    // that do not move the layer.
    if (field == T(v)) return;
    field = T(v);
    changed_ = true;
  }

  // Width and height of an existing layer set: a new zero-filled canvas, redrawn at once.
  int size() {
    namespace p = parameter::layer;
    // A set that was just created already has the size given, and a plain layer takes a size only
    // along with an image.
    if (node_->kind != 1 || created_) return 0;
    const int64_t* w = d_.number(p::width);
    const int64_t* h = d_.number(p::height);
    if (!w && !h) return 0;
    // A missing width or height keeps its present value, so one side can be changed alone.
    const int width = w ? int(*w) : r_.width;
    const int height = h ? int(*h) : r_.height;
    // The old extent is marked while the record still has the old size.
    mark();
    if (tree_.allocate_pixels(r_.source, width, height, node_->name) != 0) return -1;
    r_.pixels = &r_.source;
    r_.width = r_.base_width = width;
    r_.height = r_.base_height = height;
    r_.display.reset();
    // The rectangle includes its last column and row: 640 x 480 gives 0, 0, 639, 479. It covers
    // the whole canvas because the new one starts empty and the children must be drawn into it
    // again.
    r_.update_rect = {0, 0, width - 1, height - 1};
    r_.update_valid = 1;
    r_.resized = 1;
    tree_.mark_own(node_);
    changed_ = true;
    // The result of the drawing is the result of this step, so a failure here ends the run.
    return tree_.composite(node_, -1, !tree_.flat_composite, 0, nullptr, 0, 0);
  }

  void mask_and_blend() {
    namespace p = parameter::layer;
    if (auto v = ranged(p::mask_progress, r_.mask_progress, 0, 256)) set(r_.mask_progress, *v);
    if (const int64_t* v = d_.number(p::mask_sharpness)) set(r_.mask_sharpness, *v);
    if (const int64_t* v = d_.number(p::blend)) set(r_.blend_mode, *v);
  }

  // Values that only the hardware-drawn path uses; they are stored for it and for save data.
  void transforms() {
    namespace p = parameter::layer;
    if (auto v = value(p::scale_x, r_.scale_x)) set(r_.scale_x, *v);
    if (auto v = value(p::scale_y, r_.scale_y)) set(r_.scale_y, *v);
    // The rotations about z, y and x are consecutive parameters, as are the three transforms.
    static_assert(p::rotate_y == p::rotate_z + 1 && p::rotate_x == p::rotate_z + 2);
    static_assert(p::transform2 == p::transform1 + 1 && p::transform3 == p::transform1 + 2);
    for (int i = 0; i < 3; ++i)
      if (auto v = value(p::rotate_z + i, int64_t(r_.rotation_angles[size_t(i)])))
        set(r_.rotation_angles[size_t(i)], float(*v));
    if (auto v = value(p::center_x, r_.rotation_centre_x)) set(r_.rotation_centre_x, *v);
    if (auto v = value(p::center_y, r_.rotation_centre_y)) set(r_.rotation_centre_y, *v);
    for (int i = 0; i < 3; ++i)
      if (auto v = value(p::transform1 + i, r_.further_transform[size_t(i)]))
        set(r_.further_transform[size_t(i)], *v);
    if (auto v = ranged(p::saturation2, r_.second_saturation, 0, 256))
      set(r_.second_saturation, *v);
    if (auto v = ranged(p::tone2, r_.second_colour_tone, 0, 0x1000000))
      set(r_.second_colour_tone, *v);
    if (const int64_t* v = d_.number(p::extra)) set(r_.extra_byte, *v);
    if (auto partner = d_.text(p::crossfade)) {
      std::string path(*partner);
      // Cut before the comparison, for the same reason as the mask name.
      if (path.size() > kMaxPathText) path.resize(kMaxPathText);
      if (path != r_.cross_fade_partner) {
        r_.cross_fade_partner = std::move(path);
        changed_ = true;
      }
    }
    if (auto v = ranged(p::crossfade_level, r_.cross_fade_level, 0, 256))
      set(r_.cross_fade_level, *v);
    if (auto v = ranged(p::reuse_buffer, r_.buffer_reuse, 0, 1)) set(r_.buffer_reuse, *v);
    if (auto v = value(p::tag1, r_.tag1)) set(r_.tag1, *v);
    if (auto v = value(p::tag2, r_.tag2)) set(r_.tag2, *v);
  }

  LayerCommandContext& e_;
  Dispatcher& d_;
  LayerTree& tree_;
  LayerNode* node_;
  LayerRecord& r_;
  bool created_;
  // Decides whether run() marks the node and sets layers_changed; a step that alters something
  // without setting it would not be redrawn.
  bool changed_ = false;
};

// Creates the node that command 1 names when it does not exist. Returns the node, or null with
// `rc` set: 0 when nothing is to be created, -1 after an error report.
LayerNode* create_for_command(LayerCommandContext& e, const std::string& path, int kind, int& rc) {
  namespace p = parameter::layer;
  Dispatcher& d = e.dispatch;
  LayerTree& tree = e.layers;
  const std::string_view name = e.script.commands.name(kLayerSet);
  const int64_t* z = d.number(p::z);
  const int64_t* number = d.number(p::number);
  const bool has_z = z || number;
  // The layer number doubles as the z-order when none is given: number 7 without z creates the
  // layer at 7, while an explicit z wins.
  const int64_t z_order = z ? *z : number ? *number : 0;
  // Preset to failure, so a plain null return below means an error. The quiet cases set 0 before
  // they return.
  rc = -1;
  if (kind == 1) {
    if (d.argument_given(p::image) || d.argument_given(p::share)) {
      e.errors.report_error_at(101280, true, {FormatArg(name)});
      return nullptr;
    }
    const int64_t* w = d.number(p::width);
    const int64_t* h = d.number(p::height);
    // A missing layer set is created only with width, height and z-order all known. Otherwise the
    // instruction passes without effect and without a report.
    if (!w || !h || !has_z) {
      rc = 0;
      return nullptr;
    }
    if (!tree.create_layer_set(path, int(*w), int(*h), z_order)) return nullptr;
    return tree.find_node(tree.root(), path, 1);
  }
  const bool image = d.argument_given(p::image);
  if (!image && !d.argument_given(p::share)) {
    // A plain layer needs an image or a layer to share. With the command's option at 0 a missing
    // layer is passed over silently; any other value reports it.
    if (d.command_options[kLayerSet] == 0) {
      rc = 0;
      return nullptr;
    }
    e.errors.report_error_at(101230, true, {FormatArg(name), FormatArg(path)});
    return nullptr;
  }
  if (!has_z) {
    e.errors.report_error_at(100240, true, {FormatArg(name)});
    return nullptr;
  }
  // The layer to share is looked up before the node is created, so a faulty name leaves no
  // half-made node in the tree. When an image is given as well, the share parameter is not used.
  LayerNode* shared = nullptr;
  if (!image) {
    std::string shared_path;
    if (graphics::normalize_layer_path(shared_path, d.text(p::share).value_or(""),
                                       tree.current_directory, false, &e.errors) < 0)
      return nullptr;
    shared = tree.find_node(tree.root(), shared_path, 0);
    if (!shared || !shared->record) {
      e.errors.report_error_at(101250, true, {FormatArg(name), FormatArg(shared_path)});
      return nullptr;
    }
  }
  LayerNode* node = tree.create_node(tree.root(), path, 0, z_order);
  if (!node) return nullptr;
  if (shared) {
    tree.share_record(node, shared->record);
  } else if (!tree.create_record(node)) {
    // A node without a record is only a path component to the other commands, so it is removed
    // again when the record cannot be made.
    tree.delete_node(node);
    return nullptr;
  }
  return node;
}

// Finds or creates the node, then hands it to LayerSetCommand. A node made here still goes through
// that run, which loads its image and applies the other properties; created tells it to skip the
// z-order and the size of a set.
int layer_set_handler(LayerCommandContext& e) {
  if (e.dispatch.read_arguments(kLayerSet) != 0) return -1;
  std::string path;
  const int kind = resolve_path(e, parameter::layer::path, parameter::layer::number, path);
  if (kind < 0) return -1;
  LayerNode* node = e.layers.find_node(e.layers.root(), path, kind);
  const bool created = !node;
  if (!node) {
    int rc = 0;
    node = create_for_command(e, path, kind, rc);
    // rc is 0 when there was nothing to create, so setting a property of a layer that does not
    // exist can succeed without effect.
    if (!node) return rc;
  }
  if (!node->record) return 0;  // a bare path component, nothing to set
  return LayerSetCommand(e, node, created).run();
}

// Deleting a layer that does not exist succeeds, so scripts need not ask first.
int layer_delete_handler(LayerCommandContext& e) {
  if (e.dispatch.read_arguments(kLayerDelete) != 0) return -1;
  std::string path;
  const int kind =
      resolve_path(e, parameter::layer_delete::path, parameter::layer_delete::number, path);
  if (kind < 0) return -1;
  LayerTree& tree = e.layers;
  LayerNode* node = tree.find_node(tree.root(), path, kind);
  if (!node || !node->record) return 0;
  // Marked before the deletion, because the node's extent is gone afterwards. A set then goes with
  // everything below it.
  tree.mark_whole(node);
  if (node->kind == 1)
    tree.delete_tree(node);
  else
    tree.delete_node(node);
  return 0;
}

// --- command 4 -------------------------------------------------------------------------------

class LayerInfoCommand {
 public:
  explicit LayerInfoCommand(LayerCommandContext& e) : e_(e), d_(e.dispatch) {}

  // Answers one question per instruction and stores it in the output variable. Queries about
  // children apply to layer sets alone; on a plain layer they are passed over and the tests go on.
  // So find_child with tag1 searches a set's children, while on a plain layer it answers that
  // layer's own tag1.
  int run() {
    namespace p = parameter::layer_info;
    std::string path;
    const int kind = resolve_path(e_, p::path, p::number, path);
    if (kind < 0) return -1;
    node_ = e_.layers.find_node(e_.layers.root(), path, kind);
    // A node without a record counts as missing, so the exists query answers 0 for a bare path
    // component.
    if (!node_ || !node_->record) return missing();
    const LayerRecord& r = *node_->record;
    const bool set = node_->kind == 1;
    // The first query parameter present decides the answer, in this order.
    if (given(p::exists)) return number(1);
    if (given(p::visible)) return number(r.visible);
    if (given(p::opacity)) return number(r.opacity);
    if (given(p::mask_progress)) return number(r.mask_progress);
    if (given(p::mask)) return text(r.mask_name);
    if (given(p::mask_sharpness)) return number(r.mask_sharpness);
    if (given(p::x)) return number(r.x);
    if (given(p::y)) return number(r.y);
    if (given(p::z)) return number(node_->z_order);
    if (given(p::blend)) return number(r.blend_mode);
    if (given(p::width)) return number(r.width);
    if (given(p::height)) return number(r.height);
    if (given(p::scale_x)) return number(r.scale_x);
    if (given(p::scale_y)) return number(r.scale_y);
    static_assert(p::transform2 == p::transform1 + 1 && p::transform3 == p::transform1 + 2);
    for (int i = 0; i < 3; ++i)
      if (given(p::transform1 + i)) return number(r.further_transform[size_t(i)]);
    if (given(p::texture_kind)) return number(r.texture_kind);
    if (set && given(p::find_child)) return number(find_child_by_tags());
    if (given(p::tag1)) return number(r.tag1);
    if (given(p::tag2)) return number(r.tag2);
    if (set && given(p::child_count)) return number(child_count());
    if (set && given(p::child_name)) {
      // The position defaults to 1, the child drawn last. One beyond either end gives the empty
      // text here and 0 in the kind query.
      const LayerNode* c = child_at(d_.number_or(p::position, 1));
      return text(c ? std::string_view(c->name) : std::string_view());
    }
    if (set && given(p::child_kind)) {
      const LayerNode* c = child_at(d_.number_or(p::position, 1));
      return number(c ? c->kind : 0);
    }
    if (given(p::color_at) || given(p::alpha_at) || given(p::pixel_at)) return window_pixel();
    if (given(p::own_color)) return own_pixel();
    if (given(p::bounds)) return number(bounding_box());
    return 0;
  }

 private:
  bool given(int k) const { return d_.argument_given(k) != 0; }
  // Null when the instruction names no output variable; the query then succeeds and its answer is
  // discarded.
  const VariableReference* output() const {
    const int p = d_.argument_given(parameter::layer_info::out);
    return p ? &d_.argument(p).reference : nullptr;
  }
  int number(int64_t v) {
    const VariableReference* out = output();
    if (!out) return 0;
    return e_.script.variables.store_number(out->target_id, out->target_element, v) == 0 ? 0 : -1;
  }
  int text(std::string_view v) {
    const VariableReference* out = output();
    if (!out) return 0;
    return e_.script.variables.store_text(out->target_id, out->target_element, v) == 0 ? 0 : -1;
  }
  // A missing layer answers 0 or the empty text, whichever the variable holds.
  int missing() {
    const VariableReference* out = output();
    if (!out) return 0;
    // The type is asked of the variable, not of the query: a missing layer's width answers the
    // empty text if the output is a text variable.
    const VariableSlot* slot = e_.script.variables.slot(out->target_id);
    if (!slot) return 0;
    return slot->type == VariableType::text ? text("") : number(0);
  }

  int64_t child_count() const {
    int64_t n = 0;
    for (const LayerNode* c = node_->last(); c; c = c->before()) ++n;
    return n;
  }
  // Children counted from the top of the drawing order (the last drawn is 1).
  const LayerNode* child_at(int64_t position) const {
    int64_t i = 1;
    for (const LayerNode* c = node_->last(); c; c = c->before(), ++i)
      if (i == position) return c;
    return nullptr;
  }
  // Returns the position of the first match, 0 for none, and -1 when tag1 is not given. tag2
  // narrows the search only when present. A script can go through all matches by asking again from
  // the next position: after an answer of 3 it passes 4.
  int64_t find_child_by_tags() const {
    namespace p = parameter::layer_info;
    const int64_t* tag1 = d_.number(p::tag1);
    if (!tag1) return -1;
    const int64_t* tag2 = d_.number(p::tag2);
    int64_t i = 1;
    const int64_t start = d_.number_or(p::position, 1);
    for (const LayerNode* c = node_->last(); c; c = c->before(), ++i) {
      // Children without a record are skipped but still counted, so the result fits child_at and
      // the child_name query.
      if (i < start || !c->record) continue;
      if (c->record->tag1 == *tag1 && (!tag2 || c->record->tag2 == *tag2)) return i;
    }
    return 0;
  }

  // The pixel at (x, y) of the layer's own picture, or null outside it.
  const uint8_t* pixel(int64_t x, int64_t y) const {
    const PixelBuffer* p = node_->record->pixels;
    // The range is tested in 64 bits before the casts, since a large coordinate could otherwise be
    // narrowed into a valid one.
    if (!p || !*p || x < 0 || y < 0 || x >= p->width() || y >= p->height()) return nullptr;
    return p->row(int(y)) + size_t(x) * 4;
  }
  // Puts the bytes together with byte 0 lowest, whatever the byte order of the machine. The bytes
  // 10 20 30 ff in hex give 0xff302010, and the colour mask leaves 0x302010.
  static uint32_t word(const uint8_t* px) {
    return uint32_t(px[0]) | uint32_t(px[1]) << 8 | uint32_t(px[2]) << 16 | uint32_t(px[3]) << 24;
  }

  // The colour, alpha and pixel queries: the pixel under a point of a window, in the layer's own
  // coordinates. The query parameter gives the window.
  int window_pixel() {
    namespace p = parameter::layer_info;
    const int k = given(p::color_at) ? p::color_at : given(p::alpha_at) ? p::alpha_at : p::pixel_at;
    // Windows are numbered from 1, and a larger number counts as 3. 0 or less means no window,
    // which also keeps the index n - 1 from going below 0.
    const int64_t n = std::clamp<int64_t>(d_.number_or(k, 0), 0, 3);
    if (n == 0) return number(-1);  // names no window
    const WindowRecord& w = e_.windows.records[size_t(n - 1)];
    int64_t x = 0, y = 0;
    // An explicit point needs both coordinates, and then neither the window's existence nor its
    // mouse matters. With just one of them the mouse position is used.
    if (given(p::px) && given(p::py)) {
      x = *d_.number(p::px);
      y = *d_.number(p::py);
    } else {
      if (e_.windows.existence[size_t(n - 1)] != 1 || w.mouse_outside) return number(-1);
      x = w.mouse_x;
      y = w.mouse_y;
    }
    // The layer's own position and those of its ancestors below the root are taken off. A point at
    // 150 over a layer at x = 20 in a set at x = 100 becomes 30.
    for (const LayerNode* a = node_; a && a != e_.layers.root(); a = a->parent_layer())
      if (a->record) x -= a->record->x, y -= a->record->y;
    const uint8_t* px = pixel(x, y);
    if (!px) return number(-1);
    if (k == p::color_at) return number(word(px) & 0xffffff);
    if (k == p::alpha_at) return number(px[3]);
    // The word is unsigned, so it arrives as 0 to 4294967295 and cannot be confused with the -1
    // for no pixel.
    return number(word(px));
  }

  int own_pixel() {
    namespace p = parameter::layer_info;
    const int64_t* x = d_.number(p::px);
    const int64_t* y = d_.number(p::py);
    if (!x || !y) {
      // The error text names the query parameter as the command table spells it. The size is
      // checked first, so a shorter or absent definition gives an empty name.
      const CommandDefinition* def = e_.script.commands.definition(kLayerInfo);
      const std::string parameter = def && def->parameters.size() > p::own_color
                                        ? def->parameters[p::own_color].name
                                        : std::string();
      e_.errors.report_error_at(
          101295, true, {FormatArg(e_.script.commands.name(kLayerInfo)), FormatArg(parameter)});
      return -1;
    }
    // Here the point is already in the layer's own coordinates, so nothing is subtracted. Outside
    // the picture the answer is -1.
    const uint8_t* px = pixel(*x, *y);
    return number(px ? int64_t(word(px) & 0xffffff) : -1);
  }

  // The bounds query: an edge of the box of pixels whose alpha exceeds a threshold. It takes the
  // edge (1 top, 2 bottom, 3 left, 4 right) from px and the threshold from py.
  int64_t bounding_box() const {
    const PixelBuffer* p = node_->record->pixels;
    if (!p || !*p) return -1;
    const int64_t threshold = d_.number_or(parameter::layer_info::py, 0);
    const int64_t edge = d_.number_or(parameter::layer_info::px, 0);
    int64_t top = -1, bottom = -1, left = -1, right = -1;
    for (int y = 0; y < p->height(); ++y) {
      const uint8_t* row = p->row(y);
      for (int x = 0; x < p->width(); ++x) {
        // The comparison is strict: threshold 0 counts every pixel with an alpha of 1 or more, and
        // 255 counts none, which leaves all four edges at -1.
        if (row[size_t(x) * 4 + 3] <= threshold) continue;
        if (top < 0) top = y;
        // Rows are visited from top to bottom, so the first hit fixes the top and the latest one
        // the bottom. Left and right need comparisons, as each row starts again at column 0.
        bottom = y;
        if (left < 0 || x < left) left = x;
        if (x > right) right = x;
      }
    }
    switch (edge) {
      case 1:
        return top;
      case 2:
        return bottom;
      case 3:
        return left;
      case 4:
        return right;
      default:
        return -1;
    }
  }

  LayerCommandContext& e_;
  Dispatcher& d_;
  const LayerNode* node_ = nullptr;
};

// The arguments must be read before LayerInfoCommand runs, because it takes all its parameters
// from the dispatcher.
int layer_info_handler(LayerCommandContext& e) {
  if (e.dispatch.read_arguments(kLayerInfo) != 0) return -1;
  return LayerInfoCommand(e).run();
}

constexpr auto kLayers = &EngineCommandContext::layers;

}  // namespace

// The three handlers share the layers member of the engine context, and each is stored under its
// command id.
void bind_layer_commands(CommandTable& table) {
  table.handlers[kLayerSet] = &bound<kLayers, layer_set_handler>;
  table.handlers[kLayerDelete] = &bound<kLayers, layer_delete_handler>;
  table.handlers[kLayerInfo] = &bound<kLayers, layer_info_handler>;
}

}  // namespace kestro
