// A tavrik-cloud process killed with SIGKILL in the middle of many concurrent writes keeps
// every write it acknowledged, and multi-path updates stay whole.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "server/testing/cloud_fixture.h"

namespace tavrik::server::testing {
namespace {

// A child tavrik-cloud on a free port; stdout is read for its address.
class CloudProcess {
public:
    // Blocks until the child prints its first line or closes its stdout. On failure the port stays
    // 0, which is what callers test for.
    explicit CloudProcess(const std::string& data_dir) {
        int out[2];
        if (::pipe(out) != 0) return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(out[1], 1);
            // Appending keeps the first server's messages when a second one starts on the same
            // data, so a failing test can print both.
            const int err =
                ::open((data_dir + ".log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
            if (err >= 0) ::dup2(err, 2);
            ::close(out[0]);
            ::execl(TAVRIK_CLOUD_BINARY, TAVRIK_CLOUD_BINARY, "--port", "0", "--data",
                    data_dir.c_str(), "--threads", "2", static_cast<char*>(nullptr));
            ::_exit(127);
        }
        ::close(out[1]);
        // The parent has closed its own write end by now. Otherwise read would never see the end
        // of the pipe after a child that died without printing.
        std::string line;
        char c;
        while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
        ::close(out[0]);
        // The last colon is the one before the port, even if the address has colons of its own.
        const auto colon = line.rfind(':');
        if (line.find("listening") != std::string::npos && colon != std::string::npos) {
            m_port = static_cast<std::uint16_t>(std::stoi(line.substr(colon + 1)));
        }
    }

    // Takes the child down when a failed ASSERT leaves the test early.
    ~CloudProcess() {
        if (m_pid > 0) kill(SIGKILL);
    }

    std::uint16_t port() const { return m_port; }

    // Sends the signal and waits; returns the wait status.
    int kill(int sig) {
        // After a kill m_pid is -1, and passing -1 to ::kill would signal every process this user
        // may signal.
        if (m_pid <= 0) return -1;
        ::kill(m_pid, sig);
        int status = 0;
        ::waitpid(m_pid, &status, 0);
        m_pid = -1;
        return status;
    }

private:
    pid_t m_pid = -1;
    std::uint16_t m_port = 0;
};

// Returns the text without trailing newlines, because the admin token goes straight into a URL. A
// missing file gives an empty string.
std::string read_file(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    std::string text = s.str();
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

TEST(CrashTest, AcknowledgedWritesSurviveSigkill) {
    TempFolder folder;
    const std::string data = folder.path() + "/cloud";
    constexpr int k_clients = 4;
    constexpr int k_writes = 10000;
    // Kept below k_writes so that writes are still under way when the signal arrives.
    constexpr int k_kill_after = 6000;  // acknowledged writes before the kill

    // One set per client: each thread touches only its own, and the test reads them after the
    // joins, so no lock is needed.
    std::vector<std::set<int>> acked(k_clients);
    {
        CloudProcess cloud(data);
        ASSERT_NE(cloud.port(), 0) << read_file(data + ".log");
        const std::string admin = read_file(data + "/admin-token");
        std::atomic<int> total_acked{0};
        std::atomic<bool> dead{false};
        std::vector<std::thread> clients;
        for (int c = 0; c < k_clients; ++c) {
            clients.emplace_back([&, c] {
                TestClient http(cloud.port());
                http.timeout_ms = 5000;
                // The clients share out the numbers without overlap: client 1 takes 1, 5, 9 and so
                // on.
                for (int n = c; n < k_writes && !dead.load(); n += k_clients) {
                    // Two paths in one update: both or neither may survive.
                    const std::string body =
                        "{\"k" + std::to_string(n) + "\":" + std::to_string(n) + ",\"m" +
                        std::to_string(n) + "\":\"v" + std::to_string(n) + "\"}";
                    auto r =
                        http.patch("/crash/c" + std::to_string(c) + ".json?auth=" + admin, body);
                    // A write without a 200 is not recorded. It may or may not have reached the
                    // disk, and the test accepts either.
                    if (r.status != 200) break;
                    acked[static_cast<std::size_t>(c)].insert(n);
                    ++total_acked;
                }
            });
        }
        while (total_acked.load() < k_kill_after)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const int status = cloud.kill(SIGKILL);
        dead = true;
        // Shows that the signal ended the server and that it had not exited on its own before.
        EXPECT_TRUE(WIFSIGNALED(status));
        for (auto& t : clients) t.join();
    }

    // Starts on the same directory, so everything read below was recovered from what the killed
    // process left.
    CloudProcess again(data);
    ASSERT_NE(again.port(), 0) << read_file(data + ".log");
    TestClient http(again.port());
    auto r = http.get("/crash.json?auth=" + read_file(data + "/admin-token"));
    ASSERT_EQ(r.status, 200);
    const Json tree = r.json();
    std::size_t checked = 0;
    for (int c = 0; c < k_clients; ++c) {
        const Json& node = tree["c" + std::to_string(c)];
        for (int n : acked[static_cast<std::size_t>(c)]) {
            // -1 stands for a missing key, as the written numbers start at 0.
            ASSERT_EQ(node.value("k" + std::to_string(n), -1), n)
                << "acknowledged write " << n << " lost";
            ++checked;
        }
        // Goes over all surviving keys, unacknowledged ones too: "k5" needs "m5" and the other way
        // round.
        for (const auto& [key, value] : node.items()) {
            const std::string twin = (key[0] == 'k' ? "m" : "k") + key.substr(1);
            EXPECT_TRUE(node.contains(twin)) << key << " survived without " << twin;
        }
    }
    // Keeps the test from passing on an empty set of acknowledged writes.
    EXPECT_GE(checked, static_cast<std::size_t>(k_kill_after));
    // And a clean stop on SIGTERM.
    const int status = again.kill(SIGTERM);
    // WIFEXITED is false for a process that the signal itself killed, so the server has to handle
    // SIGTERM and exit with 0.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << read_file(data + ".log");
}

}  // namespace
}  // namespace tavrik::server::testing
