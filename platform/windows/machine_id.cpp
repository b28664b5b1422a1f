/*
 * Reads the machine's GUID text from the local-machine registry hive and reports an absent value
 * as an error.
 */
#include "platform/machine_id.hpp"

#include "platform/win32/registry.hpp"

namespace mokrel::platform {

Result<std::string> machine_guid() {
  win32::Win32RegistryView reg;
  auto v = reg.read_string(RegistryRoot::LocalMachine, "SOFTWARE\\Microsoft\\Cryptography",
                           "MachineGuid");
  if (!v) return err("MachineGuid not found in the registry");
  return *v;
}

}  // namespace mokrel::platform
