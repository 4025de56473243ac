// Reading the fields of other devices' and the matchmaking side's objects.
#include "online/json_fields.h"

#include "core/game_types.h"
#include "core/number.h"

namespace tavrik::online {

// Missing, empty and mistyped values all come back as "", so a caller that must tell an absent key
// apart tests for it first, as optional_text does in matchmaking.
std::string field_text(const nlohmann::json& j, std::string_view key) {
    auto it = j.find(std::string(key));
    if (it == j.end()) return {};
    if (it->is_string()) return it->get<std::string>();
    if (it->is_number()) return it->dump();
    return {};
}

std::optional<std::int64_t> field_number(const nlohmann::json& j, std::string_view key) {
    auto it = j.find(std::string(key));
    if (it == j.end()) return std::nullopt;
    // Integers are taken before other numbers so that they do not pass through a double, which is
    // exact only up to 2^53.
    if (it->is_number_integer()) return it->get<std::int64_t>();
    if (it->is_number()) return core::truncate_number(it->get<double>());
    if (it->is_string()) {
        auto n = core::parse_number(it->get<std::string>());
        if (n) return *n;
    }
    return std::nullopt;
}

bool usable_game_id(std::string_view id) {
    // A slash would add a path segment, and split_game_path gives such a path no game.
    return !id.empty() && id.find('/') == std::string_view::npos;
}

std::optional<core::Category> two_player_category(std::string_view category) {
    auto c = core::parse_category(category);
    if (!c || c->gameType == core::k_type_classic) return std::nullopt;
    return *c;
}

}  // namespace tavrik::online
