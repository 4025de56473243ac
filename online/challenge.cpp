// Friend challenges: the requests, their answers and what the cloud keeps for the player.
#include "online/challenge.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "core/game_types.h"
#include "online/json_fields.h"
#include "protocol/challenge.h"
#include "protocol/player_record.h"

namespace tavrik::online {

namespace {

using nlohmann::json;
namespace p = protocol;

// Parses with exceptions turned off, so malformed text comes back as a discarded value instead of
// throwing. Arrays, numbers and a bare null are turned away as well, which lets the callers look
// up fields and walk string keys without testing the kind again.
std::optional<json> parse_object(std::string_view text) {
    json j = json::parse(text.begin(), text.end(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    return j;
}

net::RequestId post(GameState& gs, std::string_view path, const json& body, std::string_view key) {
    // The null test has to come first because the user id is read through the same pointer.
    // Returning 0 here, before a header or body text is built, is what the three request functions
    // hand on as "nothing was sent".
    if (!gs.cloud || gs.cloud->user_id().empty()) return 0;
    std::vector<net::HttpHeader> headers{{"Content-Type", "application/json"}};
    // A look-up passes an empty key and so goes out without this header. Making and joining pass
    // the caller's key through unchanged, so a repeated try carries the same one.
    if (!key.empty())
        headers.push_back({std::string(p::k_header_idempotency_key), std::string(key)});
    return gs.cloud->http_post(gs.cloud_url + std::string(path), std::move(headers), body.dump());
}

// The common start of all three request bodies. Without a cloud client the uid is an empty text,
// but such a body never leaves: post returns 0 for a missing client and for an empty user id
// alike.
json signed_body(GameState& gs, std::string_view token) {
    return json{{std::string(p::k_challenge_uid), gs.cloud ? gs.cloud->user_id() : std::string()},
                {std::string(p::k_challenge_token), std::string(token)}};
}

}  // namespace

net::RequestId post_challenge_create(GameState& gs, std::string_view token, std::string_view match,
                                     std::string_view to, std::string_view key) {
    json body = signed_body(gs, token);
    body[std::string(p::k_challenge_match)] = std::string(match);
    // An empty `to` leaves the field out of the body altogether instead of sending it as an empty
    // text.
    if (!to.empty()) body[std::string(p::k_challenge_to)] = std::string(to);
    return post(gs, p::k_challenge_create_path, body, key);
}

net::RequestId post_challenge_look(GameState& gs, std::string_view token, std::string_view code) {
    json body = signed_body(gs, token);
    body[std::string(p::k_challenge_code)] = std::string(code);
    return post(gs, p::k_challenge_look_path, body, "");
}

net::RequestId post_challenge_join(GameState& gs, std::string_view token, std::string_view code,
                                   std::string_view match, std::string_view key) {
    json body = signed_body(gs, token);
    body[std::string(p::k_challenge_code)] = std::string(code);
    body[std::string(p::k_challenge_match)] = std::string(match);
    return post(gs, p::k_challenge_join_path, body, key);
}

// An answer that is no JSON object and a challenge text that normal_challenge_code rejects both
// end as "", so the caller has a single failure value to test.
std::string challenge_code_of(std::string_view answer_json) {
    auto j = parse_object(answer_json);
    if (!j) return {};
    return p::normal_challenge_code(field_text(*j, p::k_answer_challenge)).value_or("");
}

std::optional<ChallengeLook> parse_challenge_look(std::string_view text) {
    auto j = parse_object(text);
    if (!j) return std::nullopt;
    ChallengeLook look;
    // An empty code marks a rejected one here; the joint check further down turns it into nullopt.
    look.code = p::normal_challenge_code(field_text(*j, p::k_answer_challenge)).value_or("");
    look.game = field_text(*j, "game");
    look.category = field_text(*j, "category");
    // A missing expiry becomes -1, which keeps it apart from a real time of 0. A missing trophy
    // simply counts as 0.
    look.expiry = field_number(*j, "expiry").value_or(-1);
    look.host = field_text(*j, "uid1");
    look.hostName = field_text(*j, "oppName");
    look.hostPhoto = field_text(*j, "photo");
    look.hostTrophy = field_number(*j, "trophy").value_or(0);
    look.to = field_text(*j, p::k_challenge_to);
    // Splits the category into its type and length: "2_6" gives gameType 2 and colorNum 6, while
    // "0_4" and "3_4" give nothing.
    const auto c = two_player_category(look.category);
    // Only the code, the game id and the category are required. The host's name, photo, trophy and
    // the expiry may be missing and keep their fallbacks. `c` is tested here because the lines
    // below dereference it.
    if (look.code.empty() || !usable_game_id(look.game) || !c) return std::nullopt;
    look.gameType = c->gameType;
    look.colorNum = c->colorNum;
    return look;
}

std::string_view challenge_refusal_text(int status, bool making) {
    // Making is settled before the switch because the same status means different things: 429 is
    // too many open games here but too many wrong codes below, and 400 has a text below but none
    // here.
    if (making) return status == 429 ? k_msg_open_games : std::string_view();
    switch (status) {
        case 400:
            return k_msg_not_a_code;
        case 403:
            return k_msg_code_not_yours;
        case 404:
            return k_msg_code_unknown;
        case 409:
            return k_msg_code_taken;
        case 410:
            return k_msg_code_expired;
        case 429:
            return k_msg_code_too_many;
        default:
            return {};
    }
}

std::string recent_opponents_path(std::string_view uid) {
    return std::string(p::k_opponents_root) + "/" + std::string(uid);
}

// Bad entries are skipped one by one, so one of them doesn't cost the player the rest of the list.
// Text that is no object gives an empty list, the same result as having no opponents.
std::vector<RecentOpponent> parse_recent_opponents(std::string_view text) {
    std::vector<RecentOpponent> out;
    auto j = parse_object(text);
    if (!j) return out;
    // The node's keys are the opponents' uids, so the uid is taken from the key and not from a
    // field of the entry.
    for (const auto& [uid, e] : j->items()) {
        if (!e.is_object() || uid.empty()) continue;
        RecentOpponent o;
        o.uid = uid;
        o.name = field_text(e, p::k_opponent_name);
        o.photo = field_text(e, p::k_opponent_photo);
        o.trophy = field_number(e, p::k_opponent_trophy).value_or(0);
        o.category = field_text(e, p::k_opponent_category);
        o.game = field_text(e, p::k_opponent_game);
        // An entry without an end time counts as 0 and so sorts behind those with a positive one.
        o.ended = field_number(e, p::k_opponent_ended).value_or(0);
        const auto c = two_player_category(o.category);
        // Must stay ahead of the two reads through `c`, which is empty for a category that is not
        // a two-player one.
        if (!c || !usable_game_id(o.game)) continue;
        o.gameType = c->gameType;
        o.colorNum = c->colorNum;
        out.push_back(std::move(o));
    }
    // Descending by end time, so 300 comes before 200. The stable sort leaves opponents with equal
    // times in the order the JSON object gave them.
    std::stable_sort(out.begin(), out.end(), [](const RecentOpponent& a, const RecentOpponent& b) {
        return a.ended > b.ended;
    });
    return out;
}

std::vector<OpenChallenge> parse_open_challenges(std::string_view record_json) {
    // OpenChallenge has no field for the update time, so each one travels in a pair with it until
    // the sorting is done.
    std::vector<std::pair<std::int64_t, OpenChallenge>> found;
    auto j = parse_object(record_json);
    if (!j) return {};
    for (const auto& [game, e] : j->items()) {
        // The object test runs first, so field_text is called only on entries that have fields. A
        // missing state doesn't match the waiting one and is skipped too.
        if (!e.is_object() || field_text(e, p::k_record_state) != p::k_state_waiting) continue;
        auto code = p::normal_challenge_code(field_text(e, p::k_record_challenge));
        if (!code || !usable_game_id(game)) continue;
        OpenChallenge c{game, *code, field_text(e, p::k_record_category),
                        field_text(e, p::k_record_to),
                        field_number(e, p::k_record_expiry).value_or(-1)};
        found.emplace_back(field_number(e, p::k_record_updated).value_or(0), std::move(c));
    }
    // Compares only the times, largest first; the challenges themselves need no ordering of their
    // own.
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<OpenChallenge> out;
    for (auto& [when, c] : found) out.push_back(std::move(c));
    return out;
}

// Works like parse_open_challenges, with the update time carried beside each entry for sorting,
// but takes offered entries, also requires a two-player category, and drops what has expired by
// `now_ms`.
std::vector<ChallengeOffer> parse_challenge_offers(std::string_view record_json,
                                                   std::int64_t now_ms) {
    std::vector<std::pair<std::int64_t, ChallengeOffer>> found;
    auto j = parse_object(record_json);
    if (!j) return {};
    for (const auto& [game, e] : j->items()) {
        if (!e.is_object() || field_text(e, p::k_record_state) != p::k_state_offered) continue;
        auto code = p::normal_challenge_code(field_text(e, p::k_record_challenge));
        if (!code || !usable_game_id(game) || !two_player_category(field_text(e, "category")))
            continue;
        ChallengeOffer o{game,
                         *code,
                         field_text(e, p::k_record_category),
                         field_text(e, p::k_record_uid),
                         field_text(e, p::k_record_opp_name),
                         field_text(e, p::k_record_photo),
                         field_number(e, p::k_record_expiry).value_or(-1),
                         field_number(e, p::k_record_trophy).value_or(0)};
        // An expiry equal to now already counts as past: at 200, offers with 100 or 200 are
        // dropped and one with 500 stays. A negative expiry, such as the -1 of a missing one,
        // never expires here.
        if (o.expiry >= 0 && o.expiry <= now_ms) continue;
        found.emplace_back(field_number(e, p::k_record_updated).value_or(0), std::move(o));
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    std::vector<ChallengeOffer> out;
    for (auto& [when, o] : found) out.push_back(std::move(o));
    return out;
}

std::string category_text(std::string_view category) {
    const auto c = two_player_category(category);
    // Tested before the dereference below. For "2_6" the result is "6-Color " followed by the name
    // core::type_name gives for type 2.
    if (!c) return {};
    return std::to_string(c->colorNum) + "-Color " + std::string(core::type_name(c->gameType));
}

}  // namespace tavrik::online
