// The script runner of headless runs and tests.
#include "engine/script.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <istream>
#include <iterator>
#include <ostream>
#include <sstream>
#include <string_view>
#include <utility>
#include <vector>

namespace tavrik::engine {

namespace {

// The longest wait or drag a script line may ask for: ten minutes of frames.
constexpr int k_max_frames = 60 * 60 * 10;
// The longest an `until` line may wait, in seconds.
constexpr float k_max_until_seconds = 600;

// Splits at whitespace, so runs of blanks collapse, a blank line gives no words, and no word is
// ever empty.
std::vector<std::string> words(const std::string& line) {
    std::vector<std::string> out;
    std::istringstream in(line);
    for (std::string w; in >> w;) out.push_back(w);
    return out;
}

#if defined(__EMSCRIPTEN__)
// Checks the shape by hand, then lets strtof convert. It takes -1.5e3, .5 and 5. but refuses +1,
// 1e and 0x10.
bool strict_float(const std::string& text, float& out) {
    std::size_t i = text[0] == '-' ? 1 : 0;
    std::size_t digits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    if (i < text.size() && text[i] == '.') ++i;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    // Digits are counted on both sides of the point, so a lone "-" or "." is refused.
    if (digits == 0) return false;
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        if (i == text.size()) return false;
        while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i;
    }
    if (i != text.size()) return false;
    // strtof sets errno on a range error but does not clear it on success, so an old value would
    // be mistaken for a new failure.
    errno = 0;
    const float v = std::strtof(text.c_str(), nullptr);
    if (errno == ERANGE || !std::isfinite(v)) return false;
    out = v;
    return true;
}
#endif

bool to_float(const std::string& text, float& out) {
    const char* end = text.data() + text.size();
#if defined(__EMSCRIPTEN__)
    // Emscripten's libc++ has no floating-point from_chars, and the engine links nothing
    // that has; strtof after the same strict shape (no blanks, '+' or hex) stands in.
    (void)end;
    return strict_float(text, out);
#else
    auto [p, ec] = std::from_chars(text.data(), end, out);
    // The whole word must be used up, so 12px fails at the p. from_chars also reads inf and nan,
    // which isfinite() turns away.
    return ec == std::errc() && p == end && std::isfinite(out);
#endif
}

bool to_frames(const std::string& text, int& out) {
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, out);
    // The parse stops at the point in 2.5, which is therefore refused; -1 parses but fails the
    // range, whose top is 36000 frames.
    return ec == std::errc() && p == end && out >= 0 && out <= k_max_frames;
}

std::string number(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.2f", static_cast<double>(v));
    return buf;
}

}  // namespace

std::string json_escape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char buf[8];
                    std::snprintf(buf, sizeof buf, "\\u%04x", c);
                    out += buf;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out;
}

// Returns false so that a command can report and fail in one return statement; run() counts those
// failures.
bool ScriptRunner::error(const std::string& message) {
    m_err << "script:" << m_line << ": " << message << "\n";
    return false;
}

void ScriptRunner::wait(int frames) {
    for (int i = 0; i < frames; ++i) m_host.step();
}

bool ScriptRunner::run_line(const std::string& raw) {
    static constexpr std::pair<std::string_view, Command> k_commands[] = {
        {"tap", &ScriptRunner::tap},          {"press", &ScriptRunner::press},
        {"drag", &ScriptRunner::drag},        {"wheel", &ScriptRunner::wheel},
        {"type", &ScriptRunner::type},        {"key", &ScriptRunner::key},
        {"wait", &ScriptRunner::wait_frames}, {"until", &ScriptRunner::until},
        {"open", &ScriptRunner::open},        {"shot", &ScriptRunner::shot},
        {"state", &ScriptRunner::state},
    };
    // Blank lines and comments count too, so the number in an error is the line's place in the
    // script.
    ++m_line;
    std::string line = raw;
    // getline leaves the carriage return of a CRLF file on the line, and `type` would otherwise
    // send it as text.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const auto w = words(line);
    if (w.empty() || w[0][0] == '#') return true;
    // A command gets both the split words and the line itself, because `type` needs the spaces
    // that splitting loses.
    for (const auto& [name, command] : k_commands)
        if (name == w[0]) return (this->*command)(w, line);
    return error("unknown command '" + w[0] + "'");
}

// Queued input is handled in the next frame, so press and release each get a frame of their own
// and elements step once with the touch down.
void ScriptRunner::click(float x, float y) {
    m_rt.press(x, y);
    wait(1);
    m_rt.release(x, y);
    wait(1);
}

bool ScriptRunner::tap(const Words& w, const std::string&) {
    float x = 0, y = 0;
    if (w.size() != 3 || !to_float(w[1], x) || !to_float(w[2], y)) return error("usage: tap X Y");
    click(x, y);
    return true;
}

bool ScriptRunner::press(const Words& w, const std::string&) {
    if (w.size() < 2) return error("usage: press NAME");
    const Element* e = m_rt.find(w[1]);
    if (!e) return error("no live element named '" + w[1] + "'");
    // Input takes view units while elements stand in world units. With the view at (100, 0), an
    // element at (150, 40) is pressed at (50, 40), and dispatch_touch() adds the corner back. The
    // touch also reaches whatever else lies under that point.
    const auto& v = m_rt.view(m_rt.visible_view());
    click(e->x - v.x, e->y - v.y);
    return true;
}

bool ScriptRunner::drag(const Words& w, const std::string&) {
    float x1, y1, x2, y2;
    int frames = 0;
    if (w.size() != 6 || !to_float(w[1], x1) || !to_float(w[2], y1) || !to_float(w[3], x2) ||
        !to_float(w[4], y2) || !to_frames(w[5], frames))
        return error("usage: drag X1 Y1 X2 Y2 FRAMES");
    // to_frames() accepts 0, which would leave the loop below without a single move.
    if (frames < 1) frames = 1;
    m_rt.press(x1, y1);
    wait(1);
    // Counting from 1 makes the last move land on the end point: from 0 to 100 in 4 frames the
    // moves are at 25, 50, 75 and 100. Press and release add a frame each.
    for (int i = 1; i <= frames; ++i) {
        const float t = static_cast<float>(i) / frames;
        m_rt.move(x1 + (x2 - x1) * t, y1 + (y2 - y1) * t);
        wait(1);
    }
    m_rt.release(x2, y2);
    wait(1);
    return true;
}

bool ScriptRunner::wheel(const Words& w, const std::string&) {
    float x, y, dy;
    if (w.size() != 4 || !to_float(w[1], x) || !to_float(w[2], y) || !to_float(w[3], dy))
        return error("usage: wheel X Y DY");
    m_rt.wheel(x, y, 0, dy);
    wait(1);
    return true;
}

bool ScriptRunner::type(const Words&, const std::string& line) {
    // Only blanks can stand before the command word, so the first match is the command itself. One
    // space after it is the separator and goes; further spaces are part of the text, so two spaces
    // before "a b" send " a b".
    const auto at = line.find("type");
    std::string text = line.substr(at + 4);
    if (!text.empty() && text.front() == ' ') text.erase(0, 1);
    InputEvent ev;
    ev.kind = InputEvent::Kind::text;
    ev.text = text;
    m_rt.push_input(std::move(ev));
    wait(1);
    return true;
}

bool ScriptRunner::key(const Words& w, const std::string&) {
    static constexpr std::pair<std::string_view, Key> k_keys[] = {
        {"Return", Key::enter}, {"Enter", Key::enter}, {"Backspace", Key::backspace},
        {"Escape", Key::back},  {"Back", Key::back},   {"Up", Key::up},
        {"Down", Key::down},    {"Left", Key::left},   {"Right", Key::right},
    };
    constexpr const char* k_known = "Return, Backspace, Escape, Up, Down, Left, Right or 1 to 9";
    if (w.size() != 2) return error(std::string("usage: key KEY (") + k_known + ")");
    InputEvent ev;
    ev.kind = InputEvent::Kind::key;
    const auto named = std::find_if(std::begin(k_keys), std::end(k_keys),
                                    [&](const auto& k) { return k.first == w[1]; });
    // Names are tried first, then a single character from 1 to 9; 0 and 12 are unknown keys. An
    // error returns before anything is queued, so no frame runs.
    if (named != std::end(k_keys)) {
        ev.key.key = named->second;
    } else if (w[1].size() == 1 && w[1][0] >= '1' && w[1][0] <= '9') {
        ev.key.key = Key::digit;
        ev.key.digit = w[1][0] - '0';
    } else {
        return error("unknown key '" + w[1] + "' (" + k_known + ")");
    }
    m_rt.push_input(std::move(ev));
    wait(1);
    return true;
}

bool ScriptRunner::wait_frames(const Words& w, const std::string&) {
    int frames = 0;
    if (w.size() != 2 || !to_frames(w[1], frames)) return error("usage: wait FRAMES");
    wait(frames);
    return true;
}

bool ScriptRunner::open(const Words& w, const std::string&) {
    if (w.size() != 2) return error("usage: open SCREEN");
    // Checked first because goto_screen() asserts on an unknown name. Between frames the change
    // happens at once, and the frame after it is the new screen's first.
    if (!m_rt.has_screen(w[1])) return error("no screen named '" + w[1] + "'");
    m_rt.goto_screen(w[1]);
    wait(1);
    return true;
}

bool ScriptRunner::shot(const Words& w, const std::string&) {
    if (w.size() != 2) return error("usage: shot PATH");
    // An empty string from the host means success; anything else is the reason for the failure.
    const std::string problem = m_host.shot(w[1]);
    if (!problem.empty()) return error("shot failed: " + problem);
    return true;
}

bool ScriptRunner::state(const Words&, const std::string&) {
    m_out << state_json() << "\n";
    // Flushed so that the state is written out before the next command runs.
    m_out.flush();
    return true;
}

bool ScriptRunner::until(const Words& w, const std::string&) {
    float seconds = 0;
    if (w.size() != 4 || (w[1] != "screen" && w[1] != "element") || !to_float(w[3], seconds) ||
        seconds < 0 || seconds > k_max_until_seconds)
        return error("usage: until screen|element NAME SECONDS (0 to 600)");
    const bool screen = w[1] == "screen";
    const std::string& name = w[2];
    const auto reached = [&] { return screen ? m_rt.screen() == name : m_rt.count(name) > 0; };
    // Rounded up, so 0.01 s still allows one frame and 0.5 s allows 30. With 0 the condition is
    // tested once and no frame is stepped.
    const int cap = static_cast<int>(std::ceil(seconds * k_frames_per_second));
    m_host.begin_real_time();
    // Tested before each step, so a condition that already holds returns without stepping. Unlike
    // wait(), this loop has the host wait for the next frame before each step.
    for (int i = 0; !reached(); ++i) {
        if (i >= cap) {
            const std::string what = screen ? "screen '" + name + "'" : "element '" + name + "'";
            return error("until: " + what + " not reached within " + w[3] + " s (" +
                         std::to_string(cap) + " frames; the screen is '" + m_rt.screen() + "')");
        }
        m_host.wait_next_frame();
        m_host.step();
    }
    return true;
}

int ScriptRunner::run(std::istream& in) {
    int errors = 0;
    // A failed line does not stop the script: later lines still run, and the result is the number
    // of lines that failed.
    for (std::string line; std::getline(in, line);)
        if (!run_line(line)) ++errors;
    return errors;
}

// Positions are relative to the visible view, in the units that `tap` takes, so a printed position
// can be tapped as it is. Elements come in creation order, hidden ones included. `extra` goes in
// unescaped after a comma, so it must be ready-made JSON fields without braces, such as "score":5.
std::string state_line(const Runtime& rt, const std::string& extra) {
    const auto& v = rt.view(rt.visible_view());
    std::string out = "{\"screen\":\"" + json_escape(rt.screen()) + "\",\"elements\":[";
    bool first = true;
    for (const Element* e : rt.live_elements()) {
        if (!first) out += ",";
        first = false;
        out += "{\"name\":\"" + json_escape(e->name()) + "\",\"x\":" + number(e->x - v.x) +
               ",\"y\":" + number(e->y - v.y) + "}";
    }
    out += "]";
    if (!extra.empty()) out += "," + extra;
    out += "}";
    return out;
}

std::string ScriptRunner::state_json() const {
    return state_line(m_rt, m_host.state_fields());
}

}  // namespace tavrik::engine
