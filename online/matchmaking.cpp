// Storing what the matchmaking side answers and pushes.
#include "online/matchmaking.h"

#include <cstdio>
#include <functional>

#include <nlohmann/json.hpp>

#include "core/codes.h"
#include "core/number.h"
#include "net/kinds.h"
#include "online/cloud_db.h"
#include "online/game_sync.h"
#include "online/json_fields.h"
#include "online/profile_change.h"
#include "storage/game_store.h"

namespace tavrik::online {

namespace {

using nlohmann::json;

// The false turns exceptions off, so bad text comes back as a discarded value. Arrays and bare
// values are refused too, and callers can look up keys straight away.
std::optional<json> parse_object(std::string_view text) {
    json j = json::parse(text, nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    return j;
}

// An absent key gives nullopt, but a present key of the wrong kind gives "", which opponent_in
// then takes in place of the fallback.
std::optional<std::string> optional_text(const json& j, const char* key) {
    if (!j.contains(key)) return std::nullopt;
    return field_text(j, key);
}

// The game id sits under "game" in a match answer and under "joinedGame" in a paired-challenge
// push; the other keys are the same. Only photo, oppName and trophy keep "absent" apart from
// "empty", because only they have a fallback later.
MatchAnswer answer_of(const json& j, const char* game_key) {
    MatchAnswer a;
    a.game = field_text(j, game_key);
    a.category = field_text(j, "category");
    a.type = field_text(j, "type");
    a.uid1 = field_text(j, "uid1");
    a.uid2 = field_text(j, "uid2");
    a.puzzle1 = field_text(j, "puzzle1");
    a.puzzle2 = field_text(j, "puzzle2");
    a.expiry = field_number(j, "expiry").value_or(-1);
    a.photo = optional_text(j, "photo");
    a.oppName = optional_text(j, "oppName");
    a.trophy = field_number(j, "trophy");
    return a;
}

bool stored(const GameState& gs, std::string_view id) {
    return core::find_game(gs.games.data, id) != nullptr;
}

// The opponent of a joined game: the answer's keys where present, the fallback's otherwise.
storage::OpponentInfo opponent_in(const MatchAnswer& a, storage::OpponentInfo fallback) {
    if (a.photo) fallback.opponentPhotoUrl = *a.photo;
    if (a.oppName) fallback.opponentName = *a.oppName;
    if (a.trophy) fallback.opponentTrophy = core::clamp_to_int(*a.trophy);
    return fallback;
}

// Stores a game with its fee; false when the fee could not be saved (nothing stored).
bool store_with_fee(GameState& gs, const storage::SavedGame& g, const storage::OpponentInfo& opp,
                    CoinChange* fee, const std::function<void(storage::Profile&)>& also = {}) {
    const auto change = store_paid_game(gs, g, opp, also);
    if (!change) {
        std::fprintf(stderr, "SAVE: the game %s was not stored: its fee could not be saved\n",
                     g.id.c_str());
        return false;
    }
    // Written only once the game is stored, so after a failure the caller's value is as it was.
    if (fee) *fee = *change;
    return true;
}

// The joiner's record of `a`, with one more game started in its category counted in the
// fee's save.
bool store_joined(GameState& gs, const MatchAnswer& a, core::Category c, int rematch,
                  const storage::OpponentInfo& opp, CoinChange* fee) {
    // The sides are swapped here: the answer's uid2 is the joiner, and a stored game keeps the
    // local player as side 1. With uid1 "rival" and uid2 "me", the record gets p1 "me" with
    // puzzle2 and p2 "rival" with puzzle1.
    storage::SavedGame g{.id = a.game,
                         .type = c.gameType,
                         .color = c.colorNum,
                         .gameExpiry = a.expiry,
                         .rematch = rematch,
                         .p1 = a.uid2,
                         .puzzle1 = a.puzzle2,
                         .status1 = core::k_state_playing,
                         .p2 = a.uid1,
                         .puzzle2 = a.puzzle1,
                         .gameOn = 1};
    const int cat = core::category_index(c.gameType, c.colorNum);
    return store_with_fee(gs, g, opp, fee, [cat](storage::Profile& p) {
        // A negative index means there is no counter for the category; without the test the cast
        // would turn it into a huge index.
        if (cat >= 0) ++p.totalGameArray[static_cast<std::size_t>(cat)];
    });
}

}  // namespace

// The field order matters, because take_match splits this text again and reads the code from field
// 1 and the rematch number from field 5. Category 1_4, code 0,1,2,3, trophy 1300 and uid "me" give
// "1_4|0,1,2,3|1300|me||0". A common game sends the player's own code, the other types the one set
// for the opponent.
std::string match_text(const core::Session& s, std::int64_t trophy, std::string_view uid) {
    const std::string& code = s.gameType == core::k_type_common ? s.own.code : s.opponent.code;
    return core::category(s.gameType, s.colorNum) + "|" + code + "|" + std::to_string(trophy) +
           "|" + std::string(uid) + "||0";
}

std::optional<MatchAnswer> parse_match_answer(std::string_view text) {
    auto j = parse_object(text);
    if (!j) return std::nullopt;
    auto it = j->find("game");
    // Stricter than field_text: a numeric "game" is refused. The remaining keys may be missing,
    // and take_match checks the ones it depends on.
    if (it == j->end() || !it->is_string()) return std::nullopt;
    return answer_of(*j, "game");
}

// Type "0" means the player's request now waits as a new game; any other type means the player
// joined someone's game and has to be its uid2. Both branches look for a stored copy before
// paying, so an answer that arrives twice takes one fee.
MatchTaken take_match(GameState& gs, const MatchAnswer& a, std::string_view sent_match,
                      std::string_view currentUser, CoinChange* fee) {
    const auto c = two_player_category(a.category);
    if (!c || !usable_game_id(a.game)) {
        std::fprintf(stderr, "NET: a match answer names no usable game (category \"%s\")\n",
                     a.category.c_str());
        return MatchTaken::other;
    }
    std::string fields[6];
    core::split(sent_match, '|', fields);
    // A rematch field that does not parse counts as 0, a first game.
    const int rematch = core::clamp_to_int(core::parse_number(fields[5]).value_or(0));

    if (a.type == "0") {
        if (stored(gs, a.game)) return MatchTaken::already;
        const bool common = c->gameType == core::k_type_common;
        // There is no opponent uid yet, so p2 stays unset. The code goes back to the side
        // match_text took it from: side 1 for a common game, side 2 otherwise.
        storage::SavedGame g{.id = a.game,
                             .type = c->gameType,
                             .color = c->colorNum,
                             .gameExpiry = a.expiry,
                             .rematch = rematch,
                             .p1 = a.uid1,
                             .puzzle1 = common ? fields[1] : std::string(),
                             .puzzle2 = common ? std::string() : fields[1]};
        if (!store_with_fee(gs, g, storage::opponent_of(gs.session), fee)) return MatchTaken::other;
        return MatchTaken::waiting;
    }
    // The empty test is needed because a missing uid2 reads as "" and would equal an empty user.
    if (currentUser.empty() || a.uid2 != currentUser) return MatchTaken::other;
    if (stored(gs, a.game)) return MatchTaken::already;
    // The answer's keys are laid over the session's opponent, so a key the answer lacks leaves the
    // session's value in place when the result is copied back below.
    const storage::OpponentInfo opp = opponent_in(a, storage::opponent_of(gs.session));
    core::Session& s = gs.session;
    s.opponentPhotoUrl = opp.opponentPhotoUrl;
    s.opponentName = opp.opponentName;
    s.opponentTrophy = core::clamp_to_int(opp.opponentTrophy);
    if (!store_joined(gs, a, *c, rematch, opp, fee)) return MatchTaken::other;
    return MatchTaken::joined;
}

// The id follows from the session's game and its next rematch number, so a second call for the
// same rematch finds the stored game and pays nothing more. The id is returned whether or not the
// game could be stored.
std::string store_rematch_request(GameState& gs, CoinChange* fee) {
    const core::Session& s = gs.session;
    const std::string id = core::make_rematch_game_id(s.gameId, s.rematch + 1);
    if (stored(gs, id)) return id;
    storage::SavedGame g{.id = id,
                         .type = s.gameType,
                         .color = s.colorNum,
                         .gameExpiry = core::get_epoch_time(*gs.clock, 86400),
                         .rematch = s.rematch + 1,
                         .p1 = s.p1,
                         .puzzle2 = s.gameType == core::k_type_common ? "" : s.opponent.code};
    (void)store_with_fee(gs, g, storage::opponent_of(s), fee);
    return id;
}

std::optional<ReplacedChallenge> parse_replaced_challenge(std::string_view text) {
    auto j = parse_object(text);
    // parse_match_answer needs a "game" key and this parser refuses one, so no text is read as
    // both.
    if (!j || j->contains("game")) return std::nullopt;
    ReplacedChallenge r{answer_of(*j, "joinedGame"), field_text(*j, "replaces")};
    if (r.joined.game.empty() || r.replaces.empty()) return std::nullopt;
    return r;
}

bool take_replaced_challenge(GameState& gs, const ReplacedChallenge& push,
                             std::string_view currentUser) {
    const auto c = two_player_category(push.joined.category);
    if (!c || !usable_game_id(push.joined.game) || push.joined.uid2 != currentUser ||
        currentUser.empty()) {
        std::fprintf(stderr, "NET: a paired-challenge push that is not for this player\n");
        return false;
    }
    // A repeated push stops here, before any fee moves.
    if (stored(gs, push.joined.game)) return false;
    // The challenge's fee pays for the game it was paired into; a challenge that holds none
    // (its fee came back, or was never taken here) leaves the joined game to pay its own.
    if (!move_fee(gs, push.replaces, push.joined.game) && stored(gs, push.replaces) && gs.storage) {
        // The challenge is still listed but had no fee to move, so it is removed rather than left
        // beside the game it became. A failed removal is logged and the join goes on.
        const Status gone = gs.storage->games.delete_game(gs.games, push.replaces);
        if (!gone) std::fprintf(stderr, "SAVE: %s\n", gone.error().message.c_str());
    }
    // The fallback is empty, unlike in take_match: a detail the push lacks must not be filled from
    // whichever opponent the session holds.
    return store_joined(gs, push.joined, *c, 0, opponent_in(push.joined, storage::OpponentInfo{}),
                        nullptr);
}

std::optional<RematchPush> parse_rematch_push(std::string_view text) {
    auto j = parse_object(text);
    if (!j || j->contains("game")) return std::nullopt;
    RematchPush r;
    r.kind = field_text(*j, "rematch");
    r.category = field_text(*j, "category");
    r.rematchOf = field_text(*j, "rematchOf");
    r.rematchGame = field_text(*j, "rematchGame");
    r.uid = field_text(*j, "uid");
    r.oppName = field_text(*j, "oppName");
    r.photo = field_text(*j, "photo");
    r.trophy = field_number(*j, "trophy").value_or(0);
    r.message = field_text(*j, "message");
    if (r.kind != "offered" && r.kind != "expired") return std::nullopt;
    // Both ids must be usable because the answer and the refund work from them. A missing uid,
    // name, photo or message just stays "".
    if (!two_player_category(r.category) || !usable_game_id(r.rematchOf) ||
        !usable_game_id(r.rematchGame))
        return std::nullopt;
    return r;
}

std::optional<ReminderPush> parse_reminder_push(std::string_view text) {
    auto j = parse_object(text);
    if (!j || j->contains("game")) return std::nullopt;
    ReminderPush r;
    r.game = field_text(*j, "reminder");
    r.category = field_text(*j, "category");
    r.message = field_text(*j, "message");
    if (!two_player_category(r.category) || !usable_game_id(r.game)) return std::nullopt;
    // A long message is cut rather than refused; the limit counts bytes.
    if (r.message.size() > k_max_reminder_text) r.message.resize(k_max_reminder_text);
    return r;
}

// Sets the session up as if the offered game had just been played, so that the next rematch is the
// offered one. For rematchOf "me17" and rematchGame "me17_3" the number is 3 and the session gets
// rematch 2, which store_rematch_request raises to 3 again. All checks come before the first
// write, so a refused offer leaves the session alone.
bool prepare_rematch_answer(GameState& gs, const RematchPush& offer, std::string_view currentUser) {
    const auto c = two_player_category(offer.category);
    const std::string prefix = offer.rematchOf + "_";
    if (!c || currentUser.empty() || offer.rematchGame.rfind(prefix, 0) != 0) return false;
    auto next = core::parse_number(std::string_view(offer.rematchGame).substr(prefix.size()));
    // This range keeps the session's rematch between 0 and 999999, which fits the cast to int.
    if (!next || *next < 1 || *next > 1000000) return false;
    core::Session& s = gs.session;
    s.gameId = offer.rematchOf;
    s.gameType = c->gameType;
    s.colorNum = c->colorNum;
    s.totalColor = core::get_total_color(c->colorNum);
    s.maxGuess = core::get_max_guess(c->colorNum);
    s.rematch = static_cast<int>(*next) - 1;
    s.p1 = std::string(currentUser);
    s.p2 = offer.uid;
    s.opponentName = offer.oppName;
    s.opponentPhotoUrl = offer.photo;
    s.opponentTrophy = core::clamp_to_int(offer.trophy);
    // Codes left from an earlier game would otherwise go out with the next match_text.
    s.own.code.clear();
    s.opponent.code.clear();
    s.isRematch = 1;
    return true;
}

std::int64_t refund_expired_rematch(GameState& gs, const RematchPush& expired) {
    if (!two_player_category(expired.category)) return 0;
    // The fee belongs to the rematch that was never played, not to the game it followed.
    return refund_fee(gs, expired.rematchGame);
}

bool store_game_node(GameState& gs, std::string_view gameId, std::string_view node_json,
                     std::string_view currentUser) {
    const core::GameRecord* record = core::find_game(gs.games.data, gameId);
    // An empty user could match a side without a uid in sides_of and swap the two players.
    if (!record || currentUser.empty()) return false;
    // The node is checked as the game list's watch checks it: what the other device wrote
    // reaches the stored game only when both of its sides read.
    const GameAddress where{core::category(core::clamp_to_int(record->type.as_int()),
                                           core::clamp_to_int(record->color.as_int())),
                            std::string(gameId)};
    engine::AsyncResult read;
    read.kind = net::k_db_read;
    read.path = game_path(where.category, where.gameId);
    // Set for whatever text was passed: "null" or broken JSON is still refused, because
    // read_game_node accepts only an object.
    read.ok = true;
    read.data = std::string(node_json);
    return store_listed_node(gs, where, read, std::string(currentUser));
}

}  // namespace tavrik::online
