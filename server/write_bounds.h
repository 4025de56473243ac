// WriteBounds: what a player's write may store beyond what the rules check field by field:
// the size of its own node as a whole, and the hosts a picture address may name.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "server/rules.h"
#include "server/tree.h"

namespace tavrik::server {

struct WriteBounds {
    // The most bytes (compact JSON) a player's own node users/{uid} may hold; 0: no bound.
    std::size_t max_account_bytes = 64u << 10;
    // Hosts a picture address written by a player may name (users/{uid}/profile/imageUrl, a
    // game side's photo), lower case; empty: any host. One or two characters name a
    // built-in avatar and are no address.
    std::vector<std::string> picture_hosts;
};

// The host of "scheme://host[:port][/...]", lower case; "" when `address` has no "://".
std::string address_host(std::string_view address);

// Why `changes` (stored form, not overlapping), laid over `tree`, break `bounds` (the
// status to answer and the message), or nothing. For players' writes; the administrator
// and the cloud's own services are not bounded here.
std::optional<std::pair<int, std::string>> bounds_problem(
    const WriteBounds& bounds, const std::vector<std::pair<Path, Json>>& changes,
    const TreeView& tree);

}  // namespace tavrik::server
