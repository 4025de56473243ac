// Fuzz target: bytes from a cloud's event stream, fed in chunks whose sizes come from the
// input's first byte. The parser must never crash, and feeding the same bytes whole or in
// chunks must give the same events.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "net/event_stream.h"

namespace {
std::vector<std::string> events_of(std::string_view bytes, std::size_t chunk) {
    tavrik::net::EventStreamParser parser(1 << 16);
    std::vector<std::string> out;
    const auto on_event = [&](tavrik::net::StreamEvent&& e) {
        out.push_back(e.type + '\x1f' + e.data + '\x1f' + e.id);
    };
    for (std::size_t at = 0; at < bytes.size(); at += chunk)
        if (!parser.feed(bytes.substr(at, chunk), on_event)) break;
    return out;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t chunk = 1 + data[0] % 16;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (events_of(bytes, chunk) != events_of(bytes, bytes.size() + 1)) std::abort();
    return 0;
}
