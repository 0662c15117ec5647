#pragma once
// The tray icon's menu exported with the com.canonical.dbusmenu interface: the desktop asks for
// the layout and the items' properties and sends the person's clicks back as events.
#include <dbus/dbus.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/dbus/dbus_writer.h"
#include "platform/tray_icon.h"

namespace kestro::platform::dbus {

inline constexpr char kMenuPath[] = "/MenuBar";
inline constexpr char kMenuInterface[] = "com.canonical.dbusmenu";

// A dbusmenu label: the "&" mnemonic becomes "_", "&&" a plain "&", and a plain "_" is doubled.
std::string menu_label(std::string_view label);

class DbusMenu {
 public:
  // Takes a new menu; true when it differs from the one exported (the layout must be sent again).
  bool set(const std::vector<TrayMenuItem>& items);
  uint32_t revision() const { return revision_; }

  // Answers a method call on the menu's object; `chosen` gets the command of a clicked item.
  // Returns the reply (the caller sends and releases it).
  DBusMessage* answer(DBusMessage* call, const std::function<void(uint32_t)>& chosen) const;

 private:
  // Items by their dbusmenu id (the index); 0 is the root that holds the top level.
  struct Node {
    TrayMenuItem item;  // without its children: those are `children`
    std::vector<int32_t> children;
  };
  std::vector<Node> nodes_;
  std::vector<TrayMenuItem> items_;
  uint32_t revision_ = 0;

  void add(const std::vector<TrayMenuItem>& items, int32_t parent);
  bool known(int32_t id) const { return id >= 0 && size_t(id) < nodes_.size(); }
  void write_layout(Writer& w, int32_t id, int depth, const std::vector<std::string>& names,
                    int nesting) const;
  using Value = std::variant<std::string, bool, int32_t>;
  // The item's value of a property when it differs from the protocol's default.
  std::optional<Value> property(int32_t id, std::string_view name) const;
  static void write_value(Writer& w, const Value& v);
  void write_properties(Writer& w, int32_t id, const std::vector<std::string>& names) const;
  DBusMessage* answer_properties(DBusMessage* call) const;
};

}  // namespace kestro::platform::dbus
