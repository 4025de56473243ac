// Fuzzes the configuration reader: any text is refused or gives a configuration whose every
// count, fee and prize is a whole number from 0 to 10^15.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "storage/config.h"

using namespace tavrik;

namespace {

bool usable(std::int64_t value) {
    return value >= 0 && value <= 1'000'000'000'000'000;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    auto config = storage::parse_config(text);
    if (!config.ok()) return 0;
    for (std::int64_t v :
         {config->initCoin, config->initTrophy, config->maxActiveGame, config->timeRewardDuration,
          config->timeReward, config->pegRewardNum, config->pegReward}) {
        if (!usable(v)) std::abort();
    }
    for (int type = 0; type < 3; ++type) {
        for (int index = 0; index < 5; ++index) {
            if (!usable(storage::get_entry_fee(*config, type, index)) ||
                !usable(storage::get_game_reward(*config, type, index))) {
                std::abort();
            }
        }
    }
    return 0;
}
