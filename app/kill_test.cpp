// The tavrik program killed with SIGKILL at random moments while it spends and earns coins
// (a hint bought, a Classic game won, a sponsor video's reward) keeps every stored file
// readable and its coins right: a restart finds the coins of the operations it acknowledged,
// plus at most the whole of the one operation it was killed in. Against a real tavrik-cloud,
// a kill while a two-player challenge is asked for (right after its waiting game is stored,
// among other moments) never leaves a fee taken without its record nor a record without its
// fee.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "app/child_server.h"
#include "platform/files/data_folder.h"
#include "platform/files/debug_log.h"
#include "platform/files/ini.h"
#include "platform/files/secure_map.h"
#include "platform/files/temp_folder.h"

namespace tavrik {
namespace {

using Clock = std::chrono::steady_clock;

// One run of the program over the data folder, driven by script lines on its stdin; each
// operation ends with a `state` line, which the program prints once the operation's frames
// have run: the operation's acknowledgement.
class Life {
public:
    // `args`: what the run is, after the data folder and the seed (an offline Classic game by
    // default).
    Life(const std::string& dir, std::uint64_t seed,
         std::vector<std::string> args = {"--offline", "--classic", "4"}) {
        int in[2], out[2];
        if (::pipe(in) != 0 || ::pipe(out) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            const int null = ::open("/dev/null", O_WRONLY);
            ::dup2(null, 2);
            ::close(in[1]);
            ::close(out[0]);
            ::setenv("SDL_VIDEODRIVER", "dummy", 1);
            ::setenv("SDL_AUDIODRIVER", "dummy", 1);
            const std::string seed_text = std::to_string(seed);
            std::vector<std::string> all = {TAVRIK_EXE, "--headless", "--data-dir", dir,
                                            "--seed",   seed_text,    "--script",   "-"};
            all.insert(all.end(), args.begin(), args.end());
            std::vector<char*> argv;
            for (std::string& a : all) argv.push_back(a.data());
            argv.push_back(nullptr);
            ::execv(TAVRIK_EXE, argv.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        m_in = in[1];
        m_out = out[0];
    }
    ~Life() {
        if (m_pid > 0) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
        if (m_in >= 0) ::close(m_in);
        if (m_out >= 0) ::close(m_out);
    }
    Life(const Life&) = delete;
    Life& operator=(const Life&) = delete;

    bool started() const { return m_pid > 0; }
    void send(const std::string& lines) {
        std::size_t done = 0;
        while (done < lines.size()) {
            const ssize_t n = ::write(m_in, lines.data() + done, lines.size() - done);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }
    // The next state line, or nothing when none came by `deadline` (or the program ended).
    std::optional<nlohmann::json> state(Clock::time_point deadline) {
        for (;;) {
            for (auto end = m_buffer.find('\n'); end != std::string::npos;
                 end = m_buffer.find('\n')) {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                if (line.rfind("{\"screen\"", 0) == 0) return nlohmann::json::parse(line);
            }
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() < 0) return std::nullopt;
            pollfd p{m_out, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count()) + 1) <= 0) continue;
            char chunk[65536];
            const ssize_t n = ::read(m_out, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            m_buffer.append(chunk, static_cast<std::size_t>(n));
        }
    }
    // Kills the program; false when it had already ended by itself.
    bool kill() {
        const bool alive = ::kill(m_pid, SIGKILL) == 0;
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        return alive && WIFSIGNALED(status);
    }
    // Closes the script and waits for the program's own end; its exit status.
    int finish() {
        ::close(m_in);
        m_in = -1;
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

private:
    pid_t m_pid = -1;
    int m_in = -1;
    int m_out = -1;
    std::string m_buffer;
};

// The operations of one life, in order, each with the coins it moves when wholly applied.
// The game's figures: a hint costs 50 (hintPrice), a 4-peg Classic win pays 150, the
// desktop sponsor video 100 (TAVRIK_SPONSOR_REWARD).
constexpr std::int64_t k_hint_price = 50, k_classic_prize = 150, k_video_reward = 100;

struct Operation {
    const char* name;
    std::int64_t coins;  // the change when wholly applied
};

// Script lines of operation `i`, given the state line before it.
std::string script_of(std::size_t i, const nlohmann::json& before) {
    switch (i) {
        case 0:  // the game opens
            return "wait 90\nstate\n";
        case 1:  // buy a hint: the confirmation, then the pegs fly into the row
            return "press hint_button\nwait 40\npress white_ok_button\nwait 90\nstate\n";
        case 2:  // submit the hint's row (it may break the code already)
            return "press guess_button\nwait 240\nstate\n";
        case 3: {  // the code into the next row, submitted: the game is won
            if (before["gameState"] == 2) return "wait 1\nstate\n";
            std::vector<std::pair<float, float>> tray;
            float lowest = 0;
            for (const auto& e : before["elements"])
                if (e["name"] == "big_hole") lowest = std::max(lowest, e["y"].get<float>());
            for (const auto& e : before["elements"])
                if (e["name"] == "big_hole" && e["y"].get<float>() == lowest)
                    tray.emplace_back(e["x"].get<float>(), lowest);
            std::sort(tray.begin(), tray.end());
            std::string lines;
            for (const auto& c : before["puzzleArray"]) {
                const auto& [x, y] = tray.at(c.get<std::size_t>());
                lines += "tap " + std::to_string(x) + " " + std::to_string(y) + "\nwait 3\n";
            }
            return lines + "wait 30\npress guess_button\nwait 240\nstate\n";
        }
        case 4:  // the end-of-game dialog closed, back to the menu
            return "press close_button\nwait 60\npress back_button\nwait 120\nstate\n";
        default:  // the bank's sponsor video, watched to its end
            return "press rewarded\nwait 360\nstate\n";
    }
}

const std::vector<Operation> k_operations = {
    {"open", 0},
    {"hint", -k_hint_price},
    {"guess", 0},  // or the prize, when the hint broke the code
    {"win", k_classic_prize},
    {"menu", 0},
    {"video", k_video_reward},
};

// Every file the game keeps opens: the settings, the cached configuration, and each sealed
// map under the install's key; nothing was kept aside as unreadable. Returns a problem.
std::string check_files(const std::string& dir) {
    files::NullLog quiet;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        if (name.find(".bad") != std::string::npos) return name + ": kept aside as unreadable";
        if (name.find(".tmp.") != std::string::npos) continue;  // swept at the next start
        if (name == "tavrik.ini") {
            if (!files::load_ini(entry.path().string(), quiet, "SAVE:").ok())
                return name + " does not open";
        } else if (name == "tavrik_config.json") {
            std::FILE* f = std::fopen(entry.path().c_str(), "rb");
            std::string text;
            char buf[4096];
            for (std::size_t n; f && (n = std::fread(buf, 1, sizeof buf, f)) > 0;)
                text.append(buf, n);
            if (f) std::fclose(f);
            if (!nlohmann::json::accept(text)) return name + " is not JSON";
        } else if (name.size() > 4 && name.substr(name.size() - 4) == ".bin") {
            // A fresh reader per file, so a key it cannot read fails every file.
            files::SecureMapFiles sealed(files::DataFolder(dir), quiet);
            auto loaded = sealed.load(name);
            if (!loaded.ok()) return name + ": " + loaded.error().message;
        } else if (name != std::string(files::SecureMapFiles::k_key_file)) {
            return name + ": a file the game does not keep";
        }
    }
    return {};
}

TEST(KilledGame, KeepsItsFilesReadableAndItsCoinsRight) {
    constexpr int k_rounds = 40;
    files::TempFolder temp;
    const std::string dir = temp.path();
    std::mt19937 random(20261225);

    // The first life runs every operation to its end: how long each takes, so that kills
    // land inside them, and the coins the rounds start from.
    std::vector<double> seconds(k_operations.size(), 0);
    std::int64_t coins = 0;
    {
        Life life(dir, 1);
        ASSERT_TRUE(life.started());
        nlohmann::json st;
        for (std::size_t i = 0; i < k_operations.size(); ++i) {
            const auto began = Clock::now();
            life.send(script_of(i, st));
            auto next = life.state(began + std::chrono::seconds(60));
            ASSERT_TRUE(next) << "no state after " << k_operations[i].name;
            seconds[i] = std::chrono::duration<double>(Clock::now() - began).count();
            st = *next;
        }
        coins = st["coin"].get<std::int64_t>();
        EXPECT_EQ(coins, 1500 - k_hint_price + k_classic_prize + k_video_reward);
        EXPECT_EQ(life.finish(), 0);
        ASSERT_EQ(check_files(dir), "");
    }

    // Each later life is killed inside an operation chosen at random (the start-up among
    // them), at a random moment of its measured time; the next life's first state says what
    // survived.
    std::set<std::int64_t> allowed = {coins};
    int kills = 0, kills_before_ack = 0;
    const auto started = Clock::now();
    for (int round = 0; round < k_rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::size_t target =
            std::uniform_int_distribution<std::size_t>(0, k_operations.size() - 1)(random);
        const double at = std::uniform_real_distribution<double>(0, 1.2)(random) * seconds[target];
        Life life(dir, static_cast<std::uint64_t>(round) + 2);
        ASSERT_TRUE(life.started());
        nlohmann::json st;
        std::int64_t acked = 0;
        bool acked_target = false;
        for (std::size_t i = 0; i <= target; ++i) {
            const auto began = Clock::now();
            life.send(script_of(i, st));
            const auto deadline =
                i == target ? began + std::chrono::microseconds(static_cast<std::int64_t>(at * 1e6))
                            : began + std::chrono::seconds(60);
            auto next = life.state(deadline);
            if (i < target) {
                ASSERT_TRUE(next) << "no state after " << k_operations[i].name;
            }
            if (!next) break;
            st = *next;
            acked = st["coin"].get<std::int64_t>();
            if (i == 0) {
                // What the restart found: the coins the last life acknowledged, or those and
                // the whole of the operation it was killed in.
                ASSERT_TRUE(allowed.count(acked))
                    << acked << " coins at the start; allowed " << *allowed.begin() << " or "
                    << *allowed.rbegin();
                // A won Classic game leaves the list as its prize is paid: one still stored
                // as won was paid without leaving, or left unpaid.
                for (const auto& g : st["gameList"])
                    ASSERT_FALSE(g["type"] == 0 && g["status1"] == 2)
                        << "a won Classic game is still stored: " << g << " with " << acked
                        << " coins";
            }
            if (i == target) acked_target = true;
        }
        // A kill after the target's acknowledgement lands between operations: nothing is in
        // flight then. Otherwise the target may have been applied wholly or not at all.
        if (life.kill()) ++kills;
        if (!acked_target) ++kills_before_ack;
        if (target == 0 && !acked_target) {
            // Killed while starting: the next start finds what this one found, with whatever
            // this one settled on loading (the last life's operation in flight) or not.
        } else {
            allowed = {acked};
            if (!acked_target) {
                // A game the hint's row already won has nothing left to win.
                const bool won = st["gameState"] == 2;
                allowed.insert(acked + (target == 3 && won ? 0 : k_operations[target].coins));
                if (target == 2) allowed.insert(acked + k_classic_prize);  // the hint broke it
            }
        }
        ASSERT_EQ(check_files(dir), "") << "after a kill in " << k_operations[target].name;
        // Killed games stay in the list and each life opens a new one; the list holds ten,
        // so a long list is cleared before it fills (the next row's save starts it afresh).
        if (st.contains("gameList") && st["gameList"].size() >= 7)
            std::filesystem::remove(dir + "/game_local.bin");
    }
    const double took = std::chrono::duration<double>(Clock::now() - started).count();
    RecordProperty("kills", kills);
    std::cout << "rounds: " << k_rounds << ", kills: " << kills
              << ", inside an operation: " << kills_before_ack << ", seconds: " << took << "\n";
}

#ifdef TAVRIK_CLOUD_EXE
// The test's programs on loopback (tavrik-cloud, the fault proxy).
using Server = app::ChildServer;

// Fees of the 4- to 8-peg Common games in the test's configuration, and its starting coins:
// enough for every length.
constexpr std::int64_t k_common_fees[] = {100, 200, 300, 400, 500};
constexpr std::int64_t k_start_coins = 100000;

std::string test_config() {
    nlohmann::json kx = {{"initCoin", k_start_coins},
                         {"initTrophy", 1000},
                         {"maxActiveGame", 10},
                         {"timeRewardDuration", 8},
                         {"timeReward", 500},
                         {"pegRewardNum", 24},
                         {"pegReward", 1500},
                         {"fee", "0,0,0,0,0,100,200,300,400,500,500,2000,8000,15000,30000"},
                         {"prize",
                          "150,500,2500,7500,15000,600,2000,10000,20000,40000,1000,"
                          "4000,16000,30000,60000"}};
    return nlohmann::json{{"kx_config", kx.dump()}}.dump();
}

// What every start must find: each stored two-player game is a waiting Common challenge that
// paid its fee, and no fee was taken for a game that is not stored. Returns a problem.
std::string fees_match_records(const nlohmann::json& st) {
    std::int64_t owed = 0;
    std::set<std::string> ids;
    for (const auto& g : st["gameList"]) {
        if (g["type"] != 1 || g["gameOn"] != 0) return "an unexpected game: " + g.dump();
        if (!ids.insert(g["id"].get<std::string>()).second) return "stored twice: " + g.dump();
        owed += k_common_fees[g["color"].get<int>() - 4];
    }
    const std::int64_t coins = st["coin"].get<std::int64_t>();
    if (coins != k_start_coins - owed)
        return std::to_string(coins) + " coins with " + std::to_string(ids.size()) +
               " challenges stored, whose fees leave " + std::to_string(k_start_coins - owed);
    return {};
}

// From the menu (or the list, once a game is stored) through the Common card and the
// challenge of `length` pegs to the matchmaking answer; a state line when its message shows,
// another once it is dismissed and the screen moved on.
std::string ask_script(int length, bool listed) {
    std::string lines = "press play_button\nwait 60\n";
    if (listed) lines += "press new_game_button\nwait 30\n";
    lines +=
        "until screen select_game 5\nwait 40\ndrag 600 607 200 607 30\nwait 110\n"
        "tap 320 607\nuntil screen select_challenge 5\nwait 40\n";
    for (int i = 4; i < length; ++i) lines += "drag 600 607 200 607 30\nwait 110\n";
    return lines +
           "tap 320 770\nuntil element message_dialog 20\nstate\nwait 40\n"
           "press message_ok_button\nwait 120\nstate\n";
}

// Lives asking a tavrik-cloud (without the bot, so a waiting game stays waiting) for
// challenges, killed while they ask; with `fault_share` above 0 through the fault proxy,
// which refuses, answers 503, drops answers and cuts streams at that share.
void kill_while_asking(int rounds, double fault_share) {
    files::TempFolder temp;
    const std::string dir = temp.path() + "/game";
    const std::string config = temp.path() + "/config.json";
    std::filesystem::create_directories(dir);
    {
        std::FILE* f = std::fopen(config.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(test_config().c_str(), f);
        std::fclose(f);
    }
    Server cloud({TAVRIK_CLOUD_EXE, "--port", "0", "--host", "127.0.0.1", "--data",
                  temp.path() + "/cloud", "--config", config, "--no-bot"});
    ASSERT_FALSE(cloud.url().empty()) << "no tavrik-cloud";
    std::unique_ptr<Server> proxy;
    std::string url = cloud.url();
    if (fault_share > 0) {
#ifdef TAVRIK_FAULT_PROXY_EXE
        proxy = std::make_unique<Server>(std::vector<std::string>{
            TAVRIK_FAULT_PROXY_EXE, "--target-port", cloud.port(), "--port", "0", "--share",
            std::to_string(fault_share), "--seed", "23"});
        ASSERT_FALSE(proxy->url().empty()) << "no fault proxy";
        url = proxy->url();
#else
        GTEST_SKIP() << "no fault proxy in this build";
#endif
    }
    const std::vector<std::string> online = {"--cloud", url};
    std::mt19937 random(20260101);
    // Faults make every step slower: the start-up retries, a lost answer waits for its time-out.
    const auto patience = std::chrono::seconds(fault_share > 0 ? 120 : 60);

    // The first start, whole: the name, the avatar, the menu; then one challenge asked for to
    // its end, to learn how long asking takes.
    double ask_seconds = 0;
    {
        Life life(dir, 1, online);
        ASSERT_TRUE(life.started());
        life.send(
            "until element edit_box 60\nwait 40\ntype ann\nwait 2\npress save_button\n"
            "until element ok_button 30\nwait 5\npress ok_button\nuntil screen menu 30\n"
            "wait 30\nstate\n");
        auto st = life.state(Clock::now() + patience);
        ASSERT_TRUE(st) << "the first start never reached the menu";
        ASSERT_EQ(fees_match_records(*st), "");
        const auto began = Clock::now();
        life.send(ask_script(4, false));
        ASSERT_TRUE(life.state(began + patience)) << "no answer";
        auto done = life.state(began + patience);
        ASSERT_TRUE(done);
        ask_seconds = std::chrono::duration<double>(Clock::now() - began).count();
        ASSERT_EQ(fees_match_records(*done), "");
        if (fault_share == 0) {
            ASSERT_EQ(done->at("gameList").size(), 1u) << "the 4-peg challenge waits";
        }
        EXPECT_EQ(life.finish(), 0);
    }

    // Each later life asks for another length and is killed: in even rounds as soon as the
    // asking's message shows (a waiting game's record and its fee just stored), in odd ones
    // at a random moment of the asking. A length already waiting is answered as an error.
    int kills = 0, at_message = 0, waiting = 0;
    for (int round = 0; round <= rounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        Life life(dir, static_cast<std::uint64_t>(round) + 2, online);
        ASSERT_TRUE(life.started());
        life.send("until screen menu 60\nwait 30\nstate\n");
        auto st = life.state(Clock::now() + patience);
        ASSERT_TRUE(st) << "no start";
        ASSERT_EQ(fees_match_records(*st), "");
        ASSERT_EQ(check_files(dir), "");
        waiting = static_cast<int>(st->at("gameList").size());
        if (round == rounds) break;  // the last life only checks what the last kill left
        const int length = 5 + round % 4;
        const auto began = Clock::now();
        life.send(ask_script(length, waiting > 0));
        if (round % 2 == 0) {
            if (life.state(began + patience)) ++at_message;
            std::this_thread::sleep_for(
                std::chrono::milliseconds(std::uniform_int_distribution<int>(0, 30)(random)));
        } else {
            const double at = std::uniform_real_distribution<double>(0, 1.2)(random) * ask_seconds;
            (void)life.state(began +
                             std::chrono::microseconds(static_cast<std::int64_t>(at * 1e6)));
        }
        if (life.kill()) ++kills;
    }
    std::cout << "rounds: " << rounds << ", kills: " << kills
              << ", at the asking's message: " << at_message << ", challenges waiting: " << waiting
              << ", faults: " << fault_share << "\n";
}

TEST(KilledGame, NeverKeepsAFeeWithoutItsRecordNorARecordWithoutItsFee) {
    kill_while_asking(8, 0);
}

// The same through the fault proxy, with one request in five failing.
TEST(KilledGame, NeverKeepsAFeeWithoutItsRecordThroughFaults) {
    kill_while_asking(6, 0.2);
}
#endif

}  // namespace
}  // namespace tavrik
