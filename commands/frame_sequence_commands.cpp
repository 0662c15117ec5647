/*
 * Plays frame sequences on layers: a sequence is loaded from a file, kept on the layer's record,
 * and its frames are decoded into the layer's pixels on request. The record is the state the three
 * commands share, so a sequence loaded by one command serves later ones until it is replaced or
 * released. Each handler reads its arguments first, then finds the layer, then acts on the record.
 */
#include "commands/frame_sequence_commands.h"

#include <string>

#include "base/errors.h"
#include "base/sjis.h"
#include "codecs/frame_sequence.h"
#include "commands/command_context.h"
#include "commands/layer_commands.h"
#include "graphics/layer_tree.h"
#include "resources/file_layer.h"
#include "vm/command_ids.h"
#include "vm/command_parameters.h"
#include "vm/dispatch.h"
#include "vm/script_data.h"

namespace kestro {

namespace {

using graphics::LayerNode;
using graphics::LayerRecord;

constexpr int kErrorLayerNotFound = 101250;
constexpr int kErrorFileNotRead = 104010;

// The plain layer named by parameters `name_k` and `number_k`: null after an error report
// (-1 from the command) or when the name does not normalise.
LayerNode* find_layer(FrameSequenceContext& c, int command_id, int name_k, int number_k) {
  std::string path;
  if (resolve_layer_path(c.dispatch, c.layers, c.errors, name_k, number_k, path) < 0)
    return nullptr;
  // The search starts at the root with the resolved path. A node without a record is reported as
  // not found, so callers may use `node->record` unchecked.
  LayerNode* node = c.layers.find_node(c.layers.root(), path, 0);
  if (!node || !node->record) {
    c.errors.report_error_at(kErrorLayerNotFound, true,
                             {FormatArg(c.script.commands.name(command_id)), FormatArg(path)});
    return nullptr;
  }
  return node;
}

// Decodes frame k straight into the layer's pixels; a frame of another size gives the layer a
// new picture of that size first.
void show_frame(FrameSequenceContext& c, LayerNode* node, int64_t k) {
  LayerRecord& r = *node->record;
  const codecs::FrameSequence& s = *r.frame_sequence;
  if (s.frame_count < 1) return;
  // Only the low 32 bits count, read as signed, before clamping to the valid frames. With 10
  // frames, 12 shows frame 9, -1 shows frame 0, and 4294967297 wraps to frame 1.
  k = std::clamp<int64_t>(int32_t(uint32_t(uint64_t(k))), 0, s.frame_count - 1);
  r.has_alpha = s.alpha_mode == 1 ? 1 : 0;
  bool sized = false;
  // The decoder learns the frame's size first and asks the callback where to write, which lets the
  // layer be resized before any row is stored. An empty target tells it that no buffer is
  // available.
  const int rc = codecs::decode_frame_colour(
      s.colour(int32_t(k)), [&](int width, int height) -> codecs::FrameTarget {
        // The record's size and the pixel buffer's own size are both compared, since the decoder
        // writes by the buffer's dimensions.
        if (!r.pixels || width != r.width || height != r.height || width != r.pixels->width() ||
            height != r.pixels->height()) {
          // Marked on both sides of the allocation, so that the layer is marked with its old size
          // as well as its new one.
          c.layers.mark_whole(node);
          if (c.layers.allocate_layer_pixels(node, width, height) != 0) return {};
          c.layers.mark_whole(node);
        }
        sized = true;
        return {r.pixels->row(0), r.pixels->pitch()};
      });
  if (!sized) return;  // rejected before any row, or the buffer could not be made
  // Alpha goes into the same buffer after the colour, and only once the colour decoded completely.
  if (rc == 0 && s.alpha_mode != 0)
    codecs::decode_frame_alpha(s.alpha(int32_t(k)), r.pixels->row(0), r.pixels->width(),
                               r.pixels->height(), r.pixels->pitch());
  c.layers.mark_whole(node);
}

int sequence_handler(FrameSequenceContext& c) {
  namespace p = parameter::sequence;
  Dispatcher& d = c.dispatch;
  if (d.read_arguments(command::sequence) != 0) return -1;
  if (!d.argument_given(p::layer)) return 0;
  LayerNode* node = find_layer(c, command::sequence, p::layer, p::number);
  if (!node) return -1;
  LayerRecord& r = *node->record;
  if (d.argument_given(p::file)) {
    // The helpers work on Shift-JIS text because the second byte of a two-byte character can equal
    // an ASCII letter or a backslash.
    const std::string name =
        replace_sjis_char(sjis_ascii_lower(d.text(p::file).value_or("")), '/', '\\');
    FileRequest request;
    if (c.files.LoadFile(request, name, true, true) != 0) {
      c.errors.report_error_at(kErrorFileNotRead, true, {FormatArg(name)});
      return -1;
    }
    auto sequence = codecs::load_frame_sequence(std::move(request.data));
    // A file too short for its own frame table cannot be read as a sequence.
    if (!sequence) {
      c.errors.report_error_at(kErrorFileNotRead, true, {FormatArg(name)});
      return -1;
    }
    // Replaced only after the new file has loaded and parsed, so a failed load leaves the previous
    // sequence usable.
    r.frame_sequence = std::move(sequence);
  }
  // Independent of the file parameter: a frame number alone shows a frame of the sequence already
  // held, and does nothing when there is none.
  if (const int64_t* frame = d.number(p::frame); frame && r.frame_sequence)
    show_frame(c, node, *frame);
  return 0;
}

int sequence_release_handler(FrameSequenceContext& c) {
  namespace p = parameter::sequence_release;
  if (c.dispatch.read_arguments(command::sequence_release) != 0) return -1;
  if (!c.dispatch.argument_given(p::layer)) return 0;
  LayerNode* node = find_layer(c, command::sequence_release, p::layer, p::number);
  if (!node) return -1;
  node->record->frame_sequence.reset();  // the pixels of the last frame stay
  return 0;
}

int sequence_query_handler(FrameSequenceContext& c) {
  namespace p = parameter::sequence_query;
  Dispatcher& d = c.dispatch;
  if (d.read_arguments(command::sequence_query) != 0) return -1;
  LayerNode* node = find_layer(c, command::sequence_query, p::layer, p::number);
  if (!node) return -1;
  const int out = d.argument_given(p::out);
  if (!out) return 0;
  const VariableReference& target = d.argument(out).reference;
  VariableStore& vars = c.script.variables;
  const codecs::FrameSequence* s = node->record->frame_sequence.get();
  if (!s) {
    // 0 or 0.0; a text variable is error 101140, reported by the store, and the command goes on.
    vars.store_number(target.target_id, target.target_element, 0);
    return 0;
  }
  // The order is a priority: the first selector given decides the value and the rest are ignored.
  // With none given, the output variable keeps its value.
  const std::pair<int, int32_t> selectors[] = {{p::frames, s->frame_count},
                                               {p::value1, s->value1},
                                               {p::value2, s->value2},
                                               {p::value3, s->value3}};
  for (const auto& [k, value] : selectors)
    if (d.argument_given(k)) {
      vars.store_number(target.target_id, target.target_element, value);
      break;
    }
  return 0;
}

constexpr auto kSequences = &EngineCommandContext::sequences;

}  // namespace

void bind_frame_sequence_commands(CommandTable& table) {
  table.handlers[command::sequence] = &bound<kSequences, sequence_handler>;
  table.handlers[command::sequence_release] = &bound<kSequences, sequence_release_handler>;
  table.handlers[command::sequence_query] = &bound<kSequences, sequence_query_handler>;
}

}  // namespace kestro
