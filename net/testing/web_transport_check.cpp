// The browser transport (http_transport_web.cpp over fetch) against a real tavrik-cloud:
// answers, headers both ways, errors, a watch stream's head and events, cancel, the body and
// idle limits; and the cloud client's watches on one shared stream over it. Built for node by the
// web build; run_web_transport_check.mjs starts the cloud on loopback, runs this with its address
// and admin token, and stops the cloud.
#include <emscripten.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "net/http_cloud_client.h"
#include "net/http_transport.h"
#include "net/kinds.h"
#include "net/testing/recording_sink.h"

namespace tavrik::net {
namespace {

// Works through a list of steps from the main loop, one at a time: a step's begin() starts a
// transfer or a client call, and later frames ask its over() whether the outcome has landed in
// Run's members. Nothing blocks, so transfers can progress between frames. Order matters: the
// first step writes the node that later ones read, the watch opened in one step is used by the
// next and cancelled by the one after, and the user id from the sign-in goes into the last paths.
// The first failed check ends the program with status 1.
struct Step {
    std::string name;
    std::function<void()> begin;
    std::function<bool()> over;  // true once the step's answer is in
};

// The steps' lambdas capture this, so a Run must stay at one address for as long as its frames are
// called.
class Run {
public:
    Run(std::string base, std::string admin) : m_base(std::move(base)), m_admin(std::move(admin)) {
        add_steps();
    }

    // One frame: pump, then move on when the step is over (or past its time).
    void frame() {
        // Pumping first lets over() below see an answer in the same frame that delivered it.
        m_transport.pump();
        if (m_client) m_client->pump();
        if (m_at >= m_steps.size()) return;
        // A step begins in one frame and is first asked for its outcome in the next, after another
        // pump.
        if (!m_begun) {
            m_begun = true;
            m_started_ms = emscripten_get_now();
            m_steps[m_at].begin();
            // Only send() writes this mark; a step that starts its work another way finds it false
            // from the send() before.
            if (m_done_in_start) fail("a callback ran inside start()");
            return;
        }
        if (m_steps[m_at].over()) {
            std::printf("ok   %s\n", m_steps[m_at].name.c_str());
            ++m_at;
            m_begun = false;
        } else if (emscripten_get_now() - m_started_ms > 8000) {
            // Reached only when over() said no, so an answer that came late but has come still
            // counts. The 300 and 400 ms limits that steps below set fit well within the 8000.
            fail("no answer in time");
        }
        if (m_at == m_steps.size()) finish();
    }

private:
    // Adds the admin token as the next query parameter: "/web_check/a.json" gets "?auth=" and the
    // token, while a path that already holds a "?" gets "&auth=".
    std::string url(const std::string& path) const {
        return m_base + path + (path.find('?') == std::string::npos ? "?" : "&") +
               "auth=" + m_admin;
    }

    // The text is built before the call even when the condition holds, so it may only read what
    // exists by then; hence the steps return early until m_got is filled.
    void expect(bool condition, const std::string& what) {
        if (!condition) fail(what);
    }

    // Does not return: emscripten_force_exit ends the program although the main loop is still set,
    // so code after an expect() can rely on its condition.
    void fail(const std::string& why) {
        std::printf("FAIL %s: %s\n", m_at < m_steps.size() ? m_steps[m_at].name.c_str() : "",
                    why.c_str());
        std::fflush(stdout);
        emscripten_force_exit(1);
    }

    void finish() {
        std::printf("all %zu checks passed\n", m_steps.size());
        std::fflush(stdout);
        emscripten_force_exit(0);
    }

    // Starts a request whose answer lands in m_got.
    void send(HttpRequest r) {
        // Without the reset, the previous step's answer would satisfy the next over() at once.
        // There is one slot, so only one send() may be under way at a time.
        m_got.reset();
        m_done_in_start = true;
        m_transport.start(std::move(r), [this](HttpResponse&& a) { m_got = std::move(a); });
        // The slot was emptied above, so a value here means the callback ran before start()
        // returned, which frame() reports as a failure.
        m_done_in_start = m_got.has_value();
    }

    // A watch of the checks' node: an event stream with no whole-transfer limit.
    HttpRequest watch_request() const {
        HttpRequest r;
        r.url = url("/web_check/a.json");
        r.headers.push_back({"Accept", "text/event-stream"});
        r.timeout_ms = 0;
        // The step that reads events replaces this handler; the two limit steps keep it and look
        // only at how the transfer ended.
        r.on_data = [](std::string_view) {};
        return r;
    }

    void add_steps();
    void add_shared_watch_steps();
    // Counts the node posts of one watch, adding each comparison as 0 or 1; cancel results have
    // another kind and are not included.
    std::size_t watch_posts(RequestId id) const {
        std::size_t n = 0;
        for (const auto& r : m_sink.of_kind(k_db_watch)) n += r.request == id;
        return n;
    }

    HttpTransport m_transport;
    std::string m_base, m_admin;
    std::vector<Step> m_steps;
    // Index of the current step; equals m_steps.size() once the last one has passed.
    std::size_t m_at = 0;
    bool m_begun = false;
    bool m_done_in_start = false;
    double m_started_ms = 0;
    std::optional<HttpResponse> m_got;
    // Raw event text of the open watch, gathered across two steps: the second looks for its change
    // behind the node the first one received.
    std::string m_stream_text;
    bool m_stream_opened = false;
    bool m_stream_ended = false;
    TransferId m_stream = 0;

    // The cloud client over this transport, its watches on one shared stream.
    testing::RecordingSink m_sink;
    MemoryCredentialStore m_store;
    // Declared after the transport, sink and store it is built with, so it would be destroyed
    // before them.
    std::unique_ptr<HttpCloudClient> m_client;
    RequestId m_sign_in = 0, m_profile = 0, m_match = 0, m_foreign = 0;
    std::string m_uid;
};

// Only fills the list; the lambdas run later, one step at a time. They copy `answered` because
// that local is gone by then.
void Run::add_steps() {
    auto answered = [this] { return m_got.has_value(); };
    m_steps.push_back({"a PUT's body and the answer",
                       [this] {
                           HttpRequest r;
                           r.method = "PUT";
                           r.url = url("/web_check/a.json");
                           // The raw string keeps the backslash, so the é travels as a JSON
                           // escape. The answer must carry it as UTF-8 text, which also shows
                           // whether the transport leaves non-ASCII bytes intact.
                           r.body = R"({"n":1,"s":"h\u00e9"})";
                           send(r);
                       },
                       [this, answered] {
                           if (!answered()) return false;
                           expect(m_got->ok(), "status " + std::to_string(m_got->status) + " " +
                                                   m_got->error + " " + m_got->body);
                           expect(m_got->body == R"({"n":1,"s":"hé"})", "body " + m_got->body);
                           expect(m_got->header("Content-Type").starts_with("application/json"),
                                  "content type " + m_got->header("content-type"));
                           return true;
                       }});
    m_steps.push_back({"a request header and an answer header",
                       [this] {
                           HttpRequest r;
                           r.url = url("/web_check/a/n.json");
                           r.headers.push_back({"X-Firebase-ETag", "true"});
                           send(r);
                       },
                       [this, answered] {
                           if (!answered()) return false;
                           // The body is the n written by the first step.
                           expect(m_got->ok() && m_got->body == "1", "body " + m_got->body);
                           expect(!m_got->header("etag").empty(), "no etag header");
                           return true;
                       }});
    m_steps.push_back({"an error status keeps its body",
                       [this] {
                           HttpRequest r;
                           r.method = "PUT";
                           // Built from m_base directly because url() would add the token.
                           r.url = m_base + "/web_check/a.json";  // no credential
                           r.body = "2";
                           send(r);
                       },
                       [this, answered] {
                           if (!answered()) return false;
                           // A refusal by the server is still a complete HTTP answer: ok() is
                           // false, but the transport's own error text stays empty.
                           expect(!m_got->ok() && m_got->error.empty(), "error " + m_got->error);
                           expect(m_got->status == 401 || m_got->status == 403,
                                  "status " + std::to_string(m_got->status));
                           expect(m_got->body.find("error") != std::string::npos, m_got->body);
                           return true;
                       }});
    m_steps.push_back({"a body past the limit ends with an error",
                       [this] {
                           HttpRequest r;
                           r.url = url("/web_check/a.json");
                           // The node still holds {"n":1,"s":"hé"}, 17 bytes in UTF-8, so the
                           // answer passes 4. Had the refused PUT of "2" gone through, the body
                           // would be one byte and this step would fail.
                           r.max_body_bytes = 4;
                           send(r);
                       },
                       [this, answered] {
                           if (!answered()) return false;
                           expect(m_got->error == "answer larger than the limit", m_got->error);
                           expect(!m_got->ok(), "ok despite the limit");
                           return true;
                       }});
    // The failure has to come through the callback in a later frame; frame() fails the step if it
    // arrives inside start(). Status 0 shows that no HTTP answer was involved.
    m_steps.push_back({"a refused scheme fails at the next pump",
                       [this] {
                           HttpRequest r;
                           r.url = "ftp://127.0.0.1/x";
                           send(r);
                       },
                       [this, answered] {
                           if (!answered()) return false;
                           expect(!m_got->error.empty() && m_got->status == 0, "no error");
                           return true;
                       }});
    m_steps.push_back({"a header with a line break is refused",
                       [this] {
                           HttpRequest r;
                           r.url = url("/web_check/a.json");
                           // Sent as it stands, the CR LF would end this header and begin a second
                           // one.
                           r.headers.push_back({"X-Bad", "a\r\nX-Injected: 1"});
                           send(r);
                       },
                       [this, answered] {
                           if (!answered()) return false;
                           expect(m_got->error.starts_with("header refused"), m_got->error);
                           return true;
                       }});
    m_steps.push_back(
        {"a watch opens and sends the node",
         [this] {
             m_stream_text.clear();
             HttpRequest r = watch_request();
             r.on_open = [this] { m_stream_opened = true; };
             r.on_data = [this](std::string_view b) {
                 // on_open has to run before the first bytes are handed over.
                 expect(m_stream_opened, "bytes before the head");
                 m_stream_text += b;
             };
             // Started without send(), which leaves m_got free for the next step's PUT while the
             // stream stays open, and lets m_stream_ended record an end by itself.
             m_stream =
                 m_transport.start(std::move(r), [this](HttpResponse&&) { m_stream_ended = true; });
         },
         [this] { return m_stream_opened && m_stream_text.find("\"n\":1") != std::string::npos; }});
    // The PUT goes to the child n of the watched node a. Its answer and the event travel on
    // separate transfers and may come in either order, so the step waits for both.
    m_steps.push_back(
        {"a change reaches the open watch",
         [this] {
             HttpRequest r;
             r.method = "PUT";
             r.url = url("/web_check/a/n.json");
             r.body = "7";
             send(r);
         },
         [this] { return m_got && m_stream_text.find("\"data\":7") != std::string::npos; }});
    // A callback that never comes gives no signal to wait for, so a plain GET is sent after the
    // cancel; by the time it is answered, a stray callback has had several frames to show up.
    m_steps.push_back({"a cancelled watch never calls back",
                       [this] {
                           m_transport.cancel(m_stream);
                           HttpRequest r;
                           r.url = url("/web_check/a/n.json");
                           send(r);
                       },
                       [this, answered] {
                           if (!answered()) return false;
                           expect(!m_stream_ended, "the cancelled watch ended with a callback");
                           // The GET has finished as well, so a count above zero would mean the
                           // cancelled stream is still held.
                           expect(m_transport.active() == 0, "transfers left");
                           return true;
                       }});
    m_steps.push_back({"a silent stream ends at the idle limit",
                       [this] {
                           HttpRequest r = watch_request();
                           // The node arrives first and then nobody writes to it, so the stream
                           // falls silent. The error text checked below tells this limit from the
                           // whole-transfer one.
                           r.idle_timeout_ms = 400;
                           send(r);
                       },
                       [this, answered] {
                           if (!answered()) return false;
                           expect(m_got->timed_out, "not timed out: " + m_got->error);
                           expect(m_got->error == "no data within the idle limit", m_got->error);
                           return true;
                       }});
    m_steps.push_back({"the whole-transfer limit",
                       [this] {
                           HttpRequest r = watch_request();
                           // Replaces the 0 from watch_request(), so the stream is cut although it
                           // opened normally.
                           r.timeout_ms = 300;
                           send(r);
                       },
                       [this, answered] {
                           if (!answered()) return false;
                           expect(m_got->timed_out, "not timed out: " + m_got->error);
                           return true;
                       }});
    // These come last because the client runs on the same transport, and its stream would upset
    // the active() == 0 check above.
    add_shared_watch_steps();
}

void Run::add_shared_watch_steps() {
    m_steps.push_back({"the cloud client signs in",
                       [this] {
                           HttpCloudClientOptions options;
                           options.settings.cloud_url = m_base;
                           options.share_watch_streams = true;
                           options.log = [](const std::string&) {};
                           // Created when the step begins, not with Run, so frame() has no client
                           // to pump during the transport steps.
                           m_client = std::make_unique<HttpCloudClient>(m_transport, m_sink,
                                                                        m_store, options);
                           m_sign_in = m_client->sign_in_anonymously();
                       },
                       [this] {
                           auto r = m_sink.for_request(k_auth, m_sign_in);
                           if (!r) return false;
                           expect(r->ok, "sign-in: " + r->field("error"));
                           // Kept for the next steps, whose paths are put together only when they
                           // begin.
                           m_uid = m_client->user_id();
                           return true;
                       }});
    m_steps.push_back({"three watches on one stream, one of them cancelled alone",
                       [this] {
                           // The first two paths belong to the signed-in user; the third is
                           // another user's, which the cloud is expected to refuse with a cancel.
                           m_profile = m_client->watch("users/" + m_uid + "/profile");
                           m_match = m_client->watch("users/" + m_uid + "/match");
                           m_foreign = m_client->watch("users/someone-else");
                       },
                       [this] {
                           if (!watch_posts(m_profile) || !watch_posts(m_match) ||
                               !m_sink.for_request(k_db_watch_cancel, m_foreign))
                               return false;
                           expect(m_client->watch_connections() == 1,
                                  std::to_string(m_client->watch_connections()) + " connections");
                           // Three watches less the cancelled one leaves two, so the refusal must
                           // not take the others down with it.
                           expect(m_client->watch_count() == 2,
                                  std::to_string(m_client->watch_count()));
                           return true;
                       }});
    m_steps.push_back({"a change reaches its own watch only",
                       [this] {
                           HttpRequest r;
                           r.method = "PUT";
                           r.url = url("/users/" + m_uid + "/match.json");
                           r.body = "\"m|x\"";
                           send(r);
                       },
                       [this] {
                           // The first post came when the watch opened, the second comes from this
                           // PUT. A string node is reported as JSON text, so its quotes are part
                           // of the data compared below.
                           if (watch_posts(m_match) < 2) return false;
                           expect(m_sink.of_kind(k_db_watch).back().data == "\"m|x\"",
                                  m_sink.of_kind(k_db_watch).back().data);
                           expect(watch_posts(m_profile) == 1, "the other watch posted too");
                           // Ends the client while the transport and sink it uses are still there.
                           m_client.reset();
                           return true;
                       }});
}

}  // namespace
}  // namespace tavrik::net

int main(int argc, char** argv) {
    if (argc < 3) {
        std::printf("usage: web_transport_check BASE_URL ADMIN_TOKEN\n");
        // Differs from the 1 of a failed check, so a caller can tell wrong usage apart.
        return 2;
    }
    // Lives until the program exits from one of its frames.
    auto* run = new tavrik::net::Run(argv[1], argv[2]);
    // The final 0 makes this call return at once, and main returns before the steps have run; a
    // Run on main's stack would be gone by then. At 60 frames a second, a step's 8000 ms are about
    // 480 frames.
    emscripten_set_main_loop_arg([](void* r) { static_cast<tavrik::net::Run*>(r)->frame(); }, run,
                                 60, 0);
    return 0;
}
