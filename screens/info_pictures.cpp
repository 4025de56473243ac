// The game info dialog's pictures.
#include "screens/info_pictures.h"

#include "screens/avatar_art.h"
#include "screens/player.h"
#include "state/game_state.h"

namespace tavrik::screens {

namespace {

// `info_pictures`: draws nothing itself; holds the two pictures while the game screen lives,
// so an addressed picture's load finishes into it whichever dialog is open then.
class InfoPictures final : public engine::Element {
public:
    InfoPictures() : Element("info_pictures") {}
    void show() {
        const GameState& gs = rt().state<GameState>();
        own.apply(rt(), gs.profile.imageUrl, true);
        opponent.apply(rt(), gs.session.opponentPhotoUrl, false);
    }
    void on_async(const engine::AsyncResult& r) override {
        if (!own.take(rt(), r)) opponent.take(rt(), r);
    }

    PictureSlot own, opponent;
};

}  // namespace

game::GameHooks with_info_pictures(game::GameHooks base) {
    if (!base.show_pictures)
        base.show_pictures = [](engine::Runtime& rt) {
            auto* pictures = rt.find_first<InfoPictures>();
            if (!pictures) pictures = rt.create<InfoPictures>(0, 0);
            pictures->show();
        };
    if (!base.draw_picture)
        base.draw_picture = [](engine::Runtime& rt, engine::DrawList& dl, bool own, float x,
                               float y, float size) {
            if (const auto* pictures = rt.find_first<InfoPictures>()) {
                (own ? pictures->own : pictures->opponent).draw(rt, dl, x, y, size);
                return;
            }
            draw_default_picture(dl, x, y, size);
            draw_picture_frame(dl, x, y, size);
        };
    return base;
}

}  // namespace tavrik::screens
