// Sign-in and profile sync: the `user_auth` controller, live on the loading and settings
// screens, and the settings screen's Facebook button.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "engine/element.h"
#include "engine/runtime.h"
#include "net/backoff.h"
#include "online/game_sync.h"
#include "storage/profile_store.h"
#include "ui/button.h"

namespace tavrik::screens {

// The cloud profile node's values over a profile, as the sync down takes them: "timestamp",
// and, unless `keep_name_and_picture` (signed in with Facebook), "nickname" and "imageUrl";
// then the coins, trophies, prizes, the four statistics strings (split into their arrays),
// "games", "nextReward" and "winCounter". Numbers may come as numbers or decimal text; a key
// that is missing or of another kind keeps the profile's value. Returns false, changing
// nothing, for text that is not a JSON object.
bool take_cloud_profile(storage::Profile& profile, std::string_view json,
                        bool keep_name_and_picture);
// The cloud profile's "timestamp" (0 when missing or unreadable).
std::int64_t cloud_timestamp(std::string_view json);
// The Graph answer's first name (the name up to its first space) and picture address.
struct GraphAnswer {
    bool ok = false;
    std::string first_name;
    std::string picture_url;
};
GraphAnswer read_graph_answer(std::string_view json);

// `user_auth`. Timer 0 is the identity step, timer 2 the Facebook credential step; results
// of the cloud's sign-in, the Facebook login and Graph, and the reads and writes of the
// signed-in user's node move it on (and on the loading screen, start-up with it).
class UserAuth final : public engine::Element {
public:
    UserAuth() : Element("user_auth") {}
    std::string oldUid;

    // `facebook_signin()`: starts the Facebook login unless one is under way.
    void facebook_signin();

    void on_create() override;
    void on_step() override;
    void on_timer(int n) override;
    void on_async(const engine::AsyncResult& r) override;

private:
    // What a start that can't go on without the cloud asks for again.
    enum class Retry { none, sign_in, user_check };

    void identity_step();
    void credential_step();
    void failure_fallback();
    // A sign-in or profile step failed: the failure fallback, except on the loading screen of
    // a player the cloud has never had (no user id yet, or a profile never synchronised),
    // which tries the step again after a back-off instead of going on without its user.
    void step_failed(Retry what);
    bool must_wait_for_cloud() const;
    void profile_sync(const std::string& cloud_json);
    void message(std::string_view text);
    std::string uid() const;
    bool on_loading() const;

    // `switched_games_reader`: stores the games of the account just switched to.
    online::SwitchedGamesReader m_switched;
    Retry m_retry = Retry::none;
    std::int64_t m_retry_at_ms = 0;
    net::Backoff m_backoff{net::BackoffPolicy{1000, 15000, 2.0}, 23};
};

// `facebook_signin_button`: "Facebook Sign In" / "Facebook Sign Out".
class FacebookButton final : public ui::ScreenButton {
public:
    explicit FacebookButton(float base);
    std::string label() const;
    void on_draw(engine::DrawList& dl) override;

protected:
    void act() override;
};

// The sign-in controller and the Facebook button at (x, y), for the settings screen.
void add_sign_in(engine::Runtime& rt, float x, float y);

}  // namespace tavrik::screens
