// Fuzzes the INI reader: any text parses without a crash, and what it took serializes and
// parses back to the same sections, keys, values and kinds.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/files/ini.h"

using namespace tavrik;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    files::NullLog quiet;
    std::string_view text(reinterpret_cast<const char*>(data), size);
    files::IniFile ini = files::IniFile::parse(text, quiet, "SAVE: fuzz");
    std::string written = ini.serialize();
    files::IniFile again = files::IniFile::parse(written, quiet, "SAVE: fuzz");
    if (!(again == ini) || again.skipped_lines() != 0 || again.serialize() != written) std::abort();
    (void)ini.get_number("Save", "sound", 1);
    (void)ini.get_text("Save", "uid", "");
    return 0;
}
