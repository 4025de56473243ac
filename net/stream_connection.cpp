// An event stream's transfer: the request, its bytes through the parser, its end.
#include "net/stream_connection.h"

#include "protocol/cloud.h"

namespace tavrik::net {

StreamConnection::StreamConnection(ClientContext& context, std::int64_t idle_timeout_ms,
                                   std::size_t max_event_bytes, OnEvent on_event, OnEnd on_end)
    : m_ctx(context),
      m_idle_timeout_ms(idle_timeout_ms),
      m_max_event_bytes(max_event_bytes),
      m_on_event(std::move(on_event)),
      m_on_end(std::move(on_end)),
      m_parser(max_event_bytes) {}

StreamConnection::~StreamConnection() {
    close();
}

void StreamConnection::close() {
    ++m_gen;
    if (m_transfer) m_ctx.transport.cancel(*m_transfer);
    m_transfer.reset();
}

void StreamConnection::open(std::string url) {
    close();
    HttpRequest req;
    req.url = std::move(url);
    req.headers.push_back({"Accept", std::string(protocol::k_event_stream_type)});
    req.timeout_ms = 0;
    req.idle_timeout_ms = m_idle_timeout_ms;
    req.max_redirects = 5;
    req.max_body_bytes = m_max_event_bytes;
    req.on_data = m_life.guard([this](std::string_view bytes) { on_bytes(bytes); });
    // Not reset here: this may run while the parser is still feeding the bytes of the
    // connection that just ended.
    m_parser_stale = true;
    ++m_opened;
    m_transfer = m_ctx.transport.start(std::move(req), m_life.guard([this](HttpResponse&& r) {
        m_transfer.reset();
        ++m_gen;
        m_on_end(std::move(r));
    }));
}

void StreamConnection::on_bytes(std::string_view bytes) {
    if (m_parser_stale) {
        m_parser.reset();
        m_parser_stale = false;
    }
    const std::uint64_t gen = m_gen;
    const bool ok = m_parser.feed(bytes, [this, gen](StreamEvent&& e) {
        if (gen == m_gen) m_on_event(std::move(e));
    });
    if (gen != m_gen) return;  // an event ended this connection
    if (!ok) {
        close();
        HttpResponse broken;
        broken.error = "an event larger than the limit";
        m_on_end(std::move(broken));
    }
}

}  // namespace tavrik::net
