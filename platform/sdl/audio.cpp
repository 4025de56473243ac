// Audio output through SDL's callback, mixing the voices of the effects being played.
#include "platform/sdl/audio.h"

#include <algorithm>
#include <cstdio>

#include "platform/common/sound_synth.h"

namespace tavrik::platform {

namespace {
// More overlapping effects than this are not audible anyway; the oldest one gives way.
constexpr std::size_t k_max_voices = 8;
}  // namespace

// Fills m_effects before a device is opened, because voices point into those vectors while SDL's
// audio thread reads them; they must not change afterwards. A failed step returns early and leaves
// m_device at 0, which makes play() do nothing.
SdlAudio::SdlAudio() {
    for (int s = 0; s < 4; ++s)
        m_effects[static_cast<std::size_t>(s)] = synthesize(static_cast<engine::Sound>(s));
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
        std::fprintf(stderr, "AUDIO: no audio: %s\n", SDL_GetError());
        return;
    }
    m_subsystem = true;
    SDL_AudioSpec want{};
    want.freq = k_sample_rate;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = 512;
    want.callback = &SdlAudio::callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // With no changes allowed in the last argument, SDL converts for the hardware, so mix() can
    // count on mono floats.
    m_device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (m_device == 0) {
        std::fprintf(stderr, "AUDIO: cannot open the output: %s\n", SDL_GetError());
        return;
    }
    SDL_PauseAudioDevice(m_device, 0);
}

SdlAudio::~SdlAudio() {
    // Closing the device ends the callbacks before the members they read are destroyed.
    if (m_device) SDL_CloseAudioDevice(m_device);
    if (m_subsystem) SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void SdlAudio::play(engine::Sound sound) {
    if (!m_device) return;
    // SDL holds the same lock around the callback, so mix() never sees m_voices half changed.
    SDL_LockAudioDevice(m_device);
    if (m_voices.size() >= k_max_voices) m_voices.erase(m_voices.begin());
    m_voices.push_back(Voice{&m_effects[static_cast<std::size_t>(sound)], 0});
    SDL_UnlockAudioDevice(m_device);
}

void SdlAudio::callback(void* self, Uint8* stream, int len) {
    static_cast<SdlAudio*>(self)->mix(reinterpret_cast<float*>(stream),
                                      len / static_cast<int>(sizeof(float)));
}

void SdlAudio::mix(float* out, int samples) {
    std::fill(out, out + samples, 0.0f);
    for (Voice& v : m_voices) {
        const auto& s = *v.samples;
        for (int i = 0; i < samples && v.pos < s.size(); ++i) out[i] += s[v.pos++];
    }
    std::erase_if(m_voices, [](const Voice& v) { return v.pos >= v.samples->size(); });
    // Limited only after all voices are added: two samples of 0.7 sum to 1.4 and go out as 1.0.
    for (int i = 0; i < samples; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

}  // namespace tavrik::platform
