// CIELAB conversion, CIEDE2000 and dichromat simulation.
#include "art/colour_science.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tavrik::art {

namespace {

// Turns 8-bit sRGB colours into CIELAB and measures how different two such colours look. to_lab
// decodes the channels to linear light, passes them through a dichromat matrix when asked, then
// goes by way of XYZ to Lab; ciede2000 works on two finished Lab values and handles hue in
// degrees. No state is kept between calls, but both colours of a pair must be converted with the
// same vision for their difference to mean anything.
double linear(std::uint8_t v) {
    const double c = v / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Rows give the new r, g and b. Each row sums to 1 within rounding, so greys stay grey.
constexpr double k_protan[3][3] = {{0.152286, 1.052583, -0.204868},
                                   {0.114503, 0.786281, 0.099216},
                                   {-0.003882, -0.048116, 1.051998}};
constexpr double k_deutan[3][3] = {{0.367322, 0.860646, -0.227968},
                                   {0.280085, 0.672501, 0.047413},
                                   {-0.011820, 0.042940, 0.968881}};

double deg(double rad) {
    return rad * 180.0 / std::numbers::pi;
}
double rad(double d) {
    return d * std::numbers::pi / 180.0;
}

}  // namespace

Lab to_lab(engine::Color c, Vision vision) {
    double rgb[3] = {linear(c.r), linear(c.g), linear(c.b)};
    if (vision != Vision::normal) {
        const auto& m = vision == Vision::protanopia ? k_protan : k_deutan;
        double out[3];
        // Clamped because the matrices leave the gamut: under protanopia pure green gives a red of
        // 1.053 and pure red a blue of -0.004.
        for (int i = 0; i < 3; ++i)
            out[i] = std::clamp(m[i][0] * rgb[0] + m[i][1] * rgb[1] + m[i][2] * rgb[2], 0.0, 1.0);
        std::copy(out, out + 3, rgb);
    }
    const double X = 0.4124564 * rgb[0] + 0.3575761 * rgb[1] + 0.1804375 * rgb[2];
    const double Y = 0.2126729 * rgb[0] + 0.7151522 * rgb[1] + 0.0721750 * rgb[2];
    const double Z = 0.0193339 * rgb[0] + 0.1191920 * rgb[1] + 0.9503041 * rgb[2];
    // The straight segment avoids the cube root's steep slope near zero; f(0) = 16/116, which
    // makes L of black exactly 0.
    auto f = [](double t) {
        return t > 216.0 / 24389.0 ? std::cbrt(t) : (24389.0 / 27.0 * t + 16.0) / 116.0;
    };
    const double fx = f(X / 0.95047), fy = f(Y / 1.0), fz = f(Z / 1.08883);
    return Lab{116.0 * fy - 16.0, 500.0 * (fx - fy), 200.0 * (fy - fz)};
}

double ciede2000(const Lab& x, const Lab& y) {
    const double C1 = std::hypot(x.a, x.b), C2 = std::hypot(y.a, y.b);
    const double Cb = (C1 + C2) / 2;
    const double Cb7 = std::pow(Cb, 7);
    // G stretches a for dull colours: it is 0.5 at zero chroma, about 0.15 at 25, and fades
    // towards 0 for vivid ones.
    const double G = 0.5 * (1 - std::sqrt(Cb7 / (Cb7 + std::pow(25.0, 7))));
    const double a1 = (1 + G) * x.a, a2 = (1 + G) * y.a;
    const double C1p = std::hypot(a1, x.b), C2p = std::hypot(a2, y.b);
    auto hue = [](double b, double a) {
        if (a == 0 && b == 0) return 0.0;
        double h = deg(std::atan2(b, a));
        return h < 0 ? h + 360 : h;
    };
    const double h1 = hue(x.b, a1), h2 = hue(y.b, a2);
    const double dL = y.L - x.L, dC = C2p - C1p;
    double dh = 0;
    if (C1p * C2p != 0) {
        dh = h2 - h1;
        // Takes the short way round the circle: from 350 to 10 degrees, -340 becomes 20.
        if (dh > 180) dh -= 360;
        if (dh < -180) dh += 360;
    }
    const double dH = 2 * std::sqrt(C1p * C2p) * std::sin(rad(dh / 2));
    const double Lb = (x.L + y.L) / 2, Cbp = (C1p + C2p) / 2;
    double hb = h1 + h2;
    // A grey has no hue, so hue() gave it 0 and the plain sum is the other colour's hue. Otherwise
    // the mean lies on the shorter arc: 350 and 10 give 0, not 180.
    if (C1p * C2p != 0) {
        if (std::fabs(h1 - h2) <= 180)
            hb = (h1 + h2) / 2;
        else
            hb = (h1 + h2 < 360) ? (h1 + h2 + 360) / 2 : (h1 + h2 - 360) / 2;
    }
    const double T = 1 - 0.17 * std::cos(rad(hb - 30)) + 0.24 * std::cos(rad(2 * hb)) +
                     0.32 * std::cos(rad(3 * hb + 6)) - 0.20 * std::cos(rad(4 * hb - 63));
    const double dTheta = 30 * std::exp(-std::pow((hb - 275) / 25, 2));
    const double Cbp7 = std::pow(Cbp, 7);
    const double RC = 2 * std::sqrt(Cbp7 / (Cbp7 + std::pow(25.0, 7)));
    const double SL = 1 + 0.015 * (Lb - 50) * (Lb - 50) / std::sqrt(20 + (Lb - 50) * (Lb - 50));
    const double SC = 1 + 0.045 * Cbp;
    const double SH = 1 + 0.015 * Cbp * T;
    const double RT = -std::sin(rad(2 * dTheta)) * RC;
    return std::sqrt(std::pow(dL / SL, 2) + std::pow(dC / SC, 2) + std::pow(dH / SH, 2) +
                     RT * (dC / SC) * (dH / SH));
}

}  // namespace tavrik::art
