// Fuzz target: the bytes a client sends on one connection, read by the cloud's HTTP request
// parser with its limits (made small here, so the fuzzer reaches them). The first byte sets
// the size of the pieces the bytes arrive in. Reading must never crash; every request read
// must lie within the limits with its header names in lower case; and how the bytes were split
// must never change a request read (only, for a head near the size limit, whether it is read).
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "server/http_server.h"

namespace {

using tavrik::server::HttpRequest;
using tavrik::server::ReadRequests;

void check(bool ok, const char* what) {
    if (ok) return;
    std::fprintf(stderr, "server_http_request: %s\n", what);
    std::abort();
}

bool same(const HttpRequest& a, const HttpRequest& b) {
    if (a.method != b.method || a.target != b.target || a.body != b.body) return false;
    if (a.headers.size() != b.headers.size()) return false;
    for (std::size_t i = 0; i < a.headers.size(); ++i) {
        if (a.headers[i].name != b.headers[i].name || a.headers[i].value != b.headers[i].value)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    tavrik::server::HttpLimits limits;
    limits.max_body_bytes = 2048;
    limits.max_header_bytes = 1024;
    const std::size_t piece = 1 + data[0] % 32;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const ReadRequests whole = tavrik::server::read_requests(bytes, limits, 0);
    const ReadRequests pieces = tavrik::server::read_requests(bytes, limits, piece);
    for (const HttpRequest& r : whole.requests) {
        check(!r.method.empty(), "a request without a method");
        check(r.body.size() <= limits.max_body_bytes, "a body over the limit");
        for (const auto& h : r.headers) {
            for (char c : h.name)
                check(!std::isupper(static_cast<unsigned char>(c)), "an upper-case header name");
        }
    }
    // Where a head is near the size limit, the parser may refuse it in one split and take it
    // in another; otherwise both splits read the same requests, and never different ones.
    const ReadRequests& fewer = whole.requests.size() <= pieces.requests.size() ? whole : pieces;
    const ReadRequests& more = &fewer == &whole ? pieces : whole;
    for (std::size_t i = 0; i < fewer.requests.size(); ++i)
        check(same(fewer.requests[i], more.requests[i]), "split bytes read another request");
    if (fewer.requests.size() < more.requests.size())
        check(fewer.refusal && fewer.refusal->status == 431,
              "split bytes read fewer requests without a size refusal");
    // A malformed head may be refused as soon as its first line is in, or only once more
    // of it is (a split may leave it waiting, or past the size limit first), but a refusal
    // is always one of the transport's own.
    for (const ReadRequests* read : {&whole, &pieces}) {
        if (!read->refusal) continue;
        const int status = read->refusal->status;
        check(status == 400 || status == 413 || status == 431 || status == 501,
              "a refusal the transport does not give");
    }
    return 0;
}
