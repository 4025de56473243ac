// The start-up screens.
#include "screens/loading_screen.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <optional>

#include "engine/easing.h"
#include "game/game_end.h"
#include "net/cloud_client.h"
#include "net/kinds.h"
#include "online/wallet.h"
#include "platform/files/data_folder.h"
#include "screens/frame.h"
#include "screens/game_list.h"
#include "screens/menu_screen.h"
#include "screens/name_dialog.h"
#include "screens/navigation.h"
#include "screens/player.h"
#include "screens/sign_in.h"
#include "state/game_state.h"
#include "storage/profile_store.h"
#include "ui/dialogs.h"
#include "ui/message_dialog.h"

namespace tavrik::screens {

using engine::Color;

// ---- the progress bar

ProgressBar::ProgressBar() : Element("progress_bar") {
    depth = -600;
}

// The scale comes from the display, so it is worked out here, where rt() is at hand, and not in
// the constructor; on_draw multiplies its sizes by it.
void ProgressBar::on_create() {
    scale = 0.8f * screen_scale(rt());
}

// A move starts from the previous target, not from the number on show. If 5 and then 10 are asked
// for in quick succession, the bar jumps to 5 and climbs from there. The first animation step is
// taken at once, in this call.
void ProgressBar::move_to(int value) {
    oldTarget = target;
    current = oldTarget;
    target = value;
    t = 0;
    animate();
}

void ProgressBar::animate() {
    if (t >= 1) {
        t = 1;
        oldTarget = current = target;
        return;
    }
    // The share of the way is rounded up to a whole percent: from 10 to 100 with the curve at 0.5,
    // 90 * 0.5 = 45 is added and the bar shows 55.
    current =
        oldTarget + static_cast<int>(std::ceil(engine::deceleration(t) * (target - oldTarget)));
    t += engine::k_step_counter;
    // Repeated adding of the step can end a hair under 1, so the end is accepted slightly early.
    // Landing exactly on the target here stops on_step from asking for one more frame.
    if (t >= 1 - 1e-9) {
        t = 1;
        oldTarget = current = target;
    }
}

void ProgressBar::on_step() {
    if (t < 1) animate();
}

void ProgressBar::on_draw(engine::DrawList& dl) {
    const float k = scale;
    dl.outlined_text("Loading... " + std::to_string(current) + "%", x, y, 40 * k);
    const float left = x - 230 * k, w = 460 * k, h = 30 * k, top = y + 80 * k - h / 2;
    // The dark track is 4 units larger than the fill on each side, before scaling, which leaves a
    // rim around a full bar.
    dl.rect(left - 4 * k, top - 4 * k, w + 8 * k, h + 8 * k, (h + 8 * k) / 2,
            Color{20, 12, 6, 220});
    // The clamp keeps the fill inside the track whatever target was given. At 40 % the fill is 184
    // of the 460 units; at 0 % nothing is drawn.
    const float filled = w * static_cast<float>(std::clamp(current, 0, 100)) / 100.f;
    if (filled > 0)
        dl.gradient_rect(left, top, filled, h, h / 2, Color{140, 230, 110, 255},
                         Color{60, 160, 50, 255});
}

// ---- the busy indicator

LoadingBar::LoadingBar(std::string caption) : Element("loading_bar"), text(std::move(caption)) {
    depth = -500;
}

void LoadingBar::on_create() {
    scale = 0.8f * screen_scale(rt());
}

void LoadingBar::on_draw(engine::DrawList& dl) {
    const float k = scale;
    constexpr int k_dots = 12;
    // m_frame grows by 1.5 a frame, so the head moves on one dot in a little under three frames
    // and goes round the twelve dots in 32.
    const int head = static_cast<int>(m_frame / 4) % k_dots;
    for (int i = 0; i < k_dots; ++i) {
        const double a = 2 * 3.14159265358979 * i / k_dots;
        // The age is how many dots behind the head this one lies; adding k_dots keeps it from
        // going negative. With the head at 2, dot 5 has age 9 and alpha 255 - 162 = 93. The oldest
        // dot, age 11, still has 57, so the value fits its byte.
        const int age = (head - i + k_dots) % k_dots;
        const auto alpha = static_cast<std::uint8_t>(255 - age * 18);
        dl.circle(x + 50 * k * static_cast<float>(std::cos(a)),
                  y + 50 * k * static_cast<float>(std::sin(a)), 9 * k, Color{255, 214, 110, alpha});
    }
    if (!text.empty()) dl.outlined_text(text, x, y + 80, 30 * k);
}

// ---- the loading controller

int load_next_step(int progress) {
    // The result is a timer number, and on_step runs it only when it is above zero. A start still
    // at 0 therefore repeats the configuration step after a pause, while at 5, 10 or 100 nothing
    // is started a second time.
    if (progress == 0) return 2;
    if (progress == 10) return -1;
    return 0;
}

void load_stored_profile(engine::Runtime& rt) {
    GameState& gs = rt.state<GameState>();
    // The file name is made from the uid and must be set before the load, which is handed this
    // profile. With no storage the name is still set and the profile's other fields stay as they
    // were.
    gs.profile.userFile = storage::user_file_name(gs.settings.uid);
    if (gs.storage)
        (void)gs.storage->profiles.load_user_profile(gs.profile, gs.settings.savedWeek, gs.config,
                                                     *gs.clock);
}

// A runtime without a system service counts as having no network, so start-up takes the offline
// path.
bool LoadingController::connected() const {
    engine::System* system = rt().services().system;
    return system && system->network_connected();
}

// The milestone is stored first because timer 4 reads it from progress when it moves the bar.
void LoadingController::reach(int value) {
    progress = value;
    run_timer(4);
}

void LoadingController::first_start_message() {
    ui::raise_message(rt(), std::string(ui::k_msg_internet_first_time), ui::INFO_MESSAGE, -1);
}

void LoadingController::first_start_message_once() {
    // While another dialog is open the message is held back and m_told stays false, so a later
    // call can still show it. Once set, m_told also tells timer 0 that there is a message to
    // close.
    if (m_told || ui::any_dialog_open(rt())) return;
    m_told = true;
    first_start_message();
}

std::int64_t LoadingController::now_ms() const {
    const GameState& gs = rt().state<GameState>();
    // With no clock the time stays at 0, so deadlines of 3000 and 6000 ms counted from it are not
    // reached.
    return gs.clock ? gs.clock->now_ms() : 0;
}

// Clears what an earlier session left in the shared state, takes the saved configuration text,
// builds the screen and starts the chain with timer 2. The saved text is kept because it is needed
// later, both offline and when the fetch fails.
void LoadingController::on_create() {
    engine::Runtime& r = rt();
    GameState& gs = r.state<GameState>();
    progress = 0;
    osIsPaused = 0;
    gs.screens.version = "1.1.0";
    gs.session.isRematch = 0;
    gs.session.game_clickable = 0;
    gs.screens.prevRoom = PrevRoom::loading;
    gs.profile.nickname.clear();
    gs.profile.imageUrl.clear();
    gs.screens.fbNickname.clear();
    gs.screens.fbImageUrl.clear();
    gs.session.opponentPhotoUrl.clear();
    gs.session.opponentName.clear();
    gs.session.opponentTrophy = 1000;
    gs.screens.idToken.clear();
    if (gs.cloud) gs.cloud->set_analytics_enabled(true);
    if (gs.storage) {
        m_saved_config =
            storage::run_settings_pass(*gs.storage, gs.settings, *gs.clock).savedConfigText;
    } else {
        m_saved_config = std::string(storage::k_builtin_config_text);
    }
    r.create<Backdrop>(0, 0);
    r.create<TitleArt>(static_cast<float>(r.metrics().centerX), 250 * screen_scale(r), false);
    r.create<UserAuth>(0, 0);
    // Without a uid there is no stored player to go on with, and without a network none can be
    // made. No timer is started, so progress stays at 0 and on_step picks the chain up from timer
    // 2 when the game comes back from a pause with a network.
    if (gs.settings.uid.empty() && !connected()) {
        first_start_message();
        return;
    }
    run_timer(2);
}

void LoadingController::configuration_step() {
    engine::Runtime& r = rt();
    GameState& gs = r.state<GameState>();
    progress = 0;
    // This step can run again after a pause, so the bar is made only if it isn't there yet.
    if (!r.find_first<ProgressBar>())
        r.create<ProgressBar>(static_cast<float>(r.metrics().centerX),
                              static_cast<float>(r.metrics().centerY));
    if (connected() && gs.cloud) {
        // Both waits are counted from this moment. A repeated step sets them anew and sends
        // another fetch; on_async drops whichever answer comes second.
        m_config_done = false;
        m_config_deadline = now_ms() + k_config_wait_ms;
        m_cloud_deadline = now_ms() + k_start_up_wait_ms;
        gs.cloud->fetch_remote_config();
        return;
    }
    // Offline, or with no cloud client, the saved text and the stored profile are all there is, so
    // the sign-in is skipped and the chain goes straight to its finish.
    if (gs.storage) (void)gs.storage->config.process_config(gs.config, m_saved_config);
    load_stored_profile(r);
    run_timer(0);
}

void LoadingController::on_async(const engine::AsyncResult& res) {
    if (res.kind != net::k_remote_config) return;
    // A fetch that answers after its wait, or a second one after a return from the background,
    // finds the configuration chosen and the sign-in under way.
    if (m_config_done) return;
    // A failed or empty answer is passed on as no value, the same as the time-out in on_step does,
    // and leaves the choice to the saved text.
    std::optional<std::string> remote;
    if (res.ok && !res.data.empty()) remote = res.data;
    take_configuration(std::move(remote));
}

void LoadingController::take_configuration(std::optional<std::string> remote) {
    GameState& gs = rt().state<GameState>();
    // Set before anything else, so that neither a late answer nor the deadline in on_step chooses
    // a configuration again.
    m_config_done = true;
    reach(5);
    if (gs.storage) (void)gs.storage->config.choose_config(gs.config, remote, m_saved_config);
    reach(10);
    set_timer(1, 10);
}

void LoadingController::go_on_without_cloud() {
    engine::Runtime& r = rt();
    GameState& gs = r.state<GameState>();
    // Only a player with a uid and a profile that has been synchronised before may go on without
    // the cloud. The profile has to be loaded first, because the test reads it.
    if (!gs.settings.uid.empty()) {
        load_stored_profile(r);
        if (gs.clock && !storage::never_synchronised(gs.profile, *gs.clock)) {
            std::fprintf(stderr,
                         "CLOUD: no answer from the cloud in time; going on with the "
                         "stored profile\n");
            run_timer(0);
            return;
        }
    }
    // A player the cloud has never had can't start without it: the sign-in keeps trying.
    first_start_message_once();
}

// The usual path is 2, 1, 0, 5, 6, 3: configuration, sign-in, finish, name, avatar, menu. Offline,
// 2 leads directly to 0. Timer 4 stands apart and only moves the bar.
void LoadingController::on_timer(int n) {
    engine::Runtime& r = rt();
    GameState& gs = r.state<GameState>();
    const auto& m = r.metrics();
    switch (n) {
        case 0:
            // From here on the cloud deadline in on_step no longer applies.
            m_finished = true;
            // The message of a first start that waited for the cloud has done its work.
            if (m_told) ui::close_message_dialogs(r);
            // The save file's name depends on the uid and must be in place before load_save_game
            // reads the games.
            gs.games.gameSaveFile = files::file_name_for("game_", gs.settings.uid, ".bin");
            if (gs.storage) {
                gs.storage->games.load_save_game(gs.games);
                // What a cut-short run left owed is paid, and lost records come back, before
                // anything reads the coins.
                (void)online::open_wallet(gs);
            }
            reach(100);
            set_timer(5, 60);
            break;
        case 1: {
            auto* auth = r.find_first<UserAuth>();
            if (gs.settings.facebookSignIn == 1) {
                if (auth) auth->facebook_signin();
            } else if (gs.cloud) {
                gs.cloud->sign_in_anonymously();
            } else {
                // With neither Facebook nor a cloud client there is nobody to sign in with, so the
                // stored profile serves and the chain finishes.
                load_stored_profile(r);
                run_timer(0);
            }
            break;
        }
        case 2:
            configuration_step();
            break;
        case 3:
            gs.screens.prevRoom = PrevRoom::start_up;
            r.goto_screen(k_menu);
            break;
        case 4:
            if (auto* bar = r.find_first<ProgressBar>()) bar->move_to(progress);
            break;
        case 5:
            r.destroy_all("progress_bar");
            if (gs.profile.nickname.empty()) {
                // A second finish step while the dialog is open opens no second one.
                if (!r.find_first<ChangeNameDialog>()) open_change_name_dialog(r, false);
            } else {
                run_timer(6);
            }
            break;
        case 6:
            if (gs.profile.imageUrl.empty()) {
                (void)open_avatar_picker(r, 0);
                (void)m;
            } else {
                run_timer(3);
            }
            break;
        default:
            break;
    }
}

void LoadingController::on_step() {
    GameState& gs = rt().state<GameState>();
    // A deadline of 0 means that no wait has begun. Both deadlines are looked at before the pause
    // test, so they also run out while the game is paused. If both are due in one step, the
    // configuration is taken before the stored profile is used.
    if (!m_config_done && m_config_deadline != 0 && now_ms() >= m_config_deadline) {
        std::fprintf(stderr,
                     "CLOUD: the configuration did not come in time; using the saved one\n");
        take_configuration(std::nullopt);
    }
    if (!m_finished && m_cloud_deadline != 0 && now_ms() >= m_cloud_deadline) {
        // Cleared first, so the hand-over to the stored profile or the message happens once for
        // each wait.
        m_cloud_deadline = 0;
        go_on_without_cloud();
    }
    if (rt().paused()) {
        osIsPaused = 1;
        return;
    }
    // The rest runs only on the first step after a pause; the flag is cleared so that the
    // following steps stop here.
    if (osIsPaused != 1) return;
    osIsPaused = 0;
    if (gs.settings.uid.empty() && !connected()) {
        first_start_message();
        return;
    }
    const int step = load_next_step(progress);
    if (step > 0) run_timer(step);
}

void add_start_up_screens(engine::Runtime& rt) {
    // The view was fitted to the display when the runtime was made (engine::fit_view), which
    // set the layout metrics every screen reads; init only goes on.
    rt.add_screen(k_init, [](engine::Runtime& r) { r.goto_screen(k_loading); });
    // The controller is all the screen creates itself; its on_create brings in the backdrop, the
    // title and the sign-in.
    rt.add_screen(k_loading, [](engine::Runtime& r) { r.create<LoadingController>(0, 0); });
}

}  // namespace tavrik::screens
