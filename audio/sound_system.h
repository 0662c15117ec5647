#pragma once
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

#include "audio/mixer.h"
#include "audio/request_ring.h"
#include "audio/sound_record.h"

namespace kestro {
class ErrorReporter;
class FileLayer;
namespace platform {
class Platform;
}
}  // namespace kestro

namespace kestro::audio {

// Error numbers of the sound engine.
inline constexpr int kErrorSoundStart = 110010;
inline constexpr int kErrorSoundRingFull = 110200;
// The value of request 5 that applies the volume the record holds when the request runs (the
// audible switch), so that a volume request still in the ring is not undone.
inline constexpr int32_t kApplyCurrentVolume = -1;

// What one voice holds, read at once under the sound lock (the information command and the
// system values read sound state through this).
struct VoiceSnapshot {
  std::string file_name;
  uint8_t format = 0, audible = 1, state = 0, paused = 0, pcm_owner = 0;
  int32_t volume = 0;
  uint32_t pan = 256, frequency = 256, play_count = 0;
  int32_t plays_done = 0, start_position = 0, loop_start = 0, end_position = 0;
  int64_t played_bytes = 0;
  uint64_t bytes_per_second = 0, length = 0;
  uint16_t channels = 0, bits = 0;
  uint32_t rate = 0;
  bool playing() const { return state >= 2 && state <= 4; }
  // Milliseconds played in the current pass; 0 before the voice was ever loaded.
  int64_t position_ms() const {
    return bytes_per_second ? played_bytes * 1000 / int64_t(bytes_per_second) : 0;
  }
};

// The sound engine: the sound tree under "S0", the request ring and the sound thread that
// executes requests, runs fades, counts passes and refills each voice's ring in the mixer.
// On a real device the thread runs on its own and the device pulls the mix; on the virtual
// clock (headless) the same passes run at their due times whenever the clock moves, and the
// mix is rendered up to the clock, so every run gives the same samples.
class SoundSystem {
 public:
  using MessageBox = std::function<void(std::string_view caption, std::string_view text)>;

  SoundSystem(platform::Platform& platform, FileLayer& files, ErrorReporter& errors);
  ~SoundSystem();
  SoundSystem(const SoundSystem&) = delete;
  SoundSystem& operator=(const SoundSystem&) = delete;

  // A plain message box (Shift-JIS caption and text) for the device failures, and the trace
  // for what only a developer needs to know (the output is a stand-in).
  MessageBox message_box;
  std::function<void(std::string_view)> trace;

  // Opens the device (sound mode 1 optional, 2 required, 0 none) and starts the thread; a
  // device that cannot open shows its message box and the run goes on without sound. With
  // sound, makes the keep-alive voice "ROOT". -1 when start-up must fail (the box was shown).
  int start(int sound_mode);
  // Ends the thread, unloads every voice and closes the device.
  void shutdown();
  int mode() const { return mode_.load(); }
  bool thread_running() const { return running_.load(); }

  // The sound lock: the ring, the records and the thread's state bytes. The tree functions
  // below expect the caller to hold it.
  std::mutex& lock() { return mutex_; }
  SoundNode* root() { return root_.get(); }
  // A node by its full path ("S0/bgm/theme"); kind 0 voice, 1 group.
  SoundNode* find(std::string_view path, int kind);
  // Makes the node (parents must exist); null when they do not.
  SoundNode* create(std::string_view path, int kind);

  // Posts a request under the lock. A full ring makes the poster wait for the thread a while;
  // when it stays full the request is refused with error 110200 (empty ticket).
  RequestRing::Ticket post(SoundNode* node, Request code, int32_t value,
                           std::string_view name = {});
  // Waits (without the lock, polling each millisecond) until the request was executed.
  void wait(const RequestRing::Ticket& ticket);
  // Stops and unloads a node, waits for it, unlinks and frees it; a group with everything
  // below it, deepest first. Takes the lock itself.
  void remove(SoundNode* node);
  // Removes every sound that scripts made (all of "S0" but the keep-alive voice), as for a game
  // that starts again in the same run.
  void remove_script_sounds();

  // The game's activity, read by the thread's next pass.
  void set_activity(bool window_active, bool activity_pause, bool run_in_background);

  // --- queries (take the lock) ---------------------------------------------------------------
  bool snapshot(std::string_view path, int kind, VoiceSnapshot& out);
  // The magnitude of one channel's sample at the play cursor (0 first, 1 second), or -1.
  int32_t sample_level(std::string_view path, int channel);
  // Voices the mixer is playing now, the keep-alive voice included.
  int playing_voices() const { return mixer_.active_voices(); }

  // The clock driver: runs the passes due up to `now_ms` and mixes up to it (virtual clock).
  void advance(uint32_t now_ms);
  // One pass of the thread's loop at time `now_ms`, taking the lock (tests, and waits while
  // no thread runs).
  void run_pass(uint32_t now_ms);
  Mixer& mixer() { return mixer_; }

 private:
  friend class VoicePlayer;
  void thread_main();
  bool open_device();
  void pass(uint32_t now);
  void execute(RequestRing::Entry& e, uint32_t now);
  template <typename F>
  void each_voice(SoundNode* node, F&& f);
  void activity(uint32_t now);
  void apply_volume(SoundNode& node, int32_t v);
  int32_t chain(const SoundNode* node) const;
  void unload_everything(SoundNode* node);
  void delete_node(SoundNode* node);
  uint64_t frame_at(uint32_t ms) const;

  platform::Platform& platform_;
  FileLayer& files_;
  ErrorReporter& errors_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::unique_ptr<SoundNode> root_;
  RequestRing ring_;
  Mixer mixer_;
  std::atomic<int> mode_{0};
  std::atomic<bool> running_{false};
  std::atomic<bool> quit_{false};
  std::atomic<bool> initialised_{false};  // the thread has tried the device
  bool started_ = false;
  bool virtual_clock_ = false;
  bool device_open_ = false;
  std::string device_note_;
  std::thread thread_;
  std::mutex drive_mutex_;  // one clock driver at a time
  uint32_t open_ms_ = 0;
  uint32_t next_pass_ms_ = 0;
  // The game's activity and what the thread made of it.
  std::atomic<bool> window_active_{true}, activity_pause_{false}, run_in_background_{false};
  bool all_paused_ = false;
};

}  // namespace kestro::audio
