// The goal lines every benchmark prints, which scripts/bench gathers into one table:
//   goal: <benchmark> | <what> | <measured> | <goal> | <ratio> | met
// The ratio is how many times the goal the figure reaches, so 1 or more is always met:
// measured / goal for an "at least" goal, goal / measured for an "at most" or "under" one.
#pragma once

#include <cstdio>
#include <string>

namespace tavrik::bench {

enum class Relation { at_least, at_most, under };

// `measured` and `goal` are the figures in the goal's unit; the texts show them with it.
inline void print_goal(const char* benchmark, const std::string& what, double measured,
                       Relation relation, double goal, const std::string& measured_text,
                       const std::string& goal_text) {
    const bool at_least = relation == Relation::at_least;
    const double ratio =
        at_least ? (goal > 0 ? measured / goal : 0) : (measured > 0 ? goal / measured : 0);
    const bool met = relation == Relation::under ? measured < goal : ratio >= 1;
    const char* words = at_least ? "at least" : relation == Relation::at_most ? "at most" : "under";
    std::printf("goal: %s | %s | %s | %s %s | %.2f | %s\n", benchmark, what.c_str(),
                measured_text.c_str(), words, goal_text.c_str(), ratio, met ? "met" : "NOT met");
}

// A figure as text with a unit, for the goal line.
inline std::string figure(double value, const char* unit, int decimals = 2) {
    char text[64];
    std::snprintf(text, sizeof text, "%.*f%s", decimals, value, unit);
    return text;
}

}  // namespace tavrik::bench
