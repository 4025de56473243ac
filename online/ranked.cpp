// Ranked games: the requests, their answers and the nodes the cloud keeps for the player.
#include "online/ranked.h"

#include <algorithm>

#include <nlohmann/json.hpp>

#include "online/json_fields.h"
#include "protocol/player_record.h"
#include "protocol/ranked.h"

namespace tavrik::online {

namespace {

using nlohmann::json;
namespace p = protocol;

// Parsing without exceptions gives a discarded value for broken text. Valid JSON that is no
// object, such as "null" or "[]", is turned away as well, so callers can look up fields directly.
std::optional<json> parse_object(std::string_view text) {
    json j = json::parse(text.begin(), text.end(), nullptr, false);
    if (j.is_discarded() || !j.is_object()) return std::nullopt;
    return j;
}

// The common end of the three post_ranked calls. It returns 0 and sends nothing without a cloud
// client or a signed-in user. The uid is read from the client at the moment of the call, and uid
// and token are set on this function's own copy of the body.
net::RequestId post(GameState& gs, std::string_view path, json body, std::string_view token,
                    std::string_view key) {
    if (!gs.cloud || gs.cloud->user_id().empty()) return 0;
    body["uid"] = gs.cloud->user_id();
    body["token"] = std::string(token);
    std::vector<net::HttpHeader> headers{{"Content-Type", "application/json"}};
    // An outbox in place of the client repeats a failed POST only when it carries this header, so
    // an empty key means one try.
    if (!key.empty())
        headers.push_back({std::string(p::k_header_idempotency_key), std::string(key)});
    return gs.cloud->http_post(gs.cloud_url + std::string(path), std::move(headers), body.dump());
}

// "2,1:0,3" -> {{2,1},{0,3}}; a part that does not read stops the list there.
std::vector<std::pair<int, int>> keys_of(const std::string& text) {
    std::vector<std::pair<int, int>> out;
    std::size_t at = 0;
    while (at < text.size()) {
        // The last part has no colon after it: find gives npos, min cuts that to the text's
        // length, and `at` then steps past the end and stops the loop.
        const std::size_t end = std::min(text.find(':', at), text.size());
        const std::string part = text.substr(at, end - at);
        const std::size_t comma = part.find(',');
        // Both sides of the comma must hold something: ",3" and "2," end the list.
        if (comma == std::string::npos || comma == 0 || comma + 1 >= part.size()) break;
        const int b = std::atoi(part.substr(0, comma).c_str());
        const int w = std::atoi(part.substr(comma + 1).c_str());
        // Pairs read before a bad one are kept: "2,1:5,4" gives just {2,1}, since 5 + 4 is over 8.
        if (b < 0 || w < 0 || b + w > 8) break;
        out.emplace_back(b, w);
        at = end + 1;
    }
    return out;
}

// Unlike keys_of, a bad part does not end the list. It becomes 0, as does a negative one, so later
// times keep their positions: "12::-5:40" gives {12,0,0,40}. The two lists of a side can therefore
// differ in length.
std::vector<std::int64_t> times_of(const std::string& text) {
    std::vector<std::int64_t> out;
    std::size_t at = 0;
    while (at < text.size()) {
        const std::size_t end = std::min(text.find(':', at), text.size());
        out.push_back(std::max<std::int64_t>(0, std::atoll(text.substr(at, end - at).c_str())));
        at = end + 1;
    }
    return out;
}

// Never fails: a side that is no object comes back with its defaults, and each missing field gets
// its own fallback.
RankedSide side_of(const json& j) {
    RankedSide s;
    if (!j.is_object()) return s;
    s.uid = field_text(j, "uid");
    s.name = field_text(j, "name");
    s.photo = field_text(j, "photo");
    s.rating = field_number(j, "rating").value_or(0);
    // 1 is the status parse_ranked_guess accepts for a game that has not ended, so a side without
    // one counts as still playing.
    s.status = static_cast<int>(field_number(j, "status").value_or(1));
    s.guesses = static_cast<int>(field_number(j, "guesses").value_or(0));
    s.time = field_number(j, "time").value_or(0);
    s.keys = keys_of(field_text(j, p::k_side_keys));
    s.times = times_of(field_text(j, p::k_side_times));
    return s;
}

// Callers check that the value is an object first. Missing numbers become 0.
TableRow row_of(const json& j) {
    TableRow r;
    r.place = field_number(j, p::k_row_place).value_or(0);
    r.uid = field_text(j, p::k_row_uid);
    r.name = field_text(j, p::k_row_name);
    r.photo = field_text(j, p::k_row_photo);
    r.points = field_number(j, p::k_row_points).value_or(0);
    r.wins = field_number(j, p::k_row_wins).value_or(0);
    r.draws = field_number(j, p::k_row_draws).value_or(0);
    r.losses = field_number(j, p::k_row_losses).value_or(0);
    r.games = field_number(j, p::k_row_games).value_or(0);
    r.rating = field_number(j, p::k_row_rating).value_or(0);
    return r;
}

}  // namespace

// The category is derived from the code length; parse_ranked_match turns the answer's category
// back into a length to check it.
net::RequestId post_ranked_match(GameState& gs, std::string_view token, int length,
                                 std::string_view key) {
    return post(gs, p::k_ranked_match_path,
                json{{std::string(p::k_ranked_category), p::ranked_category(length)}}, token, key);
}

net::RequestId post_ranked_guess(GameState& gs, std::string_view token, std::string_view category,
                                 std::string_view game, std::string_view guess,
                                 std::string_view key, bool quit) {
    json body{{std::string(p::k_ranked_category), std::string(category)},
              {std::string(p::k_ranked_game), std::string(game)}};
    // Giving up takes the place of a guess: with `quit` set, `guess` is ignored and left out of
    // the body.
    if (quit)
        body[std::string(p::k_ranked_quit)] = true;
    else
        body[std::string(p::k_ranked_guess)] = std::string(guess);
    return post(gs, p::k_ranked_guess_path, std::move(body), token, key);
}

net::RequestId post_ranked_table(GameState& gs, std::string_view token, std::string_view table,
                                 std::string_view week) {
    json body{{std::string(p::k_table), std::string(table)}};
    // Without a week the field is left out altogether, not sent as an empty string.
    if (!week.empty()) body[std::string(p::k_table_week)] = std::string(week);
    // Sent without a key, so a failed table request goes straight back to the caller.
    return post(gs, p::k_ranked_table_path, std::move(body), token, "");
}

std::optional<RankedMatch> parse_ranked_match(std::string_view text) {
    auto j = parse_object(text);
    if (!j) return std::nullopt;
    RankedMatch m;
    m.game = field_text(*j, "game");
    m.category = field_text(*j, "category");
    m.type = field_text(*j, "type");
    m.uid1 = field_text(*j, "uid1");
    m.uid2 = field_text(*j, "uid2");
    m.oppName = field_text(*j, "oppName");
    m.photo = field_text(*j, "photo");
    // -1 marks an expiry the answer did not give, here and in the node and entry parsers.
    m.expiry = field_number(*j, "expiry").value_or(-1);
    m.rating = field_number(*j, p::k_answer_rating).value_or(0);
    // The game id and category become parts of cloud paths in ranked_game_path, so an unusable id
    // or a category with no known length voids the whole answer.
    if (!usable_game_id(m.game) || p::ranked_length(m.category) == 0) return std::nullopt;
    if (m.type != "0" && m.type != "1") return std::nullopt;
    return m;
}

std::optional<RankedGuess> parse_ranked_guess(std::string_view text, int length) {
    auto j = parse_object(text);
    if (!j) return std::nullopt;
    RankedGuess g;
    const auto black = field_number(*j, p::k_ranked_black);
    const auto white = field_number(*j, p::k_ranked_white);
    const auto guesses = field_number(*j, p::k_ranked_guesses);
    const auto status = field_number(*j, p::k_ranked_status);
    // These four have no sensible fallback, so an answer lacking one is refused whole. The fields
    // read further down are optional.
    if (!black || !white || !guesses || !status) return std::nullopt;
    // Checked on the wide integers, before the casts to int. With length 4, 3 black and 2 white
    // are refused because 5 pegs cannot come from 4 places.
    if (*black < 0 || *white < 0 || *black + *white > length || *guesses < 0) return std::nullopt;
    g.black = static_cast<int>(*black);
    g.white = static_cast<int>(*white);
    // Capped so that a huge count still fits an int.
    g.guesses = static_cast<int>(std::min<std::int64_t>(*guesses, 1000));
    g.status = static_cast<int>(*status);
    // Accepts 1, for a game still going on, or a status that ended() knows; anything else is
    // refused.
    if (g.status != 1 && !g.ended()) return std::nullopt;
    g.time = std::max<std::int64_t>(0, field_number(*j, p::k_ranked_time).value_or(0));
    g.code = field_text(*j, p::k_ranked_code);
    g.winner = static_cast<int>(field_number(*j, p::k_ranked_winner).value_or(-1));
    // `before` and `after` stay unset when there is no rating object, and either can be missing on
    // its own.
    if (auto it = j->find(std::string(p::k_ranked_rating)); it != j->end() && it->is_object()) {
        g.before = field_number(*it, p::k_rating_before);
        g.after = field_number(*it, p::k_rating_after);
    }
    return g;
}

std::optional<RankedNode> parse_ranked_node(std::string_view text) {
    auto j = parse_object(text);
    if (!j) return std::nullopt;
    RankedNode n;
    n.id = field_text(*j, "id");
    n.expiry = field_number(*j, "expiry").value_or(-1);
    // Both sides must be present, though one may be null: side_of then gives an empty side. The
    // check also keeps the [] lookups below from adding missing keys to the object.
    if (!j->contains("p1") || !j->contains("p2")) return std::nullopt;
    n.p1 = side_of((*j)["p1"]);
    n.p2 = side_of((*j)["p2"]);
    return n;
}

// The parts are joined as they are, with no leading slash. A slash inside one would address
// another level of the tree, so pass ids that usable_game_id accepts.
std::string ranked_game_path(std::string_view category, std::string_view game) {
    return std::string(p::k_ranked_root) + "/" + std::string(category) + "/" + std::string(game);
}

std::string ranked_rows_path(std::string_view category, std::string_view game,
                             std::string_view side) {
    return std::string(p::k_ranked_rows_root) + "/" + std::string(category) + "/" +
           std::string(game) + "/" + std::string(side);
}

std::string rating_path(std::string_view uid) {
    return std::string(p::k_ratings_root) + "/" + std::string(uid);
}

// Always gives usable stats: text that is no object yields `initial_rating` and the defaults, as
// for a player with no record yet.
RankedStats parse_ranked_stats(std::string_view text, double initial_rating) {
    RankedStats s;
    s.rating = initial_rating;
    auto j = parse_object(text);
    if (!j) return s;
    // Taken from the JSON as a double, so a fraction survives; a whole number counts as well.
    if (auto it = j->find(std::string(p::k_rating_value)); it != j->end() && it->is_number())
        s.rating = it->get<double>();
    if (auto it = j->find(std::string(p::k_rating_rd)); it != j->end() && it->is_number())
        s.rd = it->get<double>();
    s.games = field_number(*j, p::k_row_games).value_or(0);
    s.wins = field_number(*j, p::k_row_wins).value_or(0);
    s.draws = field_number(*j, p::k_row_draws).value_or(0);
    s.losses = field_number(*j, p::k_row_losses).value_or(0);
    return s;
}

std::optional<RankedTable> parse_ranked_table(std::string_view text) {
    auto j = parse_object(text);
    if (!j) return std::nullopt;
    RankedTable t;
    t.table = field_text(*j, p::k_table);
    t.week = field_text(*j, p::k_table_week);
    t.players = field_number(*j, p::k_table_players).value_or(0);
    // k_table_week does double duty: it names the week field above and is also one of the two
    // table names allowed here.
    if (t.table != p::k_table_week && t.table != p::k_table_all) return std::nullopt;
    // Missing rows leave the list empty and do not void the table. Elements that are no objects
    // are skipped without using up the limit, and rows past the limit are ignored.
    if (auto rows = j->find(std::string(p::k_table_rows)); rows != j->end() && rows->is_array())
        for (const json& r : *rows)
            if (r.is_object() && t.rows.size() < static_cast<std::size_t>(p::k_table_rows_shown))
                t.rows.push_back(row_of(r));
    // Stays unset when the answer has no row for the player, which differs from a row full of
    // zeros.
    if (auto own = j->find(std::string(p::k_table_own)); own != j->end() && own->is_object())
        t.own = row_of(*own);
    return t;
}

std::vector<RankedEntry> parse_ranked_entries(std::string_view record_json) {
    std::vector<RankedEntry> out;
    auto j = parse_object(record_json);
    if (!j) return out;
    for (const auto& [game, e] : j->items()) {
        // One bad entry is passed over and the rest of the record is still read, unlike the
        // single-answer parsers, which refuse the whole text.
        if (!e.is_object() || !usable_game_id(game)) continue;
        RankedEntry r;
        r.game = game;
        r.category = field_text(e, p::k_record_category);
        if (p::ranked_length(r.category) == 0) continue;
        r.state = field_text(e, p::k_record_state);
        r.updated = field_number(e, p::k_record_updated).value_or(0);
        r.expiry = field_number(e, p::k_record_expiry).value_or(-1);
        r.winner = static_cast<int>(field_number(e, p::k_record_winner).value_or(-1));
        if (auto a = e.find(std::string(p::k_record_answer)); a != e.end() && a->is_object()) {
            r.oppName = field_text(*a, "oppName");
            r.photo = field_text(*a, "photo");
        }
        if (auto it = e.find(std::string(p::k_record_rating)); it != e.end() && it->is_object()) {
            r.before = field_number(*it, p::k_rating_before);
            r.after = field_number(*it, p::k_rating_after);
        }
        out.push_back(std::move(r));
    }
    // Newest first. Entries with equal times keep the order items() gave them, which is by game
    // id, so the list does not shuffle between reads: a, b, c updated at 5, 9, 5 come out as b, a,
    // c.
    std::stable_sort(out.begin(), out.end(), [](const RankedEntry& a, const RankedEntry& b) {
        return a.updated > b.updated;
    });
    return out;
}

}  // namespace tavrik::online
