/*
 * Binds three script commands that set up and start or stop one media movie, release it, and
 * answer questions about it. The handlers share the player state and the movie object in their
 * context: the state holds the rectangle, volume, script file name and playing flag, while the
 * movie receives the path on disk. One call can place, load, set the volume and start, in that
 * order, so a file given with a switch of 1 is the one that starts.
 */
#include "commands/media_movie_commands.h"

#include <sys/stat.h>

#include <cstdio>
#include <optional>
#include <string>

#include "base/errors.h"
#include "base/sjis.h"
#include "commands/command_context.h"
#include "commands/layer_commands.h"
#include "host/host_state.h"
#include "movies/media_file_probe.h"
#include "movies/media_movie.h"
#include "presentation/windows.h"
#include "resources/file_layer.h"
#include "vm/command_ids.h"
#include "vm/command_parameters.h"
#include "vm/dispatch.h"
#include "vm/script_data.h"

namespace kestro {

namespace {

using movies::MediaPlayerState;

constexpr int kErrorMovieHasNoName = 101510;
constexpr int kErrorMovieDoesNotPlay = 101520;

// A script's file name as the movie commands take it: lower case, backslashes.
std::string movie_name(std::string_view text) {
  return replace_sjis_char(sjis_ascii_lower(text), '/', '\\');
}

bool readable_file(const std::string& path) {
  struct stat st {};
  // A directory may open for reading on some systems, so the file type is tested before the open,
  // which then proves read permission.
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  std::fclose(f);
  return true;
}

// The file a script names, on disk: through the host's folder rule (never outside the game and
// save folders), else among the game folder's loose files in any letter case. Nothing when it
// cannot be opened for reading.
std::optional<std::string> movie_file(MediaMovieContext& c, const std::string& name) {
  if (auto path = c.host.paths.resolve(name, host::HostPaths::Use::read);
      path && readable_file(*path))
    return path;
  if (auto path = c.files.loose().resolve(name); path && readable_file(*path)) return path;
  return std::nullopt;
}

int media_movie_handler(MediaMovieContext& c) {
  namespace p = parameter::media_movie;
  Dispatcher& d = c.dispatch;
  if (d.read_arguments(command::media_movie) != 0) return -1;
  MediaPlayerState& s = c.state;
  // The pairs point into the shared state, so the loop changes it in place, combining each old
  // value with its argument through the operator.
  const std::pair<int, int32_t*> rect[] = {
      {p::x, &s.x}, {p::y, &s.y}, {p::width, &s.width}, {p::height, &s.height}};
  for (const auto& [k, field] : rect)
    if (const int at = d.argument_given(k)) {
      const ArgumentSlot& a = d.argument(at);
      *field = int32_t(apply_operator(a.operator_byte, *field, a.value));
    }
  if (const auto text = d.text(p::file)) {
    const std::string name = movie_name(*text);
    const auto path = movie_file(c, name);
    // Leaves before volume and switch are looked at: the previous file name and playing flag stay,
    // but rectangle changes above are already stored.
    if (!path) return 0;  // silently, as the players did not say why either
    const WindowRecord& main = c.windows.records[0];
    // A new file resets the parts of the rectangle not given with it: with only a width given, x
    // and y become 0 and the height is that of window record 0.
    if (!d.argument_given(p::x)) s.x = 0;
    if (!d.argument_given(p::y)) s.y = 0;
    if (!d.argument_given(p::width)) s.width = main.width;
    if (!d.argument_given(p::height)) s.height = main.height;
    s.file_name = name;
    c.movie.set_path(*path);
    s.playing = false;
  }
  if (const int64_t* volume = d.number(p::volume)) {
    // Stored first, because apply_volume() is handed no value.
    s.volume = int32_t(*volume);
    c.movie.apply_volume();
  }
  const int64_t* play = d.number(p::switch_);
  if (!play) return 0;
  if (*play == 0) {
    c.movie.halt();
    s.playing = false;
    return 0;
  }
  // Switch values other than 0 and 1 change nothing, though file, rectangle and volume from the
  // same call remain applied.
  if (*play != 1) return 0;
  const int rc = c.movie.start();
  // Only -1 and -2 count as failures; the playing flag is set after any other result.
  if (rc == -1 || rc == -2) {
    c.errors.report_error_at(rc == -1 ? kErrorMovieHasNoName : kErrorMovieDoesNotPlay, false);
    return -1;
  }
  s.playing = true;
  return 0;
}

int media_movie_release_handler(MediaMovieContext& c) {
  if (c.dispatch.read_arguments(command::media_movie_release) != 0) return -1;
  c.movie.release();
  c.movie.set_path({});
  c.state.release();
  return 0;
}

int media_movie_query_handler(MediaMovieContext& c) {
  namespace p = parameter::media_movie_query;
  Dispatcher& d = c.dispatch;
  if (d.read_arguments(command::media_movie_query) != 0) return -1;
  const int out = d.argument_given(p::out);
  const MediaPlayerState& s = c.state;
  // Order matters: the first question given wins, so asking for x and volume together yields x.
  const std::pair<int, int32_t> answers[] = {
      {p::playing, s.playing ? 1 : 0}, {p::x, s.x},          {p::y, s.y}, {p::width, s.width},
      {p::height, s.height},           {p::volume, s.volume}};
  std::optional<int32_t> answer;
  for (const auto& [k, value] : answers)
    if (d.argument_given(k)) {
      answer = value;
      break;
    }
  // The probe is reached only when no state question was asked; a file that cannot be found or
  // read answers 0.
  if (!answer && d.argument_given(p::probe)) {
    const auto path = movie_file(c, movie_name(d.text(p::probe).value_or("")));
    answer = path ? movies::probe_movie_file(*path) : 0;
  }
  if (answer && out) {
    const VariableReference& target = d.argument(out).reference;
    c.script.variables.store_number(target.target_id, target.target_element, *answer);
  }
  return 0;
}

constexpr auto kMediaMovie = &EngineCommandContext::media_movie;

}  // namespace

void bind_media_movie_commands(CommandTable& table) {
  table.handlers[command::media_movie] = &bound<kMediaMovie, media_movie_handler>;
  table.handlers[command::media_movie_release] = &bound<kMediaMovie, media_movie_release_handler>;
  table.handlers[command::media_movie_query] = &bound<kMediaMovie, media_movie_query_handler>;
}

}  // namespace kestro
