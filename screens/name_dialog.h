// The change-name dialog with its edit box, used at the first start and from the profile.
#pragma once

#include <string>

#include "engine/element.h"
#include "ui/popup_dialog.h"

namespace tavrik::screens {

inline constexpr int k_name_max_length = 12;  // characters, not bytes

// The first k_name_max_length characters of `text`, as a name is kept wherever it comes
// from (the cloud refuses longer ones).
std::string clip_name(const std::string& text);

// The edit box's rule for the keyboard's text buffer: cut to its first 12 characters (UTF-8
// sequences are never split), then every carriage return and line feed removed.
std::string clean_name_input(const std::string& buffer);
// The saved form of a name: its first character upper-cased (ASCII letters; other
// characters stay as they are), the rest unchanged.
std::string saved_name(const std::string& text);

// `edit_box`: the text being typed, with the on-screen keyboard (SDL text input on the
// desktop) shown while it lives. Typed text and Backspace change the keyboard's buffer,
// which the box then takes by the rule above.
class EditBox final : public engine::Element {
public:
    EditBox(const engine::Element& dialog);
    std::string inputText;

    void on_create() override;
    void on_step() override;
    void on_text(const std::string& text) override;
    void on_key(const engine::KeyEvent& key) override;
    void on_press(const engine::Touch&) override;
    void on_destroy() override;
    void on_draw(engine::DrawList& dl) override;

private:
    const engine::Element& m_dialog;
    std::string m_buffer;  // the keyboard's text buffer
};

// `change_name_dialog`. Removal with a saved name sets `nickname`, saves and sends the
// profile, and on the loading screen continues start-up 15 frames later.
class ChangeNameDialog final : public ui::PopupDialog {
public:
    explicit ChangeNameDialog(bool withCancelButton);
    int saveName = 0;
    // The save button's release: refuses an empty name with a short message.
    void save();
    // Enter saves, as the save button does, once the dialog is open.
    void on_key(const engine::KeyEvent& key) override;
    ui::Offset panel_corner() const override { return {k_w / 2 - 14, -k_h / 2 + 14}; }

    static constexpr float k_w = 500, k_h = 330;

protected:
    void setup() override;
    void paint(engine::DrawList& dl) override;
    void removed() override;

private:
    bool m_cancel;
    EditBox* m_edit = nullptr;
};

// Opens the dialog 50 units above the centre of the screen.
ChangeNameDialog* open_change_name_dialog(engine::Runtime& rt, bool withCancelButton);

}  // namespace tavrik::screens
