// Device: one player's game for the tests against a real tavrik-cloud, a signed-in client over
// real HTTP held by a GameState as the app holds it, with its own fake clock.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "core/clock.h"
#include "net/credentials.h"
#include "net/http_cloud_client.h"
#include "net/http_transport.h"
#include "net/kinds.h"
#include "net/testing/pump.h"
#include "net/testing/recording_sink.h"
#include "online/test_cloud.h"
#include "state/game_state.h"

namespace tavrik::online::testing {

// Builds a signed-in player for a test: the constructor connects a client to the given cloud,
// signs in anonymously and puts the uid in `gs`. Requests then go out through `client`, and `wait`
// pumps it until the sink holds the answer with that id.
struct Device {
    explicit Device(const Cloud& cloud, std::int64_t now_ms = 1'700'000'000'250) : clock(now_ms) {
        net::HttpCloudClientOptions options;
        options.settings.cloud_url = cloud.url();
        options.log = [](const std::string&) {};
        client = std::make_unique<net::HttpCloudClient>(transport, sink, store, options);
        // `gs` gets plain pointers to members of this Device, so a Device must stay where it was
        // built.
        gs.cloud = client.get();
        gs.clock = &clock;
        auto auth = wait(net::k_auth, client->sign_in_anonymously());
        EXPECT_TRUE(auth.ok) << auth.field("error");
        gs.settings.uid = auth.field("uid");
    }
    bool pump_until(const std::function<bool()>& done) {
        return net::testing::pump_until(*client, done, 8000);
    }
    engine::AsyncResult wait(const char* kind, net::RequestId id) {
        EXPECT_NE(id, 0u) << kind << " was not sent";
        const bool came = pump_until([&] { return sink.for_request(kind, id).has_value(); });
        EXPECT_TRUE(came) << kind << " " << id << " never came";
        // A timeout fails the test but does not stop it; the caller goes on with a default result.
        return came ? *sink.for_request(kind, id) : engine::AsyncResult{};
    }
    const std::string& uid() const { return gs.settings.uid; }

    core::FakeClock clock;
    net::HttpTransport transport;
    net::testing::RecordingSink sink;
    net::MemoryCredentialStore store;
    // Declared after the transport, sink and store it is built on, so it is destroyed before them.
    std::unique_ptr<net::HttpCloudClient> client;
    GameState gs;
};

}  // namespace tavrik::online::testing
