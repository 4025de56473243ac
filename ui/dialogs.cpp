// Raising messages and confirmations.
#include "ui/dialogs.h"

namespace tavrik::ui {

// Creates dialogs at a point worked out from the visible view and the metrics, then writes their
// kind or action and their texts. Those fields are set after create() returns, so a dialog cannot
// use them while it is being created. The short form of raise_confirmation picks the texts and
// passes them to the long one.
std::string max_active_games_message(long long maxActiveGame) {
    return std::string(k_msg_max_active_before) + std::to_string(maxActiveGame) +
           std::string(k_msg_max_active_after);
}

MessageDialog* raise_message(engine::Runtime& rt, std::string txt, std::string_view kind,
                             int index) {
    const auto& v = rt.view(rt.visible_view());
    const auto& m = rt.metrics();
    // View position plus offset: a view scrolled to y 2000 puts the message 2000 units further
    // down.
    auto* d = rt.create<MessageDialog>(v.x + static_cast<float>(m.centerX),
                                       v.y + static_cast<float>(m.centerY));
    d->dialogType = std::string(kind);
    d->txt = std::move(txt);
    d->index = index;
    return d;
}

WhiteDialog* raise_confirmation(engine::Runtime& rt, std::string_view action, std::string title,
                                std::string question) {
    const auto& v = rt.view(rt.visible_view());
    const auto& m = rt.metrics();
    auto* d = rt.create<WhiteDialog>(
        v.x + static_cast<float>(m.centerX),
        v.y + static_cast<float>(m.height) + 50 * static_cast<float>(m.adjustedScale));
    d->action = std::string(action);
    d->txt = std::move(title);
    d->txt1 = std::move(question);
    d->set_target(static_cast<float>(m.height) - 280);
    return d;
}

WhiteDialog* raise_confirmation(engine::Runtime& rt, std::string_view action) {
    if (action == QUIT_GAME)
        return raise_confirmation(rt, action, std::string(k_title_quit_game),
                                  std::string(k_question_quit_game));
    if (action == NOT_ENOUGH_COIN)
        return raise_confirmation(rt, action, std::string(k_title_not_enough_coin),
                                  std::string(k_question_not_enough_coin));
    return raise_confirmation(rt, action, std::string(), std::string());
}

bool any_dialog_open(const engine::Runtime& rt) {
    // ModalDialog is the base of both kinds, and a dialog that is closing counts until it is
    // removed.
    return rt.find_first<ModalDialog>() != nullptr;
}

}  // namespace tavrik::ui
