// The player's camera page behind the link the production hands out (/cam/join): it opens
// the webcam, joins its slot as the publisher and sends the camera to every viewer the relay
// names, one peer connection each. Its state is on #status (`data-state`): starting,
// connecting, waiting, live, reconnecting, refused, no-camera. Its style is camera_page.css,
// its script publisher.js, both compiled in at build time.
#pragma once

#include <string_view>

namespace account {

extern const std::string_view kCameraPageStyle;
extern const std::string_view kPublisherScript;

}  // namespace account
