// The menu's two chests: the time chest (`chest_button`) and the peg chest
// (`winning_chest_button`), each with its chest image (`chest`, `winning_chest`).
#pragma once

#include <optional>
#include <string>

#include "engine/element.h"
#include "online/wallet.h"
#include "rewards/chest_rules.h"

namespace tavrik::rewards {

// `chest` / `winning_chest`: the chest drawn at 0.8 x adjustedScale. Its picture is one of
// k_frames images that do not advance by themselves; while `jump` is 1 it plays through
// them (4 frames each) and pauses 40 frames, over and over.
class ChestImage final : public engine::Element {
public:
    static constexpr int k_frames = 5;
    explicit ChestImage(std::string name);
    void on_timer(int n) override;
    void on_draw(engine::DrawList& dl) override;

    // Starts jumping, the first play `delay` frames from now; a jumping chest goes on as it is.
    void start_jumping(int delay);
    void stop_jumping();
    bool jumping() const { return jump == 1; }

    int jump = 0;
    int frame = 0;  // the image shown
    int state = 1;  // the chest's own image: 0 open-able, 1 waiting
};

// What both chest buttons share: the caption, the second line, the image, and a release
// that opens the chest while `canOpenChest` is 1 and no dialog is open.
class ChestButton : public engine::Element {
public:
    ChestButton(std::string name, std::string caption, std::string image_name);
    void on_create() override;
    void on_timer(int n) override;
    void on_release(const engine::Touch& touch) override;
    void on_draw(engine::DrawList& dl) override;

    ChestImage* image() const { return m_image; }
    const std::string& caption() const { return m_caption; }
    int canOpenChest = 0;
    std::string txt1;

protected:
    // Shows the view: caption line, image state, jumping.
    void show(const ChestView& view);
    // Checks the chest (timer 0).
    virtual void check() = 0;
    // Pays the chest through the wallet, once; the coins before and after, or nullopt when
    // nothing was paid.
    virtual std::optional<online::CoinChange> pay() = 0;
    // After a payout: when the chest is checked again.
    virtual void after_payout() = 0;

private:
    std::string m_caption;
    std::string m_image_name;
    ChestImage* m_image = nullptr;
};

// `chest_button`: checked 1 frame after creation, then every 60 frames.
class TimeChest final : public ChestButton {
public:
    TimeChest();

protected:
    void check() override;
    std::optional<online::CoinChange> pay() override;
    void after_payout() override {}
};

// `winning_chest_button`: checked 1 frame after creation and after each opening.
class PegChest final : public ChestButton {
public:
    PegChest();

protected:
    void check() override;
    std::optional<online::CoinChange> pay() override;
    void after_payout() override;
};

}  // namespace tavrik::rewards
