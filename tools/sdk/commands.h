#pragma once
#include <string>
#include <vector>

namespace kestro::sdk {

// One function per verb of kestro-sdk; `args` are the arguments after the verb. Each returns the
// exit code: 0 success, 1 failure of the work, 2 bad usage.
int command_asm(const std::vector<std::string>& args);
int command_pack(const std::vector<std::string>& args);
int command_update(const std::vector<std::string>& args);
int command_list(const std::vector<std::string>& args);
int command_extract(const std::vector<std::string>& args);
int command_verify(const std::vector<std::string>& args);
int command_embed(const std::vector<std::string>& args);
int command_dis(const std::vector<std::string>& args);
int command_kcg(const std::vector<std::string>& args);
int command_sequence(const std::vector<std::string>& args);
int command_commands(const std::vector<std::string>& args);
int command_save_info(const std::vector<std::string>& args);
int command_new(const std::vector<std::string>& args);
// asm --link (args after "--link"), and the SDK started as a game's own compiler ("KTCom kt").
int command_asm_link(const std::vector<std::string>& args);
int run_as_game_compiler();

// The Markdown reference of every script command (docs/commands.md).
std::string commands_reference();

}  // namespace kestro::sdk
