// Opponents' news: the line for a change, its queue and the element that shows it.
#include "online/rival_news.h"

#include <algorithm>

#include "core/codes.h"
#include "core/game_types.h"
#include "engine/runtime.h"
#include "engine/toast.h"
#include "net/kinds.h"
#include "online/cloud_db.h"
#include "online/game_sync.h"

namespace tavrik::online {

namespace {

int as_int(const core::FieldValue& v) {
    return static_cast<int>(v.as_int());
}

std::string plural(int n, std::string_view one, std::string_view many) {
    return std::to_string(n) + " " + std::string(n == 1 ? one : many);
}

}  // namespace

std::string rival_news(const core::GameRecord& before, const core::GameRecord& after) {
    if (after.p2.to_text().empty()) return {};  // nobody on the other side yet
    const std::string name =
        after.oppName.to_text().empty() ? "Your opponent" : after.oppName.to_text();
    const int state_before = as_int(before.status2), state_after = as_int(after.status2);
    const int guesses_before = core::count_guesses(before.progress2.to_text());
    const int guesses_after = core::count_guesses(after.progress2.to_text());
    const bool joined_before = !before.p2.to_text().empty();
    if (core::is_finished(state_after) && !core::is_finished(state_before)) {
        switch (state_after) {
            case core::k_state_broken:
                return name + " broke the code in " + plural(guesses_after, "guess", "guesses");
            case core::k_state_out_of_attempts:
                return name + " ran out of guesses";
            default:
                return name + " quit the game";
        }
    }
    if (guesses_after > guesses_before)
        return name + " made guess " + std::to_string(guesses_after);
    if (!joined_before) return name + " joined your game";
    return {};
}

void note_rival_news(GameState& gs, const core::GameRecord& before, const core::GameRecord& after) {
    std::string line = rival_news(before, after);
    if (!line.empty()) gs.screens.rivalNews.push_back(std::move(line));
}

void RivalNews::on_create() {
    GameState& gs = rt().state<GameState>();
    if (m_watch == Watch::none || !gs.cloud) return;
    // Watches are not ended one by one: the previous screen's go before this one's start.
    if (m_watch == Watch::all) remove_all_listeners(gs);
    for (const core::GameRecord& r : gs.games.data) {
        const int type = as_int(r.type);
        if (type == core::k_type_classic || core::is_finished(as_int(r.status2))) continue;
        if (m_watch == Watch::others && r.id.to_text() == gs.session.gameId) continue;
        const std::string category = core::category(type, as_int(r.color));
        if (get_game_details(gs, category, r.id.to_text()) != 0)
            m_paths.push_back(game_path(category, r.id.to_text()));
    }
}

void RivalNews::on_async(const engine::AsyncResult& r) {
    if (r.kind != net::k_db_watch && r.kind != net::k_db_read) return;
    if (std::find(m_paths.begin(), m_paths.end(), r.path) == m_paths.end()) return;
    (void)apply_listed_game(rt().state<GameState>(), r);
}

void RivalNews::on_step() {
    auto& news = rt().state<GameState>().screens.rivalNews;
    if (news.empty()) return;
    // Another system message on screen (a reminder, a sign-in) is read to its end first; a
    // newer line of news replaces an older one at once.
    for (const engine::Toast* t : rt().find_all<engine::Toast>())
        if (t->id() != m_shown) return;
    m_shown = engine::show_toast(rt(), news.back())->id();
    news.clear();
}

RivalNews* add_rival_news(engine::Runtime& rt, RivalNews::Watch watch) {
    return rt.create<RivalNews>(0, 0, watch);
}

}  // namespace tavrik::online
