// HttpTransport in the browser: each transfer is a fetch run by http_transport_web.js, which
// collects what arrives; pump() takes heads, stream bytes and ends from it and runs the
// callbacks, in the same order and under the same rules as the curl transport.
#include <algorithm>
#include <cassert>
#include <string>

#include "net/http_transport.h"

extern "C" {
// http_transport_web.js. Ids travel as doubles, exact far beyond any count of transfers.
void tavrik_fetch_start(double id, const char* method, const char* url, const char* headers,
                        const char* body, std::size_t body_size, double timeout_ms,
                        double connect_timeout_ms, double idle_timeout_ms, double max_body,
                        int stream, int follow_redirects);
int tavrik_fetch_state(double id);
int tavrik_fetch_status(double id);
int tavrik_fetch_timed_out(double id);
int tavrik_fetch_size(double id, int part);
void tavrik_fetch_copy(double id, int part, char* out, int size);
void tavrik_fetch_forget(double id);
}

namespace tavrik::net {

namespace {

constexpr int k_head = 1, k_stream_bytes = 2, k_ended = 4;
enum Part { part_head = 0, part_stream = 1, part_body = 2, part_error = 3 };

bool header_value_is_safe(std::string_view text) {
    // A CR or LF would let a value start a header of its own.
    return text.find_first_of("\r\n") == std::string_view::npos;
}

std::string take(TransferId id, Part part) {
    const double js_id = static_cast<double>(id);
    const int size = tavrik_fetch_size(js_id, part);
    std::string out(static_cast<std::size_t>(std::max(size, 0)), '\0');
    tavrik_fetch_copy(js_id, part, out.data(), size);
    return out;
}

std::vector<HttpHeader> parse_head(const std::string& lines) {
    std::vector<HttpHeader> out;
    std::size_t start = 0;
    while (start < lines.size() && out.size() < 200) {
        std::size_t end = lines.find('\n', start);
        if (end == std::string::npos) end = lines.size();
        const std::string_view line(lines.data() + start, end - start);
        const std::size_t colon = line.find(':');
        if (colon != std::string_view::npos)  // the browser gives names in lower case
            out.push_back(
                {std::string(line.substr(0, colon)), std::string(line.substr(colon + 1))});
        start = end + 1;
    }
    return out;
}

}  // namespace

struct HttpTransport::Transfer {
    TransferId id = 0;
    HttpRequest request;
    Done done;
    std::string setup_error;  // the request was refused before any fetch; ends at next pump
    bool open_told = false;
    bool in_flight = false;  // a fetch runs for it
};

HttpTransport::HttpTransport() = default;

HttpTransport::~HttpTransport() {
    for (auto& [id, t] : m_transfers)
        if (t->in_flight) tavrik_fetch_forget(static_cast<double>(id));
}

TransferId HttpTransport::start(HttpRequest request, Done done) {
    auto t = std::make_unique<Transfer>();
    t->id = m_next_id++;
    t->request = std::move(request);
    t->done = std::move(done);
    const HttpRequest& r = t->request;
    const TransferId id = t->id;

    std::string head_lines;
    for (const auto& h : r.headers) {
        if (!header_value_is_safe(h.name) || !header_value_is_safe(h.value) ||
            h.name.find(':') != std::string::npos || h.name.empty()) {
            t->setup_error = "header refused: " + h.name;
            break;
        }
        if (!head_lines.empty()) head_lines += '\n';
        head_lines += h.name + ":" + h.value;
    }
    if (!r.url.starts_with("http://") && !r.url.starts_with("https://"))
        t->setup_error = "Unsupported protocol";

    if (t->setup_error.empty()) {
        t->in_flight = true;
        tavrik_fetch_start(static_cast<double>(id), r.method.c_str(), r.url.c_str(),
                           head_lines.c_str(), r.body.data(), r.body.size(),
                           static_cast<double>(std::max<std::int64_t>(0, r.timeout_ms)),
                           static_cast<double>(std::max<std::int64_t>(1, r.connect_timeout_ms)),
                           static_cast<double>(std::max<std::int64_t>(0, r.idle_timeout_ms)),
                           static_cast<double>(r.max_body_bytes), r.on_data ? 1 : 0,
                           r.max_redirects > 0 ? 1 : 0);
    }
    m_transfers.emplace(id, std::move(t));
    return id;
}

void HttpTransport::cancel(TransferId id) {
    auto it = m_transfers.find(id);
    if (it == m_transfers.end()) return;
    if (it->second->in_flight) tavrik_fetch_forget(static_cast<double>(id));
    it->second->in_flight = false;
    if (m_in_pump) m_cancelled.push_back(std::move(it->second));
    m_transfers.erase(it);
}

void HttpTransport::finish(Transfer& t) {
    HttpResponse response;
    if (!t.setup_error.empty()) {
        response.error = t.setup_error;
    } else {
        const double js_id = static_cast<double>(t.id);
        response.status = tavrik_fetch_status(js_id);
        response.headers = parse_head(take(t.id, part_head));
        response.body = take(t.id, part_body);
        response.error = take(t.id, part_error);
        response.timed_out = tavrik_fetch_timed_out(js_id) != 0;
        tavrik_fetch_forget(js_id);
        t.in_flight = false;
    }
    if (t.done) t.done(std::move(response));
}

void HttpTransport::pump() {
    assert(!m_in_pump && "HttpTransport::pump() called from one of its own callbacks");
    m_in_pump = true;

    // Nothing the script collects can change while this runs (the page has one thread), so
    // one look at each transfer holds for the whole pump.
    std::vector<std::pair<TransferId, int>> seen;
    seen.reserve(m_transfers.size());
    for (const auto& [id, t] : m_transfers)
        seen.emplace_back(id, t->in_flight ? tavrik_fetch_state(static_cast<double>(id)) : 0);

    // Stream heads and bytes first, so the last bytes of a stream that just ended come
    // before its end.
    for (const auto& [id, state] : seen) {
        auto it = m_transfers.find(id);
        if (it == m_transfers.end() || state < 0) continue;
        Transfer& t = *it->second;
        const int status = (state & k_head) ? tavrik_fetch_status(static_cast<double>(id)) : 0;
        const bool streaming = t.request.on_data && status >= 200 && status < 300;
        if ((state & k_head) && streaming && !t.open_told) {
            t.open_told = true;
            if (t.request.on_open) t.request.on_open();
            if (m_transfers.find(id) == m_transfers.end()) continue;  // on_open cancelled it
        }
        if ((state & k_stream_bytes) && streaming) t.request.on_data(take(id, part_stream));
    }

    for (const auto& [id, state] : seen) {
        auto it = m_transfers.find(id);
        if (it == m_transfers.end()) continue;
        if (!it->second->setup_error.empty() || (state >= 0 && (state & k_ended))) {
            std::unique_ptr<Transfer> t = std::move(it->second);
            m_transfers.erase(it);
            finish(*t);
        }
    }
    m_cancelled.clear();
    m_in_pump = false;
}

}  // namespace tavrik::net
