// The sound commands: 89 creates sound nodes and posts what its parameters ask to the sound
// thread, 90 deletes a voice or a group, 91 answers questions about a node.
#include "commands/sound_commands.h"

#include <string>

#include "audio/sound_system.h"
#include "base/errors.h"
#include "commands/command_context.h"
#include "graphics/layer_path.h"
#include "resources/file_layer.h"
#include "vm/command_ids.h"
#include "vm/command_parameters.h"
#include "vm/dispatch.h"
#include "vm/script_data.h"

namespace kestro {

using audio::Request;
using audio::SoundNode;
using audio::SoundSystem;

namespace {

constexpr char kSoundDirectory[] = "S0";
constexpr int kErrorNotSoundFile = 100030;
constexpr int kErrorGroupWithFile = 101292;

// The full path of parameter k against the sound directory: 1 group, 0 voice, -1 after the
// report of a bad path, -2 when the parameter is absent.
int sound_path(SoundCommandContext& c, int k, std::string& full) {
  // An absent parameter gets its own code because the callers treat it differently: the sound and
  // delete commands end with 0, while the information command answers as for a missing node.
  const auto text = c.dispatch.text(k);
  if (!text) return -2;
  return graphics::normalize_layer_path(full, *text, kSoundDirectory, false, &c.errors);
}

// Carries out one call of command 89. The node is found or created first, a named file is loaded
// next, and the settings are posted ahead of play and pause, so they stand before the start in the
// request order.
class SoundCommand {
 public:
  explicit SoundCommand(SoundCommandContext& c) : c_(c), d_(c.dispatch), s_(c.sound) {}

  int run() {
    namespace p = parameter::sound;
    // In mode 0 the command succeeds before the path is looked at, so even a bad path goes
    // unreported.
    if (s_.mode() == 0) return 0;
    std::string path;
    const int kind = sound_path(c_, p::path, path);
    if (kind == -2) return 0;
    if (kind < 0) return -1;
    const auto file = d_.text(p::file);
    // Only a voice can hold a file. The test comes before the lookup, so a refused call creates no
    // group.
    if (kind == 1 && file) {
      c_.errors.report_error_at(kErrorGroupWithFile, true, {FormatArg(path)});
      return -1;
    }
    {
      // Find and create share one lock, so no other holder of it can add the same path in between.
      // The block ends before load(), which takes the lock itself.
      std::lock_guard lock(s_.lock());
      node_ = s_.find(path, kind);
      if (!node_) {
        // A voice that does not exist and is given no file leaves nothing to act on. A group is
        // created without one.
        if (kind == 0 && !file) return 0;
        node_ = s_.create(path, kind);
        if (!node_) return 0;
      }
    }
    // Anything but 1 ends the command here, and none of the later parameters are posted. The node
    // created above stays.
    if (file) {
      const int rc = load(*file);
      if (rc != 1) return rc;
    }
    // The flag is written straight into the record. The request then carries kApplyCurrentVolume
    // in place of a level.
    if (const int64_t* v = d_.number(p::audible)) {
      {
        std::lock_guard lock(s_.lock());
        node_->record.audible = uint8_t(*v);
      }
      post(Request::volume_now, audio::kApplyCurrentVolume);
    }
    post_given(p::start, Request::start_position);
    post_given(p::loop_start, Request::loop_start);
    post_given(p::end, Request::end_position);
    // The record keeps the count unsigned and the request carries it signed: -1 is stored as
    // 4294967295 and posted as -1.
    if (const int64_t* v = d_.number(p::play_count)) {
      {
        std::lock_guard lock(s_.lock());
        node_->record.play_count = uint32_t(*v);
      }
      post(Request::decoder_loops, int32_t(*v));
    }
    post_given(p::pan, Request::pan);
    post_given(p::frequency, Request::frequency);
    post_given(p::exists, Request::exists);
    // Read before the volume because its mere presence, even as 0, turns the volume into the
    // target of the fade. With play 1, volume 80 and fade 500, the posts are target_volume 80,
    // then play 500.
    const int64_t* play = d_.number(p::play);
    post_given(p::volume, play ? Request::target_volume : Request::volume_now);
    const int32_t fade = int32_t(d_.number_or(p::fade, 0));
    if (play) {
      // Only 1 starts the voice; every other value, 0 included, posts a fade-out. The start is
      // waited for, the fade-out is not.
      if (*play == 1)
        s_.wait(post(Request::play, fade));
      else
        post(Request::fade_out, fade);
    }
    // Posted last, so one call can start a voice and pause it. 1 is posted as 1, any other value
    // as 0.
    if (const int64_t* pause = d_.number(p::pause)) s_.wait(post(Request::pause, *pause == 1));
    return 0;
  }

 private:
  // 1 loaded (or asked to load), 0 when the command ends here, -1 after a report.
  int load(std::string_view name) {
    bool in_use;
    {
      // The state is copied out so that the lock is not held during the wait below.
      std::lock_guard lock(s_.lock());
      in_use = node_->record.state != audio::kUnloaded;
    }
    // The old sound is unloaded before the new name is resolved, so a name that fails leaves the
    // node without its former sound.
    if (in_use) s_.wait(post(Request::unload, 0));
    FileRequest request;
    std::string resolved;
    // An unresolved name ends the command quietly; only a resolved file of the wrong kind is
    // reported.
    if (c_.files.ResolveMediaName(request, resolved, name, kMediaSound) != 0) return 0;
    if (request.kind != kKindWav && request.kind != kKindOgg) {
      c_.errors.report_error_at(
          kErrorNotSoundFile, true,
          {FormatArg(c_.script.commands.name(command::sound)), FormatArg(resolved)});
      return -1;
    }
    {
      std::lock_guard lock(s_.lock());
      // The format has to be in the record before the load request is posted. The check above
      // leaves just two kinds, so whatever is not Ogg is WAV.
      node_->record.format = request.kind == kKindOgg ? audio::kFormatOgg : audio::kFormatWav;
    }
    // The wait covers the request, not its outcome: 1 is returned without a look at whether the
    // load succeeded.
    s_.wait(post(Request::load, 0, resolved));
    return 1;
  }

  // Needs node_ to be set. A caller that drops the ticket does not wait for the request.
  audio::RequestRing::Ticket post(Request code, int32_t value, std::string_view name = {}) {
    return s_.post(node_, code, value, name);
  }
  // An absent parameter posts nothing, which leaves the node's present setting alone.
  void post_given(int k, Request code) {
    if (const int64_t* v = d_.number(k)) post(code, int32_t(*v));
  }

  SoundCommandContext& c_;
  Dispatcher& d_;
  SoundSystem& s_;
  SoundNode* node_ = nullptr;
};

int sound_handler(SoundCommandContext& c) {
  if (c.dispatch.read_arguments(command::sound) != 0) return -1;
  return SoundCommand(c).run();
}

int sound_delete_handler(SoundCommandContext& c) {
  if (c.dispatch.read_arguments(command::sound_delete) != 0) return -1;
  std::string path;
  const int kind = sound_path(c, parameter::sound_delete::path, path);
  if (kind == -2) return 0;
  if (kind < 0) return -1;
  SoundNode* node;
  {
    std::lock_guard lock(c.sound.lock());
    node = c.sound.find(path, kind);
  }
  // Called after the lock is released. A path that names no node is no error.
  if (node) c.sound.remove(node);
  return 0;
}

class SoundInfoCommand {
 public:
  explicit SoundInfoCommand(SoundCommandContext& c) : c_(c), d_(c.dispatch) {}

  int run() {
    namespace p = parameter::sound_info;
    std::string path;
    const int kind = sound_path(c_, p::path, path);
    if (kind == -1) return -1;
    audio::VoiceSnapshot v;
    // An absent path (-2) is answered like an unknown node. The kind is tested first, so
    // snapshot() only sees 0 or 1.
    if (kind < 0 || !c_.sound.snapshot(path, kind, v)) return missing();
    // The first of the yes/no and level questions answers alone.
    if (given(p::has_file)) return number(v.format != audio::kFormatNone);
    if (given(p::audible)) return number(v.audible);
    if (given(p::playing)) return number(v.playing());
    if (given(p::paused)) return number(v.paused);
    if (given(p::volume)) return number(v.volume);
    if (given(p::pan)) return number(v.pan);
    if (given(p::frequency)) return number(v.frequency);
    // Otherwise each one given is stored in turn: the last wins.
    int rc = 0;
    // After a failed store rc stays -1 and the remaining answers are skipped.
    auto put = [&](int k, int64_t value) {
      if (given(k) && rc == 0) rc = number(value);
    };
    put(p::format, v.format);
    if (given(p::file_name) && rc == 0) rc = text(v.file_name);
    put(p::start, v.start_position);
    put(p::loop_start, v.loop_start);
    put(p::end, v.end_position);
    put(p::play_count, v.play_count);
    put(p::plays_done, v.plays_done);
    put(p::position, v.position_ms());
    put(p::length, int64_t(v.length));
    put(p::channels, v.channels);
    put(p::bits, v.bits);
    put(p::rate, v.rate);
    // Levels are asked of the sound system at this moment, not taken from the snapshot, and only
    // when the parameter is given.
    if (given(p::level1) && rc == 0) rc = number(c_.sound.sample_level(path, 0));
    if (given(p::level2) && rc == 0) rc = number(c_.sound.sample_level(path, 1));
    put(p::pcm_owner, v.pcm_owner);
    return rc;
  }

 private:
  bool given(int k) const { return d_.argument_given(k) != 0; }
  const VariableReference* output() const {
    const int p = d_.argument_given(parameter::sound_info::out);
    return p ? &d_.argument(p).reference : nullptr;
  }
  int number(int64_t v) {
    const VariableReference* out = output();
    if (!out) return 0;
    return c_.script.variables.store_number(out->target_id, out->target_element, v) == 0 ? 0 : -1;
  }
  int text(std::string_view v) {
    const VariableReference* out = output();
    if (!out) return 0;
    return c_.script.variables.store_text(out->target_id, out->target_element, v) == 0 ? 0 : -1;
  }
  // A missing node answers 0, 0.0 or the empty text, whichever the variable holds, and no error.
  int missing() {
    const VariableReference* out = output();
    if (!out) return 0;
    const VariableSlot* slot = c_.script.variables.slot(out->target_id);
    if (!slot) return 0;
    // The variable's type picks the kind of store. The result is ignored, so a failed store is no
    // error here.
    if (slot->type == VariableType::text)
      text("");
    else
      number(0);
    return 0;
  }

  SoundCommandContext& c_;
  Dispatcher& d_;
};

int sound_info_handler(SoundCommandContext& c) {
  if (c.dispatch.read_arguments(command::sound_info) != 0) return -1;
  return SoundInfoCommand(c).run();
}

constexpr auto kSound = &EngineCommandContext::sound;

}  // namespace

void bind_sound_commands(CommandTable& table) {
  table.handlers[command::sound] = &bound<kSound, sound_handler>;
  table.handlers[command::sound_delete] = &bound<kSound, sound_delete_handler>;
  table.handlers[command::sound_info] = &bound<kSound, sound_info_handler>;
}

}  // namespace kestro
