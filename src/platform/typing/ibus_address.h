#pragma once
// The address of IBus's bus as Qt's IBus module finds it for a process: in a file under the
// process's configuration folder, named for the machine and the display. The file and what it
// names come from the process's environment, which the window's program chose: the file is read
// only when it is a regular file of the user's, without blocking and up to a bound, and only an
// address of a local socket is taken. Any thread; owns nothing.
#include <string>
#include <string_view>

namespace talvora::platform::typing {

struct IBusAddress {
  enum class Found {
    none,     // no file, or the daemon that wrote it has ended: the module is not connected
    socket,   // a running daemon's bus on a local socket, in `address`
    refused,  // something else is there (not a regular file of the user's, too large, or an
              // address other than a local socket): what the module reads is not known
  };
  Found found = Found::none;
  std::string address;

  bool operator==(const IBusAddress&) const = default;
};

// The environment values that say where the module looks ("" for one the process lacks).
struct IBusAddressPlace {
  std::string address_file;  // IBUS_ADDRESS_FILE, which names the file itself
  std::string config_home;   // XDG_CONFIG_HOME
  std::string home;          // HOME
  std::string display;       // DISPLAY
};
// What the address file gives that a process with these environment values finds.
IBusAddress ibus_address_for(const IBusAddressPlace& place);

// The file's path from the process's XDG_CONFIG_HOME (or HOME), DISPLAY and the machine's id, or
// "" when the environment names no configuration folder.
std::string ibus_address_file(const std::string& config_home, const std::string& home,
                              const std::string& display);
// What the file at `path` gives.
IBusAddress read_ibus_address(const std::string& path);
// Whether the bus address is one a client connects to on a local socket (unix:path=... or
// unix:abstract=...), and names nothing else to try.
bool is_local_socket_address(std::string_view address);

}  // namespace talvora::platform::typing
