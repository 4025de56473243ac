// The easing curves every animation of the game runs its clock through.
#pragma once

namespace tavrik::engine {

// Tension used by every curve unless a caller says otherwise.
inline constexpr double k_default_tension = 1.5;

// All curves take t in [0, 1]; values outside are clamped so a clock that overshoots
// its last step never throws an animation past its end.
double deceleration(double t, double k = k_default_tension);          // 1 - (1 - t)^(2k)
double accel_decel(double t);                                         // cos((t + 1) pi) / 2 + 0.5
double anticipate_overshoot(double t, double k = k_default_tension);  // (k + 1) t^3 - k t^2
double overshoot(double t, double k = k_default_tension);  // (k + 1)(t - 1)^3 + k (t - 1)^2 + 1

// Per-frame clock steps of the animation kinds.
inline constexpr double k_step_slide = 0.05;    // slides and pop-ins: 20 frames
inline constexpr double k_step_dialog = 0.03;   // pop-up dialogs: 34 frames
inline constexpr double k_step_counter = 0.02;  // counters and the progress bar: 50 frames
inline constexpr double k_step_pager = 0.01;    // pager snaps

}  // namespace tavrik::engine
