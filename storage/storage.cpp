// The stores of one data folder and the start-up settings pass.
#include "storage/storage.h"

#include "platform/files/file_io.h"

namespace tavrik::storage {

// Builds the stores and runs the first steps of a start. `secure` is the first member declared, so
// it exists before `games` and `profiles` are built from it.
Storage::Storage(files::DataFolder folder, files::DebugLog& log)
    : secure(folder, log),
      settings(folder, log),
      config(folder, log),
      games(secure, log),
      profiles(secure, log) {}

SettingsPass run_settings_pass(Storage& storage, Settings& settings, const core::Clock& clock) {
    const std::string& root = storage.secure.folder().root();
    // Swept before the stores read anything; the count is logged only when something was removed.
    if (int swept = files::remove_temporaries(root); swept > 0) {
        storage.secure.log().write("SAVE: removed " + std::to_string(swept) +
                                   " temporary files of interrupted writes");
    }
    SettingsPass pass;
    pass.savedConfigText = storage.config.saved_config_text();
    pass.currentWeek = storage.settings.settings_pass(settings, clock);
    return pass;
}

}  // namespace tavrik::storage
