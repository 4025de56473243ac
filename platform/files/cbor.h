// The CBOR form of a MapValue map, the plaintext of a secure map file.
#pragma once

#include <string>
#include <string_view>

#include "base/result.h"
#include "platform/files/map_value.h"

namespace tavrik::files {

// Definite lengths only, shortest integer heads; a whole number up to 2^53 in size is
// written as a CBOR integer, any other number as a 64-bit float.
std::string encode_cbor(const MapValue::Map& map);

// Reads exactly one CBOR map that fills `bytes`. Accepts the subset encode_cbor writes
// (plus 32-bit floats); everything else fails with parse: indefinite lengths, tags, byte
// strings, simple values, non-text or repeated keys, non-finite floats, integers beyond
// 2^53, lengths past the end, nesting deeper than 32, trailing bytes. Never reads past
// the end of `bytes` and allocates no more than a small multiple of its size.
Result<MapValue::Map> decode_cbor(std::string_view bytes);

}  // namespace tavrik::files
