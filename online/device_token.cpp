// The device's push token stored under the signed-in user.
#include "online/device_token.h"

#include <nlohmann/json.hpp>

#include "net/cloud_client.h"
#include "online/cloud_db.h"

namespace tavrik::online {

std::string_view device_os() {
#if defined(__ANDROID__)
    return "Android";
#elif defined(__APPLE__) && defined(TARGET_OS_IOS) && TARGET_OS_IOS
    return "iOS";
#else
    return "No Browser,iOS or Android";
#endif
}

void store_device_token(GameState& gs, const std::string& token) {
    if (!gs.cloud || token.empty()) return;
    const std::string uid = gs.cloud->user_id();
    // A slash in the uid would add a segment and move the write to a different node, and an empty
    // uid, as with nobody signed in, names no user. Both are dropped before a path is built.
    if (uid.empty() || uid.find('/') != std::string::npos) return;
    const nlohmann::json node = {{"token", token}, {"os", std::string(device_os())}};
    gs.cloud->write_node(user_path(uid) + "/fcm", node.dump());
}

}  // namespace tavrik::online
