// The game's four sound effects, synthesized in code (no sound files ship with the game).
#pragma once

#include <vector>

#include "engine/services.h"

namespace tavrik::platform {

inline constexpr int k_sample_rate = 44100;

// Mono samples in [-1, 1] at k_sample_rate. Each effect is short (under a second), starts and
// ends at silence, and is the same on every call.
std::vector<float> synthesize(engine::Sound sound);

}  // namespace tavrik::platform
