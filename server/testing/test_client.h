// A small blocking HTTP/1.1 client over loopback sockets for the cloud's tests: requests on
// one keep-alive connection, and event streams read frame by frame with time-outs.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

namespace tavrik::server::testing {

using Json = nlohmann::json;
using HeaderList = std::vector<std::pair<std::string, std::string>>;

// A TCP connection to 127.0.0.1:port from the loopback address `source` ("" lets the system
// choose), so tests can play clients of different addresses; -1 when it fails.
int connect_loopback(std::uint16_t port, const std::string& source = {});

struct TestResponse {
    int status = 0;      // 0: no answer (connection failed or closed)
    HeaderList headers;  // names in lower case
    std::string body;

    std::string header(const std::string& lower_name) const;
    Json json() const;  // the body parsed; discarded JSON when it is not JSON
};

// Connects to 127.0.0.1:port (from `source`, as connect_loopback); reconnects when the
// server closed the last connection.
class TestClient {
public:
    explicit TestClient(std::uint16_t port, std::string source = {});
    ~TestClient();
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;

    TestResponse request(const std::string& method, const std::string& target,
                         const std::string& body = {}, const HeaderList& headers = {});
    TestResponse get(const std::string& target, const HeaderList& headers = {}) {
        return request("GET", target, {}, headers);
    }
    TestResponse put(const std::string& target, const std::string& body,
                     const HeaderList& headers = {}) {
        return request("PUT", target, body, headers);
    }
    TestResponse patch(const std::string& target, const std::string& body,
                       const HeaderList& headers = {}) {
        return request("PATCH", target, body, headers);
    }
    TestResponse post(const std::string& target, const std::string& body,
                      const HeaderList& headers = {}) {
        return request("POST", target, body, headers);
    }
    TestResponse del(const std::string& target, const HeaderList& headers = {}) {
        return request("DELETE", target, {}, headers);
    }

    // Sends raw bytes on a fresh connection and returns what comes back until the server
    // closes or `timeout_ms` passes (for malformed-request tests).
    std::string raw(const std::string& bytes, int timeout_ms = 2000);

    int timeout_ms = 10000;

private:
    bool connect();
    std::uint16_t m_port;
    std::string m_source;
    int m_fd = -1;
    std::string m_buffer;
};

// One loopback connection that sends what it is told and reads only when told to, for slow
// and unread clients. A receive buffer can be asked for before connecting, and a source
// address as connect_loopback.
class RawConnection {
public:
    explicit RawConnection(std::uint16_t port, int receive_buffer = 0,
                           const std::string& source = {});
    ~RawConnection() { close(); }
    RawConnection(const RawConnection&) = delete;
    RawConnection& operator=(const RawConnection&) = delete;

    bool connected() const { return m_fd >= 0; }
    // False once the peer has gone.
    bool send(const std::string& bytes);
    // Reads until the peer closes (true) or `timeout_ms` passes (false); what came is in
    // received().
    bool closed_within(int timeout_ms);
    const std::string& received() const { return m_received; }
    void close();

private:
    int m_fd = -1;
    std::string m_received;
};

struct TestEvent {
    std::string name;
    std::string watch;  // the "watch:" tag of a stream of several watches, "" when none
    Json data;          // parsed JSON of the data line
    std::string raw_data;
};

// One event stream (GET with Accept: text/event-stream).
class TestStream {
public:
    // Connects and reads the answer's head. On a status other than 200 the body is read
    // into error_body and the stream is closed.
    TestStream(std::uint16_t port, const std::string& target, const HeaderList& headers = {},
               const std::string& source = {});
    ~TestStream();
    TestStream(const TestStream&) = delete;
    TestStream& operator=(const TestStream&) = delete;

    int status() const { return m_status; }
    const std::string& error_body() const { return m_error_body; }

    // The next event, or nullopt when none arrives in time or the stream ended.
    std::optional<TestEvent> next(int timeout_ms = 5000);
    // The next event that is not a keep-alive.
    std::optional<TestEvent> next_data(int timeout_ms = 5000);
    // True when the server ended the stream (read to its end within the time).
    bool ended(int timeout_ms = 5000);
    void close();

private:
    bool fill(int timeout_ms);  // reads more bytes; false on time-out or end
    bool decode_chunks();       // moves whole chunks from m_raw into m_text

    int m_fd = -1;
    int m_status = 0;
    std::string m_error_body;
    std::string m_raw;   // bytes as received (chunked)
    std::string m_text;  // decoded stream text
    bool m_end = false;  // last chunk seen or peer closed
};

}  // namespace tavrik::server::testing
