// The tray icon on a private bus: the test starts its own bus daemon and plays the desktop's
// watcher and host on it with libdbus, while a headless engine runs a script that shows the
// icon with a tip, a picture from a layer and a menu.
#include <dbus/dbus.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/dbus/dbus_menu.h"
#include "platform/dbus/dbus_tray_icon.h"
#include "platform/dbus/dbus_writer.h"
#include "platform/headless/headless_platform.h"
#include "presentation/menu_view.h"
#include "shell/engine.h"
#include "tests/support/image_files.h"
#include "tests/support/script_fixture.h"
#include "tests/support/test_game.h"

namespace kestro {
namespace {

// The menu protocol marks the access key with an underscore, so a literal underscore has to be
// doubled. A doubled ampersand stands for one real ampersand, and one with nothing after it is
// dropped.
TEST(TrayMenuLabel, TheMnemonicBecomesAnUnderscore) {
  const std::pair<const char*, const char*> cases[] = {
      {"&Open", "_Open"}, {"Save &As", "Save _As"},
      {"a&&b", "a&b"},    {"snake_case", "snake__case"},
      {"end&", "end"},    {"", ""}};
  for (const auto& [in, out] : cases) EXPECT_EQ(platform::dbus::menu_label(in), out) << in;
}

// D-Bus strings must be valid UTF-8 without a zero byte, and libdbus does not accept others. The
// text is cut at a zero byte, and each byte that is not part of valid UTF-8 becomes one U+FFFD, so
// the three surrogate bytes below give three of them.
TEST(TrayBusString, IsAlwaysWhatTheBusTakes) {
  using platform::dbus::bus_string;
  EXPECT_EQ(bus_string("ひらがな"), "ひらがな");
  // The length is given because a plain literal would already end at the zero byte and test
  // nothing.
  EXPECT_EQ(bus_string(std::string_view("a\0b", 3)), "a");
  EXPECT_EQ(bus_string("a\x82\xa0z"), "a\xEF\xBF\xBD\xEF\xBF\xBDz");  // Shift-JIS left over
  EXPECT_EQ(bus_string("\xC0\xAF"), "\xEF\xBF\xBD\xEF\xBF\xBD");      // an overlong "/"
  EXPECT_EQ(bus_string("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // a surrogate
}

// A bus daemon of the test's own, ended when the object goes (or earlier, by `kill`).
class PrivateBus {
 public:
  // Starts the daemon as a child and reads its address through a pipe. On failure the address
  // stays empty or incomplete, and the fixture checks for an empty one before it connects.
  PrivateBus() {
    if (std::string(KESTRO_DBUS_DAEMON).empty()) return;
    int out[2];
    if (pipe(out) != 0) return;
    pid_ = fork();
    if (pid_ == 0) {
      // The write end becomes the child's standard output, where --print-address writes. Both pipe
      // descriptors can then be closed, as the copy stays open.
      dup2(out[1], 1);
      close(out[0]);
      close(out[1]);
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 2);  // the daemon complains about its file limit where it may not raise it
      // --nofork keeps the daemon in this very process, so pid_ is the one to kill and wait for.
      execl(KESTRO_DBUS_DAEMON, "dbus-daemon", "--session", "--nofork", "--print-address", nullptr);
      // Reached only if execl fails. _exit skips the exit handlers and buffered output that the
      // child inherited from the test program.
      _exit(127);
    }
    // While the parent held its own write end, a daemon that died early would not show as end of
    // file, and the read below would sit out its timeout.
    close(out[1]);
    // The address is the daemon's first line.
    pollfd p{out[0], POLLIN, 0};
    // Reading byte by byte stops exactly at the newline. Each byte may take up to 5000 ms, and a
    // timeout, an error or end of file ends the loop too.
    char c = 0;
    while (poll(&p, 1, 5000) == 1 && read(out[0], &c, 1) == 1 && c != '\n') address_ += c;
    close(out[0]);
  }
  ~PrivateBus() { kill(); }
  // A copy would hold the same pid and kill it a second time, when it might belong to another
  // process.
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  const std::string& address() const { return address_; }
  // May be called again: once pid_ is -1 it does nothing, so a test can end the bus early and
  // leave the destructor harmless.
  void kill() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGKILL);
    // Waits until the daemon is really gone, so the caller can count on a dead bus, and leaves no
    // zombie behind.
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
  std::string address_;
};

// The test's end of the bus: the desktop's watcher (it records the items that register and the
// names that go) and the host that reads the item and clicks it.
class Desktop {
 public:
  // Opens a connection of its own instead of libdbus's shared one, because the engine under test
  // lives in the same process. If opening or registering fails, c_ stays null and connected()
  // tells the fixture.
  explicit Desktop(const std::string& address) {
    DBusError e;
    dbus_error_init(&e);
    c_ = dbus_connection_open_private(address.c_str(), &e);
    if (c_ && !dbus_bus_register(c_, &e)) {
      // A private connection must be closed before its last reference is dropped.
      dbus_connection_close(c_);
      dbus_connection_unref(c_);
      c_ = nullptr;
    }
    dbus_error_free(&e);
    if (!c_) return;
    // One test kills the bus while this connection is open. With exit-on-disconnect set, libdbus
    // would then end the whole test program.
    dbus_connection_set_exit_on_disconnect(c_, FALSE);
    // The bus passes broadcast signals only to connections that asked for them by a match rule.
    // With no error argument the call does not wait for the daemon's answer.
    dbus_bus_add_match(
        c_, "type='signal',interface='org.freedesktop.DBus',member='NameOwnerChanged'", nullptr);
    dbus_bus_add_match(c_, "type='signal',interface='org.kde.StatusNotifierItem'", nullptr);
    dbus_bus_add_match(c_, "type='signal',interface='com.canonical.dbusmenu'", nullptr);
  }
  ~Desktop() {
    // Replies nobody took still hold the reference that take() added.
    for (auto& [serial, m] : replies_) dbus_message_unref(m);
    if (c_) {
      dbus_connection_close(c_);
      dbus_connection_unref(c_);
    }
  }
  bool connected() const { return c_ != nullptr; }

  // Without queueing, the request fails at once if someone else owns the name, instead of
  // succeeding later at an unknown moment.
  bool become_watcher() {
    return dbus_bus_request_name(c_, "org.kde.StatusNotifierWatcher", DBUS_NAME_FLAG_DO_NOT_QUEUE,
                                 nullptr) == DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER;
  }

  // Takes what arrived, waiting a little for it: the engine's messages pass the daemon.
  void pump() {
    // Waits at most 5 ms for traffic. The loop below then empties the queue, so several messages
    // can be handled in one call.
    dbus_connection_read_write(c_, 5);
    while (DBusMessage* m = dbus_connection_pop_message(c_)) {
      take(m);
      // Popping hands over a reference. take() adds its own to the messages it keeps, so this one
      // is dropped in every case.
      dbus_message_unref(m);
    }
  }

  // Takes over the caller's reference to the message. The returned serial is the key under which
  // take_reply() later finds the answer.
  uint32_t send(DBusMessage* m) {
    dbus_uint32_t serial = 0;
    dbus_connection_send(c_, m, &serial);
    dbus_message_unref(m);
    dbus_connection_flush(c_);
    return serial;
  }
  // Returns null while the answer has not arrived. Otherwise the reference passes to the caller,
  // who must release it.
  DBusMessage* take_reply(uint32_t serial) {
    auto it = replies_.find(serial);
    if (it == replies_.end()) return nullptr;
    DBusMessage* m = it->second;
    replies_.erase(it);
    return m;
  }

  std::vector<std::string> registered;  // items registered with the watcher
  std::vector<std::string> vanished;    // names whose owner went
  std::vector<std::string> signals;     // the signals of the item and its menu, by name

 private:
  void take(DBusMessage* m) {
    const int type = dbus_message_get_type(m);
    // Error replies are kept as well, so a refused call ends the wait in call() and the test can
    // look at the message type.
    if (type == DBUS_MESSAGE_TYPE_METHOD_RETURN || type == DBUS_MESSAGE_TYPE_ERROR) {
      dbus_message_ref(m);
      replies_[dbus_message_get_reply_serial(m)] = m;
    } else if (dbus_message_is_method_call(m, "org.kde.StatusNotifierWatcher",
                                           "RegisterStatusNotifierItem")) {
      const char* service = nullptr;
      dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &service, DBUS_TYPE_INVALID);
      registered.emplace_back(service ? service : "");
      // An empty reply completes the item's registration call, as a real watcher would.
      DBusMessage* reply = dbus_message_new_method_return(m);
      dbus_connection_send(c_, reply, nullptr);
      dbus_message_unref(reply);
    } else if (dbus_message_is_signal(m, DBUS_INTERFACE_DBUS, "NameOwnerChanged")) {
      const char *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
      dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &old_owner,
                            DBUS_TYPE_STRING, &new_owner, DBUS_TYPE_INVALID);
      // The signal also reports names that appear or change hands. Only an old owner with an empty
      // new owner means the name went, for example ":1.5" followed by "".
      if (name && *old_owner && !*new_owner) vanished.emplace_back(name);
    } else if (type == DBUS_MESSAGE_TYPE_SIGNAL) {
      // The bus's own messages to this connection, such as NameAcquired, land here too, so tests
      // count signals by name and not by the length of the list.
      signals.emplace_back(dbus_message_get_member(m));
    }
  }

  DBusConnection* c_ = nullptr;
  // Keyed by the serial of the call that was answered. Each entry owns one reference.
  std::map<uint32_t, DBusMessage*> replies_;
};

// The icon's picture: blue rising to the right, green downwards, one half-transparent pixel.
std::vector<uint8_t> icon_pixels() {
  // Filled row by row from the top, four bytes a pixel in the order blue, green, red, alpha. Pixel
  // (5, 3) is 0x50, 0x30, 0xC0, 0xFF, which the picture check relies on.
  std::vector<uint8_t> bgra;
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x)
      bgra.insert(bgra.end(), {uint8_t(x * 16), uint8_t(y * 16), 0xC0,
                               uint8_t(x == 1 && y == 0 ? 0x80 : 0xFF)});
  return bgra;
}

// WATCH copies a choice to seen and clears chosen, so the next choice is noticed even if it is the
// same. seen starts at -1 to tell "nothing chosen" from a command. Beta stands before Alpha here
// but has the higher z, which makes the order test mean something. Beta's 0x10022 arrives as 0x22,
// the value that removes the icon.
constexpr const char* kTrayScript =
    "system int chosen = 0 id=132\n"
    "global int seen = -1\n"
    "*SYSTEM_START\n"
    "  layer path=\"icon\" image=\"icon.png\" z=1\n"
    "  menu path=\"tray/\" text=\"tray\" z=1\n"
    "  menu path=\"tray/b\" text=\"&Beta\" z=2 command=0x10022\n"
    "  menu path=\"tray/a\" text=\"&Alpha\" z=1 command=0x21\n"
    "  menu path=\"tray/line\" text=\"\" z=3\n"
    "  menu path=\"tray/grey\" text=\"灰色\" z=4 enabled=0 command=5\n"
    "  menu path=\"tray/hidden\" text=\"Hidden\" z=4 shown=0 command=7\n"
    "  menu path=\"tray/sub/\" text=\"&Sub\" z=5\n"
    "  menu path=\"tray/sub/on\" text=\"On\" z=1 checked=1 command=6\n"
    "  wait frames=1\n"
    "  tray_icon switch=1 tip=\"ひらがな tip\" icon=\"icon\" menu=\"tray/\"\n"
    "*WATCH\n"
    "  if chosen != 0\n"
    "    seen = chosen\n"
    "    chosen = 0\n"
    "    if seen == 0x22\n"
    "      tray_icon switch=0\n"
    "    endif\n"
    "  endif\n"
    "  wait frames=1\n"
    "  goto WATCH\n";

// A headless engine on the script above whose tray icon uses the bus at `bus_address`.
class TrayRun {
 public:
  // The program, the settings and the picture must be on disk before the engine starts, since the
  // script loads icon.png in its first lines.
  explicit TrayRun(const std::string& bus_address) {
    game.program = test::assemble({{"main.kts", kTrayScript}}, {"main.kts"});
    game.config.debug_mode = 1;
    game.write_all();
    game.dir.write("icon.png", test::png_file(16, 16, icon_pixels(), test::PngColour::rgba));
    EngineOptions o;
    o.game_dir = game.dir.path();
    o.args = {"kestro", game.dir.path()};
    o.tray_bus_address = bus_address;
    platform::HeadlessOptions h;
    h.quiet_boxes = true;
    engine = std::make_unique<Engine>(std::move(o), platform::make_headless_platform(h));
    // Startup is not tried when the instance cannot be acquired. Tests must assert started before
    // they run frames.
    started = engine->acquire_instance() && engine->startup();
  }
  // Runs before the members go, so the engine shuts down while its game folder still exists.
  ~TrayRun() { engine->shutdown(); }

  // Finds the variable's slot through the program's declarations. An unknown name gives -999,
  // which no test expects, so a misspelt name fails its check.
  int64_t integer(const std::string& name) const {
    for (const auto& d : game.program.declarations)
      if (d.name == name) return engine->script.variables.slot(d.id)->integers.at(0);
    return -999;
  }
  std::string log() const {
    std::ifstream in(game.dir.file("debuglog.txt"), std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  platform::HeadlessPlatform& platform() {
    // The constructor above installs a headless platform, so the cast holds.
    return static_cast<platform::HeadlessPlatform&>(engine->platform());
  }

  test::TestGame game;
  // Declared after game so that it is destroyed first.
  std::unique_ptr<Engine> engine;
  bool started = false;
};

size_t count_of(const std::string& text, const std::string& part) {
  size_t n = 0;
  // Moves on by one character after a match, so overlapping matches count: "aa" is found twice in
  // "aaa".
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

constexpr char kNoIconLine[] = "this system shows no notification-area icon";

// Frames of the engine with the desktop's end pumped between them, until `done` or the limit.
template <class Done>
bool run_until(TrayRun& run, Desktop& desktop, Done done, int frames = 1000) {
  // The engine and the desktop share this thread, so neither may block on the other and they take
  // turns. done is asked before each frame and not again once it was true, which lets it take a
  // reply out of the desktop. At up to 5 ms of waiting a round, 1000 idle rounds give about five
  // seconds.
  for (int i = 0; i < frames; ++i) {
    if (done()) return true;
    run.engine->frame();
    desktop.pump();
  }
  return done();
}

// Members are destroyed in reverse order: the engine first, then the desktop's connection, then
// the bus both used.
class TrayOnABus : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::string(KESTRO_DBUS_DAEMON).empty())
      GTEST_SKIP() << "dbus-daemon is not installed (Debian package dbus-daemon): the tray icon "
                      "is tested on a private bus of its own";
    // SetUp starts neither the watcher nor the engine, because the tests differ in which of them
    // comes first.
    bus = std::make_unique<PrivateBus>();
    ASSERT_FALSE(bus->address().empty()) << "dbus-daemon gave no address";
    desktop = std::make_unique<Desktop>(bus->address());
    ASSERT_TRUE(desktop->connected());
  }

  // A method call on the item's name, answered while the engine runs its frames.
  DBusMessage* call(const char* path, const char* interface, const char* member,
                    const std::function<void(platform::dbus::Writer&)>& arguments = {}) {
    // item must hold the registered name before the first call. The reply may be null after the
    // frame limit or an error message, and the caller releases it.
    DBusMessage* m = dbus_message_new_method_call(item.c_str(), path, interface, member);
    if (arguments) {
      platform::dbus::Writer w(m);
      arguments(w);
    }
    const uint32_t serial = desktop->send(m);
    DBusMessage* reply = nullptr;
    run_until(*run, *desktop, [&] { return (reply = desktop->take_reply(serial)) != nullptr; });
    return reply;
  }
  // The value of an item property, by its iterator inside the variant.
  DBusMessage* property(const char* name, DBusMessageIter& value) {
    // value points into the reply, so the caller must finish reading before it releases the
    // returned message.
    DBusMessage* reply =
        call("/StatusNotifierItem", DBUS_INTERFACE_PROPERTIES, "Get", [&](auto& w) {
          w.string("org.kde.StatusNotifierItem");
          w.string(name);
        });
    if (!reply) return nullptr;
    DBusMessageIter top;
    dbus_message_iter_init(reply, &top);
    dbus_message_iter_recurse(&top, &value);
    return reply;
  }

  std::unique_ptr<PrivateBus> bus;
  std::unique_ptr<Desktop> desktop;
  std::unique_ptr<TrayRun> run;
  std::string item;
};

// Other types give an empty string. Object paths are accepted because the Menu property is one.
// The text is copied, so it outlives the message.
std::string string_of(DBusMessageIter* it) {
  const char* s = "";
  if (dbus_message_iter_get_arg_type(it) == DBUS_TYPE_STRING ||
      dbus_message_iter_get_arg_type(it) == DBUS_TYPE_OBJECT_PATH)
    dbus_message_iter_get_basic(it, &s);
  return s;
}

// One item of a layout: its id, its properties (as text: strings, booleans as 0/1, numbers) and
// its children.
struct LayoutItem {
  int32_t id = 0;
  std::map<std::string, std::string> properties;
  std::vector<LayoutItem> children;
};

// Reads the protocol's (id, properties, children) structure. Each child is the same structure
// inside a variant, so the function calls itself on it. The loops end when the iterator reports no
// further element of the expected type.
LayoutItem read_layout(DBusMessageIter* structure) {
  LayoutItem item;
  DBusMessageIter s, props, children;
  dbus_message_iter_recurse(structure, &s);
  dbus_message_iter_get_basic(&s, &item.id);
  dbus_message_iter_next(&s);
  dbus_message_iter_recurse(&s, &props);
  while (dbus_message_iter_get_arg_type(&props) == DBUS_TYPE_DICT_ENTRY) {
    DBusMessageIter entry, value;
    dbus_message_iter_recurse(&props, &entry);
    const std::string key = string_of(&entry);
    dbus_message_iter_next(&entry);
    dbus_message_iter_recurse(&entry, &value);
    std::string text;
    // A property of any other type is still recorded, with empty text.
    switch (dbus_message_iter_get_arg_type(&value)) {
      case DBUS_TYPE_STRING:
        text = string_of(&value);
        break;
      case DBUS_TYPE_BOOLEAN: {
        // D-Bus booleans are 32 bits wide when read, so a C++ bool would be too small to receive
        // one.
        dbus_bool_t b = 0;
        dbus_message_iter_get_basic(&value, &b);
        text = b ? "1" : "0";
        break;
      }
      case DBUS_TYPE_INT32: {
        dbus_int32_t n = 0;
        dbus_message_iter_get_basic(&value, &n);
        text = std::to_string(n);
        break;
      }
    }
    item.properties[key] = text;
    dbus_message_iter_next(&props);
  }
  dbus_message_iter_next(&s);
  dbus_message_iter_recurse(&s, &children);
  while (dbus_message_iter_get_arg_type(&children) == DBUS_TYPE_VARIANT) {
    DBusMessageIter v;
    dbus_message_iter_recurse(&children, &v);
    item.children.push_back(read_layout(&v));
    dbus_message_iter_next(&children);
  }
  return item;
}

TEST_F(TrayOnABus, TheItemRegistersServesItsLookAndMenuAndAClickReachesTheScript) {
  // The watcher is there before the engine starts, so the icon can register without having to wait
  // for one.
  ASSERT_TRUE(desktop->become_watcher());
  run = std::make_unique<TrayRun>(bus->address());
  ASSERT_TRUE(run->started);
  ASSERT_TRUE(run_until(*run, *desktop, [&] { return !desktop->registered.empty(); }));
  item = desktop->registered.front();
  // The naming rule is a fixed prefix, the process id and a running number. The engine runs in
  // this process, so getpid() gives the right id.
  EXPECT_EQ(item, "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-1");

  DBusMessageIter v;
  DBusMessage* reply = property("ToolTip", v);
  ASSERT_NE(reply, nullptr);
  ASSERT_EQ(dbus_message_iter_get_arg_type(&v), DBUS_TYPE_STRUCT);
  {
    DBusMessageIter s;
    dbus_message_iter_recurse(&v, &s);
    dbus_message_iter_next(&s);  // the icon name
    dbus_message_iter_next(&s);  // the icon's pictures
    EXPECT_EQ(string_of(&s), "ひらがな tip");
  }
  dbus_message_unref(reply);

  reply = property("IconPixmap", v);
  ASSERT_NE(reply, nullptr);
  {
    DBusMessageIter array, picture, bytes;
    dbus_message_iter_recurse(&v, &array);
    ASSERT_EQ(dbus_message_iter_get_arg_type(&array), DBUS_TYPE_STRUCT);
    dbus_message_iter_recurse(&array, &picture);
    dbus_int32_t w = 0, h = 0;
    dbus_message_iter_get_basic(&picture, &w);
    dbus_message_iter_next(&picture);
    dbus_message_iter_get_basic(&picture, &h);
    dbus_message_iter_next(&picture);
    EXPECT_EQ(w, 16);
    EXPECT_EQ(h, 16);
    dbus_message_iter_recurse(&picture, &bytes);
    const uint8_t* data = nullptr;
    int n = 0;
    dbus_message_iter_get_fixed_array(&bytes, &data, &n);
    // Must stop the test on failure, because the lambda below reads through the pointer without a
    // bounds check.
    ASSERT_EQ(n, 16 * 16 * 4);
    // ARGB in network byte order: alpha, red, green, blue.
    const auto at = [&](int x, int y) {
      const uint8_t* p = data + (y * 16 + x) * 4;
      return std::vector<int>{p[0], p[1], p[2], p[3]};
    };
    // The source pixel was blue 0x10, green 0x00, red 0xC0, alpha 0x80. Only the byte order
    // changes: the colours are not multiplied by alpha.
    EXPECT_EQ(at(1, 0), (std::vector<int>{0x80, 0xC0, 0x00, 0x10}));
    EXPECT_EQ(at(5, 3), (std::vector<int>{0xFF, 0xC0, 0x30, 0x50}));
  }
  dbus_message_unref(reply);

  reply = property("Menu", v);
  ASSERT_NE(reply, nullptr);
  EXPECT_EQ(string_of(&v), "/MenuBar");
  dbus_message_unref(reply);
  reply = property("ItemIsMenu", v);
  ASSERT_NE(reply, nullptr);
  // Starts as TRUE so that a value that was never written fails the check.
  dbus_bool_t is_menu = TRUE;
  dbus_message_iter_get_basic(&v, &is_menu);
  EXPECT_FALSE(is_menu);
  dbus_message_unref(reply);

  // The layout: items in z-order, without the hidden one, "&" as "_", the greyed item disabled,
  // a separator, the checked item of the submenu.
  reply = call("/MenuBar", "com.canonical.dbusmenu", "GetLayout", [](auto& w) {
    // Parent 0 is the root, depth -1 asks for all levels, and the empty list of names asks for all
    // properties.
    w.int32(0);
    w.int32(-1);
    w.open(DBUS_TYPE_ARRAY, DBUS_TYPE_STRING_AS_STRING);
    w.close();
  });
  ASSERT_NE(reply, nullptr);
  ASSERT_EQ(dbus_message_get_type(reply), DBUS_MESSAGE_TYPE_METHOD_RETURN);
  DBusMessageIter top;
  dbus_message_iter_init(reply, &top);
  dbus_message_iter_next(&top);  // the revision
  const LayoutItem root = read_layout(&top);
  dbus_message_unref(reply);
  EXPECT_EQ(root.properties.at("children-display"), "submenu");
  // Alpha, Beta, the line, the grey item and Sub. The hidden item shares z=4 with the grey one and
  // must not take a place.
  ASSERT_EQ(root.children.size(), 5u);
  const auto& items = root.children;
  EXPECT_EQ(items[0].properties.at("label"), "_Alpha");
  EXPECT_EQ(items[0].properties.at("enabled"), "1");
  EXPECT_EQ(items[1].properties.at("label"), "_Beta");
  EXPECT_EQ(items[2].properties.at("type"), "separator");
  EXPECT_EQ(items[3].properties.at("label"), "灰色");
  EXPECT_EQ(items[3].properties.at("enabled"), "0");
  EXPECT_EQ(items[4].properties.at("label"), "_Sub");
  EXPECT_EQ(items[4].properties.at("children-display"), "submenu");
  ASSERT_EQ(items[4].children.size(), 1u);
  const auto& on = items[4].children[0].properties;
  EXPECT_EQ(on.at("label"), "On");
  EXPECT_EQ(on.at("toggle-type"), "checkmark");
  EXPECT_EQ(on.at("toggle-state"), "1");
  EXPECT_EQ(items[0].properties.count("toggle-type"), 0u);

  // Sends the event a desktop sends for a chosen item: id, kind, data and time. The three frames
  // afterwards give the script's WATCH loop time to copy the choice to seen.
  auto click = [&](int32_t id) {
    DBusMessage* r = call("/MenuBar", "com.canonical.dbusmenu", "Event", [&](auto& w) {
      w.int32(id);
      w.string("clicked");
      w.variant_int32(0);
      w.uint32(0);
    });
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(dbus_message_get_type(r), DBUS_MESSAGE_TYPE_METHOD_RETURN);
    dbus_message_unref(r);
    for (int i = 0; i < 3; ++i) run->engine->frame();
  };
  // A greyed item chooses nothing, as in a popup.
  click(items[3].id);
  EXPECT_EQ(run->integer("seen"), -1);
  // Beta reaches the script with the low 16 bits of its command; the script then removes the
  // icon, and its name goes from the bus.
  click(items[1].id);
  EXPECT_EQ(run->integer("seen"), 0x22);
  // The release of the name comes back through the daemon, so it needs more frames and pumping.
  EXPECT_TRUE(run_until(*run, *desktop, [&] {
    return std::find(desktop->vanished.begin(), desktop->vanished.end(), item) !=
           desktop->vanished.end();
  }));
  EXPECT_EQ(count_of(run->log(), kNoIconLine), 0u);
}

TEST_F(TrayOnABus, AClickRaisesTheGameAndTheMenuOpensAsThePopupWhereThePersonClicked) {
  ASSERT_TRUE(desktop->become_watcher());
  run = std::make_unique<TrayRun>(bus->address());
  ASSERT_TRUE(run->started);
  ASSERT_TRUE(run_until(*run, *desktop, [&] { return !desktop->registered.empty(); }));
  item = desktop->registered.front();
  // Checked first, so that the later check proves the call raised the window.
  EXPECT_FALSE(run->platform().window_state(0).raised);
  DBusMessage* reply =
      call("/StatusNotifierItem", "org.kde.StatusNotifierItem", "Activate", [](auto& w) {
        w.int32(1);
        w.int32(1);
      });
  ASSERT_NE(reply, nullptr);
  dbus_message_unref(reply);
  EXPECT_TRUE(run->platform().window_state(0).raised);
  // Activate must not open the menu as well.
  EXPECT_FALSE(run->platform().popup(0).open);
  reply = call("/StatusNotifierItem", "org.kde.StatusNotifierItem", "ContextMenu", [](auto& w) {
    w.int32(40);
    w.int32(50);
  });
  ASSERT_NE(reply, nullptr);
  dbus_message_unref(reply);
  run->engine->frame();
  const auto level = run->platform().popup(0);
  ASSERT_TRUE(level.open);
  EXPECT_EQ(level.x, 40);
  EXPECT_EQ(level.y, 50);
  // Return on the first item chooses Alpha.
  for (int vk : {menu_keys::kDown, menu_keys::kReturn}) {
    // Key down and key up get a frame each, so the engine sees both states. Down comes first
    // because the popup opens with nothing selected, and one step lands on Alpha.
    run->platform().set_key(vk, true);
    run->engine->frame();
    run->platform().set_key(vk, false);
    run->engine->frame();
  }
  // Leaves the script a frame to pick up the choice before seen is read.
  run->engine->frame();
  EXPECT_FALSE(run->platform().popup(0).open);
  EXPECT_EQ(run->integer("seen"), 0x21);
}

TEST_F(TrayOnABus, ABusThatGoesAwayDropsTheIconWithOneLine) {
  ASSERT_TRUE(desktop->become_watcher());
  run = std::make_unique<TrayRun>(bus->address());
  ASSERT_TRUE(run->started);
  ASSERT_TRUE(run_until(*run, *desktop, [&] { return !desktop->registered.empty(); }));
  bus->kill();
  // A change goes out to the dead bus before its end is noticed: the write must not end us.
  run->engine->menus.tray.tip = "changed";
  ++run->engine->menus.tray.version;
  // Twenty frames run on after the loss, so a message repeated every frame would show up in the
  // count below.
  for (int i = 0; i < 20; ++i) EXPECT_EQ(run->engine->frame(), 0);
  EXPECT_FALSE(run->engine->state.stop.load());
  const std::string log = run->log();
  EXPECT_EQ(count_of(log, "the session bus went away"), 1u) << log;
  EXPECT_EQ(count_of(log, kNoIconLine), 0u);
}

TEST_F(TrayOnABus, WithoutAWatcherTheIconWaitsForOneAndSaysSoOnce) {
  run = std::make_unique<TrayRun>(bus->address());
  ASSERT_TRUE(run->started);
  // Enough frames to show that the missing watcher is logged once and not again with each try.
  for (int i = 0; i < 30; ++i) {
    run->engine->frame();
    desktop->pump();
  }
  EXPECT_EQ(count_of(run->log(), kNoIconLine), 1u);
  EXPECT_TRUE(desktop->registered.empty());
  // A watcher that starts later takes the icon.
  ASSERT_TRUE(desktop->become_watcher());
  EXPECT_TRUE(run_until(*run, *desktop, [&] { return !desktop->registered.empty(); }));
  // The late registration must not add a second line.
  EXPECT_EQ(count_of(run->log(), kNoIconLine), 1u);
}

// Drives the tray icon directly, without an engine, so the test decides exactly which calls are
// made between two counts.
TEST_F(TrayOnABus, ChangesAreAnnouncedWhenTheyChangeOnly) {
  ASSERT_TRUE(desktop->become_watcher());
  auto icon = platform::make_dbus_tray_icon(bus->address(), "test");
  std::vector<platform::TrayEvent> events;
  // Signals pass through the daemon, so a count of 0 means something only after both ends have had
  // several turns.
  auto settle = [&] {
    for (int i = 0; i < 20; ++i) {
      icon->poll(events);
      desktop->pump();
    }
  };
  auto count = [&](const char* signal) {
    return std::count(desktop->signals.begin(), desktop->signals.end(), signal);
  };
  platform::TrayIconLook look{"Title", "tip", {}};
  auto entry = [](const char* label, uint32_t command) {
    platform::TrayMenuItem i;
    i.label = label;
    i.command = command;
    return i;
  };
  const std::vector<platform::TrayMenuItem> menu = {entry("&A", 1), entry("&B", 2)};
  icon->show(look);
  icon->set_menu(menu);
  settle();
  ASSERT_EQ(desktop->registered.size(), 1u);
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().type, platform::TrayEvent::Type::registered);
  // The same look and menu again: nothing differs, so nothing may be announced.
  icon->show(look);
  icon->set_menu(menu);
  settle();
  // The counts run from the start of the connection, so this also shows that the first show and
  // set_menu sent no change signals.
  EXPECT_EQ(count("NewToolTip") + count("NewIcon") + count("NewTitle"), 0);
  EXPECT_EQ(count("LayoutUpdated"), 0);
  look.tip = "new tip";
  icon->show(look);
  // Set after the new tip was shown, so this second show differs in the picture alone. Each of the
  // two signals must therefore come exactly once.
  look.pixels.assign(16 * 16, 0xFF102030);
  icon->show(look);
  // One item fewer than before, which has to give one LayoutUpdated.
  icon->set_menu({entry("&A", 1)});
  settle();
  EXPECT_EQ(count("NewToolTip"), 1);
  EXPECT_EQ(count("NewIcon"), 1);
  EXPECT_EQ(count("NewTitle"), 0);
  EXPECT_EQ(count("LayoutUpdated"), 1);
  // Removing hides the item at once and gives its name up.
  icon->remove();
  settle();
  EXPECT_EQ(count("NewStatus"), 1);
  EXPECT_EQ(
      std::count(desktop->vanished.begin(), desktop->vanished.end(), desktop->registered.front()),
      1);
}

// Nothing listens at this address, so connecting fails. The script must run on and the engine must
// still record the icon and its menu.
TEST(TrayWithoutABus, TheCommandSucceedsAndTheLogSaysSoOnce) {
  TrayRun run("unix:path=/nonexistent/kestro-test-bus");
  ASSERT_TRUE(run.started);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(run.engine->frame(), 0);
  EXPECT_TRUE(run.engine->menus.tray.shown);
  EXPECT_FALSE(run.engine->menus.tables.tables[kTrayTable].empty());
  EXPECT_EQ(count_of(run.log(), kNoIconLine), 1u);
}

}  // namespace
}  // namespace kestro
