#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace kestro {

class ErrorReporter;
class ScriptData;
struct TaskRecord;

inline constexpr int kErrorTaskStateHeader = 900000;
inline constexpr int kErrorTaskStateFile = 102130;  // command name, file name

// The task state text: block, call and loop stacks, the first message mark, the position and the
// script file's source name, every number as letters "a".."p" (one per nibble, high first).
std::string encode_task_state(const TaskRecord& task, const ScriptData& script);

// Restores what encode_task_state wrote into `task`: the number of characters used, or 0 after
// an error report (the task is then left as it was).
size_t decode_task_state(std::string_view text, TaskRecord& task, const ScriptData& script,
                         ErrorReporter& errors);

}  // namespace kestro
