/*
 * Keeps the tray menu as a flat table of nodes and answers the desktop's dbusmenu calls from it.
 * set() rebuilds the table and raises the revision; until its first call the table is empty and
 * answer() replies with an error. answer() reads a call's arguments in order through one iterator,
 * looks the ids up and builds the reply, sending property reads to answer_properties(). property()
 * decides what an item says about itself, and the layout, group and single-property replies all
 * draw on it. Clicks leave through the callback given to answer(), so answering changes nothing in
 * the table.
 */
#include "platform/dbus/dbus_menu.h"

#include <algorithm>
#include <optional>
#include <variant>

namespace kestro::platform::dbus {

namespace {

// Each level of a layout nests a struct, an array and a variant; the bus refuses a message
// nested deeper than 64, so a reply stops at this many levels (a host asks for a deeper
// submenu's own layout when it opens it).
constexpr int kLayoutLevels = 16;

// The names write_properties() offers. A property added to property() must be added here too, or
// layouts and group replies leave it out.
const char* const kAllProperties[] = {"type",        "label",        "enabled",
                                      "toggle-type", "toggle-state", "children-display"};

// Reads the array the iterator stands on and leaves that iterator where it is, so the caller steps
// past it before reading another argument. Another type there gives an empty list, which the
// callers take as "no filter".
std::vector<std::string> string_array(DBusMessageIter* it) {
  std::vector<std::string> out;
  if (dbus_message_iter_get_arg_type(it) != DBUS_TYPE_ARRAY) return out;
  DBusMessageIter a;
  dbus_message_iter_recurse(it, &a);
  while (dbus_message_iter_get_arg_type(&a) == DBUS_TYPE_STRING) {
    const char* s = nullptr;
    dbus_message_iter_get_basic(&a, &s);
    out.emplace_back(s ? s : "");
    dbus_message_iter_next(&a);
  }
  return out;
}

// Works like string_array(): the outer iterator does not move, and an argument that is not an
// array gives an empty list.
std::vector<int32_t> int_array(DBusMessageIter* it) {
  std::vector<int32_t> out;
  if (dbus_message_iter_get_arg_type(it) != DBUS_TYPE_ARRAY) return out;
  DBusMessageIter a;
  dbus_message_iter_recurse(it, &a);
  while (dbus_message_iter_get_arg_type(&a) == DBUS_TYPE_INT32) {
    dbus_int32_t v = 0;
    dbus_message_iter_get_basic(&a, &v);
    out.push_back(v);
    dbus_message_iter_next(&a);
  }
  return out;
}

// Moves the iterator on only after a successful read, so calls chained with || take consecutive
// arguments. On a wrong or missing argument both the iterator and `out` stay as they were.
bool read_int(DBusMessageIter* it, int32_t& out) {
  if (dbus_message_iter_get_arg_type(it) != DBUS_TYPE_INT32) return false;
  dbus_int32_t v = 0;
  dbus_message_iter_get_basic(it, &v);
  out = v;
  dbus_message_iter_next(it);
  return true;
}

// The text is copied because the pointer libdbus hands out belongs to the message.
bool read_string(DBusMessageIter* it, std::string& out) {
  if (dbus_message_iter_get_arg_type(it) != DBUS_TYPE_STRING) return false;
  const char* s = nullptr;
  dbus_message_iter_get_basic(it, &s);
  out = s ? s : "";
  dbus_message_iter_next(it);
  return true;
}

DBusMessage* bad_arguments(DBusMessage* call, const char* what) {
  return dbus_message_new_error(call, DBUS_ERROR_INVALID_ARGS, what);
}

}  // namespace

// Works byte by byte, which leaves UTF-8 text intact since '&' and '_' are never part of a longer
// sequence. "&Open" becomes "_Open", "A&&B_c" becomes "A&B__c", and a lone "&" at the end is
// dropped because no letter follows it to mark.
std::string menu_label(std::string_view label) {
  std::string out;
  for (size_t i = 0; i < label.size(); ++i) {
    if (label[i] == '&') {
      // The pair is tested before the single mark; the extra step keeps the second '&' from being
      // read as a mnemonic of its own.
      if (i + 1 < label.size() && label[i + 1] == '&') {
        out += '&';
        ++i;
      } else if (i + 1 < label.size()) {
        out += '_';
      }
    } else if (label[i] == '_') {
      out += "__";
    } else {
      out += label[i];
    }
  }
  return out;
}

// The test for an empty table makes the first call build the root even when `items` is empty and
// so equals the initial items_. The first menu therefore gets revision 1, and an equal menu later
// keeps both its ids and its revision.
bool DbusMenu::set(const std::vector<TrayMenuItem>& items) {
  if (!nodes_.empty() && items == items_) return false;
  items_ = items;
  nodes_.clear();
  // The root must come first: ids are indexes, and the protocol gives the root the id 0.
  nodes_.push_back({});
  add(items_, 0);
  ++revision_;
  return true;
}

// Numbers the items depth first: for A holding B and C, followed by D, the ids are A=1, B=2, C=3,
// D=4. The parent is passed as an index, not a reference, because push_back may move the nodes.
void DbusMenu::add(const std::vector<TrayMenuItem>& items, int32_t parent) {
  for (const TrayMenuItem& item : items) {
    // The id is the index the node will have, so it must be taken before the push_back below and
    // with nothing added in between.
    const auto id = int32_t(nodes_.size());
    nodes_[size_t(parent)].children.push_back(id);
    Node node;
    node.item = item;
    // The subtree is held by the node ids; keeping it here as well would store each submenu again
    // at every level above it.
    node.item.children.clear();
    nodes_.push_back(std::move(node));
    add(item.children, id);
  }
}

// Gives nothing when the protocol's default applies, and also for a name it does not know;
// "GetProperty" tells the two apart. The id must have passed known(), since it is used as an index
// unchecked.
std::optional<DbusMenu::Value> DbusMenu::property(int32_t id, std::string_view name) const {
  const Node& n = nodes_[size_t(id)];
  const TrayMenuItem& item = n.item;
  // Built in place: GCC's sanitizer builds warn of a moved variant of a string here.
  std::optional<Value> value;
  const auto text = [&value](std::string t) { value.emplace(std::in_place_type<std::string>, t); };
  // Values the protocol's defaults already give are left out; the root has nothing but its
  // children.
  if (name == "children-display" && !n.children.empty()) {
    // Tested before the root is turned away, so the root too says that it has children.
    text("submenu");
  } else if (id == 0) {
  } else if (name == "type" && item.separator) {
    text("separator");
  } else if (name == "label" && !item.separator) {
    text(menu_label(item.label));
  } else if (name == "enabled") {
    // Sent for every item although true is the default: hosts differ in how they read a
    // missing one after an update.
    value.emplace(std::in_place_type<bool>, item.enabled && !item.separator);
  } else if (name == "toggle-type" && item.checked) {
    text("checkmark");
  } else if (name == "toggle-state" && item.checked) {
    value.emplace(std::in_place_type<int32_t>, 1);
  }
  return value;
}

void DbusMenu::write_value(Writer& w, const Value& v) {
  if (const auto* s = std::get_if<std::string>(&v))
    w.variant_string(*s);
  else if (const auto* b = std::get_if<bool>(&v))
    w.variant_boolean(*b);
  else
    w.variant_int32(std::get<int32_t>(v));
}

// An empty `names` means every property. Names asked for but not in the list are passed over
// without an error.
void DbusMenu::write_properties(Writer& w, int32_t id,
                                const std::vector<std::string>& names) const {
  w.open(DBUS_TYPE_ARRAY, "{sv}");
  for (const char* name : kAllProperties) {
    if (!names.empty() && std::find(names.begin(), names.end(), name) == names.end()) continue;
    if (const auto v = property(id, name)) {
      w.open_entry(name);
      write_value(w, *v);
      w.close();
    }
  }
  w.close();
}

// Writes one (ia{sv}av) struct: the id, the properties and the children, each child wrapped in a
// variant because the type cannot contain itself. `depth` is what the host asked for, `nesting` is
// how far this reply has gone down.
void DbusMenu::write_layout(Writer& w, int32_t id, int depth, const std::vector<std::string>& names,
                            int nesting) const {
  w.open(DBUS_TYPE_STRUCT);
  w.int32(id);
  write_properties(w, id, names);
  w.open(DBUS_TYPE_ARRAY, DBUS_TYPE_VARIANT_AS_STRING);
  // A negative depth has no limit of its own, 0 stops here and 1 gives the direct children. With
  // the starting item at nesting 0, items at nesting 16 are still written but with an empty child
  // array: 16 levels of 3 containers plus up to 4 for the last item's properties make 52, under
  // the bus's 64.
  if (depth != 0 && nesting < kLayoutLevels) {
    for (int32_t child : nodes_[size_t(id)].children) {
      w.open(DBUS_TYPE_VARIANT, "(ia{sv}av)");
      write_layout(w, child, depth < 0 ? -1 : depth - 1, names, nesting + 1);
      w.close();
    }
  }
  w.close();
  w.close();
}

DBusMessage* DbusMenu::answer(DBusMessage* call,
                              const std::function<void(uint32_t)>& chosen) const {
  // The table stays empty until set() has run once; after that even an empty menu has its root.
  if (nodes_.empty()) return dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_OBJECT, "no menu");
  const std::string member = dbus_message_get_member(call) ? dbus_message_get_member(call) : "";
  // The interface is optional in a D-Bus call; without one the member name alone decides.
  const char* interface = dbus_message_get_interface(call);
  if (interface && std::string_view(interface) == DBUS_INTERFACE_PROPERTIES)
    return answer_properties(call);
  DBusMessageIter in;
  dbus_message_iter_init(call, &in);
  // Returns whether the id exists, which is all the protocol wants to know. Other events, and
  // clicks on the root, a disabled item, a separator or a submenu, are accepted without any
  // effect.
  auto click = [&](int32_t id, const std::string& event) {
    if (event != "clicked" || !known(id) || id == 0) return known(id);
    const Node& n = nodes_[size_t(id)];
    // Only what a popup lets the person choose reaches the scripts.
    if (n.item.enabled && !n.item.separator && n.children.empty()) chosen(n.item.command);
    return true;
  };

  if (member == "GetLayout") {
    int32_t parent = 0, depth = -1;
    if (!read_int(&in, parent) || !read_int(&in, depth)) return bad_arguments(call, "GetLayout");
    // A missing name list reads as empty and so asks for all properties.
    const std::vector<std::string> names = string_array(&in);
    if (!known(parent)) return bad_arguments(call, "no such menu item");
    DBusMessage* reply = dbus_message_new_method_return(call);
    Writer w(reply);
    w.uint32(revision_);
    write_layout(w, parent, depth, names, 0);
    return reply;
  }
  if (member == "GetGroupProperties") {
    std::vector<int32_t> ids = int_array(&in);
    // int_array() left the iterator on the id list; this step brings it to the names.
    dbus_message_iter_next(&in);
    const std::vector<std::string> names = string_array(&in);
    if (ids.empty())
      for (size_t i = 0; i < nodes_.size(); ++i) ids.push_back(int32_t(i));
    DBusMessage* reply = dbus_message_new_method_return(call);
    Writer w(reply);
    w.open(DBUS_TYPE_ARRAY, "(ia{sv})");
    for (int32_t id : ids) {
      // An id from an older, longer menu is left out of the reply rather than failing the whole
      // call.
      if (!known(id)) continue;
      w.open(DBUS_TYPE_STRUCT);
      w.int32(id);
      write_properties(w, id, names);
      w.close();
    }
    w.close();
    return reply;
  }
  if (member == "GetProperty") {
    int32_t id = 0;
    std::string name;
    if (!read_int(&in, id) || !read_string(&in, name)) return bad_arguments(call, "GetProperty");
    if (!known(id)) return bad_arguments(call, "no such menu item");
    // A property without a value of its own has the protocol's default.
    Value v = std::string();
    // The item's own value comes first, then the default: "toggle-state" of an unchecked item
    // gives -1, "enabled" of the root gives true, and "label" of a separator gives the empty
    // string set above.
    if (const auto own = property(id, name)) {
      v = *own;
    } else if (name == "enabled" || name == "visible") {
      v = true;
    } else if (name == "toggle-state") {
      v = int32_t(-1);
    } else if (name != "label" && name != "type" && name != "toggle-type" &&
               name != "children-display" && name != "icon-name") {
      return bad_arguments(call, "no such property");
    } else if (name == "type") {
      v = std::string("standard");
    }
    DBusMessage* reply = dbus_message_new_method_return(call);
    Writer w(reply);
    write_value(w, v);
    return reply;
  }
  if (member == "Event") {
    int32_t id = 0;
    std::string event;
    if (!read_int(&in, id) || !read_string(&in, event)) return bad_arguments(call, "Event");
    // The event's data and timestamp are not read. The callback has already run when the reply is
    // made.
    if (!click(id, event)) return bad_arguments(call, "no such menu item");
    return dbus_message_new_method_return(call);
  }
  if (member == "EventGroup") {
    std::vector<int32_t> errors;
    if (dbus_message_iter_get_arg_type(&in) == DBUS_TYPE_ARRAY) {
      DBusMessageIter a;
      dbus_message_iter_recurse(&in, &a);
      while (dbus_message_iter_get_arg_type(&a) == DBUS_TYPE_STRUCT) {
        DBusMessageIter s;
        dbus_message_iter_recurse(&a, &s);
        int32_t id = -1;
        std::string event;
        // The || chain stops at the first failure, so an event that cannot be read does not click.
        // The failed id goes into the reply, or -1 when not even the id could be read, and the
        // remaining events are still handled.
        if (!read_int(&s, id) || !read_string(&s, event) || !click(id, event)) errors.push_back(id);
        dbus_message_iter_next(&a);
      }
    }
    DBusMessage* reply = dbus_message_new_method_return(call);
    Writer w(reply);
    w.open(DBUS_TYPE_ARRAY, DBUS_TYPE_INT32_AS_STRING);
    for (int32_t id : errors) w.int32(id);
    w.close();
    return reply;
  }
  if (member == "AboutToShow") {
    int32_t id = 0;
    if (!read_int(&in, id) || !known(id)) return bad_arguments(call, "no such menu item");
    DBusMessage* reply = dbus_message_new_method_return(call);
    Writer w(reply);
    w.boolean(false);  // the menu changes only by a rebuild, which the layout signal announces
    return reply;
  }
  if (member == "AboutToShowGroup") {
    const std::vector<int32_t> ids = int_array(&in);
    DBusMessage* reply = dbus_message_new_method_return(call);
    Writer w(reply);
    // The first array lists menus that need an update, empty for the same reason as in
    // "AboutToShow"; the second lists the ids that do not exist.
    w.open(DBUS_TYPE_ARRAY, DBUS_TYPE_INT32_AS_STRING);
    w.close();
    w.open(DBUS_TYPE_ARRAY, DBUS_TYPE_INT32_AS_STRING);
    for (int32_t id : ids)
      if (!known(id)) w.int32(id);
    w.close();
    return reply;
  }
  return dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_METHOD, member.c_str());
}

// Answers for the menu object as a whole, not for its items. An unreadable interface name stays
// empty and so matches nothing below.
DBusMessage* DbusMenu::answer_properties(DBusMessage* call) const {
  const std::string member = dbus_message_get_member(call) ? dbus_message_get_member(call) : "";
  DBusMessageIter in;
  dbus_message_iter_init(call, &in);
  std::string interface, name;
  read_string(&in, interface);
  // Writes the value as a variant, or writes nothing and returns false for an unknown name, so
  // that "Get" can drop the reply and send an error instead.
  auto value = [&](Writer& w, std::string_view property) {
    if (property == "Version") {
      w.variant_uint32(3);
    } else if (property == "TextDirection") {
      w.variant_string("ltr");
    } else if (property == "Status") {
      w.variant_string("normal");
    } else if (property == "IconThemePath") {
      w.open(DBUS_TYPE_VARIANT, "as");
      w.open(DBUS_TYPE_ARRAY, DBUS_TYPE_STRING_AS_STRING);
      w.close();
      w.close();
    } else {
      return false;
    }
    return true;
  };
  if (member == "Get" && read_string(&in, name) && interface == kMenuInterface) {
    DBusMessage* reply = dbus_message_new_method_return(call);
    Writer w(reply);
    if (value(w, name)) return reply;
    dbus_message_unref(reply);
    return dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_PROPERTY, name.c_str());
  }
  if (member == "GetAll") {
    DBusMessage* reply = dbus_message_new_method_return(call);
    Writer w(reply);
    w.open(DBUS_TYPE_ARRAY, "{sv}");
    // A request for another interface still gets a reply, with an empty dictionary.
    if (interface == kMenuInterface) {
      for (const char* property : {"Version", "TextDirection", "Status", "IconThemePath"}) {
        w.open_entry(property);
        value(w, property);
        w.close();
      }
    }
    w.close();
    return reply;
  }
  if (member == "Set")
    return dbus_message_new_error(call, DBUS_ERROR_PROPERTY_READ_ONLY, "read-only");
  return dbus_message_new_error(call, DBUS_ERROR_UNKNOWN_PROPERTY, name.c_str());
}

}  // namespace kestro::platform::dbus
