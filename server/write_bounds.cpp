// The size of a player's own node and the hosts of picture addresses.
#include "server/write_bounds.h"

#include <cctype>

#include "server/json_text.h"

namespace tavrik::server {

namespace {

// users/{uid}/profile/imageUrl or games/{category}/{id}/p1|p2/photo.
bool is_picture_path(const Path& p) {
    if (p.size() == 4) return p[0] == "users" && p[2] == "profile" && p[3] == "imageUrl";
    // Either side of a game can carry a photo: games/c/7/p2/photo has five parts and matches,
    // while games/c/7/p2 has four and fails the users test above.
    if (p.size() == 5) return p[0] == "games" && (p[3] == "p1" || p[3] == "p2") && p[4] == "photo";
    return false;
}

bool host_allowed(const WriteBounds& bounds, const std::string& address) {
    // With no hosts configured every address passes, and so does a text of at most two bytes such
    // as "12".
    if (bounds.picture_hosts.empty() || address.size() <= 2) return true;
    const std::string host = address_host(address);
    // The whole host must match, so pictures.example.elsewhere.example fails against
    // pictures.example. An address without a host never matches, even if the list holds an empty
    // entry.
    for (const std::string& h : bounds.picture_hosts)
        if (!host.empty() && host == h) return true;
    return false;
}

// The first picture address below `value` (written at `path`) whose host is not allowed.
const Json* bad_picture(const WriteBounds& bounds, Path& path, const Json& value) {
    // A value here that is not a string, null for instance, is left alone; only texts have a host
    // to compare.
    if (is_picture_path(path))
        return value.is_string() && !host_allowed(bounds, value.get_ref<const std::string&>())
                   ? &value
                   : nullptr;
    // Picture paths are four or five parts long, so nothing deeper can match and the descent stops
    // there.
    if (!value.is_object() || path.size() >= 5) return nullptr;
    for (const auto& [key, child] : value.items()) {
        // One path buffer serves the whole descent; each push is undone before returning, so the
        // caller gets its path back unchanged.
        path.push_back(key);
        const Json* bad = bad_picture(bounds, path, child);
        path.pop_back();
        if (bad) return bad;
    }
    return nullptr;
}

}  // namespace

std::string address_host(std::string_view address) {
    const auto sep = address.find("://");
    if (sep == std::string_view::npos) return {};
    std::string_view rest = address.substr(sep + 3);
    const auto end = rest.find_first_of("/:?#");
    std::string host(rest.substr(0, end));
    // std::tolower is undefined for negative values, hence the cast to unsigned char first.
    for (char& c : host) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return host;
}

std::optional<std::pair<int, std::string>> bounds_problem(
    const WriteBounds& bounds, const std::vector<std::pair<Path, Json>>& changes,
    const TreeView& tree) {
    std::vector<std::string> accounts;
    for (const auto& [path, value] : changes) {
        // A copy, because bad_picture extends the path while it descends and the changes are
        // const.
        Path at = path;
        if (bad_picture(bounds, at, value))
            return std::make_pair(400, std::string("a picture address names a host not allowed"));
        if (path.size() >= 2 && path[0] == "users") accounts.push_back(path[1]);
    }
    // The hosts are checked above for every change, so they hold even when the byte bound is off.
    if (bounds.max_account_bytes == 0 || accounts.empty()) return std::nullopt;
    // The size is taken after all changes together, so a write that shrinks the node is judged by
    // its smaller result.
    const OverlayView after(tree, changes);
    for (std::size_t i = 0; i < accounts.size(); ++i) {
        bool seen = false;
        // Two changes under the same account list it twice; only its first entry is measured,
        // which spares serialising the node again.
        for (std::size_t j = 0; j < i && !seen; ++j) seen = accounts[j] == accounts[i];
        if (seen) continue;
        const Json* node = after.find(Path{"users", accounts[i]});
        if (node && dump_json(*node).size() > bounds.max_account_bytes)
            return std::make_pair(413, "the account's own node would pass " +
                                           std::to_string(bounds.max_account_bytes) + " bytes");
    }
    return std::nullopt;
}

}  // namespace tavrik::server
