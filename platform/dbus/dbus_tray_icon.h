#pragma once
// The tray icon as a freedesktop StatusNotifierItem on a D-Bus: the item registers with the
// desktop's org.kde.StatusNotifierWatcher, serves its properties and its menu (dbusmenu), and
// hears clicks. The connection is polled, never waited on, except for the bus's greeting when it
// is opened.
#include <memory>
#include <string>

#include "platform/tray_icon.h"

namespace kestro::platform {

// The session bus of this login: DBUS_SESSION_BUS_ADDRESS, else the bus socket in
// XDG_RUNTIME_DIR; empty when there is none. No bus is ever started for it.
std::string session_bus_address();

// An icon on the bus at `address` (a D-Bus address such as "unix:path=/run/user/1000/bus").
// `program_id` names the program for the desktop (the item's Id).
std::unique_ptr<TrayIcon> make_dbus_tray_icon(std::string address, std::string program_id);

}  // namespace kestro::platform
