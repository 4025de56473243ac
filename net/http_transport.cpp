// The curl multi loop: set-up of each easy handle, byte collection, limits and completion.
#include "net/http_transport.h"

#include <algorithm>
#include <cassert>
#include <cctype>
#include <chrono>
#include <cstdio>

namespace tavrik::net {

namespace {

// Monotonic clock, so a change of the system time can neither trip the idle limit nor postpone it.
std::int64_t steady_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The cast to unsigned char matters: std::tolower is undefined for negative values, which a byte
// above 127 becomes where char is signed. HttpResponse::header() lowers only the caller's name, so
// stored names must have gone through here.
std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// The result points into the caller's buffer, so it must be copied before that buffer goes away.
// Text made only of blanks comes back empty.
std::string_view trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' ||
                             text.back() == '\n'))
        text.remove_suffix(1);
    return text;
}

bool header_value_is_safe(std::string_view text) {
    // A CR or LF would let a value start a header of its own.
    return text.find_first_of("\r\n") == std::string_view::npos;
}

}  // namespace

// Curl keeps raw pointers to this object and into its strings and error buffer, so it must not
// move or die while its handle is in the multi. The map therefore holds it by unique_ptr, and
// changing owner leaves the address alone.
struct HttpTransport::Transfer {
    TransferId id = 0;
    HttpRequest request;
    Done done;
    EasyHandle easy;
    HeaderList header_list;
    char error_buffer[CURL_ERROR_SIZE] = {};
    HttpResponse response;
    std::string stream_bytes;  // stream bytes read by curl, handed out after the perform
    std::int64_t last_activity_ms = 0;
    std::string setup_error;  // set when curl refused the request; finished at next pump
    bool too_large = false;
    bool opened = false;  // a 2xx head arrived: on_open is due
    bool open_told = false;
    bool in_multi = false;
    bool idle_expired = false;

    // Needs the status line to have been read. A 404 to a streaming request gives false, so its
    // bytes gather in response.body.
    bool streaming_now() const {
        return request.on_data && response.status >= 200 && response.status < 300;
    }
};

HttpTransport::HttpTransport() {
    ensure_curl_initialised();
    m_multi.reset(curl_multi_init());
    assert(m_multi && "curl_multi_init failed: out of memory?");
    // Keep idle connections for reuse; streams hold their own.
    curl_multi_setopt(m_multi.get(), CURLMOPT_MAXCONNECTS, 16L);
}

// Each easy handle must leave the multi before it is destroyed. Those in m_cancelled were already
// detached by cancel().
HttpTransport::~HttpTransport() {
    for (auto& [id, t] : m_transfers)
        if (t->in_multi) curl_multi_remove_handle(m_multi.get(), t->easy.get());
    m_transfers.clear();
    m_cancelled.clear();
}

TransferId HttpTransport::start(HttpRequest request, Done done) {
    auto t = std::make_unique<Transfer>();
    t->id = m_next_id++;
    t->request = std::move(request);
    t->done = std::move(done);
    t->last_activity_ms = steady_ms();
    const HttpRequest& r = t->request;

    // Keeps the failed transfer in the map without adding it to the multi, so pump() finds its
    // setup_error and calls done. The id is read first because t is empty after the move.
    auto refuse = [&](std::string why) {
        t->setup_error = std::move(why);
        TransferId id = t->id;
        m_transfers.emplace(id, std::move(t));
        return id;
    };

    t->easy.reset(curl_easy_init());
    if (!t->easy) return refuse("out of memory");
    CURL* e = t->easy.get();

    // A name with nothing after the colon tells curl to leave out a header it would otherwise add
    // itself.
    bool headers_ok = t->header_list.append("Expect:");  // no 100-continue round trip
    for (const auto& h : r.headers) {
        if (!header_value_is_safe(h.name) || !header_value_is_safe(h.value) ||
            h.name.find(':') != std::string::npos || h.name.empty())
            return refuse("header refused: " + h.name);
        std::string line = h.name + ": " + h.value;
        headers_ok = headers_ok && t->header_list.append(line.c_str());
    }
    if (!headers_ok) return refuse("out of memory");

    // The first failing option sticks in c and the later ones are skipped, so the error reported
    // is the original one. Of the time limits below, a negative timeout_ms becomes 0, no limit,
    // while the connect limit is at least 1 because curl reads 0 as its own default.
    CURLcode c = CURLE_OK;
    auto set = [&](CURLoption option, auto value) {
        if (c == CURLE_OK) c = curl_easy_setopt(e, option, value);
    };
    set(CURLOPT_URL, r.url.c_str());
    set(CURLOPT_PROTOCOLS_STR, "http,https");
    set(CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
    set(CURLOPT_NOSIGNAL, 1L);
    set(CURLOPT_HTTPHEADER, t->header_list.get());
    set(CURLOPT_ERRORBUFFER, t->error_buffer);
    set(CURLOPT_PRIVATE, static_cast<void*>(t.get()));
    set(CURLOPT_WRITEFUNCTION, &HttpTransport::on_write);
    set(CURLOPT_WRITEDATA, static_cast<void*>(t.get()));
    set(CURLOPT_HEADERFUNCTION, &HttpTransport::on_header);
    set(CURLOPT_HEADERDATA, static_cast<void*>(t.get()));
    set(CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<std::int64_t>(0, r.timeout_ms)));
    set(CURLOPT_CONNECTTIMEOUT_MS,
        static_cast<long>(std::max<std::int64_t>(1, r.connect_timeout_ms)));
    set(CURLOPT_ACCEPT_ENCODING, "");
    set(CURLOPT_TCP_KEEPALIVE, 1L);
    if (r.max_redirects > 0) {
        set(CURLOPT_FOLLOWLOCATION, 1L);
        set(CURLOPT_MAXREDIRS, static_cast<long>(r.max_redirects));
        // A 307 keeps the method and body, which is what a redirected watch or write wants.
        set(CURLOPT_POSTREDIR, static_cast<long>(CURL_REDIR_POST_ALL));
    }
    if (r.method == "GET") {
        set(CURLOPT_HTTPGET, 1L);
    } else if (r.method == "DELETE") {
        set(CURLOPT_CUSTOMREQUEST, "DELETE");
    } else {
        // The body stays owned by the transfer, so curl may point at it without a copy.
        set(CURLOPT_POSTFIELDS, r.body.data());
        set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(r.body.size()));
        // POSTFIELDS has already made this a POST; CUSTOMREQUEST replaces only the verb, so a PUT
        // or PATCH still sends its body.
        if (r.method != "POST") set(CURLOPT_CUSTOMREQUEST, r.method.c_str());
    }
    if (c != CURLE_OK) return refuse(curl_easy_strerror(c));

    if (curl_multi_add_handle(m_multi.get(), e) != CURLM_OK)
        return refuse("could not add transfer");
    // From here on, the handle must be removed from the multi before the transfer is destroyed;
    // cancel(), finish() and the destructor go by this flag.
    t->in_multi = true;
    TransferId id = t->id;
    m_transfers.emplace(id, std::move(t));
    // Inside a pump the sending is put off to the end of that pump, so transfers started by
    // several callbacks share one perform.
    if (m_in_pump)
        m_started_in_pump = true;
    else
        send_now();
    return id;
}

void HttpTransport::send_now() {
    // Only our own buffering callbacks run inside curl; finished transfers wait for the
    // next pump's info_read, so no caller callback runs here.
    int running = 0;
    curl_multi_perform(m_multi.get(), &running);
}

void HttpTransport::cancel(TransferId id) {
    auto it = m_transfers.find(id);
    if (it == m_transfers.end()) return;
    if (it->second->in_multi) curl_multi_remove_handle(m_multi.get(), it->second->easy.get());
    it->second->in_multi = false;
    // Only the owner changes here, so a callback still running from this transfer keeps its
    // std::function and captures. Outside a pump, the erase below destroys the transfer at once.
    if (m_in_pump) m_cancelled.push_back(std::move(it->second));
    m_transfers.erase(it);
}

// Curl calls this once per header line, and any return value other than n would abort the
// transfer.
std::size_t HttpTransport::on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::size_t n = size * count;
    std::string_view line(data, n);
    t->last_activity_ms = steady_ms();
    if (line.starts_with("HTTP/")) {
        // A new answer (after a redirect or a 100 Continue): forget the previous headers.
        t->response.headers.clear();
        // "HTTP/1.1 200 OK" has its first space at index 8, so the three characters from index 9
        // give 200. The copy into a std::string supplies the terminator sscanf needs, which curl's
        // buffer lacks.
        std::size_t space = line.find(' ');
        if (space != std::string_view::npos) {
            int status = 0;
            std::sscanf(std::string(line.substr(space + 1, 3)).c_str(), "%d", &status);
            t->response.status = status;
        }
        return n;
    }
    if (line == "\r\n" || line == "\n") {
        // The blank line ends a head. A followed 302 or a 100 leaves opened false, so on_open
        // waits for the 2xx head.
        if (t->response.status >= 200 && t->response.status < 300) t->opened = true;
        return n;
    }
    std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && t->response.headers.size() < 200)
        t->response.headers.push_back(
            {lower(trim(line.substr(0, colon))), std::string(trim(line.substr(colon + 1)))});
    return n;
}

std::size_t HttpTransport::on_write(char* data, std::size_t size, std::size_t count, void* user) {
    auto* t = static_cast<Transfer*>(user);
    std::size_t n = size * count;
    t->last_activity_ms = steady_ms();
    std::string& into = t->streaming_now() ? t->stream_bytes : t->response.body;
    // For a stream this limits only the bytes waiting for the next pump(), not the total. With a
    // limit of 10 and 8 bytes held, a chunk of 2 fits, while a chunk of 3 is refused whole.
    if (into.size() + n > t->request.max_body_bytes) {
        t->too_large = true;
        return 0;  // curl ends the transfer with CURLE_WRITE_ERROR
    }
    into.append(data, n);
    return n;
}

void HttpTransport::finish(TransferId id, CURLcode code) {
    auto it = m_transfers.find(id);
    if (it == m_transfers.end()) return;
    std::unique_ptr<Transfer> t = std::move(it->second);
    // Out of the map before done runs, so cancelling its own id there does nothing and active() no
    // longer counts it. The local t keeps the callback alive until it returns.
    m_transfers.erase(it);
    if (t->in_multi) curl_multi_remove_handle(m_multi.get(), t->easy.get());

    HttpResponse response = std::move(t->response);
    // The order matters: our own reasons come before curl's code. An oversized answer also arrives
    // as CURLE_WRITE_ERROR, whose text would hide the real cause.
    if (!t->setup_error.empty()) {
        response.error = t->setup_error;
    } else if (t->idle_expired) {
        response.error = "no data within the idle limit";
        response.timed_out = true;
    } else if (t->too_large) {
        response.error = "answer larger than the limit";
    } else if (code != CURLE_OK) {
        response.error =
            t->error_buffer[0] ? std::string(t->error_buffer) : curl_easy_strerror(code);
        response.timed_out = code == CURLE_OPERATION_TIMEDOUT;
    }
    if (t->done) t->done(std::move(response));
}

void HttpTransport::pump() {
    assert(!m_in_pump && "HttpTransport::pump() called from one of its own callbacks");
    m_in_pump = true;

    int running = 0;
    curl_multi_perform(m_multi.get(), &running);

    // Gather finished transfers before running any callback: a callback may cancel or
    // start transfers, and curl's message pointers are only good until then.
    std::vector<std::pair<TransferId, CURLcode>> finished;
    while (CURLMsg* msg = curl_multi_info_read(m_multi.get(), &running)) {
        if (msg->msg != CURLMSG_DONE) continue;
        void* p = nullptr;
        curl_easy_getinfo(msg->easy_handle, CURLINFO_PRIVATE, &p);
        // Keeps the id rather than the pointer, since a callback may cancel the transfer before
        // finish() looks it up.
        finished.emplace_back(static_cast<Transfer*>(p)->id, msg->data.result);
    }

    // Read before the callbacks, so time spent in them does not count towards a transfer's idle
    // limit in this pump.
    std::int64_t now = steady_ms();
    std::vector<TransferId> ids;
    ids.reserve(m_transfers.size());
    // A snapshot, because callbacks may add to or erase from the map. Transfers they start are not
    // in it and wait for the next pump; cancelled ones fail the lookups below.
    for (const auto& [id, t] : m_transfers) ids.push_back(id);

    // Stream heads and bytes first, so the last bytes of a stream that just ended come
    // before its end.
    for (TransferId id : ids) {
        auto it = m_transfers.find(id);
        if (it == m_transfers.end()) continue;
        Transfer& t = *it->second;
        if (t.opened && !t.open_told) {
            t.open_told = true;
            if (t.request.on_open) t.request.on_open();
            if (m_transfers.find(id) == m_transfers.end()) continue;  // on_open cancelled it
        }
        if (t.stream_bytes.empty()) continue;
        // Taken out before the call, so the view given to on_data rests on a local string. Bytes
        // get here only when on_data is set, as streaming_now() requires it.
        std::string bytes = std::move(t.stream_bytes);
        t.stream_bytes.clear();
        t.request.on_data(bytes);
    }

    for (TransferId id : ids) {
        auto it = m_transfers.find(id);
        if (it == m_transfers.end()) continue;
        Transfer& t = *it->second;
        // A transfer curl has already completed keeps its real result, even if its last byte is
        // older than the idle limit. With a limit of 5000 ms, a gap of exactly 5000 survives and
        // 5001 ends it.
        bool done_already = std::any_of(finished.begin(), finished.end(),
                                        [&](const auto& f) { return f.first == id; });
        if (!t.setup_error.empty()) {
            finished.emplace_back(id, CURLE_FAILED_INIT);
        } else if (!done_already && t.request.idle_timeout_ms > 0 &&
                   now - t.last_activity_ms > t.request.idle_timeout_ms) {
            t.idle_expired = true;
            finished.emplace_back(id, CURLE_OPERATION_TIMEDOUT);
        }
    }

    // A done callback may cancel a transfer later in this list; finish() then finds no such id and
    // returns.
    for (const auto& [id, code] : finished) finish(id, code);
    // Every callback of this pump has returned, so the cancelled transfers can now be destroyed.
    m_cancelled.clear();
    if (m_started_in_pump) {
        m_started_in_pump = false;
        // Whatever completes during this perform stays in curl's message queue until the next
        // pump().
        send_now();
    }
    m_in_pump = false;
}

}  // namespace tavrik::net
