// Fuzz target: the matchmaking side's answer and the push messages the game reads. The
// input's first part is the answer's or push's data (JSON text), the second the match text
// the game sent. Each data is read as every kind of message it could be and taken as the
// game would take it, against a device holding a joined game, a waiting challenge and a
// rematch request. Nothing may crash, and what was stored must read back the same from disk.
#include <cstddef>
#include <cstdint>
#include <string>

#include "fuzz/fuzz_parts.h"
#include "fuzz/online_device.h"
#include "online/matchmaking.h"
#include "storage/game_store.h"

using namespace tavrik;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto parts = fuzz::split_parts(data, size, 2);
    const std::string_view text = parts[0];
    const std::string_view sent = parts.size() > 1 ? parts[1] : "2_4|0,1,2,3|1000|me||0";
    fuzz::FuzzDevice device;
    GameState& gs = device.gs;

    if (auto answer = online::parse_match_answer(text))
        (void)online::take_match(gs, *answer, sent, "me");
    if (auto replaced = online::parse_replaced_challenge(text))
        (void)online::take_replaced_challenge(gs, *replaced, "me");
    if (auto rematch = online::parse_rematch_push(text)) {
        if (rematch->kind == "offered") {
            (void)online::prepare_rematch_answer(gs, *rematch, "me");
        } else {
            (void)online::refund_expired_rematch(gs, *rematch);
        }
    }
    (void)online::parse_reminder_push(text);

    storage::GameList again;
    again.gameSaveFile = gs.games.gameSaveFile;
    device.storage->games.load_save_game(again);
    if (again.data != gs.games.data)
        fuzz::FuzzDevice::fail("the stored game list differs from the one in memory");
    return 0;
}
