// Services the runtime hands to elements, implemented by the platform (SDL, headless, fakes).
#pragma once

#include <string>
#include <vector>

namespace tavrik::engine {

enum class Sound { click, dialog, result, coin };

class Audio {
public:
    virtual ~Audio() = default;
    virtual void play(Sound sound) = 0;
};

// Text measurement with the same fonts the renderer uses, for wrapping and layout.
class TextMeasure {
public:
    virtual ~TextMeasure() = default;
    // Width in view units of one line of text at the given size.
    virtual float width(const std::string& text, float size, bool bold) = 0;
};

// The parts of the device outside the window: the on-screen keyboard, the browser, the
// network and ending the app. (The short system message is an element: engine/toast.h.)
class System {
public:
    virtual ~System() = default;
    virtual void start_text_input() {}
    virtual void stop_text_input() {}
    virtual void open_url(const std::string& url) = 0;
    virtual bool network_connected() = 0;
    virtual void quit() = 0;
    // A short text for the player's screen reader, such as a guess's result (the browser's
    // live region); nothing where the platform has no such thing.
    virtual void announce(const std::string&) {}
    // An opponent has moved in one of the player's games: the platform may draw the player's
    // eye to the game (the browser's tab title).
    virtual void opponent_moved() {}
};

// Does nothing, for tests and for runs without sound.
class NullAudio final : public Audio {
public:
    void play(Sound) override {}
};

// Remembers what was played, for tests.
class RecordingAudio final : public Audio {
public:
    void play(Sound sound) override { played.push_back(sound); }
    std::vector<Sound> played;
};

// A rough width (0.55 of the size a character) for runs without fonts.
class ApproxTextMeasure final : public TextMeasure {
public:
    float width(const std::string& text, float size, bool bold) override {
        return static_cast<float>(text.size()) * size * (bold ? 0.6f : 0.55f);
    }
};

// Records what the game asked of the device, for tests and headless runs.
class RecordingSystem final : public System {
public:
    void open_url(const std::string& url) override { last_url = url; }
    void announce(const std::string& text) override { announced.push_back(text); }
    void opponent_moved() override { ++opponent_moves; }
    bool network_connected() override { return connected; }
    void quit() override { quit_requested = true; }

    bool connected = true;
    bool quit_requested = false;
    std::string last_url;
    std::vector<std::string> announced;
    int opponent_moves = 0;
};

struct Services {
    Audio* audio = nullptr;
    TextMeasure* text = nullptr;
    System* system = nullptr;
};

}  // namespace tavrik::engine
