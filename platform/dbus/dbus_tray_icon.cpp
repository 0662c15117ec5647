/*
 * Shows a tray icon by speaking the StatusNotifierItem protocol straight over libdbus. show()
 * opens a private connection and asks for a bus name; the rest is driven by poll(), which takes
 * the waiting messages, registers the item with the desktop's watcher once the name is granted,
 * and answers the host's calls from the stored look and menu. Clicks, failures and losses are
 * queued and handed out by poll(), so it must be called regularly. Apart from the greeting at
 * connect and the flush in remove(), messages are sent without waiting for them. When the bus goes
 * away the connection is dropped, and a later show() starts again.
 */
#include "platform/dbus/dbus_tray_icon.h"

#include <dbus/dbus.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string_view>

#include "platform/dbus/dbus_menu.h"
#include "platform/dbus/dbus_writer.h"

namespace kestro::platform {

namespace {

// Calls to this path and to the menu's path are answered only while named_ is set.
constexpr char kItemPath[] = "/StatusNotifierItem";
constexpr char kItemInterface[] = "org.kde.StatusNotifierItem";
// Serves both as the watcher's bus name and as the interface its method is called on.
constexpr char kWatcherName[] = "org.kde.StatusNotifierWatcher";
constexpr char kWatcherPath[] = "/StatusNotifierWatcher";
// The arg0 filter makes the bus send owner changes of the watcher's name alone, not of every
// program that comes and goes.
constexpr char kWatcherMatch[] =
    "type='signal',sender='org.freedesktop.DBus',interface='org.freedesktop.DBus',"
    "member='NameOwnerChanged',arg0='org.kde.StatusNotifierWatcher'";
// The themed icon a desktop shows for a program that gave no picture of its own.
constexpr char kProgramIconName[] = "application-x-executable";
// The bus's greeting is the one answer waited for; a bus that does not give it in this time is
// treated as absent.
constexpr int kGreetingTimeoutMs = 2000;
// Item names are numbered per process; another icon of this process may hold the first ones.
constexpr int kNameTries = 16;

// What the item's and the menu's objects offer, for hosts and tools that ask the object itself
// (the bus's standard description call); the names in it are the protocols' own.
constexpr char kItemDescription[] =
    "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n"
    "<node>\n"
    " <interface name=\"org.kde.StatusNotifierItem\">\n"
    "  <property name=\"Category\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"Id\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"Title\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"Status\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"WindowId\" type=\"i\" access=\"read\"/>\n"
    "  <property name=\"IconName\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"IconPixmap\" type=\"a(iiay)\" access=\"read\"/>\n"
    "  <property name=\"OverlayIconName\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"OverlayIconPixmap\" type=\"a(iiay)\" access=\"read\"/>\n"
    "  <property name=\"AttentionIconName\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"AttentionIconPixmap\" type=\"a(iiay)\" access=\"read\"/>\n"
    "  <property name=\"AttentionMovieName\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"ToolTip\" type=\"(sa(iiay)ss)\" access=\"read\"/>\n"
    "  <property name=\"ItemIsMenu\" type=\"b\" access=\"read\"/>\n"
    "  <property name=\"Menu\" type=\"o\" access=\"read\"/>\n"
    "  <method name=\"ContextMenu\"><arg name=\"x\" type=\"i\" direction=\"in\"/>"
    "<arg name=\"y\" type=\"i\" direction=\"in\"/></method>\n"
    "  <method name=\"Activate\"><arg name=\"x\" type=\"i\" direction=\"in\"/>"
    "<arg name=\"y\" type=\"i\" direction=\"in\"/></method>\n"
    "  <method name=\"SecondaryActivate\"><arg name=\"x\" type=\"i\" direction=\"in\"/>"
    "<arg name=\"y\" type=\"i\" direction=\"in\"/></method>\n"
    "  <method name=\"Scroll\"><arg name=\"delta\" type=\"i\" direction=\"in\"/>"
    "<arg name=\"orientation\" type=\"s\" direction=\"in\"/></method>\n"
    "  <signal name=\"NewTitle\"/>\n"
    "  <signal name=\"NewIcon\"/>\n"
    "  <signal name=\"NewToolTip\"/>\n"
    "  <signal name=\"NewStatus\"><arg name=\"status\" type=\"s\"/></signal>\n"
    " </interface>\n"
    "</node>\n";

// handle() returns this text itself, before DbusMenu sees the call. Keep it in step with the
// members DbusMenu::answer() takes.
constexpr char kMenuDescription[] =
    "<!DOCTYPE node PUBLIC \"-//freedesktop//DTD D-BUS Object Introspection 1.0//EN\"\n"
    " \"http://www.freedesktop.org/standards/dbus/1.0/introspect.dtd\">\n"
    "<node>\n"
    " <interface name=\"com.canonical.dbusmenu\">\n"
    "  <property name=\"Version\" type=\"u\" access=\"read\"/>\n"
    "  <property name=\"TextDirection\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"Status\" type=\"s\" access=\"read\"/>\n"
    "  <property name=\"IconThemePath\" type=\"as\" access=\"read\"/>\n"
    "  <method name=\"GetLayout\"><arg type=\"i\" name=\"parentId\" direction=\"in\"/>"
    "<arg type=\"i\" name=\"recursionDepth\" direction=\"in\"/>"
    "<arg type=\"as\" name=\"propertyNames\" direction=\"in\"/>"
    "<arg type=\"u\" name=\"revision\" direction=\"out\"/>"
    "<arg type=\"(ia{sv}av)\" name=\"layout\" direction=\"out\"/></method>\n"
    "  <method name=\"GetGroupProperties\"><arg type=\"ai\" name=\"ids\" direction=\"in\"/>"
    "<arg type=\"as\" name=\"propertyNames\" direction=\"in\"/>"
    "<arg type=\"a(ia{sv})\" name=\"properties\" direction=\"out\"/></method>\n"
    "  <method name=\"GetProperty\"><arg type=\"i\" name=\"id\" direction=\"in\"/>"
    "<arg type=\"s\" name=\"name\" direction=\"in\"/>"
    "<arg type=\"v\" name=\"value\" direction=\"out\"/></method>\n"
    "  <method name=\"Event\"><arg type=\"i\" name=\"id\" direction=\"in\"/>"
    "<arg type=\"s\" name=\"eventId\" direction=\"in\"/>"
    "<arg type=\"v\" name=\"data\" direction=\"in\"/>"
    "<arg type=\"u\" name=\"timestamp\" direction=\"in\"/></method>\n"
    "  <method name=\"EventGroup\"><arg type=\"a(isvu)\" name=\"events\" direction=\"in\"/>"
    "<arg type=\"ai\" name=\"idErrors\" direction=\"out\"/></method>\n"
    "  <method name=\"AboutToShow\"><arg type=\"i\" name=\"id\" direction=\"in\"/>"
    "<arg type=\"b\" name=\"needUpdate\" direction=\"out\"/></method>\n"
    "  <method name=\"AboutToShowGroup\"><arg type=\"ai\" name=\"ids\" direction=\"in\"/>"
    "<arg type=\"ai\" name=\"updatesNeeded\" direction=\"out\"/>"
    "<arg type=\"ai\" name=\"idErrors\" direction=\"out\"/></method>\n"
    "  <signal name=\"ItemsPropertiesUpdated\"><arg type=\"a(ia{sv})\" name=\"updatedProps\"/>"
    "<arg type=\"a(ias)\" name=\"removedProps\"/></signal>\n"
    "  <signal name=\"LayoutUpdated\"><arg type=\"u\" name=\"revision\"/>"
    "<arg type=\"i\" name=\"parent\"/></signal>\n"
    "  <signal name=\"ItemActivationRequested\"><arg type=\"i\" name=\"id\"/>"
    "<arg type=\"u\" name=\"timestamp\"/></signal>\n"
    " </interface>\n"
    "</node>\n";

// Joins the two parts as "name: message"; an error that was not set gives an empty text.
std::string text_of(const DBusError& e) {
  return std::string(e.name ? e.name : "") + (e.message ? std::string(": ") + e.message : "");
}

// libdbus returns null for a header field the message lacks. The null test must come first, since
// a string view cannot be compared with a null pointer.
bool is(const char* a, std::string_view b) {
  return a && b == a;
}

// Goes through three stages: no connection, connected while the name is being asked for, and
// named. The objects answer and change signals go out only in the last one. All the work is done
// inside the caller's calls; the class starts no thread.
class DbusTrayIcon final : public TrayIcon {
 public:
  // Does not touch the bus; an empty address is reported when show() tries to connect.
  DbusTrayIcon(std::string address, std::string id)
      : address_(std::move(address)), id_(std::move(id)) {}
  // Lets the host hide the icon at once and closes the connection, which libdbus would not do by
  // itself for a private one.
  ~DbusTrayIcon() override { remove(); }

  void show(const TrayIconLook& look) override;
  void set_menu(const std::vector<TrayMenuItem>& items) override;
  void remove() override;
  void poll(std::vector<TrayEvent>& out) override;

 private:
  // On failure it has already queued the reason and left connection_ null, so the caller just
  // stops.
  bool connect();
  // Closes the connection and forgets what was tied to it, but leaves look_, menu_, name_number_
  // and the queued events alone.
  void drop();
  void lose(const std::string& why);
  // Queues the reason; the caller gets it from the next poll(), not from show() itself.
  void not_shown(const std::string& why) {
    pending_.push_back({TrayEvent::Type::not_shown, 0, 0, 0, why});
  }
  void request_name();
  void register_item();
  // Takes over the message and releases it, whether or not it could be sent. A null message is
  // allowed, and `serial` then gets 0.
  void send(DBusMessage* m, uint32_t* serial = nullptr);
  void signal(const char* path, const char* interface, const char* member,
              const char* argument = nullptr);
  void handle(DBusMessage* m);
  void handle_reply(DBusMessage* m);
  DBusMessage* answer_item(DBusMessage* call);
  DBusMessage* answer_item_properties(DBusMessage* call);
  // Writes the property as a variant, or writes nothing and returns false when the name is
  // unknown.
  bool item_property(dbus::Writer& w, std::string_view name) const;

  std::string address_;
  std::string id_;
  DBusConnection* connection_ = nullptr;
  bool named_ = false;       // the item's name is ours: its objects answer
  bool registered_ = false;  // a watcher took it
  std::string name_;
  // Counts up when a name is already taken; drop() does not reset it, so a new connection starts
  // from the last number tried.
  int name_number_ = 1;
  // Serials of the requests still waiting for an answer, 0 when there is none; libdbus does not
  // give 0 to a message it sends.
  uint32_t name_serial_ = 0;
  uint32_t register_serial_ = 0;
  // Property answers read this, and show() compares against it to find out which signals to send.
  TrayIconLook look_;
  // Outlives the connection, so a menu set before the icon is shown, or while the bus is gone, is
  // there when the host asks.
  dbus::DbusMenu menu_;
  // Events wait here between polls; remove() and a lost bus leave them in place.
  std::vector<TrayEvent> pending_;
};

// Opens the connection, greets the bus and subscribes to the watcher's name, in that order. Each
// failure queues one not_shown event and leaves no connection behind.
bool DbusTrayIcon::connect() {
  if (address_.empty()) {
    not_shown("no session bus");
    return false;
  }
  DBusError e;
  dbus_error_init(&e);
  // Private, so that closing it in drop() cannot cut off other users of libdbus in this process; a
  // shared connection must not be closed.
  connection_ = dbus_connection_open_private(address_.c_str(), &e);
  if (!connection_) {
    not_shown("no session bus (" + text_of(e) + ")");
    dbus_error_free(&e);
    return false;
  }
  // A bus that goes away must not end the game.
  dbus_connection_set_exit_on_disconnect(connection_, FALSE);
  // The bus wants "Hello" as the first message of a connection, so it has to be answered before
  // the match and the name request go out.
  DBusMessage* hello =
      dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS, DBUS_INTERFACE_DBUS, "Hello");
  DBusMessage* welcome =
      dbus_connection_send_with_reply_and_block(connection_, hello, kGreetingTimeoutMs, &e);
  dbus_message_unref(hello);
  if (!welcome) {
    // The text is built before dbus_error_free() clears the error it comes from.
    not_shown("the session bus does not answer (" + text_of(e) + ")");
    dbus_error_free(&e);
    drop();
    return false;
  }
  dbus_message_unref(welcome);
  // Without an error to fill, the match is sent without waiting for its answer.
  dbus_bus_add_match(connection_, kWatcherMatch, nullptr);
  return true;
}

// A private connection must be closed before its last reference is released. Clearing the serials
// keeps a reply on a later connection, whose serials start afresh, from being taken for an answer
// to an old request.
void DbusTrayIcon::drop() {
  if (connection_) {
    dbus_connection_close(connection_);
    dbus_connection_unref(connection_);
    connection_ = nullptr;
  }
  named_ = registered_ = false;
  name_serial_ = register_serial_ = 0;
}

// For a bus that went away by itself; remove() is the wanted end and queues no event. named_ is
// read first because drop() clears it.
void DbusTrayIcon::lose(const std::string& why) {
  const bool had_icon = named_;
  drop();
  // Forgets the look, so nothing of the lost icon is left to compare with when show() is called
  // again.
  look_ = {};
  if (had_icon) pending_.push_back({TrayEvent::Type::lost, 0, 0, 0, why});
}

// dbus_connection_send() keeps its own reference to the message, so ours must be released here.
// The serial is how handle_reply() recognises the answer later.
void DbusTrayIcon::send(DBusMessage* m, uint32_t* serial) {
  dbus_uint32_t s = 0;
  if (m && connection_) dbus_connection_send(connection_, m, &s);
  if (serial) *serial = s;
  if (m) dbus_message_unref(m);
}

// Carries at most one string argument, which is enough for the item's own signals; "LayoutUpdated"
// is built in set_menu() because it carries two numbers.
void DbusTrayIcon::signal(const char* path, const char* interface, const char* member,
                          const char* argument) {
  DBusMessage* m = dbus_message_new_signal(path, interface, member);
  if (m && argument) dbus::Writer(m).string(argument);
  send(m);
}

// Process 4211 first asks for "org.kde.StatusNotifierItem-4211-1". The answer arrives through
// poll(), and handle_reply() calls this again with the next number when the name is taken.
void DbusTrayIcon::request_name() {
  name_ =
      "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-" + std::to_string(name_number_);
  DBusMessage* m = dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS,
                                                DBUS_INTERFACE_DBUS, "RequestName");
  if (m) {
    dbus::Writer w(m);
    w.string(name_);
    // Without this flag the bus would put us in a queue behind the present owner; with it the
    // refusal comes at once and the next number can be tried.
    w.uint32(DBUS_NAME_FLAG_DO_NOT_QUEUE);
  }
  send(m, &name_serial_);
}

// Gives the watcher our bus name, so it must not be sent before the name is ours. With no watcher
// running, the answer is an error that handle_reply() reports.
void DbusTrayIcon::register_item() {
  DBusMessage* m = dbus_message_new_method_call(kWatcherName, kWatcherPath, kWatcherName,
                                                "RegisterStatusNotifierItem");
  if (m) dbus::Writer(m).string(name_);
  send(m, &register_serial_);
}

// The first call connects, and later ones only announce what changed. After a failed connect
// connection_ is null again, so the next call makes a new attempt and reports a new failure.
void DbusTrayIcon::show(const TrayIconLook& look) {
  if (!connection_) {
    // Stored before connecting, because the host's first questions are answered from look_.
    look_ = look;
    if (connect()) request_name();
    return;
  }
  // The comparisons must be made before look_ is overwritten below. The signals carry no data: the
  // host reads the changed properties again.
  const bool icon = look.pixels != look_.pixels;
  const bool tip = look.tip != look_.tip;
  const bool title = look.title != look_.title;
  look_ = look;
  if (!named_) return;  // the first answers read the new look
  if (icon) signal(kItemPath, kItemInterface, "NewIcon");
  if (tip) signal(kItemPath, kItemInterface, "NewToolTip");
  if (title) signal(kItemPath, kItemInterface, "NewTitle");
  // Writes the signals now instead of leaving them until the next poll(); the timeout of 0 keeps
  // it from waiting.
  dbus_connection_read_write(connection_, 0);
}

void DbusTrayIcon::set_menu(const std::vector<TrayMenuItem>& items) {
  // menu_.set() stands first so that the menu is stored even while there is no name. Without a
  // name there is no host to tell, and an unchanged menu needs no signal.
  if (!menu_.set(items) || !named_) return;
  DBusMessage* m = dbus_message_new_signal(dbus::kMenuPath, dbus::kMenuInterface, "LayoutUpdated");
  if (m) {
    dbus::Writer w(m);
    w.uint32(menu_.revision());
    // The root's id: the host should fetch the whole layout again.
    w.int32(0);
  }
  send(m);
  dbus_connection_read_write(connection_, 0);
}

// Hides the item, gives the name back, flushes and closes, in that order: messages still queued
// when the connection closes would be lost. Without a connection it just clears the look.
void DbusTrayIcon::remove() {
  if (connection_) {
    if (named_) {
      // Hosts that keep the item hide it at once; the name's release then drops it.
      signal(kItemPath, kItemInterface, "NewStatus", "Passive");
      DBusMessage* m = dbus_message_new_method_call(DBUS_SERVICE_DBUS, DBUS_PATH_DBUS,
                                                    DBUS_INTERFACE_DBUS, "ReleaseName");
      if (m) {
        dbus::Writer(m).string(name_);
        // The connection is closed right after this, so no one would be there to take the answer.
        dbus_message_set_no_reply(m, TRUE);
      }
      send(m);
    }
    // A few bytes into a local socket: written at once unless the bus is gone.
    dbus_connection_flush(connection_);
  }
  drop();
  look_ = {};
}

// Appends to `out` and keeps what is already in it. Events queued by other calls come out here
// too, even when there is no connection.
void DbusTrayIcon::poll(std::vector<TrayEvent>& out) {
  if (connection_) {
    // Reading and writing what is waiting, with a timeout of 0: nothing here blocks.
    dbus_connection_read_write(connection_, 0);
    // handle() can drop the connection, so it is tested again before each message and in the steps
    // after the loop.
    while (connection_) {
      DBusMessage* m = dbus_connection_pop_message(connection_);
      if (!m) break;
      handle(m);
      // A popped message belongs to us, and it stays valid even when handle() has just closed the
      // connection it came from.
      dbus_message_unref(m);
    }
    // Catches a dead connection whose "Disconnected" signal was not among the messages above. When
    // that signal was handled, connection_ is already null, so the loss is not reported twice.
    if (connection_ && !dbus_connection_get_is_connected(connection_))
      lose("the session bus went away");
    if (connection_) dbus_connection_read_write(connection_, 0);  // the answers go out now
  }
  out.insert(out.end(), pending_.begin(), pending_.end());
  pending_.clear();
}

// Replies and signals are finished inside the switch; a method call goes on below it and gets an
// answer unless the caller asked for none. The message stays with poll(), which releases it.
void DbusTrayIcon::handle(DBusMessage* m) {
  switch (dbus_message_get_type(m)) {
    case DBUS_MESSAGE_TYPE_METHOD_RETURN:
    case DBUS_MESSAGE_TYPE_ERROR:
      handle_reply(m);
      return;
    case DBUS_MESSAGE_TYPE_SIGNAL:
      // libdbus makes this signal itself when the connection breaks; it does not come from the
      // bus.
      if (dbus_message_is_signal(m, DBUS_INTERFACE_LOCAL, "Disconnected")) {
        lose("the session bus went away");
      } else if (dbus_message_is_signal(m, DBUS_INTERFACE_DBUS, "NameOwnerChanged")) {
        const char *name = nullptr, *old_owner = nullptr, *new_owner = nullptr;
        // The strings point into the message and need no release. An empty new owner means the
        // watcher has gone: nothing is sent then, and the item waits for the next one.
        if (dbus_message_get_args(m, nullptr, DBUS_TYPE_STRING, &name, DBUS_TYPE_STRING, &old_owner,
                                  DBUS_TYPE_STRING, &new_owner, DBUS_TYPE_INVALID) &&
            is(name, kWatcherName) && new_owner && *new_owner && named_) {
          // A watcher that starts (or starts again) after the icon was made takes it now.
          registered_ = false;
          // The new serial replaces the old one, so a late answer to an earlier registration is
          // ignored. When the name is still being asked for, this is skipped, since the granted
          // name leads to the registration anyway.
          register_item();
        }
      }
      return;
    case DBUS_MESSAGE_TYPE_METHOD_CALL:
      break;
    default:
      return;
  }
  const char* path = dbus_message_get_path(m);
  DBusMessage* reply = nullptr;
  // Answered on any path and even before the name is ours, because it asks about the connection
  // and not about an object.
  if (dbus_message_is_method_call(m, DBUS_INTERFACE_PEER, "Ping")) {
    reply = dbus_message_new_method_return(m);
  } else if (named_ && is(path, kItemPath)) {
    reply = answer_item(m);
  } else if (named_ && is(path, dbus::kMenuPath)) {
    if (dbus_message_is_method_call(m, DBUS_INTERFACE_INTROSPECTABLE, "Introspect")) {
      reply = dbus_message_new_method_return(m);
      if (reply) dbus::Writer(reply).string(kMenuDescription);
    } else {
      // The callback runs inside answer(), so the choice is queued before the reply is sent, and
      // the same poll() hands it out.
      reply = menu_.answer(m, [this](uint32_t command) {
        pending_.push_back({TrayEvent::Type::menu_chosen, 0, 0, command, {}});
      });
    }
  } else {
    reply = dbus_message_new_error(m, DBUS_ERROR_UNKNOWN_OBJECT, "no such object");
  }
  // Tested after the call was handled: a click sent without wanting an answer still has its
  // effect, and only the reply is thrown away.
  if (dbus_message_get_no_reply(m)) {
    if (reply) dbus_message_unref(reply);
    return;
  }
  send(reply);
}

// Matches an answer to the name or register request by its serial; any other reply is ignored.
// Each serial is cleared first, so one answer counts once.
void DbusTrayIcon::handle_reply(DBusMessage* m) {
  const uint32_t serial = dbus_message_get_reply_serial(m);
  const bool error = dbus_message_get_type(m) == DBUS_MESSAGE_TYPE_ERROR;
  if (serial != 0 && serial == name_serial_) {
    name_serial_ = 0;
    // Stays 0 when the bus sent an error, which is not the value for a granted name, so an error
    // cannot be taken for success.
    dbus_uint32_t result = 0;
    if (!error) dbus_message_get_args(m, nullptr, DBUS_TYPE_UINT32, &result, DBUS_TYPE_INVALID);
    if (result == DBUS_REQUEST_NAME_REPLY_PRIMARY_OWNER) {
      named_ = true;
      // The item starts to answer before it is registered, because the host may ask for its
      // properties as soon as the watcher announces it.
      register_item();
    } else if (!error && ++name_number_ <= kNameTries) {
      request_name();
    } else {
      not_shown("the session bus gave no name for the icon");
    }
  } else if (serial != 0 && serial == register_serial_) {
    register_serial_ = 0;
    // The name and the connection are kept: when a watcher appears later, handle() registers
    // again, and a `registered` event can then follow this not_shown.
    if (error) {
      const char* name = dbus_message_get_error_name(m);
      not_shown(std::string("no StatusNotifierWatcher on the session bus (") + (name ? name : "") +
                ")");
    } else {
      registered_ = true;
      pending_.push_back({TrayEvent::Type::registered, 0, 0, 0, name_});
    }
  }
}

// Properties and the description are answered directly, and clicks become events for poll(). The
// return value is a reply for handle() to send, or null when libdbus could not make one.
DBusMessage* DbusTrayIcon::answer_item(DBusMessage* call) {
  if (dbus_message_has_interface(call, DBUS_INTERFACE_PROPERTIES))
    return answer_item_properties(call);
  if (dbus_message_is_method_call(call, DBUS_INTERFACE_INTROSPECTABLE, "Introspect")) {
    DBusMessage* reply = dbus_message_new_method_return(call);
    if (reply) dbus::Writer(reply).string(kItemDescription);
    return reply;
  }
  const char* member = dbus_message_get_member(call);
  const char* interface = dbus_message_get_interface(call);
  // A call without an interface is allowed and judged by its member name.
  if (interface && !is(interface, kItemInterface))
    return dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_INTERFACE, interface);
  dbus_int32_t x = 0, y = 0;
  // False when the arguments are not two integers, as with "Scroll"; a click is then still
  // reported, at 0, 0.
  const bool at = dbus_message_get_args(call, nullptr, DBUS_TYPE_INT32, &x, DBUS_TYPE_INT32, &y,
                                        DBUS_TYPE_INVALID);
  if (is(member, "Activate")) {
    pending_.push_back({TrayEvent::Type::activate, at ? x : 0, at ? y : 0, 0, {}});
  } else if (is(member, "ContextMenu") || is(member, "SecondaryActivate")) {
    // Both kinds of click give the same event, so the program sees no difference between them.
    pending_.push_back({TrayEvent::Type::context_menu, at ? x : 0, at ? y : 0, 0, {}});
  } else if (!is(member, "Scroll")) {
    return dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_METHOD, member ? member : "");
  }
  return dbus_message_new_method_return(call);
}

// Shared by "Get" and "GetAll". A false return must come before anything is written, because "Get"
// then replaces the reply with an error.
bool DbusTrayIcon::item_property(dbus::Writer& w, std::string_view name) const {
  // The type must be right even when there is no picture, so an empty pixel list goes through the
  // same writer as a real one.
  auto empty_pixmap = [&] {
    w.open(DBUS_TYPE_VARIANT, "a(iiay)");
    dbus::icon_pixmap(w, {}, kTrayIconPixels);
    w.close();
  };
  if (name == "Category") {
    w.variant_string("ApplicationStatus");
  } else if (name == "Id") {
    w.variant_string(id_);
  } else if (name == "Title") {
    w.variant_string(look_.title);
  } else if (name == "Status") {
    w.variant_string("Active");
  } else if (name == "WindowId") {
    w.variant_int32(0);
  } else if (name == "IconName") {
    // The themed name is given only when there are no pixels, since the protocol encourages hosts
    // to prefer a name over a picture when they get both.
    w.variant_string(look_.pixels.empty() ? kProgramIconName : "");
  } else if (name == "IconPixmap") {
    w.open(DBUS_TYPE_VARIANT, "a(iiay)");
    dbus::icon_pixmap(w, look_.pixels, kTrayIconPixels);
    w.close();
  } else if (name == "OverlayIconName" || name == "AttentionIconName" ||
             name == "AttentionMovieName" || name == "IconThemePath") {
    w.variant_string("");
  } else if (name == "OverlayIconPixmap" || name == "AttentionIconPixmap") {
    empty_pixmap();
  } else if (name == "ToolTip") {
    // The four parts are icon name, icon picture, title and text. The tip goes into the title, and
    // the others are left empty.
    w.open(DBUS_TYPE_VARIANT, "(sa(iiay)ss)");
    w.open(DBUS_TYPE_STRUCT);
    w.string("");
    dbus::icon_pixmap(w, {}, kTrayIconPixels);
    w.string(look_.tip);
    w.string("");
    w.close();
    w.close();
  } else if (name == "ItemIsMenu") {
    // Tells the host that the item does more than open a menu, so a main click should arrive as
    // "Activate".
    w.variant_boolean(false);
  } else if (name == "Menu") {
    // Must be sent as an object path, not a plain string, or the variant would not have the type
    // the description promises.
    w.open(DBUS_TYPE_VARIANT, DBUS_TYPE_OBJECT_PATH_AS_STRING);
    w.object_path(dbus::kMenuPath);
    w.close();
  } else {
    return false;
  }
  return true;
}

// Tries "Get", "GetAll" and "Set" in turn. A "Get" or "GetAll" whose arguments do not fit falls
// through to the last error.
DBusMessage* DbusTrayIcon::answer_item_properties(DBusMessage* call) {
  // What "GetAll" lists. Each name needs a branch in item_property(): without one its dictionary
  // entry would be left without a value and the message would be malformed.
  static constexpr const char* kNames[] = {"Category",
                                           "Id",
                                           "Title",
                                           "Status",
                                           "WindowId",
                                           "IconName",
                                           "IconPixmap",
                                           "OverlayIconName",
                                           "OverlayIconPixmap",
                                           "AttentionIconName",
                                           "AttentionIconPixmap",
                                           "AttentionMovieName",
                                           "IconThemePath",
                                           "ToolTip",
                                           "ItemIsMenu",
                                           "Menu"};
  const char *interface = nullptr, *name = nullptr;
  if (dbus_message_is_method_call(call, DBUS_INTERFACE_PROPERTIES, "Get") &&
      dbus_message_get_args(call, nullptr, DBUS_TYPE_STRING, &interface, DBUS_TYPE_STRING, &name,
                            DBUS_TYPE_INVALID)) {
    DBusMessage* reply = dbus_message_new_method_return(call);
    if (!reply) return nullptr;
    dbus::Writer w(reply);
    // The interface is tested first, so nothing is written for a foreign one; either failure ends
    // in the same error.
    if (is(interface, kItemInterface) && item_property(w, name)) return reply;
    dbus_message_unref(reply);
    // `name` points into the call, not into the reply just released, so it is still valid.
    return dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_PROPERTY, name);
  }
  if (dbus_message_is_method_call(call, DBUS_INTERFACE_PROPERTIES, "GetAll") &&
      dbus_message_get_args(call, nullptr, DBUS_TYPE_STRING, &interface, DBUS_TYPE_INVALID)) {
    DBusMessage* reply = dbus_message_new_method_return(call);
    if (!reply) return nullptr;
    dbus::Writer w(reply);
    w.open(DBUS_TYPE_ARRAY, "{sv}");
    // Another interface gets an empty dictionary instead of an error.
    if (is(interface, kItemInterface)) {
      for (const char* property : kNames) {
        w.open_entry(property);
        item_property(w, property);
        w.close();
      }
    }
    w.close();
    return reply;
  }
  if (dbus_message_is_method_call(call, DBUS_INTERFACE_PROPERTIES, "Set"))
    return dbus_message_new_error(call, DBUS_ERROR_PROPERTY_READ_ONLY, "read-only");
  return dbus_message_new_error(call, DBUS_ERROR_INVALID_ARGS, "Properties");
}

}  // namespace

// The variable wins when it is set and not empty. An empty result means that no bus was found,
// which show() later turns into a not_shown event.
std::string session_bus_address() {
  if (const char* a = std::getenv("DBUS_SESSION_BUS_ADDRESS"); a && *a) return a;
  // Without the variable, the bus of a systemd user session sits in the runtime folder. The
  // "autolaunch:" fallback of libdbus is left out on purpose: it would start a bus of our own.
  if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) {
    // With a runtime folder of /run/user/1000 the result is "unix:path=/run/user/1000/bus".
    const std::string socket = std::string(run) + "/bus";
    struct stat st {};
    // A missing file, or one that is not a socket, counts as no bus. Whether anything listens on
    // the socket shows only when connecting.
    if (stat(socket.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) return "unix:path=" + socket;
  }
  return {};
}

// Creates the object without contacting the bus, so this cannot report a missing desktop; that
// comes as an event after show().
std::unique_ptr<TrayIcon> make_dbus_tray_icon(std::string address, std::string program_id) {
  return std::make_unique<DbusTrayIcon>(std::move(address), std::move(program_id));
}

}  // namespace kestro::platform
