// The layer-operation command (2): its parameter frame, the layers it names, the choice of the
// operation by the first flag present, and the operations built so far (text slot, text).
#include "commands/layer_op_commands.h"

#include <algorithm>
#include <array>
#include <string>

#include "base/errors.h"
#include "commands/command_context.h"
#include "graphics/layer_path.h"
#include "graphics/layer_tree.h"
#include "graphics/text_renderer.h"
#include "vm/command_ids.h"
#include "vm/command_parameters.h"
#include "vm/dispatch.h"
#include "vm/evaluator.h"
#include "vm/script_data.h"

namespace kestro {

namespace {

namespace p = parameter::layer_op;
using graphics::LayerNode;
using graphics::LayerTree;

constexpr int kErrorExtraIsLayerSet = 101291;  // command, path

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
  // The path of a name parameter and its number ("bg" and 3 name "bg.3", always a plain
  // layer): 1 for a layer set, 0 for a layer, -1 after an error report.
  int resolve(int name_k, int number_k, std::string& full) {
    std::string name(d_.text(name_k).value_or(std::string_view()));
    if (const int64_t* n = d_.number(number_k)) name = graphics::numbered_layer_name(name, *n);
    const int kind =
        graphics::normalize_layer_path(full, name, tree_.current_directory, false, &c_.errors);
    if (kind < 0) return -1;
    return d_.argument_given(number_k) ? 0 : kind;
  }

  // The destination and the two further layers: plain layers, made when missing.
  int extra_layers() {
    const std::array<std::array<int, 2>, 3> extras = {
        {{p::dest, p::dest_number}, {p::extra2, p::extra2_number}, {p::extra3, p::extra3_number}}};
    for (size_t i = 0; i < extras.size(); ++i) {
      if (!d_.argument_given(extras[i][0])) continue;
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
      if (node->record) tree_.mark_whole(node);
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
          {FormatArg(def->name), FormatArg(def->parameters[p::text_slot].name),
           int32_t(uint32_t(uint64_t(slot))), int32_t(uint32_t(uint64_t(slot) >> 32)), 0,
           graphics::kTextSlotCount - 1});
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
      if (flag >= p::draw_over && flag <= p::keep_equal) return refuse(101298, flag);
      if (flag == p::copy_props || flag == p::copy) return refuse(101296, flag);
      if (flag == p::swap || flag == p::swap_all) return refuse(101297, flag);
    }
    if (flag == p::nothing) return 0;
    // The remaining operations belong to the image effects, which this runtime does not carry
    // out yet: the game stops as for a command without a handler.
    c_.errors.report_error_at(kErrorNoHandler, true);
    return -1;
  }

  // An operation that needs a destination and was given none: the error names its flag.
  int refuse(int error, int flag) {
    const CommandDefinition* def = c_.script.commands.definition(command::layer_op);
    c_.errors.report_error_at(error, true,
                              {FormatArg(def->name), FormatArg(def->parameters[size_t(flag)].name)});
    return -1;
  }

  LayerOpContext& c_;
  Dispatcher& d_;
  LayerTree& tree_;
  LayerNode* target_ = nullptr;
  std::array<LayerNode*, 3> extra_{};
  int extra_count_ = 0;
  int64_t value1_ = 0;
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
