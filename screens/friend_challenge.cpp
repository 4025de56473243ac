// Friend challenges: the new-game cards' button, making a challenge and joining one by code.
#include "screens/friend_challenge.h"

#include <algorithm>
#include <cstdio>

#include "core/codes.h"
#include "core/game_types.h"
#include "core/session.h"
#include "engine/toast.h"
#include "net/kinds.h"
#include "online/cloud_db.h"
#include "online/matchmaking.h"
#include "online/record_sync.h"
#include "protocol/challenge.h"
#include "rewards/counters.h"
#include "screens/cloud_link.h"
#include "screens/fcm_token.h"
#include "screens/game_matching.h"
#include "screens/player.h"
#include "screens/screen_frame.h"
#include "state/game_state.h"
#include "storage/game_store.h"
#include "ui/art.h"
#include "ui/badges.h"
#include "ui/dialogs.h"

namespace tavrik::screens {

using engine::Color;

namespace {

// Runs friend challenges from both sides, as a chain of asynchronous requests whose ids are kept
// in members. The maker's settings are checked, the session is prepared, and ChallengeHost asks
// for an identity token, posts the challenge and shows the code. The joiner's FriendsController
// asks for a token to look the code up, prepares the session from the answer, then asks for
// another token to join. The state's `friendChallenge` carries the addressed player, or a join in
// progress, from screen to screen, and is cleared once a challenge is made, joined or refused.
// Both sides hand the answer to `take_match`, which reports how the game was taken.
constexpr float k_friend_dy = 330;  // the friend button below its card's centre
const Color k_ink{255, 240, 210, 255};
const Color k_soft{220, 200, 170, 255};
const Color k_warn{255, 150, 120, 255};

float adj(const engine::Runtime& rt) {
    return static_cast<float>(rt.metrics().adjustedScale);
}
float centre_x(const engine::Runtime& rt) {
    return static_cast<float>(rt.metrics().centerX);
}

// Empty without a cloud client. The callers treat an empty id as nobody being signed in and send
// no request.
std::string user_of(const GameState& gs) {
    return gs.cloud ? gs.cloud->user_id() : std::string();
}

// x and y are the panel's centre. The caller passes w and h already scaled; s is applied only to
// the corners, the shadow and the outline.
void draw_panel(engine::DrawList& dl, float x, float y, float w, float h, float s) {
    dl.shadow(x - w / 2, y - h / 2 + 6 * s, w, h, 20 * s, 16 * s, Color{0, 0, 0, 120});
    dl.gradient_rect(x - w / 2, y - h / 2, w, h, 20 * s, Color{36, 104, 74, 255},
                     Color{18, 62, 44, 255});
    dl.rect_outline(x - w / 2, y - h / 2, w, h, 20 * s, 3 * s, Color{186, 128, 72, 255});
}

void draw_wrapped(engine::DrawList& dl, const std::string& text, float x, float y, float size,
                  float wrap, Color color) {
    engine::TextCmd t;
    t.text = text;
    t.x = x;
    t.y = y;
    t.size = size;
    t.color = color;
    t.shadow = true;
    t.wrap = wrap;
    dl.add(t);
}

// The "Vs" between the two players of the match display.
class VsMark final : public engine::Element {
public:
    VsMark() : Element("vs_text") {}
    void on_draw(engine::DrawList& dl) override { dl.outlined_text("Vs", x, y, 64 * adj(rt())); }
};

// What a refusal is told with: the challenge's own words, or those of any request that failed.
std::string refusal_text(const engine::Runtime& r, int status, bool making) {
    const std::string_view own = online::challenge_refusal_text(status, making);
    if (!own.empty()) return std::string(own);
    const GameState& gs = r.state<GameState>();
    // Callers pass status 0 when there is no usable answer: no token, a request that could not be
    // sent, or a reply that could not be read. Unless the challenge has its own words for it, that
    // is told as the cloud being away, like a 503, while a 404 with the cloud reachable gets the
    // general message.
    const bool away = status == 0 || status >= 500 || (gs.cloud && !gs.cloud->reachable());
    return std::string(away ? ui::k_msg_cloud_away : ui::k_msg_something_wrong);
}

// The busy ring and its caption while a request is out; gone with its answer.
void show_busy(engine::Runtime& r, std::string_view caption, float y) {
    // The old ring is removed first, so a change from looking up to joining leaves one ring with
    // the new caption.
    r.destroy_all("loading_bar");
    r.create<BusyIndicator>(centre_x(r), y, std::string(caption));
}

}  // namespace

// ---- starting a challenge

bool start_friend_challenge(engine::Runtime& r, int gameType, int colorNum) {
    GameState& gs = r.state<GameState>();
    // The cards and prices count from the shortest code: with a shortest length of 4, a code of 8
    // has index 4.
    const int index = colorNum - core::k_min_length;
    // The checks come before any write to the session, so a refused start leaves it as it was. No
    // coins are taken here; that is left to the time the cloud's answer is taken.
    switch (check_play(gs.config, gameType, index, gs.profile.coin,
                       r.services().system && r.services().system->network_connected())) {
        case PlayCheck::no_network:
            ui::raise_message(r, std::string(ui::k_msg_unable_to_connect), ui::INFO_MESSAGE, index);
            return false;
        case PlayCheck::not_enough_coin:
            ui::raise_confirmation(r, ui::NOT_ENOUGH_COIN);
            return false;
        case PlayCheck::start:
            break;
    }
    if (!cloud_or_say_so(r)) return false;
    // This is the one session in the game state, so what an earlier game left in it is overwritten
    // before the next screen reads it.
    core::Session& s = gs.session;
    s.own.guesses[0][0] = -1;
    s.isRematch = 0;
    core::start_two_player_session(s, gameType, colorNum, gs.random);
    // The waiting game's row names the friend it is for; nobody yet for an open challenge.
    s.opponentName = gs.screens.friendChallenge.toName;
    s.opponentPhotoUrl.clear();
    // Nobody has accepted yet, so the opponent stands at the configured starting trophy count.
    s.opponentTrophy = static_cast<int>(gs.config.initTrophy);
    gs.screens.friendChallenge.mode = FriendChallenge::Mode::make;
    // The common type goes straight to making the challenge; for the other types the player sets a
    // code first.
    r.goto_screen(gameType == core::k_type_common ? "challenge_friend" : "set_color");
    return true;
}

FriendChallengeButton::FriendChallengeButton(ChallengeCard& card, int i)
    : ScreenButton("challenge_friend_button", Options{0}), index(i), m_card(card) {
    set_hit_rect(400, 90);
}

// The button is laid out from its card on each update, so it moves and shrinks with it. The
// distance scales too: for a card at scale 0.5 the button is 165 below the centre instead of 330.
// The card is held by reference and must outlive the button.
void FriendChallengeButton::update() {
    x = m_card.x;
    y = m_card.y + k_friend_dy * m_card.scale;
    set_base_scale(m_card.scale);
    const std::string& to = rt().state<GameState>().screens.friendChallenge.toName;
    m_label = to.empty() ? "Challenge a friend" : "Challenge " + to;
}

void FriendChallengeButton::on_draw(engine::DrawList& dl) {
    if (scale <= 0) return;
    ui::draw_button(dl, x, y, 400, 80, scale, ui::ButtonStyle::green, m_label, held());
}

// The result can be dropped because a refusal has already been shown to the player by the call
// itself.
void FriendChallengeButton::act() {
    (void)start_friend_challenge(rt(), rt().state<GameState>().session.gameType,
                                 index + core::k_min_length);
}

// ---- making a challenge

void ChallengeHost::on_create() {
    engine::Runtime& r = rt();
    GameState& gs = r.state<GameState>();
    add_screen_frame(r, ScreenFrame{.back = false});
    const core::Session& s = gs.session;
    m_user = user_of(gs);
    // Copied because the shared record is cleared as soon as the challenge is made, while on_draw
    // goes on showing the name.
    m_to_name = gs.screens.friendChallenge.toName;
    m_what = online::category_text(core::category(s.gameType, s.colorNum));
    // Kept in a member since the same text is needed twice: it is posted with the challenge and
    // later given to `take_match` with the answer.
    m_match = online::match_text(s, gs.profile.trophy, m_user);
    m_key = online::request_key(gs, "challenge");
    online::log_game(gs, core::category(s.gameType, s.colorNum), 0);
    show_busy(r, k_caption_making, static_cast<float>(r.metrics().centerY));
    // The ring is already up at this point; `fail` takes it down again.
    if (!gs.cloud || m_user.empty()) return fail(0);
    m_token_req = gs.cloud->request_id_token();
}

void ChallengeHost::fail(int status) {
    engine::Runtime& r = rt();
    r.destroy_all("loading_bar");
    // Dropping the record also drops the addressed friend, so a later challenge does not go to
    // that player by accident.
    rt().state<GameState>().screens.friendChallenge = {};
    if (status == 409) {
        // The player already waits in this category: its game is in the list.
        ui::raise_message(r, std::string(ui::k_msg_already_waiting), ui::ALREADY_WAITING, -1);
        return;
    }
    ui::raise_message(r, refusal_text(r, status, true), ui::ERROR, -1);
}

void ChallengeHost::on_async(const engine::AsyncResult& r) {
    GameState& gs = rt().state<GameState>();
    // An id of 0 means that nothing is awaited, so it must not match a result that carries 0. The
    // id is cleared before the result is handled, which makes a repeated result fall through.
    if (r.kind == net::k_id_token && m_token_req != 0 && r.request == m_token_req) {
        m_token_req = 0;
        if (!r.ok || r.data.empty()) return fail(0);
        const FriendChallenge& f = gs.screens.friendChallenge;
        m_create_req = online::post_challenge_create(gs, r.data, m_match, f.to, m_key);
        // A request id of 0 means the post was not sent, so no answer will come and the failure is
        // reported now.
        if (m_create_req == 0) fail(0);
        return;
    }
    if (r.kind != net::k_http || m_create_req == 0 || r.request != m_create_req) return;
    m_create_req = 0;
    if (r.status != 200) return fail(r.status);
    const auto answer = online::parse_match_answer(r.data);
    const std::string code = online::challenge_code_of(r.data);
    // Both parts are required: the match answer to store the game and the code to show the player.
    if (!answer || code.empty()) return fail(0);
    // Starts as no change, with before and after both at the present balance; `take_match` gets it
    // to fill in, and the coin counter is then run from one to the other.
    online::CoinChange fee{gs.profile.coin, gs.profile.coin};
    // A new challenge must come back as waiting, or as a game that is stored already. Another
    // outcome, such as joined, does not fit the maker's side and counts as a failure.
    const online::MatchTaken taken = online::take_match(gs, *answer, m_match, m_user, &fee);
    if (taken != online::MatchTaken::waiting && taken != online::MatchTaken::already)
        return fail(0);
    gs.screens.friendChallenge = {};
    m_code = code;
    m_game = answer->game;
    m_link = protocol::challenge_link(gs.cloud_url, code);
    engine::Runtime& rt_ = rt();
    rt_.destroy_all("loading_bar");
    const float s = adj(rt_);
    const float h = static_cast<float>(rt_.metrics().height);
    // The frame was made without a back button, so this button appears once there is a code to
    // show, and leads to the list where the game waits.
    rt_.create<ui::LabelButton>(centre_x(rt_), h - 170 * s, "challenge_done_button", "Done", 260,
                                90, ui::ButtonStyle::gold, ui::ScreenButton::Options{s, 10},
                                [&rt_] { rt_.goto_screen("game_list"); });
    rewards::count_coins(rt_, fee.before, fee.after);
}

void ChallengeHost::on_draw(engine::DrawList& dl) {
    // The code doubles as the sign of success: until it is set there is only the ring, or the
    // message of a failure.
    if (m_code.empty()) return;
    const engine::Runtime& r = rt();
    const float s = adj(r), cx = centre_x(r);
    const float top = 260 * s;
    draw_panel(dl, cx, top + 250 * s, 580 * s, 480 * s, s);
    dl.outlined_text(m_to_name.empty() ? "Challenge a friend" : "Challenge " + m_to_name, cx,
                     top + 60 * s, 40 * s);
    dl.text(m_what, cx, top + 115 * s, 30 * s, k_soft);
    // The code, letter by letter in cells, so no two letters run together.
    const float cell = 76 * s, gap = 10 * s;
    // The centring assumes six letters, though the loop follows the code's real length. At scale 1
    // the row is 6 * 76 + 5 * 10 = 506 wide, which fits the 580 of the panel.
    const float left = cx - (6 * cell + 5 * gap) / 2;
    for (std::size_t i = 0; i < m_code.size(); ++i) {
        const float x = left + static_cast<float>(i) * (cell + gap);
        dl.rect(x, top + 160 * s, cell, 100 * s, 12 * s, Color{250, 236, 206, 255});
        dl.text(std::string(1, m_code[i]), x + cell / 2, top + 210 * s, 64 * s,
                Color{70, 40, 16, 255});
    }
    draw_wrapped(dl, m_link, cx, top + 310 * s, 24 * s, 540 * s, k_ink);
    draw_wrapped(dl,
                 m_to_name.empty()
                     ? "Give your friend this code, or the link. The game waits in your list"
                     : m_to_name + " is told of it. The game waits in your list",
                 cx, top + 420 * s, 28 * s, 520 * s, k_soft);
}

// ---- the code box

CodeBox::CodeBox() : Element("code_box") {
    // Slightly larger than the drawn cells, which take 6 * 60 + 5 * 8 = 400 by 80 at scale 1.
    set_hit_rect(420, 96);
    depth = -10;
}

// Text input is on from the moment the box exists and is stopped in on_destroy. A press on the box
// starts it again, for a player who has closed the keyboard.
void CodeBox::on_create() {
    if (rt().services().system) rt().services().system->start_text_input();
}

// One event may bring several characters, as a paste does, so they are taken one by one. Small
// letters become capitals before the alphabet is checked, characters outside it are skipped
// without a message, and what exceeds the code's length is dropped.
void CodeBox::on_text(const std::string& text) {
    for (char c : text) {
        if (code.size() >= protocol::k_challenge_code_length) break;
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        if (protocol::k_challenge_alphabet.find(c) != std::string_view::npos) code += c;
    }
}

void CodeBox::on_key(const engine::KeyEvent& key) {
    if (key.key == engine::Key::backspace && !code.empty()) code.pop_back();
    if (key.key == engine::Key::enter) {
        // Enter does the same as the Join button. An incomplete code may be sent this way; `join`
        // checks it and shows the message.
        if (auto* f = dynamic_cast<FriendsController*>(rt().find("friends"))) f->join(code);
    }
}

void CodeBox::on_press(const engine::Touch&) {
    if (rt().services().system) rt().services().system->start_text_input();
}

void CodeBox::on_destroy() {
    if (rt().services().system) rt().services().system->stop_text_input();
}

void CodeBox::on_draw(engine::DrawList& dl) {
    const float s = adj(rt());
    const float cell = 60 * s, gap = 8 * s;
    const float left = x - (6 * cell + 5 * gap) / 2;
    for (std::size_t i = 0; i < protocol::k_challenge_code_length; ++i) {
        const float cx = left + static_cast<float>(i) * (cell + gap);
        // The cell to be filled next is lighter and underlined: with two letters typed that is the
        // third. With a full code no index matches, so the mark disappears.
        const bool next = i == code.size();
        dl.rect(cx, y - 40 * s, cell, 80 * s, 10 * s,
                next ? Color{255, 248, 226, 255} : Color{240, 226, 196, 255});
        if (next)
            dl.rect(cx + 12 * s, y + 26 * s, cell - 24 * s, 4 * s, 2 * s, Color{70, 40, 16, 255});
        if (i < code.size())
            dl.text(std::string(1, code[i]), cx + cell / 2, y, 48 * s, Color{70, 40, 16, 255});
    }
}

// ---- the friends screen

namespace {

// One line of the lists: its text, drawn on a panel; its buttons are screen buttons of their
// own beside it.
class FriendRow final : public engine::Element {
public:
    FriendRow(std::string line, std::string detail)
        : Element("friend_row"), m_line(std::move(line)), m_detail(std::move(detail)) {}
    const std::string& line() const { return m_line; }
    void on_draw(engine::DrawList& dl) override {
        const float s = adj(rt());
        // The row is 76 high and the lists place rows 90 apart, which leaves a gap of 14 at scale
        // 1.
        dl.rect(x - 300 * s, y - 38 * s, 600 * s, 76 * s, 14 * s, Color{250, 236, 206, 235});
        dl.text(m_line, x - 284 * s, y - 12 * s, 26 * s, Color{70, 40, 16, 255},
                engine::Align::left);
        dl.text(m_detail, x - 284 * s, y + 18 * s, 20 * s, Color{120, 80, 40, 255},
                engine::Align::left);
    }

private:
    std::string m_line, m_detail;
};

// Who a recent opponent's buttons challenge, and in what.
struct Target {
    // Held by value in the buttons' actions, so that they do not depend on the lists they were
    // made from.
    std::string uid, name;
    int gameType = 0, colorNum = 0;
};

// A section's heading above its rows.
class SectionTitle final : public engine::Element {
public:
    explicit SectionTitle(std::string text) : Element("friend_section"), m_text(std::move(text)) {}
    void on_draw(engine::DrawList& dl) override {
        dl.outlined_text(m_text, x, y, 30 * adj(rt()), engine::Align::left);
    }

private:
    std::string m_text;
};

}  // namespace

void FriendsController::on_create() {
    engine::Runtime& r = rt();
    GameState& gs = r.state<GameState>();
    add_screen_frame(r, ScreenFrame{});
    add_fcm_token(r);
    const float s = adj(r), cx = centre_x(r);
    m_user = user_of(gs);
    auto* box = r.create<CodeBox>(cx, 340 * s);
    // The action keeps a plain pointer to the box, so the two must go together, as they do in
    // `show_joined`.
    r.create<ui::LabelButton>(cx, 450 * s, "join_button", "Join", 240, 84, ui::ButtonStyle::green,
                              ui::ScreenButton::Options{s}, [this, box] { join(box->code); });
    // The lists wait for the answers to both reads. Without a cloud or a user nothing is read, and
    // the screen stays with the code box alone.
    if (gs.cloud && !m_user.empty()) {
        m_record_req = gs.cloud->read(online::player_record_path(m_user));
        m_opponents_req = gs.cloud->read(online::recent_opponents_path(m_user));
    }
    FriendChallenge& f = gs.screens.friendChallenge;
    if (f.mode != FriendChallenge::Mode::join) return;
    box->code = f.code;
    m_code = f.code;
    if (f.looked_up) {
        // Back from setting the code for the host (X-Change): the join goes now.
        m_key = online::request_key(gs, "join");
        // The match text is made now and not at the lookup, because the session has since passed
        // through the code-setting screen and the text must carry what was set there.
        m_match = online::match_text(gs.session, gs.profile.trophy, m_user);
        show_busy(r, k_caption_joining, 560 * s);
        ask_token(Step::join);
    } else {
        join(f.code);
    }
}

void FriendsController::join(const std::string& typed) {
    engine::Runtime& r = rt();
    GameState& gs = r.state<GameState>();
    // One attempt at a time: while a lookup or join is under way, or after a game was joined,
    // further calls are ignored. This matters because the Join button, the Enter key and the
    // Accept buttons all end up here.
    if (m_step != Step::none || !m_joined.empty()) return;
    const auto code = protocol::normal_challenge_code(typed);
    if (!code) {
        m_status = std::string(online::k_msg_not_a_code);
        return;
    }
    if (!r.services().system || !r.services().system->network_connected()) {
        m_status = std::string(ui::k_msg_unable_to_connect);
        return;
    }
    if (!cloud_or_say_so(r) || !gs.cloud || m_user.empty()) return;
    m_code = *code;
    // Cleared only when a request really starts, so the last message stays readable until then and
    // does not overlap the ring.
    m_status.clear();
    show_busy(r, k_caption_looking, 560 * adj(r));
    ask_token(Step::look);
}

void FriendsController::ask_token(Step next) {
    GameState& gs = rt().state<GameState>();
    // The step is set before the token arrives, since it is what tells on_async whether the token
    // is for the lookup or for the join.
    m_step = next;
    m_token_req = gs.cloud ? gs.cloud->request_id_token() : 0;
    if (m_token_req == 0) refuse(0);
}

void FriendsController::refuse(int status) {
    rt().destroy_all("loading_bar");
    // Going back to no step lets the player try again. The shared record is dropped too, so a
    // finished lookup is not taken up again on the next visit.
    m_step = Step::none;
    rt().state<GameState>().screens.friendChallenge = {};
    m_status = refusal_text(rt(), status, false);
}

void FriendsController::on_async(const engine::AsyncResult& r) {
    GameState& gs = rt().state<GameState>();
    // Idle request members are 0, so a result that carries 0 would match one of them if it got
    // past here.
    if (r.request == 0) return;
    if (r.kind == net::k_db_read && r.request == m_record_req) {
        m_record_req = 0;
        if (r.ok) {
            m_open = online::parse_open_challenges(r.data);
            m_offers = online::parse_challenge_offers(r.data, gs.clock ? gs.clock->now_ms() : 0);
        }
        // Set for a failed read as well: its lists stay empty, but the ones from the other read
        // can still be shown.
        m_record_answered = true;
    } else if (r.kind == net::k_db_read && r.request == m_opponents_req) {
        m_opponents_req = 0;
        if (r.ok) m_opponents = online::parse_recent_opponents(r.data);
        m_opponents_answered = true;
    } else if (r.kind == net::k_id_token && r.request == m_token_req) {
        m_token_req = 0;
        if (!r.ok || r.data.empty()) return refuse(0);
        m_token = r.data;
        if (m_step == Step::look)
            m_look_req = online::post_challenge_look(gs, m_token, m_code);
        else
            send_join();
        m_token.clear();
        // The lookup and the join are not out together, so two zero ids mean that the post just
        // tried was not sent.
        if (m_look_req == 0 && m_join_req == 0) refuse(0);
    } else if (r.kind == net::k_http && r.request == m_look_req) {
        m_look_req = 0;
        take_look(r);
    } else if (r.kind == net::k_http && r.request == m_join_req) {
        m_join_req = 0;
        take_join(r);
    }
    // Whichever read answers last opens the lists, once. After a join they stay away, because the
    // match display has taken their place.
    if (m_record_answered && m_opponents_answered && !m_lists_shown && m_joined.empty())
        show_lists();
}

void FriendsController::take_look(const engine::AsyncResult& r) {
    engine::Runtime& rt_ = rt();
    GameState& gs = rt_.state<GameState>();
    if (r.status != 200) return refuse(r.status);
    const auto look = online::parse_challenge_look(r.data);
    if (!look) return refuse(0);
    // Checked before the coins and the session, so entering a code again changes neither.
    if (storage::has_game(gs.games, look->game)) {
        // Joined from this device already: its game is in the list.
        rt_.destroy_all("loading_bar");
        m_step = Step::none;
        m_status = std::string(online::k_msg_code_taken);
        return;
    }
    const int index = look->colorNum - core::k_min_length;
    // The network is passed as present because an answer has just come through it; what remains to
    // be found out is whether the player can pay.
    if (check_play(gs.config, look->gameType, index, gs.profile.coin, true) ==
        PlayCheck::not_enough_coin) {
        rt_.destroy_all("loading_bar");
        m_step = Step::none;
        ui::raise_confirmation(rt_, ui::NOT_ENOUGH_COIN);
        return;
    }
    // From here the session describes the host's game. The match text and, after the join, the
    // opponent's avatar are both made from it.
    core::Session& s = gs.session;
    s.own.guesses[0][0] = -1;
    s.isRematch = 0;
    core::start_two_player_session(s, look->gameType, look->colorNum, gs.random);
    s.opponentName = look->hostName;
    s.opponentPhotoUrl = look->hostPhoto;
    s.opponentTrophy = static_cast<int>(look->hostTrophy);
    m_key = online::request_key(gs, "join");
    if (look->gameType == core::k_type_xchange) {
        // The host's code is set first; the join goes when the code-setting screen comes back.
        gs.screens.friendChallenge = {FriendChallenge::Mode::join, look->code, true, "", ""};
        rt_.goto_screen("set_color");
        return;
    }
    m_match = online::match_text(s, gs.profile.trophy, m_user);
    rt_.destroy_all("loading_bar");
    show_busy(rt_, k_caption_joining, 560 * adj(rt_));
    ask_token(Step::join);
}

// Relies on the code, match text and key being in place before the token was asked for: take_look
// sets them, or on_create after the code-setting screen.
void FriendsController::send_join() {
    GameState& gs = rt().state<GameState>();
    m_join_req = online::post_challenge_join(gs, m_token, m_code, m_match, m_key);
}

void FriendsController::take_join(const engine::AsyncResult& r) {
    GameState& gs = rt().state<GameState>();
    if (r.status != 200) return refuse(r.status);
    const auto answer = online::parse_match_answer(r.data);
    if (!answer) return refuse(0);
    online::CoinChange fee{gs.profile.coin, gs.profile.coin};
    const online::MatchTaken taken = online::take_match(gs, *answer, m_match, m_user, &fee);
    // The reverse of the maker's side: a joiner's game must be joined or stored already, and one
    // that is still waiting is refused.
    if (taken != online::MatchTaken::joined && taken != online::MatchTaken::already)
        return refuse(0);
    gs.screens.friendChallenge = {};
    m_step = Step::none;
    // Set before the display is built, as the play button is given this id. It also turns off
    // further joins, the lists and the screen's own texts.
    m_joined = answer->game;
    show_joined(fee);
}

void FriendsController::show_joined(const online::CoinChange& fee) {
    engine::Runtime& r = rt();
    GameState& gs = r.state<GameState>();
    // The elements are removed by name, so a new kind of row or button in `show_lists` needs its
    // name here, or it will stay behind the match display.
    for (const char* name :
         {"loading_bar", "code_box", "join_button", "friend_row", "friend_section",
          "friend_rematch_button", "friend_challenge_button", "friend_accept_button"})
        r.destroy_all(name);
    const core::Session& s = gs.session;
    const float s1 = adj(r), cx = centre_x(r);
    const float cy = static_cast<float>(r.metrics().centerY);
    r.create<VsMark>(cx, cy);
    r.create<ui::ColorChallengeTitle>(cx, cy - 350, s.colorNum - core::k_min_length)->depth = -70;
    r.create<PlayerAvatar>(cx - 120, cy)->pop_in(0);
    auto* opponent = r.create<OpponentAvatar>(cx + 120, cy);
    opponent->opponentName = s.opponentName;
    opponent->opponentPhotoUrl = s.opponentPhotoUrl;
    // With the old, current and target counts equal, there is no difference left for the avatar to
    // show.
    opponent->currentTrophy = opponent->oldTrophy = opponent->targetTrophy = s.opponentTrophy;
    // Comes after the address is set, since the picture is loaded from it.
    opponent->load_picture();
    opponent->pop_in(0);
    r.create<FindMatchPlayButton>(cx, static_cast<float>(r.metrics().height) - 150, 0.6f * s1,
                                  m_joined);
    rewards::count_coins(r, fee.before, fee.after);
}

void FriendsController::show_lists() {
    engine::Runtime& r = rt();
    m_lists_shown = true;
    const float s = adj(r), cx = centre_x(r);
    const float bottom = static_cast<float>(r.metrics().height) - 60 * s;
    float y = 640 * s;
    // y is the centre of the next row, and what does not fit is left out. At scale 1 in a view
    // 1000 high the bottom is 940, so y must stay under 900: after a heading at 640, rows fit at
    // 696, 786 and 876.
    auto fits = [&] { return y + 40 * s < bottom; };
    auto section = [&](const std::string& title) {
        if (!fits()) return false;
        r.create<SectionTitle>(cx - 296 * s, y, title);
        y += 56 * s;
        return true;
    };
    // y is captured by reference, so a row's buttons have to be made before y moves on to the next
    // row.
    auto button = [&](const char* name, const char* label, float bx, ui::ButtonStyle style,
                      std::function<void()> act) {
        r.create<ui::LabelButton>(bx, y, name, label, 150, 58, style, ui::ScreenButton::Options{s},
                                  std::move(act));
    };
    if (!m_offers.empty() && section("Challenges for you")) {
        for (const online::ChallengeOffer& o : m_offers) {
            if (!fits()) break;
            r.create<FriendRow>(cx, y, o.name + " challenges you",
                                online::category_text(o.category));
            // The action gets its own copy of the code, and Accept then takes the same path as a
            // typed code.
            const std::string code = o.code;
            button("friend_accept_button", "Accept", cx + 210 * s, ui::ButtonStyle::green,
                   [this, code] { join(code); });
            y += 90 * s;
        }
    }
    if (!m_open.empty() && section("Your challenges")) {
        for (const online::OpenChallenge& c : m_open) {
            if (!fits()) break;
            r.create<FriendRow>(cx, y, "Code " + c.code, online::category_text(c.category));
            y += 90 * s;
        }
    }
    // Unlike the two sections above, this one keeps its heading when the list is empty and says so
    // in a row.
    if (section("Recent opponents")) {
        if (m_opponents.empty() && fits())
            r.create<FriendRow>(cx, y, "Nobody yet", "Players you have played show here");
        for (const online::RecentOpponent& o : m_opponents) {
            if (!fits()) break;
            r.create<FriendRow>(cx, y, o.name.empty() ? std::string("Player") : o.name,
                                "Last: " + online::category_text(o.category));
            const Target target{o.uid, o.name, o.gameType, o.colorNum};
            button("friend_rematch_button", "Rematch", cx + 45 * s, ui::ButtonStyle::gold,
                   [&r, target] {
                       FriendChallenge& f = r.state<GameState>().screens.friendChallenge;
                       // The address is written before the start, which reads the name for the
                       // session. The mode is none here and becomes `make` once the start has
                       // passed its checks.
                       f = {FriendChallenge::Mode::none, "", false, target.uid, target.name};
                       (void)start_friend_challenge(r, target.gameType, target.colorNum);
                   });
            button("friend_challenge_button", "New", cx + 210 * s, ui::ButtonStyle::green,
                   [&r, target] {
                       FriendChallenge& f = r.state<GameState>().screens.friendChallenge;
                       // Only the friend is fixed here. The game is still to be chosen, and the
                       // button on the cards then shows this name.
                       f = {FriendChallenge::Mode::none, "", false, target.uid, target.name};
                       r.goto_screen("select_game");
                   });
            y += 90 * s;
        }
    }
}

void FriendsController::on_draw(engine::DrawList& dl) {
    if (!m_joined.empty()) return;
    const engine::Runtime& r = rt();
    const float s = adj(r), cx = centre_x(r);
    dl.outlined_text("Play a friend", cx, 250 * s, 40 * s);
    // A message takes the place of the hint, and while a request is out the hint gives way to the
    // ring drawn just below it.
    if (!m_status.empty())
        draw_wrapped(dl, m_status, cx, 530 * s, 28 * s, 560 * s, k_warn);
    else if (!busy())
        dl.text("Type the code your friend gave you", cx, 530 * s, 24 * s, k_soft);
}

// ---- entry points

void add_friends_button(engine::Runtime& rt, float x, float y, float scale) {
    auto* b = rt.create<ui::LabelButton>(
        x, y, "friends_button", "Friends", 190, 76, ui::ButtonStyle::gold,
        ui::ScreenButton::Options{scale, 10}, [&rt] { rt.goto_screen("friends"); });
    b->depth = -60;                                // in front of the header bar it rides on
    b->set_hit_rect(190, ui::k_min_touch / 0.9f);  // drawn 76 tall at 0.9: a finger's height
}

void add_pending_join(engine::Runtime& rt) {
    class PendingJoin final : public engine::Element {
    public:
        PendingJoin() : Element("pending_join") {}
        void on_step() override {
            const FriendChallenge& f = rt().state<GameState>().screens.friendChallenge;
            // A join that was looked up already is left alone, as it is waiting for the
            // code-setting screen to return.
            if (f.mode == FriendChallenge::Mode::join && !f.code.empty() && !f.looked_up)
                rt().goto_screen("friends");
            // The check is made in the first step and the element then goes, so a code that
            // arrives later is not noticed by it.
            destroy();
        }
    };
    GameState& gs = rt.state<GameState>();
    // A challenge addressed to a recent opponent is chosen again from the friends screen.
    gs.screens.friendChallenge.to.clear();
    // Only the address is cleared. The mode and the code stay, since the element created next
    // reads them to find a waiting join.
    gs.screens.friendChallenge.toName.clear();
    rt.create<PendingJoin>(0, 0);
}

void add_friend_challenge_screens(engine::Runtime& rt) {
    // These names are the ones given to goto_screen elsewhere, and each screen's controller builds
    // the rest of it in on_create.
    rt.add_screen("challenge_friend", [](engine::Runtime& r) { r.create<ChallengeHost>(0, 0); });
    rt.add_screen("friends", [](engine::Runtime& r) { r.create<FriendsController>(0, 0); });
}

}  // namespace tavrik::screens
