#pragma once

namespace kestro {

class Dispatcher;
class ErrorReporter;
class Evaluator;
class MessageBuffer;
class TaskScheduler;
struct CommandTable;

// What append value (112), append literal (108) and end of message (81) drive.
struct MessageCommandContext {
  Dispatcher& dispatch;
  ErrorReporter& errors;
  Evaluator& evaluator;
  MessageBuffer& message;
  TaskScheduler& tasks;
};

void bind_message_commands(CommandTable& table);

}  // namespace kestro
