// Fuzz target: the bytes of the desktop's push stream, fed in chunks whose sizes come from the
// input's first byte, as the push channel reads them: every "message" event becomes the
// result the game is posted, whose data the push handler then reads as each kind of push.
// Nothing may crash, a posted result's data must be a JSON object's text, and a message that
// is not a JSON object must post nothing.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "net/event_stream.h"
#include "net/kinds.h"
#include "net/push_channel.h"
#include "online/matchmaking.h"
#include "protocol/cloud.h"

namespace {

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "net_push_message: %s\n", what);
    std::abort();
}

void take(const tavrik::net::StreamEvent& event) {
    using namespace tavrik;
    if (event.type != protocol::k_event_push_message) return;
    const auto result = net::push_result(event.data);
    const auto doc = nlohmann::json::parse(event.data, nullptr, false);
    check(result.has_value() == doc.is_object(), "a message posted unlike its JSON");
    if (!result) return;
    check(result->kind == net::k_push || result->kind == net::k_push_notification,
          "a push posted as another kind");
    check(nlohmann::json::parse(result->data, nullptr, false).is_object(),
          "a push whose data is not a JSON object");
    (void)online::parse_match_answer(result->data);
    (void)online::parse_replaced_challenge(result->data);
    (void)online::parse_rematch_push(result->data);
    (void)online::parse_reminder_push(result->data);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t chunk = 1 + data[0] % 64;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    tavrik::net::EventStreamParser parser(1 << 16);
    for (std::size_t at = 0; at < bytes.size(); at += chunk) {
        if (!parser.feed(bytes.substr(at, chunk), [](tavrik::net::StreamEvent&& e) { take(e); }))
            break;
    }
    return 0;
}
