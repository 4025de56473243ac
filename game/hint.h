// The hint (`hint_button`): in a Classic game in play, a guess that fits every answer so far,
// bought for the configured coins ("hintPrice") after a confirmation, flies into the current row.
#pragma once

#include <vector>

#include "base/result.h"
#include "core/random.h"
#include "core/session.h"
#include "core/solver.h"
#include "game/top_buttons.h"
#include "ui/dialog_hooks.h"

namespace tavrik::game {

// The closed rows of the local player's board (0..guessNum-1) with their key pegs.
std::vector<core::Feedback> closed_rows(const core::Session& s);

// The code a hint puts in the current row: the solver's hint over the closed rows, within one
// frame's work. Fails as core::solve_hint (a session whose answers contradict each other).
Result<core::Pegs> hint_code(const core::Session& s, core::Random& random);

// The hint's confirmation action (its WhiteDialog::action).
inline constexpr std::string_view BUY_HINT = "BUY_HINT";

// The confirmation's question for a price: "Use a hint for 50 coins?".
std::string hint_question(std::int64_t price);

// Created on Classic boards only. A press in a game in play, between rows, asks to confirm
// the price, or offers coins (NOT_ENOUGH_COIN) when the profile has fewer. Confirming charges
// the coins (saved and sent like every coin change, counted by a coin counter on the screen),
// takes any pegs out of the current row and flies the hint's pegs in from the tray one by one;
// touches wait until the row is full.
class HintButton final : public TopButton, public ui::ConfirmationHook {
public:
    explicit HintButton(GameController& game);
    void on_timer(int n) override;
    // A confirmed BUY_HINT: charges the price and fills the row.
    bool confirmed(std::string_view action) override;
    // Pegs are still flying into the row.
    bool filling() const { return m_next >= 0; }

    static constexpr int k_peg_gap = 6;  // frames between two pegs leaving the tray

protected:
    void act() override;

private:
    // A hint can be asked for now: a Classic game in play, no peg held or flying, no row
    // being scored or filled.
    bool can_hint() const;
    void buy_hint();
    void fill_step();

    core::Pegs m_code = core::filled_pegs(-1);
    int m_row = -1;
    int m_next = -1;  // the position whose peg leaves next; -1 when not filling
};

}  // namespace tavrik::game
