// The present gate against a fake display: what reaches the screen and what is skipped.
#include "engine/present_gate.h"

#include <gtest/gtest.h>

#include <string>

namespace tavrik::engine {
namespace {

// Feeds one gate a sequence of frames and checks after each whether it reached the display. The
// fake display counts the presents and keeps the last list it was given, and the scene builder
// returns equal lists for equal arguments. The rows share the gate, the display and the image
// bank, so each row's result depends on those before it and their order matters.
class FakeDisplay final : public Display {
public:
    void present(const DrawList& list, const ImageBank&) override {
        ++presents;
        last = list;
    }
    int presents = 0;
    DrawList last;
};

DrawList scene(float disc_x, const std::string& label, int image = -1) {
    DrawList dl;
    dl.rect(0, 0, 640, 1138, 0, Color{20, 30, 40, 255});
    dl.circle(disc_x, 100, 20, k_white);
    dl.text(label, 320, 500, 30, k_white);
    if (image >= 0) dl.image(image, 320, 700);
    return dl;
}

TEST(PresentGate, PresentsOnlyWhatDiffersFromTheLastPresentedFrame) {
    ImageBank images;
    const int avatar = images.put("avatar", Image{2, 2, std::vector<std::uint8_t>(16, 255)});
    // What happens just before a row's frame is offered: nothing, a forced present, or a
    // replacement of the avatar's pixels.
    enum class Before { nothing, force, new_pixels };
    struct Step {
        const char* what;
        Before before;
        DrawList list;
        bool presented;
    };
    // Each frame is compared with the last presented one only, so going back to an earlier scene
    // presents again. Of the 15 rows, 8 present.
    const Step steps[] = {
        {"the first frame", Before::nothing, scene(10, "Play"), true},
        {"the same frame again", Before::nothing, scene(10, "Play"), false},
        {"and again", Before::nothing, scene(10, "Play"), false},
        {"a disc moved", Before::nothing, scene(11, "Play"), true},
        {"still after the move", Before::nothing, scene(11, "Play"), false},
        {"a label changed", Before::nothing, scene(11, "Play!"), true},
        {"an exposed window", Before::force, scene(11, "Play!"), true},
        {"after the forced one", Before::nothing, scene(11, "Play!"), false},
        {"an image appears", Before::nothing, scene(11, "Play!", avatar), true},
        {"the image unchanged", Before::nothing, scene(11, "Play!", avatar), false},
        {"the image got new pixels", Before::new_pixels, scene(11, "Play!", avatar), true},
        {"the new pixels shown", Before::nothing, scene(11, "Play!", avatar), false},
        {"back to an earlier frame", Before::nothing, scene(10, "Play"), true},
        {"an empty frame", Before::nothing, DrawList{}, true},
        {"empty again", Before::nothing, DrawList{}, false},
    };
    PresentGate gate;
    FakeDisplay display;
    int expected_presents = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.what);
        if (s.before == Before::force) gate.force();
        // Reusing the name keeps the id and takes the version from 1 to 2. The draw list stays
        // equal, so only the version comparison can notice the change.
        if (s.before == Before::new_pixels)
            images.put("avatar", Image{2, 2, std::vector<std::uint8_t>(16, 7)});
        // The return value, the display's count and the gate's own count must agree on every row.
        EXPECT_EQ(gate.offer(s.list, images, display), s.presented);
        if (s.presented) ++expected_presents;
        EXPECT_EQ(display.presents, expected_presents);
        EXPECT_EQ(gate.presented(), static_cast<std::uint64_t>(expected_presents));
        // Holds for skipped rows too, because a frame is skipped only when its list equals the one
        // already shown.
        EXPECT_EQ(display.last, s.list) << "the display shows the last offered frame";
    }
}

}  // namespace
}  // namespace tavrik::engine
