// The change-name dialog and the edit box.
#include "screens/name_dialog.h"

#include "engine/runtime.h"
#include "engine/toast.h"
#include "screens/frame.h"
#include "screens/navigation.h"
#include "screens/player.h"
#include "state/game_state.h"
#include "ui/art.h"
#include "ui/button.h"

namespace tavrik::screens {

using engine::Color;

namespace {

// The byte length of the first n UTF-8 characters of text (all of it when shorter).
std::size_t utf8_prefix(const std::string& text, int n) {
    // i always rests on the start of a character or the end of the text: one byte is taken, then
    // the continuation bytes (10xxxxxx) after it. For bytes C3 A9 31 and n = 1 the result is 2, so
    // a cut never splits a character.
    std::size_t i = 0;
    for (int c = 0; c < n && i < text.size(); ++c) {
        ++i;
        while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) ++i;
    }
    return i;
}

}  // namespace

std::string clip_name(const std::string& text) {
    return text.substr(0, utf8_prefix(text, k_name_max_length));
}

namespace {

class SaveButton final : public ui::LabelDialogButton {
public:
    SaveButton(ChangeNameDialog& d, float dx, float dy)
        : LabelDialogButton("save_button", d, dx, dy, "Save", ui::ButtonStyle::green), m_d(d) {}

protected:
    // Goes through save(), which may refuse and leave the dialog open.
    void act() override { m_d.save(); }

private:
    ChangeNameDialog& m_d;
};

class CancelButton final : public ui::LabelDialogButton {
public:
    CancelButton(ChangeNameDialog& d, float dx, float dy)
        : LabelDialogButton("cancel_button", d, dx, dy, "Cancel", ui::ButtonStyle::red), m_d(d) {}

protected:
    // Closes directly, so saveName stays 0 and removed() drops the typed text.
    void act() override { m_d.close(); }

private:
    ChangeNameDialog& m_d;
};

}  // namespace

// The cut comes before the filter, so line breaks within the limit count towards it. Filtering
// single bytes is sound, as neither CR nor LF occurs inside a multi-byte UTF-8 character.
std::string clean_name_input(const std::string& buffer) {
    std::string cut = buffer.substr(0, utf8_prefix(buffer, k_name_max_length));
    std::string out;
    for (char c : cut)
        if (c != '\r' && c != '\n') out += c;
    return out;
}

// Capitalises only a first letter from a to z: "anna" becomes "Anna" ('a' 97 - 32 = 'A' 65).
// Digits and non-ASCII first characters are left as they are.
std::string saved_name(const std::string& text) {
    std::string out = text;
    if (!out.empty() && out[0] >= 'a' && out[0] <= 'z') out[0] = static_cast<char>(out[0] - 32);
    return out;
}

// The box reads the dialog through this reference on each step, so it must not outlive it;
// ChangeNameDialog::removed() destroys the box.
EditBox::EditBox(const engine::Element& dialog) : Element("edit_box"), m_dialog(dialog) {
    set_hit_rect(400, ui::k_min_touch);
}

void EditBox::on_create() {
    // Half a step in front of the dialog, so that the panel does not cover the box.
    depth = m_dialog.depth - 0.5f;
    inputText = rt().state<GameState>().profile.nickname;
    m_buffer = inputText;
    if (rt().services().system) rt().services().system->start_text_input();
}

void EditBox::on_step() {
    scale = m_dialog.scale;
    x = m_dialog.x;
    y = m_dialog.y - 10 * scale;
    // on_text() and on_key() change only m_buffer; here the change is cleaned into inputText and
    // copied back. Without the copy, characters over the limit would stay hidden in the buffer and
    // backspace would seem to do nothing.
    if (m_buffer != inputText) {
        inputText = clean_name_input(m_buffer);
        m_buffer = inputText;
    }
}

void EditBox::on_text(const std::string& text) {
    m_buffer += text;
}

void EditBox::on_key(const engine::KeyEvent& key) {
    if (key.key != engine::Key::backspace || m_buffer.empty()) return;
    // Steps back to the lead byte, so a whole character goes at once: with 61 C3 A9, i moves from
    // 2 to 1 and only 61 remains. The empty test above keeps size() - 1 from wrapping round.
    std::size_t i = m_buffer.size() - 1;
    while (i > 0 && (static_cast<unsigned char>(m_buffer[i]) & 0xC0) == 0x80) --i;
    m_buffer.erase(i);
}

void EditBox::on_press(const engine::Touch&) {
    // Text input already started in on_create(); a tap asks for it again, for instance after the
    // on-screen keyboard was dismissed.
    if (rt().services().system) rt().services().system->start_text_input();
}

void EditBox::on_destroy() {
    if (rt().services().system) rt().services().system->stop_text_input();
}

void EditBox::on_draw(engine::DrawList& dl) {
    if (scale <= 0) return;
    const float w = 400 * scale, h = 80 * scale;
    dl.rect(x - w / 2, y - h / 2, w, h, 14 * scale, Color{20, 40, 30, 255});
    dl.rect_outline(x - w / 2, y - h / 2, w, h, 14 * scale, 3 * scale, Color{230, 190, 90, 255});
    engine::TextCmd t;
    // The bar is a drawn cursor and never enters inputText.
    t.text = inputText + "|";
    t.x = x - w / 2 + 20 * scale;
    t.y = y;
    t.size = 36 * scale;
    t.color = engine::k_white;
    t.align = engine::Align::left;
    dl.add(std::move(t));
}

ChangeNameDialog::ChangeNameDialog(bool withCancelButton)
    : PopupDialog("change_name_dialog", 0.6f), m_cancel(withCancelButton) {}

void ChangeNameDialog::setup() {
    saveName = 0;
    m_edit = rt().create<EditBox>(x, y, *this);
    // Measured from the dialog's centre: 70 above the bottom edge. Save moves to the middle when
    // there is no Cancel beside it.
    const float by = k_h / 2 - 70;
    if (m_cancel) {
        rt().create<SaveButton>(x, y, *this, 110.f, by);
        rt().create<CancelButton>(x, y, *this, -110.f, by);
    } else {
        rt().create<SaveButton>(x, y, *this, 0.f, by);
    }
}

void ChangeNameDialog::save() {
    if (!m_edit || m_edit->inputText.empty()) {
        engine::show_toast(rt(), "Name cannot be blank");
        return;
    }
    // Set before close(), since removed() saves the name only when this is 1.
    saveName = 1;
    close();
}

void ChangeNameDialog::on_key(const engine::KeyEvent& key) {
    // The phase and saveName tests keep Enter from saving while the dialog is still opening or
    // after a save has begun.
    if (key.key == engine::Key::enter && phase() == Phase::open && saveName == 0) save();
}

void ChangeNameDialog::paint(engine::DrawList& dl) {
    if (scale <= 0) return;
    ui::draw_panel(dl, x, y, k_w, k_h, scale);
    draw_screen_title(dl, "Name", x, y - (k_h / 2 - 60) * scale, scale * 0.8f);
}

void ChangeNameDialog::removed() {
    engine::Runtime& r = rt();
    GameState& gs = r.state<GameState>();
    set_gate(1);
    remove_own_buttons();
    // The text is copied before the box is destroyed, as it belongs to the box. Destroying it also
    // ends text input through EditBox::on_destroy().
    const std::string text = m_edit ? m_edit->inputText : std::string();
    if (m_edit) r.destroy(*m_edit);
    m_edit = nullptr;
    if (saveName != 1) return;
    // The nickname has to be in the profile before save_and_send_profile() runs, so that the new
    // name is the one it finds.
    gs.profile.nickname = saved_name(text);
    save_and_send_profile(r);
    continue_start_up(r, gs.profile.imageUrl.empty() ? 6 : 3, 15);
}

ChangeNameDialog* open_change_name_dialog(engine::Runtime& rt, bool withCancelButton) {
    const auto& m = rt.metrics();
    return rt.create<ChangeNameDialog>(static_cast<float>(m.centerX),
                                       static_cast<float>(m.centerY) - 50, withCancelButton);
}

}  // namespace tavrik::screens
