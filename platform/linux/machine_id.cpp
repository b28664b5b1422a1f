/*
 * Gets the machine GUID from the usual Linux machine-id paths.
 */
#include "platform/machine_id.hpp"

namespace mokrel::platform {

Result<std::string> machine_guid() {
  return machine_guid_from({"/etc/machine-id", "/var/lib/dbus/machine-id"});
}

}  // namespace mokrel::platform
