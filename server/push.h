// The push channel: devices register a token tied to their signed-in user and hold an
// event stream on which data messages arrive. PushSender is what the sending side (the
// matchmaker) sees, so the hosted push service can stand in for LocalPush.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include <nlohmann/json.hpp>

#include "base/result.h"
#include "core/clock.h"
#include "server/http.h"
#include "server/identity.h"
#include "server/journal.h"
#include "server/keys_per_owner.h"

namespace tavrik::server {

struct PushMessage {
    std::string token;                               // the device token from users/{uid}/fcm
    nlohmann::json data = nlohmann::json::object();  // string values only
    std::optional<nlohmann::json> notification;      // {"title","body"}
};

class PushSender {
public:
    virtual ~PushSender() = default;
    // Delivers or queues the message; the result is the message id, or ErrorKind::not_found
    // ("UNREGISTERED") when the token is unknown, which callers answer by forgetting it, or
    // ErrorKind::invalid for a malformed message. `done` may run on this thread.
    virtual void send(const PushMessage& message,
                      std::function<void(Result<std::string>)> done) = 0;
};

class LocalPush final : public PushSender {
public:
    LocalPush(Journal& journal, const Identity& identity, const core::Clock& clock,
              std::string project_id, std::function<bool(std::string_view)> is_admin);
    ~LocalPush() override;

    // Before the journal starts: creates the table and loads the registered devices.
    Status load();

    void send(const PushMessage& message, std::function<void(Result<std::string>)> done) override;

    // Serves register, unregister, stream and messages:send; false for other paths.
    bool handle(const std::shared_ptr<Exchange>& exchange);

    void keep_alive();
    void close_all();
    std::size_t open_streams() const;

    std::size_t max_waiting_messages = 100;
    // Devices one account keeps registered (and so push streams it holds); registering one
    // more forgets the oldest. Set before load().
    std::size_t max_devices_per_account = 10;

private:
    struct Device {
        std::string uid;
        std::shared_ptr<EventSink> sink;  // the open stream, if any
        std::uint64_t stream_id = 0;
        std::deque<std::shared_ptr<const std::string>> waiting;  // while no stream is open
    };

    void do_register(const std::shared_ptr<Exchange>& exchange);
    void do_unregister(const std::shared_ptr<Exchange>& exchange);
    void do_stream(const std::shared_ptr<Exchange>& exchange);
    void do_send(const std::shared_ptr<Exchange>& exchange);

    Journal& m_journal;
    const Identity& m_identity;
    const core::Clock& m_clock;
    std::string m_project;
    std::function<bool(std::string_view)> m_is_admin;
    mutable std::mutex m_mutex;
    std::unordered_map<std::string, Device> m_devices;  // by the token's digest
    KeysPerOwner m_by_uid{0};                           // digests, oldest first
    std::uint64_t m_next_stream = 0;
    std::uint64_t m_next_message = 0;
};

}  // namespace tavrik::server
