// What opponents did, told on whatever screen is up: an opponent (a person or the bot) who
// joined a game, made a guess or finished their side is announced once, in a system message,
// by the first reader that stores the change (the game list's watches, the game screen's watch
// of the opponent, or `rival_news` on the other screens).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/game_record.h"
#include "engine/element.h"
#include "state/game_state.h"

namespace tavrik::online {

// The one line for what the opponent did between two stored copies of a game's record, the
// newest event first: finished ("Ann broke the code in 6 guesses", "Ann ran out of guesses",
// "Ann quit the game"), else a guess ("Ann made guess 3"), else joined ("Ann joined your
// game"); empty when the opponent did nothing new.
std::string rival_news(const core::GameRecord& before, const core::GameRecord& after);

// Queues the line of a change for the next system message (GameState's screens.rivalNews).
void note_rival_news(GameState& gs, const core::GameRecord& before, const core::GameRecord& after);

// `rival_news`: shows the queued lines as system messages, the newest replacing an older one,
// over the screen and any dialog on it; a system message of another kind is left to run out
// first. It can also watch the two-player games of the stored
// list still in play and store what the cloud says of them as the game list does, so news
// reaches the screens that watch nothing of their own.
class RivalNews final : public engine::Element {
public:
    enum class Watch {
        none,    // only shows the news others queue (the game list watches every game itself)
        all,     // ends the watches the previous screen left, then watches every game
        others,  // keeps the screen's watches and watches every game but the session's (the
                 // game screen, whose own watch follows the game in play)
    };
    explicit RivalNews(Watch watch) : Element("rival_news"), m_watch(watch) {}
    void on_create() override;
    void on_step() override;
    void on_async(const engine::AsyncResult& result) override;
    const std::vector<std::string>& watched() const { return m_paths; }

private:
    Watch m_watch;
    std::vector<std::string> m_paths;
    std::uint64_t m_shown = 0;  // the system message of the last news shown
};

// Creates the screen's `rival_news`.
RivalNews* add_rival_news(engine::Runtime& rt, RivalNews::Watch watch);

}  // namespace tavrik::online
