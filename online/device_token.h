// The device's push token in the cloud: users/{uid}/fcm holds it with the kind of system.
#pragma once

#include <string>
#include <string_view>

#include "state/game_state.h"

namespace tavrik::online {

// The "os" stored beside the device token: "Android", "iOS", or the text for any other system.
std::string_view device_os();

// Writes {"token": token, "os": device_os()} to users/{uid}/fcm of the signed-in user. Does
// nothing without a cloud, a signed-in user (the menu asks for the token again next time), a
// token, or with a uid that is not one path segment.
void store_device_token(GameState& gs, const std::string& token);

}  // namespace tavrik::online
