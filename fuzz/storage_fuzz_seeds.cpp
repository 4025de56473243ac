// Writes the seeds of the storage_secure_map corpus into the folder given: a profile and a
// game list, each sealed under the fuzz key and as plain CBOR, and an empty map.
//   storage_fuzz_seeds fuzz/corpus/storage_secure_map
#include <cstdio>
#include <string>

#include "fuzz/storage_fuzz_key.h"
#include "platform/files/cbor.h"
#include "platform/files/file_io.h"
#include "storage/game_store.h"
#include "storage/profile_store.h"

using namespace tavrik;

// Builds three maps in memory, then writes each one twice, so a full run leaves six files such as
// profile.sealed and profile.cbor. A wrong argument count returns 2 before anything is written;
// the first failed write returns 1 and leaves the earlier files in place.
int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::string folder = argv[1];
    // Must be the key the fuzz target opens with, or the sealed seeds would fail authentication
    // and never reach its map checks.
    const files::SecretKey key = fuzz::storage_fuzz_key();

    storage::Profile profile;
    profile.timestamp = 1718445600000;
    profile.nickname = "Ana";
    profile.imageUrl = "7";
    profile.coin = 1500;
    profile.trophy = 1000;
    profile.gameString = "1_6|g1";
    profile.nextRewardTime = 1718474400000;

    core::GameRecord record;
    // Runs before the named fields are set, since it overwrites every field with the text "0".
    for (std::size_t i = 0; i < core::k_game_record_key_count; ++i)
        core::field_at(record, i) = core::FieldValue("0");
    record.id = core::FieldValue("u1718445600000");
    record.puzzle1 = core::FieldValue("0,1,2,3");
    record.progress1 = core::FieldValue("0,0,0,0:1,1,1,1");
    record.gameExpiry = core::FieldValue::from_number(1718532000000.0);
    // Two copies of one record; only the second's id changes, so the list holds "u1718445600000"
    // and "g1".
    core::GameTable games{record, record};
    games[1].id = core::FieldValue("g1");

    struct Seed {
        const char* name;
        files::MapValue::Map map;
    };
    const Seed seeds[] = {
        {"profile", storage::encode_profile(profile)},
        {"games", storage::encode_game_list(games)},
        {"empty", {}},
    };
    for (const Seed& seed : seeds) {
        // The target tries both openings on each input, so the plain form reaches the CBOR decoder
        // without passing authentication.
        for (bool sealed : {true, false}) {
            std::string path = folder + "/" + seed.name + (sealed ? ".sealed" : ".cbor");
            std::string bytes =
                sealed ? files::seal_map(key, seed.map) : files::encode_cbor(seed.map);
            if (auto written = files::write_file_atomic(path, bytes, 0644); !written) {
                std::fprintf(stderr, "%s: %s\n", path.c_str(), written.error().message.c_str());
                return 1;
            }
        }
    }
    return 0;
}
