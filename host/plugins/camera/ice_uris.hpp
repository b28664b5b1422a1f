// ICE servers as the relay names them (the WebRTC form: {urls, username?, credential?}) turned
// into the addresses the GStreamer receiver takes: one STUN server and any number of TURN
// servers, the credentials inside the TURN address.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "host/json.hpp"

namespace host::plugins {

struct IceUris {
  std::optional<std::string>
      stun;                       // stun://host:port (the first one named; the receiver takes one)
  std::vector<std::string> turn;  // turn[s]://user:password@host:port[?transport=…]
};

// Entries that are not objects, addresses of other schemes and TURN servers without
// credentials are skipped; nothing here fails.
IceUris ice_uris(const Json& ice_servers);

}  // namespace host::plugins
