// atlas_gallery: every scene of the atlas (each screen and dialog, the game screen at every
// code length) saved as a PNG at the display's own pixel size, for looking at them and for the
// screenshots in docs/ (a display wider than the 640-unit view is shot at one pixel a unit).
//   atlas_gallery OUT_DIR [WxH ...] [--only NAME_PREFIX]
// Without sizes it shoots the smallest phone and the tablet (360x640 and 1536x2048), each into
// OUT_DIR/WxH/.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "app/atlas.h"
#include "platform/sdl/gallery_kit.h"
#include "platform/sdl/headless.h"

using namespace tavrik;

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: atlas_gallery OUT_DIR [WxH ...] [--only NAME_PREFIX]\n");
        return 2;
    }
    const std::string out = argv[1];
    std::vector<app::atlas::Display> sizes;
    std::string only;
    for (int i = 2; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--only" && i + 1 < argc) {
            only = argv[++i];
            continue;
        }
        int w = 0, h = 0;
        if (std::sscanf(a.c_str(), "%dx%d", &w, &h) != 2 || w < 100 || h < 100) {
            std::fprintf(stderr, "atlas_gallery: %s is not a size such as 360x640\n", a.c_str());
            return 2;
        }
        sizes.push_back({w, h});
    }
    if (sizes.empty()) sizes = {{360, 640}, {1536, 2048}};
    platform::GalleryKit kit("atlas_gallery");
    if (!kit.ok()) return 1;
    bool ok = true;
    for (const app::atlas::Display& size : sizes) {
        const std::string dir = out + "/" + size.name();
        std::filesystem::create_directories(dir);
        for (const app::atlas::Scene& scene : app::atlas::scenes()) {
            if (!only.empty() && scene.name.rfind(only, 0) != 0) continue;
            app::atlas::Device d(size, kit.fonts());
            scene.open(d);
            // A phone narrower than the view at its own pixels; anything wider at one pixel a
            // unit, which keeps a tablet's pictures small enough to keep in the repository.
            const double scale = std::min(1.0, static_cast<double>(size.w) / d.rt.metrics().width);
            auto canvas = platform::HeadlessCanvas::create(d.rt.metrics(), &kit.fonts(), scale);
            if (!canvas.ok()) {
                std::fprintf(stderr, "atlas_gallery: %s\n", canvas.error().message.c_str());
                return 1;
            }
            const std::string path = dir + "/" + scene.name + ".png";
            const auto saved = canvas.value()->shoot(d.rt, path);
            if (!saved.ok()) {
                std::fprintf(stderr, "atlas_gallery: %s\n", saved.error().message.c_str());
                ok = false;
                continue;
            }
            std::printf("%s\n", path.c_str());
        }
    }
    return ok ? 0 : 1;
}
