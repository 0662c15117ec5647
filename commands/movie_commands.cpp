/*
 * Lets scripts play a movie into a layer, stop it and ask about it. Play finds the layer, stores
 * the wanted size in the shared player, then loads the file and hands its data over; stop closes
 * that player. The query picks one value from the player, from the separate media-player record or
 * from a file probe, and stores it in a script variable.
 */
#include "commands/movie_commands.h"

#include <cstdio>
#include <string>

#include "base/errors.h"
#include "base/sjis.h"
#include "commands/command_context.h"
#include "commands/layer_commands.h"
#include "graphics/layer_tree.h"
#include "movies/media_player_state.h"
#include "movies/movie_player.h"
#include "platform/platform.h"
#include "presentation/windows.h"
#include "resources/file_layer.h"
#include "vm/command_ids.h"
#include "vm/command_parameters.h"
#include "vm/dispatch.h"
#include "vm/script_data.h"

namespace kestro {

namespace {

constexpr int kErrorLayerNotFound = 101250;

// Movie names are looked up as the engine always wrote them: lower case, backslashes.
std::string movie_file_name(std::string_view text) {
  // The lower-casing must know Shift-JIS: the second byte of a two-byte character can look like a
  // capital letter, as in 0x83 0x41, and changing it to 0x61 would name another character.
  return replace_sjis_char(sjis_ascii_lower(text), '/', '\\');
}

// Without the parameter the result is the window's own side, so a 1280 wide window gives 1280;
// otherwise the parameter's operator is applied to that side.
int64_t requested(const Dispatcher& d, int k, int64_t main_window) {
  const int p = d.argument_given(k);
  if (!p) return main_window;
  const ArgumentSlot& s = d.argument(p);
  return apply_operator(s.operator_byte, main_window, s.value);
}

int movie_play_handler(MovieCommandContext& c) {
  namespace p = parameter::movie_play;
  Dispatcher& d = c.dispatch;
  if (d.read_arguments(command::movie_play) != 0) return -1;
  std::string path;
  if (resolve_layer_path(d, c.layers, c.errors, p::layer, p::number, path) < 0) return -1;
  graphics::LayerNode* node = c.layers.find_node(c.layers.root(), path, 0);
  if (!node || !node->record) {
    c.errors.report_error_at(
        kErrorLayerNotFound, true,
        {FormatArg(c.script.commands.name(command::movie_play)), FormatArg(path)});
    return -1;
  }
  const WindowRecord& main = c.windows.records[0];
  c.movie.requested_width = int32_t(requested(d, p::width, main.width));
  c.movie.requested_height = int32_t(requested(d, p::height, main.height));
  // The size is already stored at this point, so a command without a file changes only the size.
  if (!d.argument_given(p::file)) return 0;
  const std::string name = movie_file_name(d.text(p::file).value_or(""));
  // A movie that is not a loose file of the game folder is skipped without a word.
  if (!c.files.resolve_loose(name)) return 0;
  FileRequest request;
  if (c.files.LoadFile(request, name, true, true) != 0) return 0;  // reported by the load
  // Reached only after a complete load, so a failed play does not touch the movie that is already
  // open. The data is moved out, and request must not be used for it afterwards.
  c.movie.open(std::move(request.data), path, c.platform.now_ms());
  return 0;
}

int movie_stop_handler(MovieCommandContext& c) {
  if (c.dispatch.read_arguments(command::movie_stop) != 0) return -1;
  c.movie.close();
  return 0;
}

// Reads at most the first five bytes. A name that is not found and a file that cannot be opened
// give the same result: an empty probe marked false.
int probe(MovieCommandContext& c, std::string_view text) {
  const auto loose = c.files.resolve_loose(movie_file_name(text));
  if (!loose) return movies::probe_movie_file({}, false);
  uint8_t head[5] = {};
  size_t n = 0;
  if (std::FILE* f = std::fopen(loose->c_str(), "rb")) {
    n = std::fread(head, 1, sizeof head, f);
    std::fclose(f);
  } else {
    return movies::probe_movie_file({}, false);
  }
  // n is what was really read, so a file of three bytes passes three and not the zero padding.
  return movies::probe_movie_file({head, n}, true);
}

int movie_query_handler(MovieCommandContext& c) {
  namespace p = parameter::movie_query;
  Dispatcher& d = c.dispatch;
  if (d.read_arguments(command::movie_query) != 0) return -1;
  const int out = d.argument_given(p::out);
  // Without an output variable the command stops here, before a probe could open a file.
  if (!out) return 0;
  const VariableReference& target = d.argument(out).reference;
  int64_t value = 0;
  // The first flag given in this order decides the value. With none given the function returns
  // early, and the variable keeps its old content.
  if (d.argument_given(p::playing))
    value = c.media_player.playing ? 1 : 0;
  else if (d.argument_given(p::sample))
    value = c.movie.now_sample();
  else if (d.argument_given(p::height))
    value = c.movie.requested_height;
  else if (d.argument_given(p::volume))
    value = c.media_player.volume;
  else if (d.argument_given(p::probe))
    value = probe(c, d.text(p::probe).value_or(""));
  else
    return 0;
  c.script.variables.store_number(target.target_id, target.target_element, value);
  return 0;
}

int ignored76_handler(MovieCommandContext& c) {
  return c.dispatch.read_arguments(command::ignored76) != 0 ? -1 : 0;
}

constexpr auto kMovies = &EngineCommandContext::movies;

}  // namespace

void bind_movie_commands(CommandTable& table) {
  table.handlers[command::movie_play] = &bound<kMovies, movie_play_handler>;
  table.handlers[command::movie_stop] = &bound<kMovies, movie_stop_handler>;
  table.handlers[command::movie_query] = &bound<kMovies, movie_query_handler>;
  table.handlers[command::ignored76] = &bound<kMovies, ignored76_handler>;
}

}  // namespace kestro
