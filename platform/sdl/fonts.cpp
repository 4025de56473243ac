// Font faces by size, text measurement and finding the assets folder.
#include "platform/sdl/fonts.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

namespace tavrik::platform {

namespace fs = std::filesystem;

// Remembers whether TTF_Init succeeded, so TTF_Quit is called only to match it.
TtfSession::TtfSession() {
    m_ok = TTF_Init() == 0;
}
TtfSession::~TtfSession() {
    if (m_ok) TTF_Quit();
}

// The first candidate that contains fonts/regular.ttf wins, so a TAVRIK_ASSETS folder without it
// is passed over. The final "assets" is returned unchecked, and Fonts::open then reports what is
// missing.
std::string find_asset_dir() {
    auto has_fonts = [](const fs::path& dir) {
        std::error_code ec;
        return fs::exists(dir / "fonts" / "regular.ttf", ec);
    };
    if (const char* env = std::getenv("TAVRIK_ASSETS"); env && *env && has_fonts(env)) return env;
    if (char* base = SDL_GetBasePath()) {
        const fs::path dir = fs::path(base) / "assets";
        SDL_free(base);
        if (has_fonts(dir)) return dir.string();
    }
#ifdef TAVRIK_BUILD_ASSETS
    if (has_fonts(TAVRIK_BUILD_ASSETS)) return TAVRIK_BUILD_ASSETS;
#endif
    return "assets";
}

Result<Fonts> Fonts::open(const std::string& asset_dir) {
    const fs::path dir = fs::path(asset_dir) / "fonts";
    const fs::path regular = dir / "regular.ttf";
    const fs::path bold = dir / "bold.ttf";
    std::error_code ec;
    // Only existence is checked; the files are opened later in face(), where a broken font first
    // shows.
    if (!fs::exists(regular, ec) || !fs::exists(bold, ec))
        return make_error(ErrorKind::not_found, "no fonts in " + dir.string());
    return Fonts(regular.string(), bold.string());
}

TTF_Font* Fonts::face(int pixel_size, bool bold) {
    // Clamped before the key is made, so requests for 2 and 4 pixels share one entry. m_faces owns
    // the font and callers must not close it. A failed open is not stored, so the next call tries
    // again.
    pixel_size = std::clamp(pixel_size, 4, 512);
    const auto key = std::make_pair(pixel_size, bold);
    auto it = m_faces.find(key);
    if (it != m_faces.end()) return it->second.get();
    FontPtr font(TTF_OpenFont((bold ? m_bold : m_regular).c_str(), pixel_size));
    if (!font) {
        std::fprintf(stderr, "GFX: cannot open font at %d px: %s\n", pixel_size, TTF_GetError());
        return nullptr;
    }
    TTF_SetFontHinting(font.get(), TTF_HINTING_LIGHT);
    TTF_Font* raw = font.get();
    m_faces.emplace(key, std::move(font));
    return raw;
}

float Fonts::width(const std::string& text, float size, bool bold) {
    // Measured at a fixed large size and scaled, so the answer does not depend on which
    // pixel sizes happen to be open.
    constexpr int k_measure_px = 64;
    TTF_Font* f = face(k_measure_px, bold);
    int w = 0, h = 0;
    if (!f || text.empty() || TTF_SizeUTF8(f, text.c_str(), &w, &h) != 0) return 0;
    // A text 128 pixels wide at 64 has width 32 at size 16.
    return static_cast<float>(w) * size / k_measure_px;
}

}  // namespace tavrik::platform
