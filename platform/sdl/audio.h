// SdlAudio: plays the synthesized effects on one output stream, mixing overlapping ones.
#pragma once

#include <SDL.h>

#include <array>
#include <mutex>
#include <vector>

#include "engine/services.h"

namespace tavrik::platform {

class SdlAudio final : public engine::Audio {
public:
    // Opens the default output device; without one, play() does nothing.
    SdlAudio();
    ~SdlAudio() override;
    SdlAudio(const SdlAudio&) = delete;
    SdlAudio& operator=(const SdlAudio&) = delete;

    void play(engine::Sound sound) override;
    bool open() const { return m_device != 0; }

private:
    static void callback(void* self, Uint8* stream, int len);
    void mix(float* out, int samples);

    struct Voice {
        const std::vector<float>* samples = nullptr;
        std::size_t pos = 0;
    };
    SDL_AudioDeviceID m_device = 0;
    std::array<std::vector<float>, 4> m_effects;
    std::vector<Voice> m_voices;  // guarded by the device lock
    bool m_subsystem = false;
};

}  // namespace tavrik::platform
