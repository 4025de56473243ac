// Glicko-2's steps as Glickman's paper numbers them, on the 173.7178 scale.
#include "server/ranked/glicko2.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tavrik::server::ranked {

namespace {

// Computes a player's new rating, deviation and volatility from one period's games, or the growth
// in deviation when none were played. Inputs are moved to an internal scale centred on 1500,
// updated there and converted back. The functions keep no state.
constexpr double k_scale = 173.7178;
constexpr double k_centre = 1500;
// Step 5's convergence tolerance.
constexpr double k_epsilon = 0.000001;

// Weighs a result by how uncertain the opponent's rating is: 1 for a phi of 0, falling towards 0
// as phi grows.
double g(double phi) {
    return 1 / std::sqrt(1 + 3 * phi * phi / (std::numbers::pi * std::numbers::pi));
}

double expected(double mu, double mu_j, double phi_j) {
    return 1 / (1 + std::exp(-g(phi_j) * (mu - mu_j)));
}

// Step 5: the new volatility, by the Illinois algorithm.
double new_volatility(double sigma, double phi, double v, double delta, double tau) {
    // The search runs on the logarithm of the variance, hence the exp(A / 2) at the end that
    // returns a volatility.
    const double a = std::log(sigma * sigma);
    auto f = [&](double x) {
        const double ex = std::exp(x);
        const double d = phi * phi + v + ex;
        return ex * (delta * delta - phi * phi - v - ex) / (2 * d * d) - (x - a) / (tau * tau);
    };
    double A = a;
    double B = 0;
    // A and B have to enclose the root. The logarithm exists only if its argument is positive;
    // otherwise B moves down from a in steps of tau until f is no longer negative.
    if (delta * delta > phi * phi + v) {
        B = std::log(delta * delta - phi * phi - v);
    } else {
        int k = 1;
        while (f(a - k * tau) < 0 && k < 1000) ++k;
        B = a - k * tau;
    }
    double fA = f(A);
    double fB = f(B);
    for (int i = 0; i < 1000 && std::fabs(B - A) > k_epsilon; ++i) {
        const double C = A + (A - B) * fA / (fB - fA);
        const double fC = f(C);
        // A change of sign between B and C moves the bracket. Otherwise A stays, and halving fA
        // keeps the search from stalling on that side.
        if (fC * fB <= 0) {
            A = B;
            fA = fB;
        } else {
            fA /= 2;
        }
        B = C;
        fB = fC;
    }
    return std::exp(A / 2);
}

}  // namespace

Rating rate(const Rating& player, const std::vector<GameResult>& games, double tau) {
    const double mu = (player.rating - k_centre) / k_scale;
    const double phi = player.rd / k_scale;
    // Without games inverse_v would be 0 and v infinite, so only the deviation grows here.
    if (games.empty()) {
        Rating idle = player;
        idle.rd = std::sqrt(phi * phi + player.volatility * player.volatility) * k_scale;
        return idle;
    }
    double inverse_v = 0;
    double sum = 0;
    for (const GameResult& game : games) {
        const double mu_j = (game.opponent.rating - k_centre) / k_scale;
        const double phi_j = game.opponent.rd / k_scale;
        const double e = expected(mu, mu_j, phi_j);
        inverse_v += g(phi_j) * g(phi_j) * e * (1 - e);
        sum += g(phi_j) * (game.score - e);
    }
    const double v = 1 / inverse_v;
    const double delta = v * sum;
    const double sigma = new_volatility(player.volatility, phi, v, delta, tau);
    const double phi_star = std::sqrt(phi * phi + sigma * sigma);
    const double phi_new = 1 / std::sqrt(1 / (phi_star * phi_star) + 1 / v);
    const double mu_new = mu + phi_new * phi_new * sum;
    return Rating{mu_new * k_scale + k_centre, phi_new * k_scale, sigma};
}

Rating after_idle(const Rating& player, std::int64_t periods, double initial_rd) {
    if (periods <= 0) return player;
    Rating idle = player;
    const double phi = player.rd / k_scale;
    // Equals that many idle periods in a row: an rd of 50 and a volatility of 0.06 over 100
    // periods give about 115.6.
    const double grown = std::sqrt(phi * phi + static_cast<double>(periods) * player.volatility *
                                                   player.volatility) *
                         k_scale;
    // Growth stops at initial_rd, but a deviation already above it is kept: 360 stays 360 when
    // initial_rd is 350.
    idle.rd = std::min(std::max(player.rd, initial_rd), grown);
    return idle;
}

}  // namespace tavrik::server::ranked
