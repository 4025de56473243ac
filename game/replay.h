// The replay of a finished game (`replay_dialog`): the stored rows of both sides appear one at
// a time with their key pegs, at a pace the player can pause and step; back reopens what
// opened it (the game info dialog).
#pragma once

#include <functional>
#include <vector>

#include "core/scoring.h"
#include "core/session.h"
#include "ui/popup_dialog.h"

namespace tavrik::game {

// One stored guess with the key pegs it scored.
struct ReplayRow {
    core::Pegs guess = core::filled_pegs(-1);
    core::Score score;
    bool operator==(const ReplayRow&) const = default;
};

// The rows of one side (core::k_side_own or core::k_side_opponent) read from its stored
// progress and scored by check_board / check_board2 on a copy of the session, so the replay
// shows what the game scored. A damaged progress gives the rows before the first bad guess.
std::vector<ReplayRow> replay_rows(const core::Session& session, int side);

// A replay's position: how many rows are shown and when the next one comes. A plain value
// stepped once a frame by its view, so tests drive it without a screen.
struct ReplayPace {
    static constexpr int k_frames_per_row = 40;
    int total = 0;  // rows of the longer side
    int shown = 0;  // rows on show, 0..total
    int wait = k_frames_per_row;
    bool paused = false;

    // One frame: unless paused or at the end, the next row appears every k_frames_per_row.
    void tick();
    // Pauses and shows exactly one more row (none at the end).
    void step();
    // Pauses a running replay; resumes a paused one, from the start when it is at the end.
    void toggle();
    bool at_end() const { return shown >= total; }
    bool operator==(const ReplayPace&) const = default;
};

class ReplayDialog final : public ui::PopupDialog {
public:
    // `back` runs once the replay has gone (its back button or the back key); it may be empty.
    using Back = std::function<void(engine::Runtime&)>;
    explicit ReplayDialog(Back back);
    ui::Offset panel_corner() const override;

    const ReplayPace& pace() const { return m_pace; }
    // The rows of a side (1 own, 2 opponent) as the replay holds them.
    const std::vector<ReplayRow>& rows(int side) const { return side == 2 ? m_rows2 : m_rows1; }
    bool two_player() const { return m_two_player; }

    void toggle_pause() { m_pace.toggle(); }
    void step_row() { m_pace.step(); }

protected:
    void setup() override;
    void animate() override;
    void paint(engine::DrawList& dl) override;
    void removed() override;

private:
    void paint_side(engine::DrawList& dl, float cx, const std::vector<ReplayRow>& rows,
                    const std::string& title) const;

    std::vector<ReplayRow> m_rows1, m_rows2;
    ReplayPace m_pace;
    Back m_back;
    bool m_two_player = false;
    int m_length = 4;
    int m_max_rows = 12;  // the game's attempts: every row has its place from the start
};

// Opens the replay of the session's game at the centre of the visible view; `back` runs when
// it closes.
ReplayDialog* open_replay_dialog(engine::Runtime& rt, ReplayDialog::Back back);

namespace names {
inline constexpr const char* replay = "replay_dialog";
inline constexpr const char* replay_button = "replay_button";
inline constexpr const char* replay_pause_button = "replay_pause_button";
inline constexpr const char* replay_step_button = "replay_step_button";
inline constexpr const char* replay_back_button = "replay_back_button";
}  // namespace names

}  // namespace tavrik::game
