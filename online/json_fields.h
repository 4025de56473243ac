// Fields of the objects other devices and the matchmaking side write (match answers, push
// data, the per-player record), read leniently: a text may come as a number and a number as
// its decimal text (push data are all text). Also the two checks every such reader makes.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/game_types.h"

namespace tavrik::online {

// The text at `key`, or a number's decimal text; "" when missing or of another kind.
std::string field_text(const nlohmann::json& object, std::string_view key);
// The number at `key`, or its decimal text's; nullopt when missing or of another kind.
std::optional<std::int64_t> field_number(const nlohmann::json& object, std::string_view key);

// A game id that can be a stored id and one cloud key.
bool usable_game_id(std::string_view id);
// The category of a two-player game, or nullopt (not a category, or Classic's).
std::optional<core::Category> two_player_category(std::string_view category);

}  // namespace tavrik::online
