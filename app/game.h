// Game: everything a run of the program shares, whatever shows it (the window, the headless
// runner, the browser page): state, stores, runtime, screens and the run's one cloud client.
#pragma once

#include <functional>
#include <optional>
#include <string_view>

#include "app/credential_file.h"
#include "app/options.h"
#include "core/clock.h"
#include "engine/image_bank.h"
#include "engine/runtime.h"
#include "engine/services.h"
#include "net/facebook.h"
#include "net/http_cloud_client.h"
#include "net/http_transport.h"
#include "online/outbox.h"
#include "platform/files/data_folder.h"
#include "platform/files/debug_log.h"
#include "rewards/bank.h"
#include "rewards/profile_effects.h"
#include "rewards/sponsor_video.h"
#include "state/game_state.h"
#include "storage/storage.h"

namespace tavrik::app {

// Turns a downloaded picture's bytes into pixels (the platform's decoder), or nothing.
using PictureDecoder = std::function<std::optional<engine::Image>(std::string_view bytes)>;

// Results reach the game through the runtime; the platform hands in its services, the data
// folder and its picture decoder.
struct Game {
    Game(const Options& o, files::DataFolder folder, engine::Services services,
         PictureDecoder decode_picture);
    // The stores of this device's user for a run that skips the loading screen: the game list
    // and the profile, with any reward or refund a restart left owed paid first.
    void open_stores();
    // `classic` > 0 opens a Classic game of that code length straight away: the same new game
    // as the new-game flow's Classic card. False (said on stderr) when the list is already full.
    bool start(int classic);
    // One frame: the cloud's and the video service's finished work comes first, so the frame
    // delivers it.
    void step();

    core::SystemClock clock;
    files::StderrLog log;
    storage::Storage storage;
    GameState state;
    engine::Runtime rt;
    CredentialFile credentials;
    net::HttpTransport transport;
    // Every cloud call of the game goes through the outbox, which sends on the client.
    online::Outbox outbox;
    net::HttpCloudClient cloud;
    net::DevFacebookLogin facebook;
    rewards::SponsorVideo video;
    rewards::Bank bank;
    rewards::ProfileEffects effects;
};

// The state line's fields as JSON members: the session record, the profile, and the stored
// games as the game list shows them ("gameList": id, type, length, both states, whether both
// players are in, the opponent's name).
std::string state_fields(const Game& game);

}  // namespace tavrik::app
