// Raising the game's messages and confirmations: the kinds, the actions and every text they
// are raised with.
#pragma once

#include <string>
#include <string_view>

#include "engine/runtime.h"
#include "ui/message_dialog.h"
#include "ui/white_dialog.h"

namespace tavrik::ui {

// --- message kinds (MessageDialog::dialogType): what dismissing the message does
inline constexpr std::string_view INFO_MESSAGE = "INFO_MESSAGE";  // nothing
inline constexpr std::string_view MATCH_CREATED =
    "MATCH_CREATED";                                // the fee taken is counted, game_list
inline constexpr std::string_view ERROR = "ERROR";  // the menu opens
inline constexpr std::string_view NO_GAME_DETAILS_MESSAGE = "NO_GAME_DETAILS_MESSAGE";  // nothing
inline constexpr std::string_view CHALLENGE_EXPIRED =
    "CHALLENGE_EXPIRED";  // the fee came back already; game_list or menu
inline constexpr std::string_view ALREADY_WAITING = "ALREADY_WAITING";  // game_list
// Any other kind, the empty one included, opens the menu.

// --- confirmation actions (WhiteDialog::action)
inline constexpr std::string_view QUIT_GAME = "QUIT_GAME";
inline constexpr std::string_view NOT_ENOUGH_COIN = "NOT_ENOUGH_COIN";

// --- close button actions (CloseButton::action): the dialog each one closes
inline constexpr std::string_view MESSAGE_DIALOG = "MESSAGE_DIALOG";
inline constexpr std::string_view GAME_COMPLETE_DIALOG = "GAME_COMPLETE_DIALOG";
inline constexpr std::string_view GAME_RATE_DIALOG = "GAME_RATE_DIALOG";
inline constexpr std::string_view GAME_INFO_DIALOG = "GAME_INFO_DIALOG";

// --- the messages, with the kind each is raised with
// INFO_MESSAGE, -1: start-up without a user id and without a network.
inline constexpr std::string_view k_msg_internet_first_time =
    "Internet connection is required for first time";
// INFO_MESSAGE, the challenge (two-player play with no network) or -1 (Facebook sign-in).
inline constexpr std::string_view k_msg_unable_to_connect =
    "Unable to connect. Please check your Internet connection";
// INFO_MESSAGE, -1: the game list is full. The number goes between the two pieces.
inline constexpr std::string_view k_msg_max_active_before = "Maximum ";
inline constexpr std::string_view k_msg_max_active_after =
    " active games are allowed. Please complete or quit unfinished games first";
// INFO_MESSAGE, -1: the menu's middle option, the add button, confirming NOT_ENOUGH_COIN.
inline constexpr std::string_view k_msg_coming_soon = "Coming soon";
// INFO_MESSAGE, the challenge: the guess button of a game that can no longer be played.
inline constexpr std::string_view k_msg_game_has_ended = "Game has ended";
// INFO_MESSAGE, -1: the bank with no rewarded video ready.
inline constexpr std::string_view k_msg_bank_closed = "The bank is close, please come back later";
// INFO_MESSAGE, -1: Facebook sign-in and sign-out results.
inline constexpr std::string_view k_msg_facebook_sign_in_ok = "Sign in with Facebook is successful";
inline constexpr std::string_view k_msg_facebook_sign_in_failed = "Unable to sign in with Facebook";
inline constexpr std::string_view k_msg_facebook_sign_out_ok =
    "Sign out from Facebook is successful";
// MATCH_CREATED, the challenge of the matched category: a game waits for an opponent.
inline constexpr std::string_view k_msg_match_created =
    "Game created. You will be notified when your opponent joined";
// MATCH_CREATED, the challenge: a rematch request has been stored.
inline constexpr std::string_view k_msg_rematch_requested =
    "You will be notified when your opponent accepted your request";
// INFO_MESSAGE, -1: an online action while the cloud is away (requests keep failing).
inline constexpr std::string_view k_msg_cloud_away =
    "The game's server can't be reached right now. Please try again later";
// ALREADY_WAITING, the challenge: a search in a category where the player already waits.
inline constexpr std::string_view k_msg_already_waiting =
    "You are already waiting for an opponent in this game. It is in your game list";
// ERROR, -1: the matchmaking endpoint answered with a status other than 200.
inline constexpr std::string_view k_msg_something_wrong =
    "Oops! Something is not right. Please try again";
// NO_GAME_DETAILS_MESSAGE, the challenge: the game info dialog's view of a vanished game.
inline constexpr std::string_view k_msg_no_game_details =
    "Opponent game details no longer available";
// CHALLENGE_EXPIRED, the challenge: a waiting game expired and has been deleted.
inline constexpr std::string_view k_msg_challenge_expired =
    "No one accepted your challenge. Please try again";

// "Maximum " + maxActiveGame in decimal + " active games are allowed. ...".
std::string max_active_games_message(long long maxActiveGame);

// --- the confirmations' titles and questions
inline constexpr std::string_view k_title_quit_game = "Quit Game";
inline constexpr std::string_view k_question_quit_game = "Quit & forfeit game?";
inline constexpr std::string_view k_title_not_enough_coin = "Not enough coins";
inline constexpr std::string_view k_question_not_enough_coin = "Buy some coins?";

// Raises a message: a message dialog at the centre of the visible view, with its kind, text
// and index set before it is first drawn. Returns the dialog, owned by the runtime.
MessageDialog* raise_message(engine::Runtime& rt, std::string txt, std::string_view kind,
                             int index = -1);

// Raises a confirmation: created horizontally centred 50 x adjustedScale below the bottom
// edge of the visible view, with its action, title and question; it slides up to the screen
// height minus 280. Returns the dialog, owned by the runtime.
WhiteDialog* raise_confirmation(engine::Runtime& rt, std::string_view action, std::string title,
                                std::string question);
// The same with the title and question of the action's table (QUIT_GAME, NOT_ENOUGH_COIN);
// an unknown action gets empty texts.
WhiteDialog* raise_confirmation(engine::Runtime& rt, std::string_view action);

// Closes a pop-up dialog from outside: its closing animation starts and its removal, at the
// end, runs its effect. The same as PopupDialog::close().
inline void close_dialog(PopupDialog& dialog) {
    dialog.close();
}

// Whether any modal dialog (pop-up or confirmation) is alive on the screen.
bool any_dialog_open(const engine::Runtime& rt);

}  // namespace tavrik::ui
