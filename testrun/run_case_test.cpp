// run_case and the case server against the probe cases: a case run through them ends as the
// same case run directly (its exit code or signal, its output), each case gets a process of
// its own from one server, and a launcher that is stopped takes its case down with it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

extern char** environ;

namespace {

struct Launch {
    pid_t pid = -1;
    int output = -1;  // the read end of the pipe holding its stdout and stderr
};

// Starts `argv` with TMPDIR set to `tmpdir` (where the servers put their sockets), the case
// server allowed, and the extra environment entries given.
Launch launch(const std::vector<std::string>& argv, const std::string& tmpdir,
              const std::vector<std::string>& extra_env = {}) {
    std::vector<std::string> env_text = {"TMPDIR=" + tmpdir};
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string_view entry(*e);
        if (!entry.starts_with("TMPDIR=") && !entry.starts_with("TAVRIK_CASE_SERVER="))
            env_text.emplace_back(entry);
    }
    env_text.insert(env_text.end(), extra_env.begin(), extra_env.end());
    std::vector<char*> env, args;
    for (std::string& e : env_text) env.push_back(e.data());
    env.push_back(nullptr);
    std::vector<std::string> argv_text = argv;
    for (std::string& a : argv_text) args.push_back(a.data());
    args.push_back(nullptr);
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    Launch l;
    if (posix_spawn(&l.pid, args[0], &actions, nullptr, args.data(), env.data()) != 0) l.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    l.output = fds[0];
    return l;
}

// Reads what the launched process writes until `until` and then `then` appear in it (an
// empty `until`: to the end) or 60 s have passed.
std::string read_output(const Launch& l, const std::string& until = {},
                        const std::string& then = {}) {
    std::string out;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const auto done = [&] {
        const auto at = out.find(until);
        return !until.empty() && at != std::string::npos &&
               out.find(then, at + until.size()) != std::string::npos;
    };
    while (!done()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{l.output, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buf[4096];
        const ssize_t n = ::read(l.output, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<std::size_t>(n));
    }
    return out;
}

struct Ended {
    int status = -1;
    std::string output;
};

Ended run(const std::vector<std::string>& argv, const std::string& tmpdir,
          const std::vector<std::string>& extra_env = {}) {
    const Launch l = launch(argv, tmpdir, extra_env);
    if (l.pid < 0) return {};
    Ended e;
    e.output = read_output(l);
    ::close(l.output);
    ::waitpid(l.pid, &e.status, 0);
    return e;
}

struct RunCase : ::testing::Test {
    RunCase() {
        // Short: the servers' sockets go here, and a socket's name has room for 107 bytes.
        tmpdir = ::testing::TempDir() + "/rc" + std::to_string(::getpid());
        std::filesystem::remove_all(tmpdir);
        std::filesystem::create_directories(tmpdir);
    }
    Ended direct(const std::string& test) {
        return run({TAVRIK_PROBE, "--gtest_filter=" + test}, tmpdir);
    }
    Ended through_server(const std::string& test) {
        return run({TAVRIK_RUN_CASE_EXE, TAVRIK_PROBE, "--gtest_filter=" + test}, tmpdir);
    }
    // The servers' sockets: one for each binary and surroundings a case was run in.
    int sockets() const {
        int n = 0;
        for (const auto& entry : std::filesystem::directory_iterator(tmpdir))
            n += entry.path().extension() == ".sock";
        return n;
    }
    std::string tmpdir;
};

TEST_F(RunCase, ACaseEndsAsTheSameCaseRunDirectly) {
    enum class End { passes, fails, aborts, as_directly };
    struct Row {
        const char* test;
        End end;
        std::vector<const char*> output;
    };
    const std::vector<Row> rows = {
        {"Probe.Passes", End::passes, {"probe out", "probe err", "[  PASSED  ] 1 test"}},
        {"Probe.Fails", End::fails, {"probe failure", "[  FAILED  ] Probe.Fails"}},
        {"Probe.Aborts", End::aborts, {"[ RUN      ] Probe.Aborts"}},
        // Fails where the leak check is on (the sanitizer build), passes elsewhere.
        {"Probe.Leaks", End::as_directly, {"[  PASSED  ] 1 test"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.test);
        const Ended alone = direct(row.test);
        const Ended served = through_server(row.test);
        ASSERT_EQ(sockets(), 1) << "the case did not go through a server";
        EXPECT_EQ(served.status, alone.status) << served.output;
        for (const char* text : row.output) {
            EXPECT_NE(alone.output.find(text), std::string::npos) << alone.output;
            EXPECT_NE(served.output.find(text), std::string::npos) << served.output;
        }
        const bool passed = WIFEXITED(served.status) && WEXITSTATUS(served.status) == 0;
        switch (row.end) {
            case End::passes:
                EXPECT_TRUE(passed);
                break;
            case End::fails:
                EXPECT_TRUE(WIFEXITED(served.status) && !passed);
                break;
            case End::aborts:
                EXPECT_TRUE(WIFSIGNALED(served.status) && WTERMSIG(served.status) == SIGABRT);
                break;
            case End::as_directly:
                if (!passed) {
                    EXPECT_NE(served.output.find("LeakSanitizer"), std::string::npos)
                        << served.output;
                }
                break;
        }
    }
}

// Two runs of a case: two processes, both forked by the one server the first run started.
TEST_F(RunCase, EachCaseRunsInAProcessOfItsOwnFromOneServer) {
    std::vector<std::string> pids;
    for (int i = 0; i < 2; ++i) {
        const Ended e = through_server("Probe.PrintsItsPidAndSleeps");
        ASSERT_TRUE(WIFEXITED(e.status) && WEXITSTATUS(e.status) == 0) << e.output;
        const auto at = e.output.find("pid ");
        ASSERT_NE(at, std::string::npos) << e.output;
        pids.push_back(e.output.substr(at, e.output.find('\n', at) - at));
    }
    EXPECT_NE(pids[0], pids[1]);
    EXPECT_EQ(sockets(), 1) << "one server for both";
}

// CTest stops a launcher at its time limit: the case it was running stops too.
TEST_F(RunCase, AStoppedLauncherStopsItsCase) {
    const Launch l =
        launch({TAVRIK_RUN_CASE_EXE, TAVRIK_PROBE, "--gtest_filter=Probe.PrintsItsPidAndSleeps"},
               tmpdir, {"PROBE_SLEEP=1"});
    ASSERT_GE(l.pid, 0);
    const std::string out = read_output(l, "pid ", "\n");
    const auto at = out.find("pid ");
    ASSERT_NE(at, std::string::npos) << out;
    const pid_t case_pid = std::stoi(out.substr(at + 4));
    EXPECT_EQ(sockets(), 1) << "the case did not go through a server";
    ASSERT_EQ(::kill(case_pid, 0), 0) << "the case is not running";
    ::kill(l.pid, SIGKILL);
    int status = 0;
    ::waitpid(l.pid, &status, 0);
    ::close(l.output);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (::kill(case_pid, 0) == 0 && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_NE(::kill(case_pid, 0), 0) << "the case outlived its launcher";
}

}  // namespace
