// Storage: every store of the game over one data folder, and the start-up settings pass.
#pragma once

#include <string>

#include "core/clock.h"
#include "platform/files/data_folder.h"
#include "platform/files/debug_log.h"
#include "platform/files/secure_map.h"
#include "storage/config.h"
#include "storage/game_store.h"
#include "storage/profile_store.h"
#include "storage/settings.h"

namespace tavrik::storage {

// The app holds one of these beside its GameState; the fields the stores fill (Settings,
// Config, GameList, Profile) live in the GameState. Not copyable: the stores share the
// secure files object.
class Storage {
public:
    // `log` must outlive the storage.
    Storage(files::DataFolder folder, files::DebugLog& log);
    Storage(const Storage&) = delete;
    Storage& operator=(const Storage&) = delete;

    files::SecureMapFiles secure;
    SettingsStore settings;
    ConfigStore config;
    GameListStore games;
    ProfileStore profiles;
};

struct SettingsPass {
    std::string savedConfigText;  // the loading screen keeps it as the configuration's fall-back
    int currentWeek = 0;
};

// The start-up settings pass, run once by the loading screen before anything else is read:
// sweeps the temporary files of writes a crash cut short, takes the saved configuration
// text, then reads and rewrites the settings (SettingsStore::settings_pass).
SettingsPass run_settings_pass(Storage& storage, Settings& settings, const core::Clock& clock);

}  // namespace tavrik::storage
