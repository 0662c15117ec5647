#pragma once
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/run_state.h"
#include "base/tree_node.h"
#include "vm/dispatch.h"

namespace kestro {

namespace platform {
class Platform;
}
class ScriptData;
class MessageBuffer;

inline constexpr int kStackFrames = 64;             // 63 open entries; the 64th is an error
inline constexpr int kErrorNestedTooDeep = 101600;  // command, command, 64
inline constexpr int kErrorNothingOpen = 101300;    // command, command, name of the opener
inline constexpr int kErrorLoopCloseWithoutLoop = 108120;
inline constexpr int kErrorLabelMissing = 108180;      // label text
inline constexpr int kErrorTaskIsGroup = 101293;       // command, name
inline constexpr int kErrorTaskMissing = 101400;       // command, name
inline constexpr int kErrorEndingSystemTask = 101420;  // command
inline constexpr int kErrorTextOutput = 101140;
inline constexpr int kErrorAllocation = 100010;
inline constexpr int kErrorTaskGroupMissing = 100230;  // the path component

struct BlockFrame {
  uint8_t loop_depth = 0;  // at entry
  int32_t start = 0;
  int32_t end = 0;
};

struct LoopFrame {
  uint8_t block_depth = 0;  // at entry
  int32_t body = 0;
  int32_t end = 0;
  int64_t counter = 0;
  int64_t count = 0;  // -1: endless
};

// Parameters passed to the routine at this depth and results returned to it, by type
// (0 integer, 1 real, 2 text); slot 0 is never written.
struct CallValues {
  std::array<int64_t, 17> integers{};
  std::array<double, 17> reals{};
  std::array<std::string, 17> texts;
  std::array<uint8_t, 3> counts{};
  std::array<std::array<uint8_t, 17>, 3> present{};
};

struct CallFrame {
  uint8_t block_depth = 0;  // of this level when it made a call
  uint8_t loop_depth = 0;
  int32_t return_index = 0;
  uint16_t return_file = 0;
  int32_t call_line = 0;
  CallValues parameters;
  CallValues results;
};

struct TaskRecord {
  uint64_t pass_stamp = 0;
  uint8_t system = 0;
  uint8_t message_wait = 0;
  std::array<int32_t, 2> message_marks{};
  uint8_t run_a = 1;
  uint8_t run_b = 1;
  int32_t wait_frames = 0;
  uint32_t wait_until = 0;  // platform clock, ms; 0 none
  CurrentTask position;     // script file and next instruction
  int8_t block_depth = 0;
  int8_t call_depth = 0;
  int8_t loop_depth = 0;
  std::array<std::unique_ptr<BlockFrame>, kStackFrames> blocks;
  std::array<std::unique_ptr<CallFrame>, kStackFrames> calls;
  std::array<std::unique_ptr<LoopFrame>, kStackFrames> loops;
  std::array<int64_t, 17> integer_parameters{};
  std::array<double, 17> real_parameters{};
  std::array<std::string, 17> text_parameters;

  TaskRecord();
  // Frames are made the first time a depth is reached and kept for reuse.
  BlockFrame& block(int depth) {
    BlockFrame* f = blocks[size_t(depth)].get();
    return f ? *f : make_block(depth);
  }
  LoopFrame& loop(int depth) {
    LoopFrame* f = loops[size_t(depth)].get();
    return f ? *f : make_loop(depth);
  }
  CallFrame& call(int depth) {
    CallFrame* f = calls[size_t(depth)].get();
    return f ? *f : make_call(depth);
  }

 private:
  BlockFrame& make_block(int depth);
  LoopFrame& make_loop(int depth);
  CallFrame& make_call(int depth);
};

// A node of the task tree: kind 0 a task, kind 1 a task group.
struct TaskNode : TreeNode {
  std::unique_ptr<TaskRecord> record;
};

// The task tree and the scheduler of one engine.
class TaskScheduler {
 public:
  TaskScheduler(ScriptData& script, Dispatcher& dispatch, RunState& state,
                platform::Platform& platform, const DesktopFacts& desktop)
      : script_(script),
        dispatch_(dispatch),
        state_(state),
        platform_(platform),
        desktop_(desktop) {}

  // The root with its empty-named group and the task "SYSTEM", both at z-order 100; any tasks
  // of an earlier game go first.
  void create_tree();
  TaskNode* root() { return &root_; }
  // Tasks are named by "/"-separated paths from the root; every component but the last names a
  // task group. `kind` 0 a task, 1 a group, -1 (find) either.
  TaskNode* find(std::string_view path, int kind) const;
  // A new task (or group) with its record under the group its path names; null after error
  // 100230 (the component that names no group).
  TaskNode* create(std::string_view path, int64_t z_order, int kind = 0);

  // One pass over the children of `group`; returns 0 (the stop flag reports stopping).
  int run_tasks(TaskNode* group);
  // Positions the task "SYSTEM" at "SYSTEM_START" (the data is loaded): 0, or -1 when the task
  // or the label is missing.
  int start_system_task();
  // Unlinks the node; it is freed once no pass can be inside it.
  void end_task(TaskNode* node);
  void release_ended() {
    ended_.clear();
    current_ = nullptr;
    current_node_ = nullptr;
  }

  // Sets the task's file and index from label `label`, loading the label's file: 0 or -1.
  int position_at_label(TaskRecord& task, int32_t label);
  // Loads script file `file` for the task: 0 or -1 after a report.
  int enter_file(TaskRecord& task, int32_t file);

  // Called every kLongTurnCheckInterval instructions of a task's turn: the program checks how
  // long the scripts have run without yielding, takes window messages and decides whether the
  // turn goes on (0) or ends (non-zero; it sets the stop flag itself). `turn` counts the turns
  // the scheduler has started, so the program can tell a new turn from a long one.
  std::function<int(uint64_t turn)> long_turn_check;
  static constexpr uint32_t kLongTurnCheckInterval = 1 << 16;
  uint64_t turn_number() const { return turn_number_; }

  // Debug mode: every 1024 instructions the cursor is checked against the four screen corners;
  // once all four were visited the player is asked whether to end the run.
  void corner_check();
  uint64_t instruction_counter() const { return instruction_counter_; }
  uint8_t corner_mask() const { return corner_mask_; }

  // The message text buffer that a closed message empties at its task's next turn.
  void set_message_buffer(MessageBuffer* buffer) { message_buffer_ = buffer; }

  TaskRecord* current() const { return current_; }
  TaskNode* current_node() const { return current_node_; }
  int last_result() const { return last_result_; }

 private:
  ScriptData& script_;
  Dispatcher& dispatch_;
  RunState& state_;
  platform::Platform& platform_;
  const DesktopFacts& desktop_;
  TaskNode root_;
  std::vector<std::unique_ptr<TaskNode>> nodes_;
  std::vector<std::unique_ptr<TaskNode>> ended_;
  TaskRecord* current_ = nullptr;
  TaskNode* current_node_ = nullptr;
  int last_result_ = 0;
  MessageBuffer* message_buffer_ = nullptr;
  int long_turn();
  uint64_t instruction_counter_ = 0;
  uint8_t corner_mask_ = 0;
  uint64_t turn_number_ = 0;
  uint32_t countdown_ = kLongTurnCheckInterval;
};

}  // namespace kestro
