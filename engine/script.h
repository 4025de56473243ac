// Script: drives a runtime from text lines (taps, drags, keys, waits, shots, state dumps).
#pragma once

#include <iosfwd>
#include <string>
#include <vector>

#include "engine/runtime.h"

namespace tavrik::engine {

// What a script needs from the program that runs it.
class ScriptHost {
public:
    virtual ~ScriptHost() = default;
    // Runs one frame (the runtime's step and whatever the program does around it).
    virtual void step() = 0;
    // Saves the current frame as a PNG; returns an error text, or "" on success.
    virtual std::string shot(const std::string& path) = 0;
    // Extra members for the state line, as JSON text without braces ("" for none).
    virtual std::string state_fields() { return {}; }
    // Blocks until the next frame is due at 60 frames a second of real time, counted from
    // the first call after begin_real_time(). Headless frames are otherwise not paced; a
    // script that waits on a real cloud needs its frames to take real time. The default
    // does not wait (tests with fakes).
    virtual void begin_real_time() {}
    virtual void wait_next_frame() {}
};

// Runs script lines against a runtime:
//   tap X Y                   press, one frame, release, one frame (view units)
//   drag X1 Y1 X2 Y2 FRAMES   press, move over FRAMES frames, release
//   press NAME                tap the centre of the first live element with that name
//   type TEXT                 text input;   key Return|Backspace|Escape (the back key)
//   wait FRAMES               run frames;   shot PATH   save the frame as a PNG
//   open SCREEN               go to a screen, then one frame straight away
//   until screen NAME SECONDS    run frames at 60 a second of real time until the screen
//   until element NAME SECONDS   is NAME / an element NAME is alive; an error line if not
//                                within SECONDS (at most 600)
//   state                     one JSON line: {"screen", "elements":[{"name","x","y"}], ...}
// Blank lines and lines starting with '#' are skipped. A bad line prints an error line
// ("script:N: ...") on `err` and the script goes on.
class ScriptRunner {
public:
    ScriptRunner(Runtime& rt, ScriptHost& host, std::ostream& out, std::ostream& err)
        : m_rt(rt), m_host(host), m_out(out), m_err(err) {}

    // Runs one line; returns false when the line was an error.
    bool run_line(const std::string& line);
    // Runs every line of a stream; returns the number of error lines.
    int run(std::istream& in);

    // The state line for the runtime as it is now.
    std::string state_json() const;

private:
    // One command of the script: its words (the command first) and the whole line.
    using Words = std::vector<std::string>;
    using Command = bool (ScriptRunner::*)(const Words& w, const std::string& line);

    bool tap(const Words& w, const std::string& line);
    bool press(const Words& w, const std::string& line);
    bool drag(const Words& w, const std::string& line);
    bool wheel(const Words& w, const std::string& line);
    bool type(const Words& w, const std::string& line);
    bool key(const Words& w, const std::string& line);
    bool wait_frames(const Words& w, const std::string& line);
    bool until(const Words& w, const std::string& line);
    bool open(const Words& w, const std::string& line);
    bool shot(const Words& w, const std::string& line);
    bool state(const Words& w, const std::string& line);

    // Presses and releases at (x, y), a frame each.
    void click(float x, float y);
    void wait(int frames);
    bool error(const std::string& message);

    Runtime& m_rt;
    ScriptHost& m_host;
    std::ostream& m_out;
    std::ostream& m_err;
    int m_line = 0;
};

// Escapes a text for a JSON string literal (quotes not included).
std::string json_escape(const std::string& text);

// The state line of `rt` as it is now: {"screen", "elements":[{"name","x","y"}] (view
// units, relative to the visible view), then `extra` members (JSON text without braces).
std::string state_line(const Runtime& rt, const std::string& extra);

}  // namespace tavrik::engine
