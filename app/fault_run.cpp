// Matches over a failing network: the cloud as a process, the fault proxy in front of it, and
// devices that run the program's Game and are driven by touches.
#include "app/fault_run.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <thread>

#include <nlohmann/json.hpp>

#include "app/child_server.h"
#include "app/game.h"
#include "app/options.h"
#include "core/codes.h"
#include "core/game_types.h"
#include "core/random.h"
#include "core/session.h"
#include "engine/services.h"
#include "game/controller.h"
#include "game/game_info_dialog.h"
#include "game/game_screen.h"
#include "game/peg.h"
#include "net/http_transport.h"
#include "online/record_sync.h"
#include "online/wallet.h"
#include "protocol/path.h"
#include "screens/cloud_link.h"
#include "screens/game_list.h"
#include "storage/config.h"
#include "storage/game_store.h"
#include "tools/fault_proxy/fault_proxy.h"
#include "ui/dialogs.h"
#include "ui/message_dialog.h"
#include "ui/popup_dialog.h"

namespace tavrik::app::faults {

namespace {

using json = nlohmann::json;
using SteadyClock = std::chrono::steady_clock;

constexpr int k_length = 4;  // every match: 4 pegs

// ---- the cloud -------------------------------------------------------------------------

// tavrik-cloud on loopback over its own folder: no bot (a waiting game waits for the other
// player), finished games moved a second after both winners are written; and what the run
// reads of it as the administrator, straight from it (not through the proxy).
class Cloud {
public:
    Cloud(const std::string& exe, const std::string& dir)
        : m_dir((std::filesystem::create_directories(dir), dir)),
          m_process({exe, "--port", "0", "--host", "127.0.0.1", "--data", dir, "--no-bot",
                     "--sweep", "1", "--rematch-window", "0", "--expiry", "900", "--per-address",
                     "100000"}) {
        std::ifstream token(dir + "/admin-token");
        std::getline(token, m_admin);
    }

    std::uint16_t port() const {
        const std::string p = m_process.port();
        return p.empty() ? 0 : static_cast<std::uint16_t>(std::stoi(p));
    }
    bool running() const { return port() != 0 && !m_admin.empty(); }

    // A node, null when missing or unreadable.
    json get(const std::string& path) {
        net::HttpRequest req;
        req.url = m_process.url() + "/" + path + ".json?auth=" + protocol::percent_encode(m_admin);
        req.timeout_ms = 5000;
        bool done = false;
        json out;
        m_http.start(std::move(req), [&](net::HttpResponse&& r) {
            done = true;
            if (r.ok()) out = json::parse(r.body, nullptr, false);
            if (out.is_discarded()) out = nullptr;
        });
        while (!done) {
            m_http.pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return out;
    }

private:
    std::string m_dir;
    ChildServer m_process;
    std::string m_admin;  // the administrator's token the cloud wrote into its folder
    net::HttpTransport m_http;
};

// ---- one device ------------------------------------------------------------------------

// The program's Game over a folder of its own. kill() ends the run at once, as a phone that
// stops the app: everything in memory goes, the files stay; start() is the next run.
class Device {
public:
    Device(std::string name, std::string dir, std::string cloud_url, std::uint64_t seed,
           const std::function<void(engine::ImageBank&)>& prepare)
        : m_name(std::move(name)),
          m_dir(std::move(dir)),
          m_url(std::move(cloud_url)),
          m_seed(seed),
          m_prepare(prepare) {
        std::filesystem::create_directories(m_dir);
    }
    void start() {
        Options o;
        o.headless = true;
        o.cloud_url = m_url;
        o.seed = m_seed * 1000 + static_cast<std::uint64_t>(++m_runs);
        m_game = std::make_unique<Game>(o, files::DataFolder(m_dir),
                                        engine::Services{&m_audio, &m_text, &m_system},
                                        [](std::string_view) { return std::nullopt; });
        if (m_prepare) m_prepare(m_game->rt.images());
        (void)m_game->start(0);
    }
    void kill() { m_game.reset(); }
    bool live() const { return m_game != nullptr; }
    void step() {
        if (m_game) m_game->step();
    }

    const std::string& name() const { return m_name; }
    Game& game() { return *m_game; }
    GameState& gs() { return m_game->state; }
    engine::Runtime& rt() { return m_game->rt; }
    std::string uid() { return m_game ? m_game->state.settings.uid : std::string(); }
    std::string screen() { return m_game ? m_game->rt.screen() : std::string("(not running)"); }

    // A touch at an element's centre, pressed on one frame and lifted on the next.
    void tap(const engine::Element& e) {
        const auto& v = rt().view(rt().visible_view());
        const float x = e.x - v.x, y = e.y - v.y;
        rt().press(x, y);
        step();
        rt().release(x, y);
        step();
    }
    bool press(const std::string& element) {
        engine::Element* e = rt().find(element);
        if (!e) return false;
        tap(*e);
        return true;
    }
    void type(const std::string& text) {
        engine::InputEvent ev;
        ev.kind = engine::InputEvent::Kind::text;
        ev.text = text;
        rt().push_input(std::move(ev));
        step();
    }
    const core::GameRecord* record(const std::string& id) {
        return core::find_game(gs().games.data, id);
    }

private:
    std::string m_name, m_dir, m_url;
    std::uint64_t m_seed;
    int m_runs = 0;
    std::function<void(engine::ImageBank&)> m_prepare;
    engine::NullAudio m_audio;
    engine::ApproxTextMeasure m_text;
    engine::RecordingSystem m_system;
    std::unique_ptr<Game> m_game;
};

// ---- the run ---------------------------------------------------------------------------

// A step of the run that could not be done: thrown by the steps, caught by play_all, which
// gives the match up and goes on with the next; it never leaves this file.
struct Stuck {
    std::string what;
};

class Run {
public:
    Run(const RunOptions& o, Cloud& cloud, fault_proxy::FaultProxy& proxy, RunReport& r)
        : m_o(o), m_cloud(cloud), m_proxy(proxy), m_report(r), m_random(o.seed * 7919 + 3) {}

    void play_all();

private:
    struct Pair {
        std::unique_ptr<Device> host, guest;
        std::int64_t host_coins = 0, guest_coins = 0;  // expected
    };
    enum class Order { host_first, guest_first, late_opener };

    // -- stepping
    void step_all() {
        for (Device* d : m_devices)
            if (d->live()) d->step();
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    void until(const std::function<bool()>& done, int seconds, const std::string& what) {
        until(done, seconds, [&] { return what; });
    }
    // The same with the failure's words made when it fails, so they can tell the state then.
    void until(const std::function<bool()>& done, int seconds,
               const std::function<std::string()>& what) {
        const auto end = SteadyClock::now() + std::chrono::seconds(seconds);
        while (!done()) {
            if (SteadyClock::now() > end) throw Stuck{what()};
            step_all();
        }
    }
    void frames(int n) {
        for (int i = 0; i < n; ++i) step_all();
    }
    void note(const std::string& line) {
        if (m_o.progress) m_o.progress(line);
    }
    void problem(const std::string& line) {
        m_report.problems.push_back("seed " + std::to_string(m_o.seed) + ": " + line);
        note("PROBLEM " + line);
    }

    // -- the player's steps
    std::unique_ptr<Device> first_start(const std::string& name);
    void to_menu(Device& d);
    void close_message(Device& d);
    void search(Device& d, int type, const std::string& code);
    void read_record(Device& d);
    std::string wait_as_host(Device& d, int type, const std::string& code);
    void join_as_guest(Device& d, const std::string& id, int type, const std::string& code);
    void open_from_list(Device& d, const std::string& id);
    void restart(Device& d);
    void clear_dialogs(Device& d);
    void play_guess(Device& d, const std::vector<int>& guess);
    void play_side(Device& d, int misses, Device* kill_after_first);
    bool side_done(Device& d);
    std::string describe(Device& d);
    void finish(Device& d, const std::string& id);
    void leave_game(Device& d);
    void match(Pair& p, int type, Order order);
    void check(Pair& p, const std::string& id, int type, int host_winner_expected);
    void check_lists(Device& d);

    const RunOptions& m_o;
    Cloud& m_cloud;
    fault_proxy::FaultProxy& m_proxy;
    RunReport& m_report;
    core::Random m_random;
    std::vector<Device*> m_devices;
    int m_players = 0;
};

std::vector<int> code_of(const std::string& text, int length, int colours) {
    std::vector<int> out;
    auto pegs = core::parse_code(text, length, colours);
    if (!pegs) return out;
    for (int i = 0; i < length; ++i) out.push_back(pegs.value()[static_cast<std::size_t>(i)]);
    return out;
}

std::unique_ptr<Device> Run::first_start(const std::string& name) {
    const int n = ++m_players;
    auto d =
        std::make_unique<Device>(name, m_o.work_dir + "/" + name, m_proxy.url(),
                                 m_o.seed * 10 + static_cast<std::uint64_t>(n), m_o.prepare_images);
    m_devices.push_back(d.get());
    d->start();
    Device& dv = *d;
    until([&] { return dv.rt().count("edit_box") > 0; }, 90, name + ": no name dialog");
    frames(40);
    dv.type(name);
    frames(2);
    if (!dv.press("save_button")) throw Stuck{name + ": no save button"};
    until([&] { return dv.rt().count("ok_button") > 0; }, 30, name + ": no avatar picker");
    frames(5);
    dv.press("ok_button");
    until([&] { return dv.screen() == "menu"; }, 30, name + ": no menu after the first start");
    ++m_report.first_starts;
    const std::string uid = dv.uid();
    if (uid.empty())
        problem(name + " reached the menu without a user id");
    else if (!m_cloud.get("users/" + uid).is_object())
        problem(name + " reached the menu but users/" + uid + " is not in the cloud");
    return d;
}

void Run::close_message(Device& d) {
    if (auto* m = d.rt().find_first<ui::MessageDialog>()) {
        frames(30);  // it pops in
        if (!d.press("message_ok_button")) ui::close_dialog(*m);
        frames(5);
    }
}

void Run::to_menu(Device& d) {
    leave_game(d);
    if (d.screen() == "menu") return;
    d.rt().goto_screen("menu");
    until([&] { return d.screen() == "menu"; }, 10, d.name() + ": no menu");
}

void Run::search(Device& d, int type, const std::string& code) {
    to_menu(d);
    core::Session& s = d.gs().session;
    core::start_two_player_session(s, type, k_length, d.gs().random);
    s.isRematch = 0;
    if (type == core::k_type_xchange) {
        s.own.code.clear();
        s.opponent.code = code;
    }
    d.rt().goto_screen("game_matching");
    frames(2);
}

// After a search that ended without its answer, as a player would find out before asking
// again: once no request is being tried any more, the game list opens and reads the player's
// record, which brings a game the cloud made for a request whose answer was lost.
void Run::read_record(Device& d) {
    until([&] { return d.game().outbox.keyed_posts() == 0; }, 60,
          d.name() + ": a search was still being tried after a minute");
    d.rt().goto_screen("game_list");
    until(
        [&] {
            auto* reader = d.rt().find_first<screens::PlayerRecordReader>();
            return d.screen() == "game_list" && reader && reader->reads() > 0;
        },
        90, d.name() + ": the player's record was never read");
    frames(5);
}

// The host's challenge, asked for until the device stores one: an answer lost is asked again,
// and a challenge the cloud made whose answer never came is brought by the player's record.
std::string Run::wait_as_host(Device& d, int type, const std::string& code) {
    auto waiting = [&]() -> std::string {
        for (const core::GameRecord& g : d.gs().games.data)
            if (g.type.as_int() == type && g.gameOn.as_int() == 0) return g.id.to_text();
        return {};
    };
    const auto end = SteadyClock::now() + std::chrono::seconds(150);
    while (SteadyClock::now() < end) {
        if (std::string id = waiting(); !id.empty()) return id;
        search(d, type, code);
        // The search ends in a message, or the screen's time-out takes it to the menu.
        until(
            [&] { return d.rt().find_first<ui::MessageDialog>() || d.screen() != "game_matching"; },
            60, d.name() + ": the search never ended");
        const auto* m = d.rt().find_first<ui::MessageDialog>();
        note(d.name() + " asked for a game: " + (m ? m->dialogType : "no answer in time"));
        close_message(d);
        // The list or the menu reads the player's record: a challenge made without its
        // answer arrives there.
        if (waiting().empty()) read_record(d);
    }
    throw Stuck{d.name() + ": no challenge was ever stored"};
}

void Run::join_as_guest(Device& d, const std::string& id, int type, const std::string& code) {
    const auto end = SteadyClock::now() + std::chrono::seconds(150);
    while (SteadyClock::now() < end) {
        if (d.screen() == "game" && d.gs().session.gameId == id) return;
        if (d.record(id)) {
            open_from_list(d, id);
            return;
        }
        search(d, type, code);
        until(
            [&] {
                return d.rt().find_first<ui::MessageDialog>() ||
                       d.rt().find("find_match_play_button") || d.screen() != "game_matching";
            },
            60, d.name() + ": the search never ended");
        if (d.rt().find("find_match_play_button")) {
            frames(30);
            d.press("find_match_play_button");
            until([&] { return d.screen() == "game"; }, 10, d.name() + ": no game screen");
            if (d.gs().session.gameId != id)
                throw Stuck{d.name() + " joined " + d.gs().session.gameId + ", not " + id};
            return;
        }
        const auto* told = d.rt().find_first<ui::MessageDialog>();
        note(d.name() + " asked to join: " + (told ? told->dialogType : "no answer in time"));
        if (auto* m = d.rt().find_first<ui::MessageDialog>();
            m && m->dialogType == ui::MATCH_CREATED)
            throw Stuck{d.name() + " was told to wait rather than joining " + id + "; the queue: " +
                        m_cloud.get("match_queue/" + core::category(type, k_length)).dump() +
                        "; its record: " + m_cloud.get("players/" + d.uid()).dump()};
        close_message(d);
        if (!d.record(id)) read_record(d);
    }
    throw Stuck{d.name() + " never joined " + id};
}

void Run::open_from_list(Device& d, const std::string& id) {
    if (d.screen() != "game_list") {
        d.rt().goto_screen("game_list");
        until([&] { return d.screen() == "game_list"; }, 10, d.name() + ": no game list");
    }
    screens::GameListRow* row = nullptr;
    until(
        [&] {
            row = nullptr;
            for (screens::GameListRow* r : d.rt().find_all<screens::GameListRow>())
                if (r->gameId == id) row = r;
            const core::GameRecord* rec = d.record(id);
            return row && rec && rec->gameOn.as_int() == 1 && !rec->puzzle1.to_text().empty();
        },
        60, d.name() + ": the list never showed " + id + " on");
    frames(70);  // the rows slide in
    for (screens::GameListRow* r : d.rt().find_all<screens::GameListRow>())
        if (r->gameId == id) d.tap(*r);
    until([&] { return d.screen() == "game" && d.gs().session.gameId == id; }, 20,
          d.name() + ": the row of " + id + " did not open its game");
}

void Run::restart(Device& d) {
    d.kill();
    ++m_report.kills;
    frames(5);
    d.start();
    until([&] { return d.screen() == "menu"; }, 60,
          [&] { return d.name() + ": no menu after a restart (" + d.screen() + ")"; });
}

// The dialogs a game screen opens by itself (the game info dialog of a game opened with rows
// on it, the end of a side) stand between the player and the tray; a player closes them.
void Run::clear_dialogs(Device& d) {
    for (ui::PopupDialog* p : d.rt().find_all<ui::PopupDialog>()) {
        if (p->phase() != ui::PopupDialog::Phase::open) continue;
        if (p->name() == "game_complete_dialog" || p->name() == game::names::game_info) {
            for (ui::DialogButton* b : d.rt().find_all<ui::DialogButton>())
                if (b->dialog() == p &&
                    (b->name() == game::names::continue_button || b->name() == "close_button")) {
                    d.tap(*b);
                    frames(45);
                    return;
                }
        }
    }
}

void Run::play_guess(Device& d, const std::vector<int>& guess) {
    auto tray_peg = [&](int colour) -> game::Peg* {
        for (game::Peg* p : d.rt().find_all<game::Peg>())
            if (p->color == colour && p->in_tray() && p->grown() && !p->busy()) return p;
        return nullptr;
    };
    // The stored rows of a game opened again are played back first; the row to fill is the
    // one after them.
    until(
        [&] {
            clear_dialogs(d);
            for (int c = 0; c < d.gs().session.totalColor; ++c)
                if (!tray_peg(c)) return false;
            return d.gs().session.game_clickable == 1 &&
                   d.rt().count(game::names::replay_row) == 0 &&
                   !game::controller_of(d.rt()).rowLocked;
        },
        30, [&] { return d.name() + ": the board never came" + describe(d); });
    const int row = d.gs().session.own.rows;
    // Peg by peg, as a finger does: a peg of the wrong colour in a hole comes out, the first
    // empty hole gets the right one. A dialog that opens meanwhile is closed first.
    until(
        [&] {
            clear_dialogs(d);
            const core::Session& s = d.gs().session;
            if (s.submitReady == 1) return true;
            if (s.game_clickable != 1 || s.own.rows != row) return false;
            std::vector<game::Peg*> holes(static_cast<std::size_t>(s.colorNum), nullptr);
            for (game::Peg* p : d.rt().find_all<game::Peg>()) {
                if (p->busy()) return false;  // one still flying or growing
                if (p->in_row() && p->guessNum == row && p->index >= 0 && p->index < s.colorNum)
                    holes[static_cast<std::size_t>(p->index)] = p;
            }
            for (std::size_t i = 0; i < holes.size(); ++i) {
                if (holes[i] && holes[i]->color != guess[i]) {
                    d.tap(*holes[i]);
                    return false;
                }
                if (!holes[i]) {
                    if (game::Peg* p = tray_peg(guess[i])) d.tap(*p);
                    return false;
                }
            }
            return false;
        },
        40, [&] { return d.name() + ": the row never filled" + describe(d); });
    d.press(game::names::guess);
    until([&] { return d.gs().session.own.rows == row + 1; }, 20,
          d.name() + ": the guess never went");
}

// What a device shows, for the words of a step that failed on it.
std::string Run::describe(Device& d) {
    const core::Session& s = d.gs().session;
    std::string out = " [screen " + d.screen() + ", clickable " + std::to_string(s.game_clickable) +
                      ", submitReady " + std::to_string(s.submitReady) + ", guessNum " +
                      std::to_string(s.own.rows) + ", state " +
                      std::to_string(core::state_code(s.own.state)) + ", progress " +
                      s.own.progress + ", puzzle " + s.own.code + ", dialogs:";
    for (ui::PopupDialog* p : d.rt().find_all<ui::PopupDialog>())
        out += " " + p->name() + "/" + std::to_string(static_cast<int>(p->phase()));
    int busy = 0, tray = 0, row = 0;
    for (game::Peg* p : d.rt().find_all<game::Peg>()) {
        busy += p->busy() ? 1 : 0;
        tray += p->in_tray() ? 1 : 0;
        row += p->in_row() && p->guessNum == s.own.rows ? 1 : 0;
    }
    out += "; expiry " + std::to_string(s.gameExpiry) + " now " +
           std::to_string(d.gs().clock->now_ms()) + " pressed " + std::to_string(s.pressed);
    if (d.rt().find(game::names::controller))
        out += "; rowLocked " + std::to_string(game::controller_of(d.rt()).rowLocked);
    out += ", rows on their way " + std::to_string(d.rt().count(game::names::replay_row));
    return out + "; pegs busy " + std::to_string(busy) + ", in the tray " + std::to_string(tray) +
           ", in the row " + std::to_string(row) + "]";
}

bool Run::side_done(Device& d) {
    return core::is_finished(d.gs().session.own.state);
}

// `misses` guesses that miss, then the code. With `kill_after_first`, that device is killed
// after its first guess, started again and its game opened from the list.
void Run::play_side(Device& d, int misses, Device* kill_after_first) {
    const std::string id = d.gs().session.gameId;
    for (int i = 0; i <= misses; ++i) {
        const core::Session& s = d.gs().session;
        std::vector<int> guess = code_of(s.own.code, s.colorNum, s.totalColor);
        if (guess.empty()) throw Stuck{d.name() + ": no code to break in " + id};
        if (i < misses)
            for (int& c : guess) c = (c + 1) % s.totalColor;
        play_guess(d, guess);
        if (i == 0 && kill_after_first == &d) {
            restart(d);
            open_from_list(d, id);
        }
    }
    until([&] { return side_done(d); }, 20, d.name() + ": its side never finished");
}

// The player sees its match to the end: the end-of-game dialog and the game info dialog
// closed as they come, until the result is settled, then the game screen left by its back
// button (which writes the winner when the dialogs have not).
void Run::finish(Device& d, const std::string& id) {
    until(
        [&] {
            clear_dialogs(d);
            return online::settled_result(d.gs(), id).has_value() &&
                   d.rt().count("game_complete_dialog") == 0;
        },
        90, d.name() + ": " + id + " was never settled");
    leave_game(d);
}

void Run::leave_game(Device& d) {
    if (d.screen() != "game") return;
    until(
        [&] {
            clear_dialogs(d);
            return d.rt().find_first<ui::PopupDialog>() == nullptr &&
                   d.gs().session.game_clickable == 1;
        },
        30, d.name() + ": the game screen's dialogs never closed");
    // Pressed again now and then: a button still popping in takes no touch.
    int frame = 0;
    until(
        [&] {
            if (d.screen() != "game") return true;
            if (frame++ % 60 == 0) {
                clear_dialogs(d);
                d.press(game::names::back);
            }
            return false;
        },
        20, [&] { return d.name() + ": the back button did not leave" + describe(d); });
}

void Run::match(Pair& p, int type, Order order) {
    Device& host = *p.host;
    Device& guest = *p.guest;
    const bool xchange = type == core::k_type_xchange;
    const std::string host_code = xchange ? "0,1,2,3" : "";
    const std::string guest_code = xchange ? "3,2,1,0" : "";
    // Who wins is chosen: the winner needs fewer guesses. The device killed mid-match misses
    // at least once, so it dies with the match still open.
    const bool host_wins = m_random.range(0, 1) == 1;
    const int few = m_random.range(0, 1), many = few + 1 + m_random.range(0, 1);
    int host_misses = host_wins ? few : many;
    int guest_misses = host_wins ? many : few;
    Device* victim = order == Order::guest_first ? &host : &guest;
    if (order == Order::late_opener) victim = nullptr;
    if (victim == &host && host_misses == 0) ++host_misses, ++guest_misses;
    if (victim == &guest && guest_misses == 0) ++host_misses, ++guest_misses;

    const std::string id = wait_as_host(host, type, guest_code);
    join_as_guest(guest, id, type, host_code);
    open_from_list(host, id);
    note("match " + id + " (type " + std::to_string(type) + ")");
    switch (order) {
        case Order::host_first:
            play_side(host, host_misses, nullptr);
            play_side(guest, guest_misses, victim);
            break;
        case Order::guest_first:
            play_side(guest, guest_misses, nullptr);
            play_side(host, host_misses, victim);
            break;
        case Order::late_opener:
            // The host finishes, its run ends and starts again; it opens the ended match from
            // its list only after the guest has finished.
            play_side(host, host_misses, nullptr);
            restart(host);
            play_side(guest, guest_misses, nullptr);
            finish(guest, id);
            open_from_list(host, id);
            break;
    }
    finish(host, id);
    finish(guest, id);
    check(p, id, type, host_wins ? 1 : 2);
    ++m_report.matches;
    to_menu(host);
    to_menu(guest);
}

void Run::check(Pair& p, const std::string& id, int type, int expected) {
    Device& host = *p.host;
    Device& guest = *p.guest;
    const std::string category = core::category(type, k_length);
    // The cloud ends the game once both winners are written.
    json ended;
    try {
        until(
            [&] {
                ended = m_cloud.get("ended_games/" + id);
                return ended.is_object();
            },
            60, "the cloud never ended " + id);
    } catch (const Stuck& s) {
        problem(s.what + ": " + m_cloud.get("games/" + category + "/" + id).dump());
    }
    const int cloud = ended.is_object() ? ended.value("winner", -1) : -1;
    const int host_view = online::settled_result(host.gs(), id)->winner;
    const int guest_view = online::settled_result(guest.gs(), id)->winner;
    const int guest_as_host = guest_view == 0 ? 0 : 3 - guest_view;
    if (host_view != expected || guest_as_host != expected || (cloud >= 0 && cloud != expected))
        problem(id + ": winner expected " + std::to_string(expected) + ", the host says " +
                std::to_string(host_view) + ", the guest " + std::to_string(guest_as_host) +
                ", the cloud " + std::to_string(cloud));
    const storage::Config& config = host.gs().config;
    const std::int64_t fee = storage::get_entry_fee(config, type, k_length - 4);
    const std::int64_t prize = storage::get_game_reward(config, type, k_length - 4);
    p.host_coins += -fee + (expected == 1 ? prize : 0);
    p.guest_coins += -fee + (expected == 2 ? prize : 0);
    struct Side {
        Device& d;
        std::int64_t expected;
    };
    for (const Side& s : {Side{host, p.host_coins}, Side{guest, p.guest_coins}}) {
        if (s.d.gs().profile.coin != s.expected)
            problem(s.d.name() + " has " + std::to_string(s.d.gs().profile.coin) +
                    " coins; the prizes and fees make " + std::to_string(s.expected));
        try {
            until(
                [&] {
                    const json c = m_cloud.get("users/" + s.d.uid() + "/profile/coin");
                    return c.is_number_integer() &&
                           c.get<std::int64_t>() == s.d.gs().profile.coin &&
                           s.d.game().outbox.pending(s.d.uid()) == 0;
                },
                60, s.d.name() + "'s cloud profile never came to its coins");
        } catch (const Stuck& st) {
            problem(st.what + ": the cloud says " +
                    m_cloud.get("users/" + s.d.uid() + "/profile/coin").dump() + ", the device " +
                    std::to_string(s.d.gs().profile.coin));
        }
    }
}

// No game the cloud holds open for the player is missing from its list.
void Run::check_lists(Device& d) {
    const json record = m_cloud.get("players/" + d.uid());
    for (const online::RecordEntry& e : online::parse_player_record(record.dump())) {
        const bool open = e.state == "waiting" || e.state == "playing";
        if (open && !d.record(e.game))
            problem(d.name() + "'s list lacks " + e.game + ", which the cloud holds as " + e.state);
    }
}

void Run::play_all() {
    const int types[] = {core::k_type_common, core::k_type_xchange};
    const Order orders[] = {Order::host_first, Order::guest_first, Order::late_opener};
    for (int type : types) {
        Pair p;
        const std::string t = type == core::k_type_common ? "c" : "x";
        try {
            p.host = first_start("ann" + t);
            p.guest = first_start("bea" + t);
        } catch (const Stuck& s) {
            problem(s.what);
            return;
        }
        p.host_coins = p.host->gs().profile.coin;
        p.guest_coins = p.guest->gs().profile.coin;
        for (Order order : orders) {
            try {
                match(p, type, order);
            } catch (const Stuck& s) {
                problem(s.what + " (host on " + p.host->screen() + ", guest on " +
                        p.guest->screen() + ")");
                // The next match starts from the menus; anything left open stays open.
                for (Device* d : {p.host.get(), p.guest.get()}) {
                    if (!d->live()) d->start();
                    try {
                        close_message(*d);
                        to_menu(*d);
                    } catch (const Stuck&) {
                    }
                }
            }
        }
        for (Device* d : {p.host.get(), p.guest.get()}) check_lists(*d);
        std::erase(m_devices, p.host.get());
        std::erase(m_devices, p.guest.get());
    }
}

}  // namespace

std::string RunReport::summary(std::uint64_t seed) const {
    std::ostringstream out;
    out << "seed " << seed << ": " << first_starts << " first starts, " << matches << " matches, "
        << kills << " kills, " << faults << " faults of " << requests << " requests (" << refused
        << " refused, " << unavailable << " 503, " << dropped_answers << " answers dropped, "
        << cut_streams << " streams cut), " << static_cast<int>(seconds) << " s";
    for (const std::string& p : problems) out << "\n  " << p;
    return out.str();
}

RunReport run_matches(const RunOptions& o) {
    RunReport report;
    const auto began = SteadyClock::now();
    Cloud cloud(o.cloud_exe, o.work_dir + "/cloud");
    if (!cloud.running()) {
        report.problems.push_back("the cloud did not start");
        return report;
    }
    fault_proxy::ProxyOptions po;
    po.target_port = cloud.port();
    po.share = o.share;
    po.seed = o.seed;
    std::string error;
    auto proxy = fault_proxy::FaultProxy::start(po, &error);
    if (!proxy) {
        report.problems.push_back("the fault proxy did not start: " + error);
        return report;
    }
    {
        Run run(o, cloud, *proxy, report);
        run.play_all();
    }
    const fault_proxy::ProxyCounts c = proxy->counts();
    report.requests = c.requests;
    report.faults = c.faults();
    report.refused = c.refused;
    report.unavailable = c.unavailable;
    report.dropped_answers = c.dropped_answers;
    report.cut_streams = c.cut_streams;
    proxy->stop();
    report.seconds = std::chrono::duration<double>(SteadyClock::now() - began).count();
    return report;
}

}  // namespace tavrik::app::faults
