// Fonts: the game's two faces at any pixel size, and measuring text with them.
#pragma once

#include <map>
#include <string>
#include <utility>

#include "base/result.h"
#include "engine/services.h"
#include "platform/sdl/sdl_handles.h"

namespace tavrik::platform {

// Opens the regular and bold faces from the assets folder on first use of each size.
// Needs TTF_Init (the owner of the fonts calls it). Not thread-safe: use from the game thread.
class Fonts final : public engine::TextMeasure {
public:
    // Finds the font files: `asset_dir`/fonts/{regular,bold}.ttf.
    static Result<Fonts> open(const std::string& asset_dir);

    Fonts(Fonts&&) = default;
    Fonts& operator=(Fonts&&) = default;

    // The face at a pixel size (clamped to 4..512), or nullptr when it cannot be opened.
    TTF_Font* face(int pixel_size, bool bold);

    // Width of one line in view units at `size` view units (pixel size at scale 1).
    float width(const std::string& text, float size, bool bold) override;

private:
    Fonts(std::string regular, std::string bold)
        : m_regular(std::move(regular)), m_bold(std::move(bold)) {}

    std::string m_regular, m_bold;
    std::map<std::pair<int, bool>, FontPtr> m_faces;
};

// The folder holding fonts/: the TAVRIK_ASSETS environment variable, else the assets folder
// beside the executable, else the build tree's.
std::string find_asset_dir();

// Keeps TTF initialised while alive.
class TtfSession {
public:
    TtfSession();
    ~TtfSession();
    TtfSession(const TtfSession&) = delete;
    TtfSession& operator=(const TtfSession&) = delete;
    bool ok() const { return m_ok; }

private:
    bool m_ok = false;
};

}  // namespace tavrik::platform
