// CloudSettings: where the cloud is and how the game introduces itself to it. Built from
// the build's defaults and the command line; no address lives in the client's logic.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"

namespace tavrik::net {

struct CloudSettings {
    // Base address of the cloud, "http://host:port" without a trailing slash. Every
    // endpoint (tree, identity, configuration, analytics, push) hangs below it, as on
    // the hosted service's local emulator.
    std::string cloud_url;
    // Path of the matchmaking endpoint below cloud_url, starting with "/".
    std::string match_path;
    // The API key sent as `key=` to the identity and configuration endpoints ("" sends
    // none; the local cloud checks it only when told to).
    std::string api_key;
    // The cloud project, part of the configuration and push paths (the local cloud's own
    // unless the build points at a hosted one).
    std::string project_id = "tavrik-local";
    // Identifies this build to the configuration service.
    std::string app_id = "tavrik-desktop";
    // Identifies this install to analytics and configuration; the app keeps it in its
    // settings. Empty: the client makes one for the run.
    std::string app_instance_id;
    std::string language_code = "en";

    // The matchmaking endpoint's full address.
    std::string match_url() const { return cloud_url + match_path; }
};

// The build's defaults (TAVRIK_CLOUD_URL, TAVRIK_MATCH_PATH, TAVRIK_API_KEY and
// TAVRIK_PROJECT_ID of the CMake cache).
CloudSettings default_cloud_settings();

// Takes "--cloud URL" or "--cloud=URL" from the command line over `base`; other arguments
// are left for their owners. Fails for a value that is not an http:// or https:// address.
Result<CloudSettings> settings_from_args(int argc, const char* const* argv,
                                         CloudSettings base = default_cloud_settings());

// Checks and normalises a cloud address: http:// or https://, a host, no query or
// fragment, no trailing slash.
Result<std::string> normalise_cloud_url(std::string_view url);

}  // namespace tavrik::net
