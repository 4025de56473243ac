// Soak driver's players: the steps of one simulated player through sign-up, matchmaking,
// play and the winner text, with back-off on refusals and reconnection after failures, and
// an idle keep-alive connection the cloud closed opened again at the next request, as the
// game's transport does.
#include "bench/soak_player.h"

#include <arpa/inet.h>

#include <algorithm>

#include "core/codes.h"
#include "core/game_types.h"
#include "core/scoring.h"
#include "protocol/cloud.h"

namespace tavrik::bench {

namespace {

constexpr int k_length = 4;
constexpr int k_colours = 6;
// How long a player whose match request got a 409 waits for a push before it asks again.
constexpr std::int64_t k_lost_match_wait_ms = 20000;

// Input that failed to parse is not an object either, so a malformed answer reads as empty strings
// here and as zeros in number_of.
std::string text_of(const Json& j, const char* key) {
    if (!j.is_object()) return {};
    auto it = j.find(key);
    return it != j.end() && it->is_string() ? it->get<std::string>() : std::string();
}

std::int64_t number_of(const Json& j, const char* key) {
    if (!j.is_object()) return 0;
    auto it = j.find(key);
    if (it == j.end()) return 0;
    if (it->is_number()) return it->get<std::int64_t>();
    if (it->is_string()) return std::atoll(it->get<std::string>().c_str());
    return 0;
}

core::SideOutcome outcome_of(const Json& side) {
    return {static_cast<int>(number_of(side, "status")),
            core::count_guesses(text_of(side, "progress")), number_of(side, "time")};
}

}  // namespace

SoakPlayer::SoakPlayer(int index, std::uint64_t seed, const sockaddr_in& source)
    : m_index(index), m_source(source), m_random(seed) {}

// One timer serves all purposes. The earliest time wins and 0 means none is set, so asking for a
// later wake never postpones one already due. wake() must therefore work out from the state what
// there is to do.
void SoakPlayer::later(SoakWorld& w, std::int64_t ms) {
    const std::int64_t at = w.now_ns + ms * 1000000;
    if (m_due == 0 || at < m_due) m_due = at;
}

void SoakPlayer::back_off(SoakWorld& w) {
    // Starting from 0 the steps are 50, 100, 200, 400, 800, 1600 and then 2000 ms. Half of each
    // step is fixed and the other half random, so that players refused together do not all return
    // together.
    m_backoff_ms = std::clamp(m_backoff_ms * 2, 50, 2000);
    later(w, m_backoff_ms / 2 + static_cast<std::int64_t>(m_random.below(
                                    static_cast<std::uint64_t>(m_backoff_ms / 2 + 1))));
}

void SoakPlayer::send(SoakWorld& w, SoakRequest request, int kind) {
    m_req = {std::move(request), kind, true};
    resend(w);
}

void SoakPlayer::resend(SoakWorld& w) {
    if (!m_rest.is_open() && !m_rest.open(m_source, w.port)) return back_off(w);
    m_rest.send(m_req.wire, w.port);
}

void SoakPlayer::open_watch(SoakWorld& w, const std::string& path) {
    m_watch.close();
    m_watch_path = path;
    m_watch_first = true;
    if (!m_watch.open(m_source, w.port)) return back_off(w);
    m_watch.send(wire::watch(path, m_token), w.port);
}

void SoakPlayer::open_push(SoakWorld& w) {
    if (!m_push.open(m_source, w.port)) return back_off(w);
    m_push.send(wire::push_stream(m_push_token), w.port);
}

void SoakPlayer::on_event(SoakWorld& w, int which, bool readable, bool writable, bool hangup) {
    SoakConn& c = conn(which);
    const bool was_idle = c.idle();
    bool alive = c.is_open();
    if (alive && writable) alive = c.on_writable();
    if (alive && (readable || hangup)) alive = c.on_readable();
    if (which == 0 && m_guess_unsent && c.is_open() && !c.wants_write()) {
        // The guess's road starts when its last byte goes to the kernel.
        m_guess_unsent = false;
        w.sent_at[guess_key()] = c.written_ns();
    }
    if (which == 0) {
        while (auto a = c.take_answer()) on_answer(w, *a);
    } else {
        for (const TimedEvent& e : c.take_events()) on_stream_event(w, which, e);
    }
    if (!alive && c.is_open()) {
        c.close();
        if (was_idle) {
            // The cloud closed a keep-alive connection nothing was asked on: the next
            // request opens another, as the game's transport would.
            ++w.idle_closed;
            return;
        }
        ++w.reconnects;
        back_off(w);
    }
}

void SoakPlayer::wake(SoakWorld& w) {
    m_due = 0;
    if (m_req.active && !m_rest.is_open()) {
        ++w.retries;
        // The road of a guess resent after a failure is not the road of one guess.
        if (m_req.kind == static_cast<int>(Phase::playing)) {
            w.sent_at.erase(guess_key());
            m_guess_unsent = false;
        }
        resend(w);
    }
    if (!m_push_token.empty() && !m_push.is_open()) open_push(w);
    if (!m_watch_path.empty() && !m_watch.is_open()) open_watch(w, m_watch_path);
    if (m_req.active) return;
    switch (m_phase) {
        case Phase::sign_up:
            send(w, wire::sign_up(), static_cast<int>(Phase::sign_up));
            break;
        case Phase::match:
        case Phase::decided:
        case Phase::done:
            if (!play_later_game(w) && m_phase != Phase::done) ask_for_match(w);
            break;
        case Phase::waiting:
        case Phase::lost_match:
            if (!w.matching) {
                m_phase = Phase::done;
                m_watch_path.clear();
                m_watch.close();
            } else if (m_phase == Phase::lost_match &&
                       w.now_ns - m_wait_since > k_lost_match_wait_ms * 1000000) {
                ask_for_match(w);
            } else if (m_phase == Phase::lost_match) {
                later(w, k_lost_match_wait_ms);
            }
            break;
        case Phase::playing:
            if (!m_side_pending && !core::is_finished(m_status))
                guess(w);
            else
                judge(w);
            break;
        default:
            break;
    }
}

void SoakPlayer::ask_for_match(SoakWorld& w) {
    if (!w.matching) {
        m_phase = Phase::done;
        return;
    }
    m_phase = Phase::match;
    const int type = m_random.below(2) == 0 ? core::k_type_common : core::k_type_xchange;
    const std::string category = core::category(type, k_length);
    const std::string code = core::generate_puzzle(m_random, k_length, k_colours);
    const Json body = {{"uid", m_uid},
                       {"match", category + "|" + code + "|1000|" + m_uid + "||0"},
                       {"token", m_token}};
    send(w, wire::post_json(w.match_path, body.dump()), static_cast<int>(Phase::match));
}

void SoakPlayer::on_answer(SoakWorld& w, const HttpAnswer& a) {
    const Phase kind = static_cast<Phase>(m_req.kind);
    if (a.status == 429 || a.status >= 500 || a.status == 0) {
        if (a.status == 429) ++w.answers_429;
        m_rest.close();  // resent from wake after the back-off
        return back_off(w);
    }
    m_req.active = false;
    m_backoff_ms = 0;
    if (a.status >= 400 && a.status != 409) {
        ++w.refused;
        const std::string& target = m_req.wire.target;
        const std::size_t from = target.size() > 1 ? 1 : 0;
        ++w.refusals[m_req.wire.method + " " +
                     target.substr(from, target.find_first_of("/.?", from) - from) + " " +
                     std::to_string(a.status)];
    }
    const Json body = Json::parse(a.body, nullptr, false);
    switch (kind) {
        case Phase::sign_up: {
            m_uid = text_of(body, "localId");
            m_token = text_of(body, "idToken");
            m_phase = Phase::create_user;
            const std::string n = std::to_string(m_index);
            const Json profile = {{"timestamp", 0},        {"nickname", "soak" + n},
                                  {"imageUrl", ""},        {"trophy", 1000},
                                  {"coin", 250},           {"prize", 0},
                                  {"weeklyTrophy", 0},     {"weeklyPrize", 0},
                                  {"totalGame", "0"},      {"totalGuess", "0"},
                                  {"totalCompleted", "0"}, {"totalWin", "0"},
                                  {"games", ""},           {"nextReward", 0},
                                  {"winCounter", 0}};
            send(w,
                 wire::write_node("users/" + m_uid,
                                  Json{{"profile", profile}, {"match", ""}}.dump(), m_token),
                 static_cast<int>(Phase::create_user));
            break;
        }
        case Phase::create_user:
            m_phase = Phase::register_push;
            send(w, wire::register_push(m_token), static_cast<int>(Phase::register_push));
            break;
        case Phase::register_push:
            m_push_token = text_of(body, "token");
            open_push(w);
            // Where the matchmaker looks for the device to tell of a joined game.
            m_phase = Phase::write_fcm;
            send(w,
                 wire::write_node(
                     "users/" + m_uid + "/fcm",
                     Json{{"token", m_push_token}, {"os", "No Browser,iOS or Android"}}.dump(),
                     m_token),
                 static_cast<int>(Phase::write_fcm));
            break;
        case Phase::write_fcm:
            ask_for_match(w);
            break;
        case Phase::match:
            if (m_phase != Phase::match) {
                // A push started a game first; a waiting game this answer opened comes by
                // push when someone joins it.
            } else if (a.status == 200 && text_of(body, "type") == "0") {
                m_phase = Phase::waiting;
                m_opp = nullptr;
                m_game = text_of(body, "game");
                m_category = text_of(body, "category");
                open_watch(w, "games/" + m_category + "/" + m_game);
            } else if (a.status == 200 && text_of(body, "uid2") == m_uid) {
                start_game(w, body, false);
            } else if (a.status == 409) {
                // Already waiting in that category: the request made before a failure went
                // through. The game comes by push once someone joins.
                ++w.lost_requests;
                m_phase = Phase::lost_match;
                m_wait_since = w.now_ns;
                later(w, k_lost_match_wait_ms);
            } else {
                back_off(w);
            }
            break;
        case Phase::playing:
            m_side_pending = false;
            if (a.status / 100 == 2) {
                ++w.guesses_acked;
                w.acked_sides[m_game + "/" + m_key] = own_side();
            }
            judge(w);
            if (m_phase == Phase::playing && !core::is_finished(m_status))
                later(w, w.think_ms / 2 + static_cast<std::int64_t>(m_random.below(
                                              static_cast<std::uint64_t>(w.think_ms))));
            break;
        case Phase::decided:
            if (a.status / 100 == 2) {
                auto& texts = w.winner_texts[m_game];
                texts.push_back(m_winner_text);
                if (texts.size() == 2) ++w.matches_decided;
                ++w.settled[m_game + "/" + m_uid];
            }
            m_watch_path.clear();
            m_watch.close();
            if (!play_later_game(w)) later(w, w.think_ms);
            break;
        default:
            break;
    }
}

void SoakPlayer::on_stream_event(SoakWorld& w, int which, const TimedEvent& timed) {
    const net::StreamEvent& e = timed.event;
    if (e.type == protocol::k_event_cancel || e.type == protocol::k_event_auth_revoked) {
        conn(which).close();
        return back_off(w);
    }
    if (which == 2) {
        const Json body = Json::parse(e.data, nullptr, false);
        if (e.type == "message" && body.is_object() && body.contains("data"))
            on_push(w, body["data"]);
        return;
    }
    // As the game's watch: a connection opens with a put of the whole node, and each event
    // after it changes the copy kept.
    const bool put = e.type == protocol::k_event_put;
    if (!put && e.type != protocol::k_event_patch) return;
    const bool fresh = m_watch_first;
    if (fresh && !put) return;
    if (fresh) m_watched.clear();
    if (!(put ? m_watched.apply_put(e.data) : m_watched.apply_patch(e.data))) {
        m_watch.close();  // a copy that cannot be trusted: a new connection brings the node
        ++w.reconnects;
        return back_off(w);
    }
    m_watch_first = false;
    const Json& node = m_watched.value();
    if (m_phase == Phase::waiting) {
        m_opp = node;
        const Json p1 = node.is_object() ? node.value("p1", Json()) : Json();
        const Json p2 = node.is_object() ? node.value("p2", Json()) : Json();
        if (!text_of(p2, "uid").empty()) {
            start_game(w,
                       {{"game", m_game},
                        {"category", m_category},
                        {"uid1", text_of(p1, "uid")},
                        {"uid2", text_of(p2, "uid")},
                        {"puzzle1", text_of(p1, "puzzle")},
                        {"puzzle2", text_of(p2, "puzzle")},
                        {"expiry", number_of(node, "expiry")}},
                       true);
        }
        return;
    }
    if (m_phase != Phase::playing) return;
    opponent_node(w, node, fresh, timed.at_ns);
}

void SoakPlayer::on_push(SoakWorld& w, const Json& data) {
    // A game this player is in, told by push: as host when someone joined its waiting game,
    // as client when its own waiting challenge was replaced by another's game.
    Json answer = data;
    bool host = false;
    if (text_of(data, "type") == "1" && text_of(data, "uid1") == m_uid) {
        host = true;
    } else if (!text_of(data, "joinedGame").empty() && text_of(data, "uid2") == m_uid) {
        // The push names the replaced challenge separately from the game joined, and start_game
        // reads "game", so the joined one is put there.
        answer["game"] = data["joinedGame"];
    } else {
        return;
    }
    const std::string id = text_of(answer, "game");
    ++w.pushes;
    // A host can learn of the same join from its watch and from a push; whichever comes second is
    // dropped here.
    if (m_started.count(id)) return;
    // Like the game, which stores a game it is told of and plays it from its list: one in
    // play or being settled comes first.
    const bool free = m_phase == Phase::match || m_phase == Phase::waiting ||
                      m_phase == Phase::lost_match || m_phase == Phase::done ||
                      (m_phase == Phase::decided && !m_req.active);
    if (!free) {
        // A push may be repeated, so a game already on the list is not added twice.
        if (std::none_of(m_later.begin(), m_later.end(),
                         [&](const auto& g) { return text_of(g.first, "game") == id; }))
            m_later.emplace_back(answer, host);
        return;
    }
    start_game(w, answer, host);
}

bool SoakPlayer::play_later_game(SoakWorld& w) {
    while (!m_later.empty()) {
        // Copied out before the erase, which would otherwise leave both names referring to a
        // removed element.
        auto [answer, host] = m_later.front();
        m_later.erase(m_later.begin());
        // A listed game may have been started by another route in the meantime; playing it again
        // would settle it twice.
        if (m_started.count(text_of(answer, "game"))) continue;
        start_game(w, answer, host);
        return true;
    }
    return false;
}

void SoakPlayer::start_game(SoakWorld& w, const Json& answer, bool host) {
    m_phase = Phase::playing;
    m_game = text_of(answer, "game");
    m_started.insert(m_game);
    m_category = text_of(answer, "category");
    m_key = host ? "p1" : "p2";
    m_opp_key = host ? "p2" : "p1";
    m_opp_uid = text_of(answer, host ? "uid2" : "uid1");
    // puzzle1 is the code p1 has to break and puzzle2 the one for p2; guess() takes it as the
    // secret.
    m_puzzle = text_of(answer, host ? "puzzle1" : "puzzle2");
    m_expiry = number_of(answer, "expiry");
    m_history.clear();
    m_status = core::k_state_playing;
    m_time = 0;
    m_side_pending = false;
    // The rows of the last game must not be compared with those of the new one.
    m_opp = nullptr;
    m_winner_written = false;
    // check_final goes through this map, so a game has to be entered when it starts, even if no
    // guess is ever written.
    w.games[m_game] = m_category;
    // Replaces a watch on the whole game by one on the opponent's side, so the player's own writes
    // do not come back as events.
    open_watch(w, "games/" + m_category + "/" + m_game + "/" + m_opp_key);
    later(w, static_cast<std::int64_t>(m_random.below(static_cast<std::uint64_t>(w.think_ms))));
}

void SoakPlayer::guess(SoakWorld& w) {
    auto secret = core::parse_code(m_puzzle, k_length, k_colours);
    if (!secret.ok()) {
        m_status = core::k_state_quit;  // a game dealt without a usable code: give it up
        return write_side(w);
    }
    core::SolverConfig config;
    config.length = k_length;
    config.colours = k_colours;
    config.strength = 0.5;
    config.rule = core::SolverRule::minimax;
    auto next = core::solve_next(config, m_history, m_random);
    core::Feedback f;
    // If the solver offers nothing, a random code keeps the game moving.
    f.guess = next.ok() ? *next : core::generate_code(m_random, k_length, k_colours);
    // The score is worked out here from the dealt code; the server is not asked for it.
    f.score = core::score_code(*secret, f.guess, k_length);
    m_history.push_back(f);
    // Each guess adds at least 1, even when the think time is under a second.
    m_time += w.think_ms / 1000 + 1;
    // The order matters: a code broken with the last allowed guess counts as broken and not as out
    // of attempts. One in about a hundred of the remaining guesses ends in quitting, so that path
    // is exercised too.
    if (f.score.black == k_length)
        m_status = core::k_state_broken;
    else if (static_cast<int>(m_history.size()) >= core::get_max_guess(k_length))
        m_status = core::k_state_out_of_attempts;
    else if (m_random.below(100) == 0)
        m_status = core::k_state_quit;
    write_side(w);
}

// The side is rebuilt in full from m_history for every write, so a later write also carries the
// rows of one that was refused. Only the guesses go into progress, not their scores.
Json SoakPlayer::own_side() const {
    std::vector<core::Pegs> guesses;
    for (const auto& f : m_history) guesses.push_back(f.guess);
    return {{"uid", m_uid},
            {"puzzle", m_puzzle},
            {"progress", core::progress_to_string(guesses, k_length)},
            {"time", m_time},
            {"status", m_status},
            {"name", "soak" + std::to_string(m_index)},
            {"photo", std::to_string(m_index % 16)},
            {"trophy", 1000}};
}

std::string SoakPlayer::guess_key() const {
    return m_game + "/" + m_key + "/" + std::to_string(m_history.size());
}

void SoakPlayer::write_side(SoakWorld& w) {
    m_side_pending = true;
    send(w,
         wire::write_node("games/" + m_category + "/" + m_game + "/" + m_key, own_side().dump(),
                          m_token),
         static_cast<int>(Phase::playing));
    m_guess_unsent = !m_rest.is_open() || m_rest.wants_write();
    if (!m_guess_unsent) w.sent_at[guess_key()] = m_rest.written_ns();
}

void SoakPlayer::opponent_node(SoakWorld& w, const Json& node, bool fresh, std::int64_t at_ns) {
    if (!node.is_object()) return;  // not written yet, or moved on
    const int rows = core::count_guesses(text_of(node, "progress"));
    const int before = core::count_guesses(text_of(m_opp, "progress"));
    if (!fresh && rows > before) {
        const std::string key = m_game + "/" + m_opp_key + "/" + std::to_string(rows);
        if (auto sent = w.sent_at.find(key); sent != w.sent_at.end()) {
            w.road.emplace_back(sent->second, static_cast<double>(at_ns - sent->second) / 1e6);
            w.sent_at.erase(sent);
        }
    }
    m_opp = node;
    judge(w);
}

void SoakPlayer::judge(SoakWorld& w) {
    if (m_side_pending || m_winner_written || m_phase != Phase::playing) return;
    core::SystemClock clock;
    const core::SideOutcome own{m_status, static_cast<int>(m_history.size()), m_time};
    const int outcome = core::check_winner(own, outcome_of(m_opp), m_expiry, clock);
    if (outcome == core::k_winner_undecided) {
        // Finished first: the game is decided at the latest when it expires.
        if (core::is_finished(m_status))
            later(w, std::max<std::int64_t>(m_expiry - clock.now_ms(), 0) + 1000);
        return;
    }
    const bool host = m_key == "p1";
    const int host_view = host || outcome == 0 ? outcome : 3 - outcome;
    m_winner_written = true;
    m_phase = Phase::decided;
    m_winner_text = std::to_string(host_view) + "_" + m_uid;
    send(w,
         wire::write_text("games/" + m_category + "/" + m_game + "/winner", m_winner_text, m_token),
         static_cast<int>(Phase::decided));
}

std::string SoakPlayer::describe() const {
    return "player " + std::to_string(m_index) + " phase " +
           std::to_string(static_cast<int>(m_phase)) + " request " +
           (m_req.active ? m_req.wire.method + " " + m_req.wire.target : std::string("none")) +
           " rest " + (m_rest.is_open() ? "open" : "closed") + " watch " +
           (m_watch.is_open() ? "open " + std::to_string(m_watch.stream_status()) : "closed") +
           " push " + (m_push.is_open() ? "open" : "closed") + " game " + m_game + " " + m_key +
           " rows " + std::to_string(m_history.size()) + " status " + std::to_string(m_status) +
           " pending " + std::to_string(m_side_pending) + " opponent " + m_opp.dump() + " due " +
           std::to_string(m_due);
}

}  // namespace tavrik::bench
