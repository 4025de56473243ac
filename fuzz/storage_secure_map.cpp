// Fuzzes the secure map decoder: the sealed-file open (header, version, authentication) and
// the CBOR decoder an authenticated file reaches, then the game list reader on what decodes.
// Whatever decodes must encode and decode back to the same map.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "fuzz/storage_fuzz_key.h"
#include "platform/files/cbor.h"
#include "storage/game_store.h"

using namespace tavrik;

namespace {

void check_round_trip(const files::MapValue::Map& map) {
    auto again = files::decode_cbor(files::encode_cbor(map));
    if (!again.ok() || !(*again == map)) std::abort();
    std::vector<std::string> problems;
    core::GameTable records = storage::decode_game_list(map, &problems);
    auto stored = storage::decode_game_list(storage::encode_game_list(records), nullptr);
    if (!(stored == records)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const files::SecretKey key = fuzz::storage_fuzz_key();
    std::string_view bytes(reinterpret_cast<const char*>(data), size);
    if (auto opened = files::open_sealed(key, bytes); opened.ok()) check_round_trip(*opened);
    if (auto decoded = files::decode_cbor(bytes); decoded.ok()) check_round_trip(*decoded);
    return 0;
}
