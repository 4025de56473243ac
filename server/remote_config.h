// RemoteConfig: the parameters of the --config file, served in the fetch shape of the
// hosted remote-configuration service, with ETags so an unchanged set costs nothing.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "server/http.h"

namespace tavrik::server {

class RemoteConfig {
public:
    // No file: every fetch answers "NO_TEMPLATE".
    RemoteConfig() = default;
    // A JSON object of parameter name → string value.
    static Result<RemoteConfig> load_file(const std::string& path);
    static Result<RemoteConfig> parse_text(std::string_view text);

    // Serves POST …/projects/<p>/namespaces/firebase:fetch; false for other paths.
    bool handle(const std::shared_ptr<Exchange>& exchange) const;

    // The text of one parameter, nullopt when the set has none of that name.
    std::optional<std::string> value(std::string_view name) const {
        auto it = m_entries.find(std::string(name));
        return it != m_entries.end() ? std::optional<std::string>(it->second) : std::nullopt;
    }

private:
    bool m_present = false;
    std::map<std::string, std::string> m_entries;
    std::string m_etag;
};

}  // namespace tavrik::server
