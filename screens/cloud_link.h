// The screens' side of the link to the cloud: the per-player record read whenever a screen that
// shows its news opens, and again when the cloud answers after being away; and the quiet mark
// that says the cloud is away.
#pragma once

#include <cstdint>

#include "engine/element.h"
#include "engine/runtime.h"
#include "net/backoff.h"
#include "net/cloud_client.h"

namespace tavrik::screens {

// `player_record_reader`: reads players/{uid} when it is made (each start, each return to the
// menu or the game list) and after every k_cloud_link that says the cloud is back, and mends
// the stored games from it (online/record_sync.h): coins it moves are counted on screen, news
// is told in a system message, and a rematch offer nobody asked yet is asked for when no
// dialog is open. A read that fails is tried again with back-off while the screen lasts, so
// the cloud's return is seen even when nothing else asks it anything.
class PlayerRecordReader final : public engine::Element {
public:
    PlayerRecordReader() : Element("player_record_reader") {}
    // Reads now, unless a read is on its way.
    void read_now();
    bool reading() const { return m_read != 0; }
    // Reads the cloud answered since the reader was made.
    int reads() const { return m_reads; }

    void on_create() override { read_now(); }
    void on_step() override;
    void on_async(const engine::AsyncResult& r) override;

private:
    void take(const engine::AsyncResult& r);
    std::int64_t now_ms() const;

    net::RequestId m_read = 0;
    int m_reads = 0;
    std::int64_t m_retry_at_ms = 0;  // 0: nothing to try again
    net::Backoff m_backoff{net::BackoffPolicy{2000, 30000, 2.0}, 41};
};

// `cloud_away_mark`: a small cloud with a slash at the top right, drawn only while the cloud is
// away (CloudClient::reachable).
class CloudAwayMark final : public engine::Element {
public:
    CloudAwayMark() : Element("cloud_away_mark") { depth = -70; }
    bool shown() const;
    void on_draw(engine::DrawList& dl) override;
};

// Whether online play can be asked for now: false, with a message saying so, while the cloud
// is away.
bool cloud_or_say_so(engine::Runtime& rt);

// The reader, and with `mark` the mark at the top left (the menu's; the game list's back
// button sits there).
void add_cloud_link(engine::Runtime& rt, bool mark);

}  // namespace tavrik::screens
