/*
 * Turns a task's block, call and loop stacks, first message mark and position into one text and
 * back. Encoding and decoding walk the same fields in the same order and widths, and nothing in
 * the text names a field, so a change on one side needs the same change on the other. The current
 * script file travels as its name and is looked up again in the script list on decoding. Decoding
 * fills a scratch TaskRecord and touches the caller's task only once the whole text has been
 * accepted.
 */
#include "vm/task_state.h"

#include <algorithm>
#include <cstdint>

#include "base/errors.h"
#include "vm/script_data.h"
#include "vm/tasks.h"

namespace kestro {

namespace {

// Writes the low 4 * letters bits and drops the rest: 0x1F in 2 letters gives "bp". Negative
// 32-bit values come in as uint32_t, so -1 in 8 letters is "pppppppp" and reads back as -1.
void put(std::string& out, uint64_t value, int letters) {
  for (int i = letters - 1; i >= 0; --i) out += char('a' + ((value >> (4 * i)) & 15));
}

// Once a letter is missing or out of range, ok stays false and at stays on the bad spot, so a run
// of get calls can be checked once at its end.
struct Reader {
  std::string_view text;
  size_t at = 0;
  bool ok = true;
  uint32_t get(int letters) {
    uint32_t v = 0;
    for (int i = 0; i < letters; ++i) {
      if (at >= text.size() || text[at] < 'a' || text[at] > 'p') {
        ok = false;
        return 0;
      }
      v = (v << 4) | uint32_t(text[at++] - 'a');
    }
    return v;
  }
};

bool same_without_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
           return lower(x) == lower(y);
         });
}

}  // namespace

std::string encode_task_state(const TaskRecord& t, const ScriptData& script) {
  std::string out;
  // The header is the numbers 1 to 8 in two letters each, "abacadaeafagahai".
  for (int b = 1; b <= 8; ++b) put(out, uint64_t(b), 2);
  put(out, uint64_t(t.block_depth), 2);
  for (int i = 0; i < t.block_depth; ++i) {
    // A slot below the depth that holds no frame is written as a default one, so the number of
    // frames still matches the depth.
    const BlockFrame f = t.blocks[size_t(i)] ? *t.blocks[size_t(i)] : BlockFrame{};
    put(out, f.loop_depth, 2);
    put(out, uint32_t(f.start), 8);
    put(out, uint32_t(f.end), 8);
  }
  put(out, uint64_t(t.call_depth), 2);
  for (int i = 0; i < t.call_depth; ++i) {
    const CallFrame* f = t.calls[size_t(i)].get();
    put(out, f ? f->block_depth : 0, 2);
    put(out, f ? f->loop_depth : 0, 2);
    put(out, f ? uint32_t(f->return_index) : 0, 8);
    put(out, f ? uint32_t(f->return_file) : 0, 8);
  }
  put(out, uint64_t(t.loop_depth), 2);
  for (int i = 0; i < t.loop_depth; ++i) {
    const LoopFrame f = t.loops[size_t(i)] ? *t.loops[size_t(i)] : LoopFrame{};
    put(out, f.block_depth, 2);
    put(out, uint32_t(f.body), 8);
    put(out, uint32_t(f.end), 8);
    put(out, uint32_t(uint64_t(f.counter)), 8);
    put(out, uint32_t(uint64_t(f.count)), 8);
  }
  put(out, uint32_t(t.message_marks[0]), 8);
  put(out, uint32_t(t.position.instruction), 8);
  const int32_t file = t.position.file;
  // A file number outside the list gives length 0 and no name; decoding then fails unless the list
  // has an empty entry.
  const std::string name = file >= 0 && size_t(file) < script.script_names.size()
                               ? script.script_names[size_t(file)]
                               : std::string();
  put(out, uint32_t(name.size()), 8);
  out += name;
  return out;
}

size_t decode_task_state(std::string_view text, TaskRecord& task, const ScriptData& script,
                         ErrorReporter& errors) {
  Reader r{text};
  auto damaged = [&]() {
    errors.report_error_at(kErrorTaskStateHeader, true, {});
    return size_t(0);
  };
  for (uint32_t b = 1; b <= 8; ++b)
    if (r.get(2) != b || !r.ok) return damaged();
  // Decoded into a copy first: a text that fails half-way leaves the task as it was.
  TaskRecord t;
  const uint32_t blocks = r.get(2);
  // Depths above 63 would index past the stacks: such a text is refused like a bad header.
  if (!r.ok || blocks > 63) return damaged();
  for (uint32_t i = 0; i < blocks; ++i) {
    BlockFrame& f = t.block(int(i));
    f.loop_depth = uint8_t(r.get(2));
    f.start = int32_t(r.get(8));
    f.end = int32_t(r.get(8));
  }
  const uint32_t calls = r.get(2);
  if (!r.ok || calls > 63) return damaged();
  for (uint32_t i = 0; i < calls; ++i) {
    CallFrame& f = t.call(int(i));
    f.block_depth = uint8_t(r.get(2));
    f.loop_depth = uint8_t(r.get(2));
    f.return_index = int32_t(r.get(8));
    f.return_file = uint16_t(r.get(8));
  }
  const uint32_t loops = r.get(2);
  if (!r.ok || loops > 63) return damaged();
  for (uint32_t i = 0; i < loops; ++i) {
    LoopFrame& f = t.loop(int(i));
    f.block_depth = uint8_t(r.get(2));
    f.body = int32_t(r.get(8));
    f.end = int32_t(r.get(8));
    f.counter = int32_t(r.get(8));  // only the low 32 bits were kept; -1 stays endless
    f.count = int32_t(r.get(8));
  }
  const int32_t mark = int32_t(r.get(8));
  const int32_t instruction = int32_t(r.get(8));
  const uint32_t length = r.get(8);
  // Comparing with what is left cannot wrap, since at never passes the end of the text, and it
  // keeps substr within range.
  if (!r.ok || length > text.size() - r.at) return damaged();
  std::string_view name = text.substr(r.at, length);
  const size_t used = r.at + length;
  // used was taken from the full length, so a longer name is consumed whole though only its first
  // 262 bytes are compared.
  name = name.substr(0, 262);
  int32_t file = -1;
  for (size_t i = 0; i < script.script_names.size(); ++i)
    if (same_without_case(script.script_names[i], name)) {
      file = int32_t(i);
      break;
    }
  if (file < 0) {
    const CommandDefinition* d = script.commands.definition(95);
    errors.report_error_at(kErrorTaskStateFile, true,
                           {FormatArg(d ? std::string_view(d->name) : std::string_view()),
                            FormatArg(std::string(name))});
    return 0;
  }
  for (int i = 0; i < kStackFrames; ++i) {
    if (i < int(blocks)) task.block(i) = *t.blocks[size_t(i)];
    if (i < int(loops)) task.loop(i) = *t.loops[size_t(i)];
    // Only the four saved fields are copied, which leaves anything else in the task's call frame
    // as it was.
    if (t.calls[size_t(i)] && i < int(calls)) {
      CallFrame& f = task.call(i);
      f.block_depth = t.calls[size_t(i)]->block_depth;
      f.loop_depth = t.calls[size_t(i)]->loop_depth;
      f.return_index = t.calls[size_t(i)]->return_index;
      f.return_file = t.calls[size_t(i)]->return_file;
    }
  }
  task.block_depth = int8_t(blocks);
  task.call_depth = int8_t(calls);
  task.loop_depth = int8_t(loops);
  task.message_marks[0] = mark;
  task.position.instruction = instruction;
  task.position.file = file;
  return used;
}

}  // namespace kestro
