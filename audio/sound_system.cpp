/*
 * Keeps the tree of sounds and carries out posted requests in passes. Callers put work in ring_
 * through post and may wait on its ticket; a pass, run under mutex_, drains the ring, then steps
 * the fades, tracks the playing voices and refills them. Passes come from the sound thread or, on
 * a virtual clock, from advance; while running_ is false, wait runs them itself. post, wait and
 * remove lock mutex_ themselves and let it go while they wait, as the thread needs it to make
 * progress. pass, execute, chain and delete_node rely on their caller holding it.
 */
#include "audio/sound_system.h"

#include <algorithm>
#include <chrono>

#include "audio/voice_player.h"
#include "base/errors.h"
#include "base/sjis.h"
#include "platform/platform.h"
#include "resources/file_layer.h"

namespace kestro::audio {

namespace {

constexpr uint32_t kIdleSleepMs = 20;  // between passes while the ring is empty
constexpr uint32_t kBusySleepMs = 3;
constexpr uint32_t kRingFullWaitMs = 1000;   // how long a poster waits for room
constexpr uint32_t kRequestWaitMs = 5000;    // a request not done by then is given up
constexpr uint32_t kStartWatchdogMs = 3000;  // the device must open within this

std::string sjis(std::string_view utf8) {
  return utf8_to_sjis(utf8);
}

}  // namespace

SoundSystem::SoundSystem(platform::Platform& platform, FileLayer& files, ErrorReporter& errors)
    : platform_(platform), files_(files), errors_(errors), root_(std::make_unique<SoundNode>()) {
  root_->name = "S0";
  root_->kind = 1;
  root_->hash = TreeNode::hash_name(root_->name, true);
}

SoundSystem::~SoundSystem() {
  shutdown();
  std::lock_guard lock(mutex_);
  unload_everything(root_.get());
  while (SoundNode* c = root_->first()) delete_node(c);
}

bool SoundSystem::open_device() {
  platform::AudioFormat want, got;
  std::string error;
  if (!platform_.audio().open(
          want, [this](float* out, int frames) { mixer_.render(out, frames); }, got, error))
    return false;
  device_note_ = error;
  mixer_.set_device_rate(uint32_t(got.rate));
  device_open_ = true;
  return true;
}

int SoundSystem::start(int sound_mode) {
  if (started_) return 0;
  started_ = true;
  mode_ = sound_mode;
  platform::AudioDevice& device = platform_.audio();
  virtual_clock_ = device.on_virtual_clock();
  open_ms_ = next_pass_ms_ = platform_.now_ms();
  // Mode 0 asks for no device, so not opening one is no failure; passes still run and requests are
  // still answered.
  bool opened = sound_mode == 0;
  if (virtual_clock_) {
    if (!opened) opened = open_device();
    running_ = true;
    device.set_clock_listener([this](uint32_t now) { advance(now); });
  } else {
    // The thread opens the device; a device that does not answer within the watchdog's time
    // ends the start-up instead of freezing it.
    try {
      thread_ = std::thread([this] { thread_main(); });
    } catch (const std::system_error&) {
      if (message_box) message_box("", sjis("[エラー]\n\nSoundスレッドが作成できませんでした。"));
      return -1;
    }
    const uint32_t began = platform_.now_ms();
    while (!initialised_.load() && uint32_t(platform_.now_ms() - began) < kStartWatchdogMs)
      platform_.sleep_ms(1);
    if (!initialised_.load()) {
      if (message_box)
        message_box("",
                    sjis("DirectSoundの初期化でフリーズを検出しました。\r\n強制的に終了します。"));
      quit_ = true;
      thread_.detach();  // it may never come back from the device
      started_ = false;
      return -1;
    }
    opened = opened || device_open_;
  }
  if (!device_note_.empty() && trace) trace(device_note_);
  if (!opened) {
    // No driver: the run goes on without sound.
    if (message_box)
      message_box(sjis("サウンド初期化エラー"),
                  sjis(sound_mode == 2 ? "利用可能なサウンドドライバが存在しませんでした。起動"
                                         "にはサウンド機能が正常に動作している必要があります。"
                                       : "サウンド機能が無効になっています。アプリケーション終"
                                         "了までサウンドは出力されません。"));
    mode_ = 0;
  }
  if (mode_ != 0) {
    // The keep-alive voice: silence playing for the whole run keeps the output going.
    SoundNode* keep = nullptr;
    {
      // The node must be complete before the first request names it, so it is filled in under the
      // lock; post then takes the lock on its own.
      std::lock_guard lock(mutex_);
      keep = create("S0/ROOT", 0);
      if (!keep) return -1;
      keep->value = kSilenceNode;
      keep->z_order = kSilenceNode;
      keep->record.format = kFormatWav;
    }
    post(keep, Request::volume_now, 2);
    post(keep, Request::load, 0, " ");
    post(keep, Request::play, 0);
  }
  return 0;
}

void SoundSystem::shutdown() {
  if (!started_) return;
  started_ = false;
  quit_ = true;
  wake_.notify_all();
  // Joined before mutex_ is taken, because the thread needs that mutex to leave its wait.
  if (thread_.joinable()) thread_.join();
  platform::AudioDevice& device = platform_.audio();
  if (virtual_clock_) device.set_clock_listener(nullptr);
  {
    std::lock_guard lock(mutex_);
    unload_everything(root_.get());
  }
  if (device_open_) device.close();
  device_open_ = false;
  running_ = false;
}

void SoundSystem::thread_main() {
  if (mode_.load() != 0) open_device();
  running_ = true;
  // Set last: start reads device_open_ and device_note_ once it sees this.
  initialised_ = true;
  while (!quit_.load()) {
    {
      // A post or a quit ends the wait early, and pending requests skip it altogether. The lock is
      // dropped before run_pass, which takes it again.
      std::unique_lock lock(mutex_);
      const auto sleep = std::chrono::milliseconds(ring_.empty() ? kIdleSleepMs : kBusySleepMs);
      wake_.wait_for(lock, sleep, [this] { return quit_.load() || !ring_.empty(); });
      if (quit_.load()) break;
    }
    run_pass(platform_.now_ms());
  }
  running_ = false;
}

// Device frame for a clock time, counted from start: 20 ms at 48000 Hz is frame 960. The 32-bit
// difference is taken first so that a wrapped clock still gives the elapsed time.
uint64_t SoundSystem::frame_at(uint32_t ms) const {
  return uint64_t(uint32_t(ms - open_ms_)) * mixer_.device_rate() / 1000;
}

// Catches up to now pass by pass, rendering up to each pass time before running it, so that a
// change lands on its own frame even when the clock jumps far. With the next pass due at 100 and
// now at 150, passes run at 100, 120 and 140 while the ring is idle, and the rest renders up to
// 150.
void SoundSystem::advance(uint32_t now) {
  std::lock_guard drive(drive_mutex_);
  platform::AudioDevice& device = platform_.audio();
  while (int32_t(now - next_pass_ms_) >= 0) {
    if (device_open_) device.render_until(frame_at(next_pass_ms_));
    const uint32_t at = next_pass_ms_;
    run_pass(at);
    bool idle;
    {
      std::lock_guard lock(mutex_);
      idle = ring_.empty();
    }
    next_pass_ms_ = at + (idle ? kIdleSleepMs : kBusySleepMs);
  }
  if (device_open_) device.render_until(frame_at(now));
}

void SoundSystem::run_pass(uint32_t now) {
  std::lock_guard lock(mutex_);
  pass(now);
}

// Walks the voices below node, depth first; groups are entered but not passed to f, and node
// itself is not visited. When f returns false the rest of that group's children are skipped, while
// the enclosing groups go on.
template <typename F>
void SoundSystem::each_voice(SoundNode* node, F&& f) {
  for (SoundNode* c = node->first(); c;) {
    SoundNode* next = c->after();
    if (c->kind == 1)
      each_voice(c, f);
    else if (!f(*c))
      return;
    c = next;
  }
}

// The order matters: a pause of the whole program is settled before requests run, a fade begun by
// a request can take its first step in the same pass, and voices are tracked before they are
// refilled. The caller holds mutex_ for the whole pass, so a waiter sees a request done only when
// the pass is over.
void SoundSystem::pass(uint32_t now) {
  activity(now);
  while (RequestRing::Entry* e = ring_.front()) {
    // A null node is that of a deleted sound; the entry is still popped so that its waiter
    // returns.
    if (e->node) execute(*e, now);
    ring_.pop();
  }
  VoicePlayer player(mixer_, files_);
  each_voice(root_.get(), [&](SoundNode& n) {
    SoundRecord& r = n.record;
    if ((r.state != kFadingIn && r.state != kFadingOut) || r.pause_time) return true;
    // The fade-in has a start time still ahead. Until then the voice is held at volume 2 of 256
    // times its groups' share: 2 with full groups, 1 with a share of 128.
    if (r.state == kFadingIn && int32_t(now - r.fade_start_time) < 0) {
      player.send_volume(r, 2 * chain(n.parent_node()) / 256);
      return true;
    }
    const bool reached = VoicePlayer::fade_step(r, now);
    apply_volume(n, r.volume);
    if (!reached) return true;
    if (r.state == kFadingIn) {
      r.state = kPlaying;
    } else {
      // The fade has run the volume down to 0; full volume is put back so that the next play does
      // not start silent.
      r.volume = r.target_volume = r.previous_target = 256;
      r.fade_start_volume = 0;
      player.unload(n);
    }
    return true;
  });
  each_voice(root_.get(), [&](SoundNode& n) {
    SoundRecord& r = n.record;
    if (r.state < kFadingIn || r.pause_time) return true;
    const int rc = player.track(n);
    if (rc == 1) player.unload(n);
    return rc >= 0;
  });
  each_voice(root_.get(), [&](SoundNode& n) {
    SoundRecord& r = n.record;
    if (r.state < kFadingIn || r.pause_time) return true;
    return player.refill(n) >= 0;
  });
  mixer_.collect();
}

void SoundSystem::execute(RequestRing::Entry& e, uint32_t now) {
  SoundNode& n = *e.node;
  SoundRecord& r = n.record;
  VoicePlayer player(mixer_, files_);
  const int32_t v = e.value;
  const bool loaded = r.state != kUnloaded;
  switch (e.code) {
    case Request::load:
      if (r.state == kUnloaded) {
        player.load(n, e.name);
      } else {
        player.send_volume(r, 0);
        player.unload(n);
      }
      break;
    case Request::play:
      // A sound that was unloaded but still has its file name is loaded again first. The tests
      // below read r.state afresh, as load may have changed it.
      if (r.state == kUnloaded && !r.file_name.empty()) player.load(n, r.file_name);
      if (r.state == kUnloaded || r.state == kLoaded) {
        if (r.state == kLoaded && player.start(n, v, now) != 0) player.unload(n);
      } else if (r.state == kFadingIn || r.state == kPlaying) {
        // A restart fades from where the volume is now, so a replay with the same target
        // still ends, and a fade-in never freezes halfway.
        VoicePlayer::begin_fade(r, r.target_volume, v, now);
        r.state = kFadingIn;
      } else if (r.state == kFadingOut) {
        player.send_volume(r, 0);
        player.unload(n);
      }
      break;
    case Request::pause:
      r.paused = v == 1 ? 1 : 0;
      if (n.kind == 1) {
        each_voice(&n, [&](SoundNode& c) {
          if (v == 1)
            player.pause(c, now);
          else if (player.resume(c, now) == 0)
            apply_volume(c, c.record.volume);
          return true;
        });
      } else if (v == 1) {
        player.pause(n, now);
      } else {
        // A voice resumes only if neither the program-wide pause nor any group above it holds it;
        // its own flag is cleared all the same, so activity can resume it later.
        bool blocked = all_paused_;
        for (SoundNode* p = n.parent_node(); p; p = p->parent_node()) blocked |= p->record.paused;
        if (!blocked && player.resume(n, now) == 0) apply_volume(n, r.volume);
      }
      break;
    case Request::fade_out:
      if (r.state >= kFadingIn && r.state <= kFadingOut) {
        VoicePlayer::begin_fade(r, 0, v, now);
        r.state = kFadingOut;
      }
      break;
    case Request::volume_now: {
      const int32_t to = v == kApplyCurrentVolume ? r.volume : std::clamp(v, 0, 256);
      r.volume = r.target_volume = r.previous_target = to;
      apply_volume(n, to);
      break;
    }
    case Request::target_volume:
      r.previous_target = r.target_volume;
      r.target_volume = std::clamp(v, 0, 256);
      break;
    case Request::decoder_loops:
      if (loaded) r.decoder_loops_left = v;
      break;
    case Request::end_position:
      if (loaded) r.end_position = int32_t(std::clamp<int64_t>(v, 0, int64_t(r.length)));
      break;
    case Request::start_position:
      // A start at or past the length counts as 0, while a negative one is kept; loop_start below
      // turns both into 0.
      if (loaded) r.start_position = v >= int64_t(r.length) ? 0 : v;
      break;
    case Request::loop_start:
      if (loaded) r.loop_start = v >= int64_t(r.length) || v < 0 ? 0 : v;
      break;
    case Request::pan:
      if (loaded) {
        r.pan = uint32_t(v);
        player.send_pan(r);
      }
      break;
    case Request::frequency:
      if (loaded) {
        r.frequency = uint32_t(v);
        player.send_frequency(r);
      }
      break;
    case Request::exists:
      break;
    case Request::unload:
      // Clearing the name keeps a later play from loading the file again.
      r.file_name.clear();
      player.send_volume(r, 0);
      player.unload(n);
      break;
  }
}

void SoundSystem::activity(uint32_t now) {
  const bool pause_all = run_in_background_.load()
                             ? activity_pause_.load()
                             : activity_pause_.load() || !window_active_.load();
  if (pause_all == all_paused_) return;
  all_paused_ = pause_all;
  VoicePlayer player(mixer_, files_);
  each_voice(root_.get(), [&](SoundNode& n) {
    if (pause_all) {
      player.pause(n, now);
      return true;
    }
    // Voices paused by their own flag or by a group's stay paused when the program comes back.
    if (n.record.paused) return true;
    for (SoundNode* p = n.parent_node(); p; p = p->parent_node())
      if (p->record.paused) return true;
    if (player.resume(n, now) == 0) apply_volume(n, n.record.volume);
    return true;
  });
}

void SoundSystem::set_activity(bool window_active, bool activity_pause, bool run_in_background) {
  window_active_ = window_active;
  activity_pause_ = activity_pause;
  run_in_background_ = run_in_background;
}

// A node's share of the volume: its own volume when its audible switch is 1, else nothing,
// times its groups' shares. The tree's root "S0" counts as full.
int32_t SoundSystem::chain(const SoundNode* node) const {
  if (!node || node == root_.get()) return 256;
  const int32_t factor = node->record.audible == 1 ? node->record.volume : 0;
  // A volume of 128 inside a group at 128 gives 128 x 128 / 256 = 64.
  return int32_t(int64_t(factor) * chain(node->parent_node()) / 256);
}

// For a group v is not read: chain takes each voice's and group's volume from the records, so
// these must be up to date before the call. For a voice v stands in for its own stored volume.
void SoundSystem::apply_volume(SoundNode& node, int32_t v) {
  VoicePlayer player(mixer_, files_);
  if (node.kind == 1) {
    each_voice(&node, [&](SoundNode& c) {
      player.send_volume(c.record, chain(&c));
      return true;
    });
    return;
  }
  // A voice's own audible switch silences it too, whichever way its volume is applied.
  const int32_t own = node.record.audible == 1 ? v : 0;
  player.send_volume(node.record, int32_t(int64_t(own) * chain(node.parent_node()) / 256));
}

SoundNode* SoundSystem::find(std::string_view path, int kind) {
  const auto parts = split_path(path);
  if (parts.empty() || parts[0] != "S0") return nullptr;
  if (parts.size() == 1) return kind == 1 ? root_.get() : nullptr;
  TreeNode* node = root_.get();
  for (size_t i = 1; i + 1 < parts.size(); ++i) {
    node = node->find_indexed(parts[i], TreeNode::hash_name(parts[i], true));
    if (!node) return nullptr;
  }
  const std::string_view last = parts.back();
  return static_cast<SoundNode*>(node->find_indexed(last, TreeNode::hash_name(last, kind == 1)));
}

// Attaches a new node even if the last part already exists; only the groups on the way are looked
// up first. The tree owns the node until delete_node frees it.
SoundNode* SoundSystem::create(std::string_view path, int kind) {
  const auto parts = split_path(path);
  if (parts.size() < 2 || parts[0] != "S0") return nullptr;
  TreeNode* parent = root_.get();
  for (size_t i = 1; i + 1 < parts.size(); ++i) {
    TreeNode* next = parent->find_indexed(parts[i], TreeNode::hash_name(parts[i], true));
    // A missing group on the way is made, as a path names its groups.
    if (!next) {
      auto* g = new SoundNode();
      g->name = std::string(parts[i]);
      g->kind = 1;
      g->hash = TreeNode::hash_name(g->name, true);
      parent->attach(g);
      next = g;
    }
    parent = next;
  }
  auto* node = new SoundNode();
  node->name = std::string(parts.back());
  node->kind = kind == 1 ? 1 : 0;
  node->hash = TreeNode::hash_name(node->name, node->kind == 1);
  parent->attach(node);
  return node;
}

RequestRing::Ticket SoundSystem::post(SoundNode* node, Request code, int32_t value,
                                      std::string_view name) {
  const uint32_t began = platform_.now_ms();
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (!ring_.full()) {
        const RequestRing::Ticket t = ring_.post(node, code, value, name);
        // Brings the next pass forward to now, so that the request does not sit out the idle
        // interval.
        if (virtual_clock_) next_pass_ms_ = std::min(next_pass_ms_, platform_.now_ms());
        wake_.notify_one();
        return t;
      }
    }
    // A full ring waits for the thread; one that stays full refuses the request, visibly,
    // rather than dropping what is pending (a waiter would never see it done).
    if (!running_.load() || uint32_t(platform_.now_ms() - began) >= kRingFullWaitMs) {
      errors_.report_error(kErrorSoundRingFull, false);
      return {};
    }
    platform_.sleep_ms(1);
  }
}

void SoundSystem::wait(const RequestRing::Ticket& ticket) {
  const uint32_t began = platform_.now_ms();
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (ring_.done(ticket)) return;
    }
    // Without a thread nobody else would execute it.
    if (!running_.load()) {
      run_pass(platform_.now_ms());
      continue;
    }
    if (uint32_t(platform_.now_ms() - began) >= kRequestWaitMs) return;
    platform_.sleep_ms(1);
  }
}

void SoundSystem::unload_everything(SoundNode* node) {
  VoicePlayer player(mixer_, files_);
  each_voice(node, [&](SoundNode& n) {
    player.unload(n);
    return true;
  });
}

void SoundSystem::delete_node(SoundNode* node) {
  while (SoundNode* c = node->first()) delete_node(c);
  // The ring must drop its pointers to the node before it is deleted; the caller holds mutex_, so
  // no pass comes in between.
  ring_.forget(node);
  VoicePlayer(mixer_, files_).unload(*node);
  if (node->parent) node->parent->detach(node);
  delete node;
}

void SoundSystem::remove(SoundNode* node) {
  if (!node || node == root_.get()) return;
  // Deepest first: each node is stopped and unloaded by the thread before it goes.
  for (;;) {
    SoundNode* child = nullptr;
    {
      // The lock is held only to read the child, as the thread needs it to carry out the unload.
      std::lock_guard lock(mutex_);
      child = node->first();
    }
    if (!child) break;
    remove(child);
  }
  // delete_node unloads and forgets the node once more, which covers a wait that gave up.
  wait(post(node, Request::unload, 0));
  std::lock_guard lock(mutex_);
  delete_node(node);
}

void SoundSystem::remove_script_sounds() {
  for (;;) {
    SoundNode* gone = nullptr;
    {
      std::lock_guard lock(mutex_);
      // Starts over from the first child each time, since remove drops the lock and changes the
      // list.
      for (SoundNode* c = root_->first(); c && !gone; c = c->after())
        if (c->name != "ROOT" || c->value != kSilenceNode) gone = c;
    }
    if (!gone) return;
    remove(gone);
  }
}

bool SoundSystem::snapshot(std::string_view path, int kind, VoiceSnapshot& out) {
  std::lock_guard lock(mutex_);
  const SoundNode* n = find(path, kind);
  if (!n) return false;
  const SoundRecord& r = n->record;
  out.file_name = r.file_name;
  out.format = r.format;
  out.audible = r.audible;
  out.state = r.state;
  out.paused = r.paused;
  out.pcm_owner = r.pcm_owner;
  out.volume = r.volume;
  out.pan = r.pan;
  out.frequency = r.frequency;
  out.play_count = r.play_count;
  out.plays_done = r.plays_done;
  out.start_position = r.start_position;
  out.loop_start = r.loop_start;
  out.end_position = r.end_position;
  out.played_bytes = r.played_bytes;
  out.bytes_per_second = r.bytes_per_second;
  out.length = r.length;
  out.channels = r.pcm.channels;
  out.bits = r.pcm.bits;
  out.rate = r.pcm.rate;
  return true;
}

int32_t SoundSystem::sample_level(std::string_view path, int channel) {
  std::lock_guard lock(mutex_);
  const SoundNode* n = find(path, 0);
  if (!n) return -1;
  const SoundRecord& r = n->record;
  const PcmFormat& f = r.pcm;
  // With these formats a frame has at most 4 bytes, the size of the array below; other widths give
  // -1.
  if (r.voice < 0 || (f.channels != 1 && f.channels != 2) || (f.bits != 8 && f.bits != 16))
    return -1;
  uint8_t frame[4];
  if (!mixer_.frame_at_cursor(r.voice, {frame, f.block_align()})) return -1;
  const int c = f.channels == 1 ? 0 : channel;
  // 8-bit samples are centred on 128, so a byte of 100 reads as -28 and returns 28; 16-bit ones
  // are joined low byte first.
  const int value =
      f.bits == 8 ? int(frame[c]) - 128 : int(int16_t(frame[2 * c] | frame[2 * c + 1] << 8));
  return value < 0 ? -value : value;
}

}  // namespace kestro::audio
