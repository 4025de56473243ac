// Reading the per-player record on the screens, and the mark of a cloud that is away.
#include "screens/cloud_link.h"

#include <algorithm>
#include <string>

#include "engine/toast.h"
#include "net/kinds.h"
#include "online/outbox.h"
#include "online/record_sync.h"
#include "rewards/counters.h"
#include "screens/fcm_token.h"
#include "state/game_state.h"
#include "ui/dialogs.h"

namespace tavrik::screens {

using engine::Color;

namespace {

// What the record brought, in one short line.
std::string news_of(const online::Mending& m) {
    // Only the first kind that applies is told: two stored games and one refund give "You have 2
    // new games", and the refund goes unmentioned.
    if (!m.stored.empty())
        return m.stored.size() == 1 ? "You have a new game"
                                    : "You have " + std::to_string(m.stored.size()) + " new games";
    if (!m.settled.empty()) return "A game of yours has ended";
    if (!m.refunded.empty()) return "No one took your challenge: its fee is back";
    return {};
}

}  // namespace

// ---- the record

std::int64_t PlayerRecordReader::now_ms() const {
    const GameState& gs = rt().state<GameState>();
    return gs.clock ? gs.clock->now_ms() : 0;
}

void PlayerRecordReader::read_now() {
    GameState& gs = rt().state<GameState>();
    if (m_read != 0 || !gs.cloud) return;
    const std::string uid = gs.cloud->user_id();
    // The signed-in cloud user must be the settings' player. Returning here leaves m_retry_at_ms
    // set, so a retry that has come due is attempted on each step until a read can start.
    if (uid.empty() || uid != gs.settings.uid) return;
    m_retry_at_ms = 0;
    m_read = gs.cloud->read(online::player_record_path(uid));
}

void PlayerRecordReader::on_step() {
    if (m_retry_at_ms != 0 && now_ms() >= m_retry_at_ms) read_now();
}

void PlayerRecordReader::on_async(const engine::AsyncResult& r) {
    if (r.kind == online::k_cloud_link) {
        if (r.ok) read_now();
        return;
    }
    // Reads by other elements can arrive here too, so the request id must match the one in flight.
    if (r.kind != net::k_db_read || m_read == 0 || r.request != m_read) return;
    // Cleared before anything else, because read_now() does nothing while it is set and no retry
    // could start.
    m_read = 0;
    // Only a non-empty error field counts as a failed read. A result that is not ok but has no
    // error goes on to take(), which parses it as "null".
    if (!r.field("error").empty()) {
        // Nothing learnt; trying again also tells when the cloud is back.
        m_retry_at_ms = now_ms() + m_backoff.next_delay_ms();
        return;
    }
    m_backoff.reset();
    ++m_reads;
    take(r);
}

void PlayerRecordReader::take(const engine::AsyncResult& r) {
    engine::Runtime& rt_ = rt();
    GameState& gs = rt_.state<GameState>();
    const std::string uid = gs.cloud ? gs.cloud->user_id() : std::string();
    // Checked again because the player may have changed while the read was on its way, and one
    // player's record must not be mended into another's games.
    if (uid.empty() || uid != gs.settings.uid) return;
    const online::Mending m =
        online::mend_from_record(gs, online::parse_player_record(r.ok ? r.data : "null"), uid);
    if (m.coins_after != m.coins_before) rewards::count_coins(rt_, m.coins_before, m.coins_after);
    if (const std::string news = news_of(m); !news.empty()) engine::show_toast(rt_, news);
    auto* push = rt_.find_first<FcmToken>();
    if (!push) return;
    auto& asked = gs.screens.rematchOffersAsked;
    for (const online::RematchPush& offer : m.offers) {
        // The list lives in GameState, so it outlasts this reader. With offers A, B and C and A
        // already asked, B is put to the player and recorded, and C waits for a later read.
        if (std::find(asked.begin(), asked.end(), offer.rematchGame) != asked.end()) continue;
        // An offer that could not be asked stays out of the list, so a later read can bring it up
        // again.
        if (!push->offer_rematch(offer)) break;  // one question at a time
        asked.push_back(offer.rematchGame);
        break;
    }
}

// ---- the mark

bool CloudAwayMark::shown() const {
    const GameState& gs = rt().state<GameState>();
    return gs.cloud && !gs.cloud->reachable();
}

void CloudAwayMark::on_draw(engine::DrawList& dl) {
    if (!shown()) return;
    const float k = static_cast<float>(rt().metrics().adjustedScale);
    const Color grey{210, 200, 190, 150};
    dl.circle(x - 12 * k, y + 2 * k, 11 * k, grey);
    dl.circle(x + 2 * k, y - 6 * k, 14 * k, grey);
    dl.circle(x + 15 * k, y + 3 * k, 10 * k, grey);
    dl.rect(x - 22 * k, y + 2 * k, 46 * k, 12 * k, 6 * k, grey);
    dl.line(x - 20 * k, y + 20 * k, x + 22 * k, y - 22 * k, 4 * k, Color{160, 60, 40, 200});
    dl.text("offline", x, y + 32 * k, 16 * k, Color{230, 220, 210, 170});
}

bool cloud_or_say_so(engine::Runtime& rt) {
    const GameState& gs = rt.state<GameState>();
    // Having no cloud at all also passes: only a cloud that exists but is out of reach stops the
    // caller.
    if (!gs.cloud || gs.cloud->reachable()) return true;
    ui::raise_message(rt, std::string(ui::k_msg_cloud_away), ui::INFO_MESSAGE, -1);
    return false;
}

void add_cloud_link(engine::Runtime& rt, bool mark) {
    rt.create<PlayerRecordReader>(0, 0);
    if (!mark) return;
    const float k = static_cast<float>(rt.metrics().adjustedScale);
    rt.create<CloudAwayMark>(60 * k, 62 * k);
}

}  // namespace tavrik::screens
