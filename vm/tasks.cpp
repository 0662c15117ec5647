/*
 * Keeps the tree of script tasks and groups and gives runnable tasks their turns, one pass at a
 * time. nodes_ owns the nodes while the tree links them by plain pointers, so a node has to be
 * detached before it is freed. The tree is built first, then the SYSTEM task is placed at its
 * start label. In a pass, a task's position goes to the dispatcher until a nonzero result or the
 * shared stop flag ends the turn.
 */
#include "vm/tasks.h"

#include "base/errors.h"
#include "platform/platform.h"
#include "vm/message_buffer.h"
#include "vm/script_data.h"

namespace kestro {

TaskRecord::TaskRecord() {
  blocks[0] = std::make_unique<BlockFrame>();
  calls[0] = std::make_unique<CallFrame>();
  loops[0] = std::make_unique<LoopFrame>();
}

// Replaces any frame already at this depth with a default one, so references to the old frame are
// dead afterwards. The depth is not checked and must lie inside the stack.
BlockFrame& TaskRecord::make_block(int depth) {
  auto& f = blocks[size_t(depth)];
  f = std::make_unique<BlockFrame>();
  return *f;
}
LoopFrame& TaskRecord::make_loop(int depth) {
  auto& f = loops[size_t(depth)];
  f = std::make_unique<LoopFrame>();
  return *f;
}
CallFrame& TaskRecord::make_call(int depth) {
  auto& f = calls[size_t(depth)];
  f = std::make_unique<CallFrame>();
  return *f;
}

void TaskScheduler::create_tree() {
  // A second call (a game started again in the same run) begins from an empty tree; nodes do
  // not follow their links when freed, so the whole tree goes at once.
  while (root_.first_child) root_.detach(root_.first_child);
  nodes_.clear();
  ended_.clear();
  current_ = nullptr;
  current_node_ = nullptr;
  create("", 100, 1);
  TaskNode* system = create("SYSTEM", 100);
  system->record->system = 1;
}

// Kind 0 finds only a task and 1 only a group; another value tries the task first, then the group.
TaskNode* TaskScheduler::find(std::string_view path, int kind) const {
  const auto parts = split_path(path);
  const TreeNode* group = &root_;
  std::string_view last = path;  // the empty name of the root's group has no components
  if (!parts.empty()) {
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
      group = group->find_indexed(parts[i], TreeNode::hash_name(parts[i], true));
      if (!group) return nullptr;
    }
    last = parts.back();
  }
  TreeNode* n = nullptr;
  if (kind != 1) n = group->find_indexed(last, TreeNode::hash_name(last, false));
  if (!n && kind != 0) n = group->find_indexed(last, TreeNode::hash_name(last, true));
  return static_cast<TaskNode*>(n);
}

TaskNode* TaskScheduler::create(std::string_view path, int64_t z_order, int kind) {
  const auto parts = split_path(path);
  TreeNode* group = &root_;
  std::string_view last = path;
  if (!parts.empty()) {
    // Only a group runs its children, so every component before the last must name one: a task
    // filed under a task would never run.
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
      group = group->find_indexed(parts[i], TreeNode::hash_name(parts[i], true));
      if (!group) {
        dispatch_.errors().report_error_at(kErrorTaskGroupMissing, true, {FormatArg(parts[i])});
        return nullptr;
      }
    }
    last = parts.back();
  }
  auto node = std::make_unique<TaskNode>();
  node->name = std::string(last);
  node->kind = kind == 1 ? 1 : 0;
  // Must be made from the same name and group flag that find passes, or the lookup would miss the
  // node.
  node->hash = TreeNode::hash_name(last, node->kind == 1);
  node->z_order = z_order;
  node->record = std::make_unique<TaskRecord>();
  TaskNode* raw = node.get();
  group->attach(raw);
  nodes_.push_back(std::move(node));
  return raw;
}

void TaskScheduler::end_task(TaskNode* node) {
  if (!node || !node->parent) return;
  node->parent->detach(node);
  node->parent = nullptr;
  // A task may end itself while it runs: keep it alive until the frame's passes are over.
  for (auto& owned : nodes_)
    if (owned.get() == node) {
      ended_.push_back(std::move(owned));
      // The order in nodes_ carries no meaning here, so the last entry fills the gap. If the node
      // was itself the last, an empty pointer is moved onto itself, which unique_ptr allows.
      owned = std::move(nodes_.back());
      nodes_.pop_back();
      break;
    }
}

// A failed load leaves the position untouched. After success the instruction index still belongs
// to the old file, so the caller has to set it next.
int TaskScheduler::enter_file(TaskRecord& task, int32_t file) {
  if (script_.load_script_file(file) != 1) return -1;
  task.position.file = file;
  return 0;
}

// The label must be a valid index. Its block and loop depths are not applied, unlike in
// start_system_task.
int TaskScheduler::position_at_label(TaskRecord& task, int32_t label) {
  const Label& l = script_.labels[size_t(label)];
  if (l.file != task.position.file || !script_.script_file(l.file) ||
      !script_.script_file(l.file)->loaded)
    if (enter_file(task, l.file) != 0) return -1;
  task.position.instruction = l.instruction;
  return 0;
}

int TaskScheduler::start_system_task() {
  const int32_t label = script_.find_label("SYSTEM_START");
  TaskNode* system = find("SYSTEM", 0);
  if (label < 0 || !system) return -1;
  TaskRecord& t = *system->record;
  const Label& l = script_.labels[size_t(label)];
  if (enter_file(t, l.file) != 0) return -1;
  t.position.instruction = l.instruction;
  // The mask keeps the depths within 0..63, which fits int8_t: 70 would become 6.
  t.block_depth = int8_t(l.block_depth & 63);
  t.loop_depth = int8_t(l.loop_depth & 63);
  return 0;
}

namespace {

TreeNode* child_at(TreeNode* group, int k) {
  TreeNode* c = group->first_child;
  for (int i = 1; c && i < k; ++i) c = c->next;
  return c;
}

}  // namespace

int TaskScheduler::run_tasks(TaskNode* group) {
  RunState& s = state_;
  platform::Platform& platform = platform_;
  // Children are visited from the last to the first, and position k is looked up anew each time
  // because a turn may change the list.
  for (int k = group->child_count; k >= 1; --k) {
    auto* t = static_cast<TaskNode*>(child_at(group, k));
    if (!t) continue;  // the list shrank below this position during the pass
    // While resume_id is set, children with a higher z_order are passed over, a group with its
    // whole subtree. With resume_id 50 and z orders 80, 50, 20 in visiting order, 80 is skipped,
    // resume_id is cleared at 50, and 50 and 20 go on.
    if (!s.rerun_request && s.resume_id != 0) {
      if (t->z_order > s.resume_id) continue;
      s.resume_id = 0;
    }
    if (!t->record) continue;
    TaskRecord& r = *t->record;
    if (r.run_a == 0 || r.run_b == 0) continue;
    if (t->kind == 1) {
      run_tasks(t);
      continue;
    }
    current_ = &r;
    current_node_ = t;
    r.pass_stamp = s.pass_counter;
    if (r.message_wait) {
      r.message_wait = 0;
      if (message_buffer_) message_buffer_->clear_if_requested();
    }
    // Counted down before the test, so a wait of 3 skips two passes and lets the task run in the
    // third.
    if (r.wait_frames != 0) --r.wait_frames;
    // The signed difference holds across the clock's wrap: with wait_until 0xFFFFFFF0 and the
    // clock at 0x10 it is 32, so the wait is over.
    if (r.wait_until != 0 && int32_t(platform.now_ms() - r.wait_until) >= 0) r.wait_until = 0;
    if (r.wait_frames != 0 || r.wait_until != 0) continue;
    last_result_ = 0;
    if (s.stop.load()) continue;
    ++turn_number_;
    // A turn lasts until an instruction yields; one that never does (a loop without a wait)
    // would hold the frame for good, so it is looked at now and then.
    if (!s.debug_mode) {
      do {
        last_result_ = dispatch_.dispatch_one(r.position);
        if (--countdown_ == 0) [[unlikely]]
          last_result_ |= long_turn();
      } while (last_result_ == 0 && !s.stop.load());
      continue;
    }
    do {
      last_result_ = dispatch_.dispatch_one(r.position);
      if (++instruction_counter_ % 1024 == 0) corner_check();
      if (--countdown_ == 0) [[unlikely]]
        last_result_ |= long_turn();
    } while (last_result_ == 0 && !s.stop.load());
  }
  return 0;
}

// The countdown carries on from turn to turn, and turn_number_ lets the check tell whether two
// calls fell in the same turn. A nonzero answer ends the turn just as a yielding instruction does.
int TaskScheduler::long_turn() {
  countdown_ = kLongTurnCheckInterval;
  return long_turn_check ? long_turn_check(turn_number_) : 0;
}

// Collects visited corners over many calls, in any order, until the mask is 15. On a desktop 1920
// wide the right edge begins at x = 1911, nine columns like 0 to 8 on the left.
void TaskScheduler::corner_check() {
  platform::Platform& p = platform_;
  platform::InputSnapshot input;
  p.sample_input(input);
  const int x = input.cursor_x;
  const int y = input.cursor_y;
  const int w = desktop_.width;
  const int h = desktop_.height;
  if (x <= 8 && y <= 8)
    corner_mask_ |= 1;
  else if (x <= 8 && y >= h - 9)
    corner_mask_ |= 2;
  else if (x >= w - 9 && y <= 8)
    corner_mask_ |= 4;
  else if (x >= w - 9 && y >= h - 9)
    corner_mask_ |= 8;
  if (corner_mask_ != 15) return;
  // Cleared before asking, so after a refusal all four corners have to be visited again.
  corner_mask_ = 0;
  const platform::BoxAnswer answer = p.message_box(
      "[デバッグ機能]",
      "マウスによる画面四隅への移動を検出しました。\n\n強制的に終了します。よろしいですか？",
      platform::BoxButtons::yes_no, platform::BoxIcon::info);
  if (answer == platform::BoxAnswer::yes) state_.stop.store(1);
}

}  // namespace kestro
