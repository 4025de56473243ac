// `fcm_token`: the screens' push handler. It has the device's push token stored under the
// signed-in user, hands a match push to the search in progress or has the game list read the
// game once, and takes the matchmaking side's lifecycle pushes: a waiting challenge paired with
// another player's, a rematch offered by the opponent (a confirmation), a rematch request that
// expired (a system message) and a game's expiry reminder. Reading the pushes and storing what
// they bring is online/'s (online/matchmaking.h, online/device_token.h); asking the player and
// opening screens is this element's.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/element.h"
#include "engine/runtime.h"
#include "online/matchmaking.h"
#include "ui/dialog_hooks.h"

namespace tavrik::screens {

// Carried by the element searching for a match (the matchmaking screen's `find_match`): a
// match push that arrives while it lives goes to it, handled like its HTTP answer.
class MatchTaker {
public:
    virtual ~MatchTaker() = default;
    virtual void take_pushed_match(const online::MatchAnswer& answer) = 0;
};

// The confirmation action of a rematch offer.
inline constexpr std::string_view k_rematch_offer = "REMATCH_OFFER";
inline constexpr std::string_view k_title_rematch = "Rematch";
// The system message of an expiry reminder that brings no text of its own.
inline constexpr std::string_view k_reminder_text = "A game of yours ends in one hour";

class FcmToken final : public engine::Element, public ui::ConfirmationHook {
public:
    FcmToken() : Element("fcm_token") {}
    void on_async(const engine::AsyncResult& result) override;
    bool confirmed(std::string_view action) override;

    // The offer shown in the confirmation now open, if any.
    const std::optional<online::RematchPush>& offer() const { return m_offer; }
    // Asks whether to play the offered rematch, unless this player asked for it too (its
    // waiting record is stored), the same offer is on screen, or another dialog is open.
    // Returns whether it asked.
    bool offer_rematch(const online::RematchPush& offer);

private:
    void take_push(const std::string& data, bool data_message);
    // An expiry reminder: shown as a system message; the game list on screen reads the game.
    void take_reminder(const online::ReminderPush& reminder);

    std::optional<online::RematchPush> m_offer;
    // The single read a match push started on the game list, and its game id.
    std::uint64_t m_read = 0;
    std::string m_read_game;
};

// Creates the screen's `fcm_token`. With `ask_tokens` (the menu) it also asks the push service
// for the device token and, with a network, the cloud for a fresh identity token.
FcmToken* add_fcm_token(engine::Runtime& rt, bool ask_tokens = false);

}  // namespace tavrik::screens
