// Command-line parsing.
#include "app/options.h"

#include <charconv>
#include <type_traits>

#include "base/real_text.h"
#include "protocol/challenge.h"

namespace tavrik::app {

namespace {

// Succeeds only when the whole text is one number: the parse must report no error and stop exactly
// at the end, so "12x" fails although its first two characters are digits.
template <class T>
bool number(const std::string& text, T& out) {
    const char* end = text.data() + text.size();
    if constexpr (std::is_floating_point_v<T>) {
        auto [p, ec] = real_from_chars(text.data(), end, out);
        return ec == std::errc() && p == end;
    } else {
        // The standard parser takes no leading space or plus sign, and a minus only for signed
        // types. Empty text and values too large for T come back as an error code, so they fail
        // here too.
        auto [p, ec] = std::from_chars(text.data(), end, out);
        return ec == std::errc() && p == end;
    }
}

}  // namespace

// The 4..8 range for --classic is written out again in parse_options, so the two must change
// together.
const char* usage() {
    return "usage: tavrik [options]\n"
           "  --headless             run without a window\n"
           "  --frames N             run N frames (headless)\n"
           "  --screenshot FILE      save the last frame as a PNG (headless)\n"
           "  --script FILE          drive the game from a script (headless; - for stdin)\n"
           "  --seed N               make every random choice repeatable\n"
           "  --data-dir DIR         keep the game's files in DIR\n"
           "  --cloud URL            address of the cloud\n"
           "  --classic N            open a Classic game with a code of N pegs (4..8)\n"
           "  --join CODE            join a friend's challenge by its code once signed in\n"
           "  --display WxH          display size the view is fitted to (default 1080x1920)\n"
           "  --window-height N      starting window height in points\n"
           "  --scale S              headless pixels per view unit (default 1)\n"
           "  --offline              act as if there were no network\n"
           "  --timings              report the first frame, screens, elements shown, presents\n"
           "  --state-file FILE      keep the latest frame's state line in FILE (window)\n"
           "  --facebook-user NAME   the development Facebook account a login uses\n";
}

// Reads the arguments from left to right and returns at the first bad one, so the caller gets
// either finished options or an error, not a half-filled set. The list must not start with the
// program's name, which would be refused as an unknown option. --help does not end the parse: a
// bad option after it still fails.
Result<Options> parse_options(const std::vector<std::string>& args) {
    Options o;
    auto bad = [](const std::string& what) { return make_error(ErrorKind::invalid, what); };
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Moves i onto the option's value, and the loop's own step then passes it. The value is
        // taken as it stands, even with a leading dash, which is what lets "--script -" name
        // stdin.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        std::string v;
        if (a == "--headless") {
            o.headless = true;
        } else if (a == "--facebook-user") {
            if (!value(o.facebook_user) || o.facebook_user.empty())
                return bad("--facebook-user needs a name");
        } else if (a == "--offline") {
            o.offline = true;
        } else if (a == "--timings") {
            o.timings = true;
        } else if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--frames") {
            // The order matters: the range is tested only once a value was found and parsed. Zero
            // frames and exactly 10,000,000 both pass.
            if (!value(v) || !number(v, o.frames) || o.frames < 0 || o.frames > 10'000'000)
                return bad("--frames needs a number of frames");
        } else if (a == "--state-file") {
            if (!value(o.state_file) || o.state_file.empty())
                return bad("--state-file needs a file");
        } else if (a == "--screenshot") {
            if (!value(o.screenshot)) return bad("--screenshot needs a file");
        } else if (a == "--script") {
            if (!value(o.script)) return bad("--script needs a file");
        } else if (a == "--seed") {
            // Unsigned 64 bits, so a negative seed is refused instead of wrapping round.
            std::uint64_t seed = 0;
            if (!value(v) || !number(v, seed)) return bad("--seed needs a whole number");
            o.seed = seed;
        } else if (a == "--data-dir") {
            if (!value(o.data_dir) || o.data_dir.empty()) return bad("--data-dir needs a folder");
        } else if (a == "--cloud") {
            // Searching backwards from position 0 can match only at the start, which makes this a
            // case-sensitive prefix test.
            if (!value(o.cloud_url) ||
                (o.cloud_url.rfind("http://", 0) != 0 && o.cloud_url.rfind("https://", 0) != 0))
                return bad("--cloud needs an http:// or https:// address");
            while (!o.cloud_url.empty() && o.cloud_url.back() == '/') o.cloud_url.pop_back();
        } else if (a == "--classic") {
            if (!value(v) || !number(v, o.classic) || o.classic < 4 || o.classic > 8)
                return bad("--classic needs a code length from 4 to 8");
        } else if (a == "--join") {
            // A missing value and a malformed code both end as nullopt and share one error. What
            // is kept is the code the protocol returns, not the text as typed.
            const auto code = value(v) ? protocol::normal_challenge_code(v) : std::nullopt;
            if (!code) return bad("--join needs a challenge code of 6 letters");
            o.join = *code;
        } else if (a == "--display") {
            // A missing value counts as a missing 'x', so the substr calls below always have a
            // real position. "1080x1920" splits at 4 into "1080" and "1920"; "1080x1920x2" fails,
            // since number refuses "1920x2".
            const auto x = value(v) ? v.find('x') : std::string::npos;
            if (x == std::string::npos || !number(v.substr(0, x), o.display_w) ||
                !number(v.substr(x + 1), o.display_h) || o.display_w < 100 || o.display_h < 100 ||
                o.display_w > 20000 || o.display_h > 20000)
                return bad("--display needs a size such as 1080x1920");
        } else if (a == "--window-height") {
            if (!value(v) || !number(v, o.window_height) || o.window_height < 200)
                return bad("--window-height needs a height of at least 200");
        } else if (a == "--scale") {
            if (!value(v) || !number(v, o.pixel_scale) || o.pixel_scale <= 0 || o.pixel_scale > 4)
                return bad("--scale needs a number above 0 and at most 4");
        } else {
            // Also catches stray words, since each argument must be an option or the value of one.
            return bad("unknown option '" + a + "'");
        }
    }
    return o;
}

}  // namespace tavrik::app
