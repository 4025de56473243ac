// Tests of load_game, is_game_clickable and starting sessions.
#include "core/session.h"

#include <gtest/gtest.h>

#include "core/codes.h"
#include "core/scoring.h"
#include "core/test_util.h"

namespace tavrik::core {
namespace {

// Epoch time in milliseconds, on a whole second, so clocks set 250 or 300 ms later still yield
// this value once cut to seconds.
constexpr std::int64_t k_now = 1'700'000'000'000;

// The baseline record: a Common game of length 4 that loads without problems. Tests change single
// fields of it, so a different outcome can be traced to that change.
GameRecord common_game() {
    GameRecord r;
    r.id = "host1700000000000";
    r.type = "1";
    r.color = "4";
    // One day ahead (86,400,000 ms), so the game has not expired at k_now. It is stored as a
    // number while most other fields are text, so loading has to read both forms.
    r.gameExpiry = FieldValue::from_number(static_cast<double>(k_now + 86'400'000));
    r.rematch = "0";
    r.p1 = "me";
    r.puzzle1 = "0,1,2,3";
    r.progress1 = "0,0,1,1:0,1,2,2";
    r.time1 = "35";
    r.status1 = "1";
    r.p2 = "host";
    r.puzzle2 = "0,1,2,3";
    // One guess here against two in progress1, so mixing up the sides would show in the row
    // counts.
    r.progress2 = "5,5,5,5";
    r.time2 = "12";
    r.status2 = "1";
    r.gameOn = "1";
    r.oppPhoto = "7";
    r.oppName = "Ann";
    r.oppTrophy = FieldValue::from_number(1040);
    return r;
}

// A session that has played something else, so untouched fields are visible.
Session used_session() {
    Session s;
    s.gameId = "old";
    s.p1 = "old p1";
    s.p2 = "old p2";
    s.own.progress = "old";
    s.opponent.progress = "old";
    s.own.time = 999;
    s.opponent.time = 998;
    // Rows 0 and 7 serve as marks. Loading common_game overwrites row 0, but its two guesses never
    // reach row 7, so that row is cleared only if the whole table is reset.
    s.own.guesses[0] = pegs_of("5555");
    s.own.guesses[7] = pegs_of("4444");
    s.opponent.guesses[0] = pegs_of("3333");
    s.opponent.rows = 17;
    s.opponent.code_pegs = pegs_of("2222");
    return s;
}

TEST(LoadGame, UnknownIdLeavesTheSessionAlone) {
    FakeClock clock(k_now);
    const GameTable table = {common_game()};
    Session s = used_session();
    const Session before = s;
    // "host" is the beginning of the stored id and also the value of p2, so a lookup by prefix or
    // by player would wrongly succeed here.
    const LoadGameResult r = load_game(s, table, "host", k_side_both, clock);
    EXPECT_EQ(r.code, k_load_not_found);
    EXPECT_EQ(s, before);
}

TEST(LoadGame, BothSidesCopiesFieldsAndBuildsTheArrays) {
    FakeClock clock(k_now);
    const GameTable table = {common_game()};
    Session s = used_session();
    const LoadGameResult r = load_game(s, table, "host1700000000000", k_side_both, clock);
    // Comparing the whole result also checks that an intact record lists no problems.
    EXPECT_EQ(r, (LoadGameResult{k_load_loaded, "", {}}));
    EXPECT_EQ(s.gameId, "host1700000000000");
    EXPECT_EQ(s.gameType, k_type_common);
    EXPECT_EQ(s.colorNum, 4);
    EXPECT_EQ(s.gameExpiry, k_now + 86'400'000);  // stored as a number
    EXPECT_EQ(s.opponentTrophy, 1040);
    EXPECT_EQ(s.opponentName, "Ann");
    EXPECT_EQ(s.opponentPhotoUrl, "7");
    EXPECT_EQ(s.own.state, SideState::playing);
    EXPECT_EQ(s.own.time, 35);
    EXPECT_EQ(s.opponent.time, 12);
    EXPECT_EQ(s.p2, "host");
    EXPECT_EQ(s.own.code_pegs, pegs_of("0123"));
    EXPECT_EQ(s.own.guesses[0], pegs_of("0011"));
    EXPECT_EQ(s.own.guesses[1], pegs_of("0122"));
    // Two guesses fill rows 0 and 1, so row 2 must be the first empty one.
    EXPECT_EQ(s.own.guesses[2][0], -1);
    EXPECT_EQ(s.own.guesses[7][0], -1) << "rows of the previous game are cleared";
    EXPECT_EQ(s.opponent.guesses[0], pegs_of("5555"));
    EXPECT_EQ(s.opponent.rows, 1);
    EXPECT_EQ(s.opponent.code_pegs, pegs_of("0123"));
}

TEST(LoadGame, OneSideLeavesTheOtherAlone) {
    FakeClock clock(k_now);
    const GameTable table = {common_game()};

    // Each half starts from its own marked session, so a value such as "old p2" or 17 rows can
    // survive only if the load did not touch that side.
    Session own = used_session();
    ASSERT_EQ(load_game(own, table, "host1700000000000", k_side_own, clock).code, k_load_loaded);
    EXPECT_EQ(own.own.progress, "0,0,1,1:0,1,2,2");
    EXPECT_EQ(own.p2, "old p2");
    EXPECT_EQ(own.opponent.time, 998);
    EXPECT_EQ(own.opponent.guesses[0], pegs_of("3333"));
    EXPECT_EQ(own.opponent.rows, 17);

    Session opponent = used_session();
    ASSERT_EQ(load_game(opponent, table, "host1700000000000", k_side_opponent, clock).code,
              k_load_loaded);
    EXPECT_EQ(opponent.p1, "old p1");
    EXPECT_EQ(opponent.own.progress, "old");
    EXPECT_EQ(opponent.own.guesses[0], pegs_of("5555"));
    EXPECT_EQ(opponent.opponent.progress, "5,5,5,5");
    EXPECT_EQ(opponent.opponent.guesses[0], pegs_of("5555"));
    EXPECT_EQ(opponent.opponent.rows, 1);
    EXPECT_EQ(opponent.gameOn, 1);  // the game fields are copied on every side
}

// The empty puzzle2 would make a two-player game damaged, so k_load_loaded shows that no opponent
// code is parsed for Classic. The marks 3333, 2222 and 17 must survive, although the texts are
// replaced by empty ones.
TEST(LoadGame, ClassicOpponentSideCopiesTextButBuildsNoArrays) {
    FakeClock clock(k_now);
    GameRecord r = common_game();
    r.type = "0";
    r.p2 = "";
    r.puzzle2 = "";
    r.progress2 = "";
    r.status2 = "2";
    r.gameExpiry = "-1";
    const GameTable table = {r};
    Session s = used_session();
    ASSERT_EQ(load_game(s, table, "host1700000000000", k_side_opponent, clock).code, k_load_loaded);
    EXPECT_EQ(s.p2, "");
    EXPECT_EQ(s.opponent.code, "");
    EXPECT_EQ(s.opponent.progress, "");
    EXPECT_EQ(s.opponent.guesses[0], pegs_of("3333"));
    EXPECT_EQ(s.opponent.code_pegs, pegs_of("2222"));
    EXPECT_EQ(s.opponent.rows, 17);
    EXPECT_EQ(s.gameExpiry, k_never_expires);
}

// Empty text must give zero rows, not an error: the marks in row 0 of both tables go back to -1,
// and the opponent's count drops from 17 to 0.
TEST(LoadGame, EmptyProgressMeansNoStoredGuess) {
    FakeClock clock(k_now);
    GameRecord r = common_game();
    r.progress1 = "";
    r.progress2 = "";
    const GameTable table = {r};
    Session s = used_session();
    ASSERT_EQ(load_game(s, table, "host1700000000000", k_side_both, clock).code, k_load_loaded);
    EXPECT_EQ(s.own.guesses[0][0], -1);
    EXPECT_EQ(s.opponent.guesses[0][0], -1);
    EXPECT_EQ(s.opponent.rows, 0);
}

TEST(LoadGame, FindsOnlyTheExactIdNotItsRematch) {
    FakeClock clock(k_now);
    GameRecord first = common_game();
    GameRecord rematch = common_game();
    rematch.id = "host1700000000000_1";
    rematch.rematch = "1";
    rematch.progress1 = "";
    // The rematch comes first and its id starts with the first game's id, so a lookup that
    // accepted a prefix would return the wrong record.
    const GameTable table = {rematch, first};
    Session s;
    ASSERT_EQ(load_game(s, table, "host1700000000000", k_side_both, clock).code, k_load_loaded);
    EXPECT_EQ(s.rematch, 0);
    // Loads into the same session again, so the first game's guesses have to be cleared for row 0
    // to read -1 below.
    ASSERT_EQ(load_game(s, table, "host1700000000000_1", k_side_both, clock).code, k_load_loaded);
    EXPECT_EQ(s.rematch, 1);
    EXPECT_EQ(s.own.guesses[0][0], -1);
}

TEST(LoadGame, WaitingGameReportsWaitingOrExpiredAndKeepsTheArrays) {
    GameRecord r = common_game();
    r.gameOn = "0";
    r.puzzle1 = "";  // the asker of an X-Change game has no code yet
    r.type = "2";
    r.p2 = "";
    // Five seconds ahead: at k_now the game is still waiting, and after the six-second advance
    // below it has expired.
    r.gameExpiry = FieldValue::int_text(k_now + 5000);
    const GameTable table = {r};

    FakeClock clock(k_now);
    Session s = used_session();
    // Both sides are asked for although puzzle1 is empty. That would be damaged in a game that is
    // on, so k_load_waiting shows that no code is parsed yet.
    LoadGameResult result = load_game(s, table, "host1700000000000", k_side_both, clock);
    EXPECT_EQ(result.code, k_load_waiting);
    EXPECT_EQ(result.message, "Waiting for opponent...");
    EXPECT_EQ(s.gameOn, 0);
    EXPECT_EQ(s.gameType, k_type_xchange);
    EXPECT_EQ(s.own.guesses[0], pegs_of("5555"));
    EXPECT_EQ(s.opponent.guesses[0], pegs_of("3333"));

    clock.advance_seconds(6);
    // Marks the session afresh, so the checks on the expired load do not lean on what the waiting
    // load left.
    s = used_session();
    result = load_game(s, table, "host1700000000000", k_side_both, clock);
    EXPECT_EQ(result.code, k_load_expired);
    EXPECT_EQ(result.message, "");
    EXPECT_EQ(s.own.guesses[0], pegs_of("5555"));
}

// Damaged stored records: what is loaded, what is refused, and that nothing overflows.
TEST(LoadGame, DamagedRecordsTable) {
    struct Case {
        const char* what;
        const char* key;
        FieldValue value;
        int code;
        const char* progress1;  // the session's progress afterwards (loaded cases)
        int rows;               // own guess rows built
    };
    std::string huge;
    // Each guess is valid for four pegs and six colours, so the count alone is wrong: of 500
    // guesses, the 12 allowed for length 4 are kept.
    for (int i = 0; i < 500; ++i) huge += i ? ":1,2,3,4" : "1,2,3,4";
    // Each case changes one field of common_game. Damaged cases do not use progress1 and rows, and
    // a null progress1 in a loaded case skips the text comparison. Colour 6 is out of range
    // because length 4 has colours 0 to 5.
    const Case cases[] = {
        {"bad guess 2 of 3", "progress1", "0,0,1,1:0,7,2,2:1,1,1,1", k_load_loaded, "0,0,1,1", 1},
        {"trailing separator", "progress1", "0,0,1,1:", k_load_loaded, "0,0,1,1", 1},
        {"first guess bad", "progress1", "x", k_load_loaded, "", 0},
        {"500 guesses", "progress1", FieldValue(huge), k_load_loaded, nullptr, 12},
        {"guess too long", "progress1", "0,0,1,1,2", k_load_loaded, "", 0},
        {"code unreadable", "puzzle1", "0,1,2", k_load_damaged, nullptr, 0},
        {"code colour out of range", "puzzle1", "0,1,2,6", k_load_damaged, nullptr, 0},
        {"opponent's code unreadable", "puzzle2", "", k_load_damaged, nullptr, 0},
        {"length out of range", "color", "12", k_load_damaged, nullptr, 0},
        {"length garbage", "color", "four", k_load_damaged, nullptr, 0},
        {"type out of range", "type", "5", k_load_damaged, nullptr, 0},
        {"time garbage", "time1", "soon", k_load_loaded, "0,0,1,1:0,1,2,2", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        GameRecord r = common_game();
        // Stops the test if the key is refused; otherwise the case would run on the unchanged
        // record.
        ASSERT_TRUE(r.set(c.key, c.value));
        const GameTable table = {r};
        FakeClock clock(k_now);
        Session s = used_session();
        const Session before = s;
        const LoadGameResult result = load_game(s, table, "host1700000000000", k_side_both, clock);
        EXPECT_EQ(result.code, c.code);
        // Holds for the loaded cases too: a repair such as reading time "soon" as 0 must still be
        // listed.
        EXPECT_FALSE(result.problems.empty());
        if (c.code == k_load_damaged) {
            EXPECT_EQ(s, before) << "a game that cannot be played leaves the session alone";
            continue;
        }
        if (c.progress1) {
            EXPECT_EQ(s.own.progress, c.progress1);
        }
        EXPECT_EQ(count_guesses(s.own.progress), c.rows) << "progress text and arrays agree";
        for (int row = 0; row < k_max_rows; ++row) {
            // The first peg tells a played row from an empty one. With one guess, row 0 must be
            // set and each later row must be -1, including the marked row 7.
            EXPECT_EQ(s.own.guesses[row][0] != -1, row < c.rows) << "row " << row;
        }
    }
}

// Records of random text in every field: whatever load_game makes of them, the session stays
// consistent (sanitizers catch any access outside the arrays).
TEST(LoadGame, RandomGarbageLeavesAConsistentSession) {
    // The fixed seed makes a failing record come up again on the next run.
    Random random(31337);
    // Commas and colons are repeated to make separators likelier, so some of the noise resembles
    // codes and progress text.
    const std::string alphabet = "0123456789,,,::-. x";
    // The length is random as well and may be 0, so empty fields are covered.
    auto noise = [&](std::size_t max_length) {
        std::string text(random.below(max_length + 1), ' ');
        for (char& c : text) c = alphabet[random.below(alphabet.size())];
        return text;
    };
    FakeClock clock(k_now);
    int loaded_count = 0;
    for (int n = 0; n < 3000; ++n) {
        GameRecord r = common_game();
        for (std::size_t i = 0; i < k_game_record_key_count; ++i) {
            // Keep some fields valid so games get past the first checks.
            if (random.chance(0.4)) field_at(r, i) = FieldValue(noise(i == 7 ? 400 : 12));
        }
        // Spreads the lengths beyond common_game's 4, so the colour and guess limits of other
        // lengths are exercised too.
        if (random.chance(0.5)) r.color = FieldValue::int_text(random.range(3, 9));
        const GameTable table = {r};
        Session s = used_session();
        // The lookup uses the record's own id, noise or not, so the game is always found and -1 is
        // not an acceptable code below. n % 3 cycles through both sides, own and opponent.
        const LoadGameResult result =
            load_game(s, table, r.id.to_text(), static_cast<int>(n % 3), clock);
        ASSERT_GE(result.code, k_load_waiting);
        ASSERT_LE(result.code, k_load_damaged);
        if (result.code != k_load_loaded) continue;
        ++loaded_count;
        ASSERT_TRUE(is_valid_length(s.colorNum));
        ASSERT_TRUE(is_valid_type(s.gameType));
        // After an opponent-only load the own progress is still the mark "old", which is no valid
        // progress text, so these checks would fail for no reason.
        if (n % 3 != k_side_opponent) {
            const int guesses = count_guesses(s.own.progress);
            ASSERT_LE(guesses, s.maxGuess);
            // The text left in the session must parse without error, even where the stored one was
            // damaged and had to be cut.
            ASSERT_TRUE(parse_progress(s.own.progress, s.colorNum, s.totalColor, s.maxGuess).ok())
                << s.own.progress;
            for (int row = 0; row < k_max_rows; ++row) {
                ASSERT_EQ(s.own.guesses[row][0] != -1, row < guesses);
                check_board(s.own, s.colorNum, row, false);
            }
        }
    }
    // Guards against a hollow pass: if nearly all records were refused, the checks above would
    // hardly run.
    EXPECT_GT(loaded_count, 300) << "too few records got far enough to test anything";
}

TEST(IsGameClickable, Table) {
    struct Case {
        int type, state;
        std::int64_t expiry;
        int expected;
    };
    // The finished two-player cases have an expiry still ahead, so their 0 can come only from the
    // state. The last case is the reverse: its expiry has passed, but the type is Classic.
    const Case cases[] = {
        {k_type_classic, k_state_new, k_never_expires, 1},
        {k_type_classic, k_state_playing, k_never_expires, 1},
        {k_type_classic, k_state_broken, k_never_expires, 0},
        {k_type_common, k_state_out_of_attempts, k_now + 1000, 0},
        {k_type_xchange, k_state_quit, k_now + 1000, 0},
        {k_type_common, k_state_playing, k_now + 1000, 1},
        {k_type_common, k_state_playing, k_now - 1000, 0},   // expired
        {k_type_common, k_state_playing, k_now, 1},          // not yet earlier than now
        {k_type_classic, k_state_playing, k_now - 1000, 1},  // Classic never expires
    };
    // The extra 300 ms vanish when the time is cut to whole seconds. It then equals k_now, so an
    // expiry of k_now has not passed, while k_now - 1000 has.
    FakeClock clock(k_now + 300);
    for (const Case& c : cases) {
        Session s;
        s.gameType = c.type;
        s.own.state = side_state(c.state);
        s.gameExpiry = c.expiry;
        EXPECT_EQ(is_game_clickable(s, clock), c.expected)
            << "type " << c.type << " state " << c.state << " expiry " << c.expiry;
    }
}

TEST(StartSession, NewClassicGame) {
    FakeClock clock(k_now + 250);
    Random random(4);
    Session s = used_session();
    // The marked session is Classic by default, so another type is set here to show that the start
    // really assigns it.
    s.gameType = k_type_xchange;
    start_classic_session(s, "uidA", 6, clock, random);
    EXPECT_EQ(s.gameType, k_type_classic);
    // The clock stands at k_now + 250, but the id carries whole seconds, so it ends in 000.
    EXPECT_EQ(s.gameId, "uidA1700000000000");
    EXPECT_EQ(s.colorNum, 6);
    EXPECT_EQ(s.totalColor, 8);
    EXPECT_EQ(s.own.state, SideState::fresh);
    EXPECT_EQ(s.opponent.state, SideState::broken);
    EXPECT_EQ(s.gameExpiry, k_never_expires);
    EXPECT_EQ(s.gameOn, 1);
    EXPECT_EQ(s.p1, "uidA");
    EXPECT_EQ(s.p2, "");
    EXPECT_EQ(s.opponent.code, "");
    EXPECT_EQ(s.own.progress, "");
    EXPECT_EQ(s.opponent.progress, "");
    EXPECT_EQ(s.own.time, 0);
    EXPECT_EQ(s.rematch, 0);
    EXPECT_EQ(s.own.guesses[0][0], -1);
    // The code is random, so no fixed value can be expected. Instead the text must read back as
    // six pegs within eight colours and match the stored pegs.
    Result<Pegs> code = parse_code(s.own.code, 6, 8);
    ASSERT_TRUE(code.ok()) << s.own.code;
    EXPECT_EQ(s.own.code_pegs, code.value());

    // The same seed must give the same code, although this session is new and the other held an
    // earlier game: the code depends on the generator and the length, not on what was played
    // before.
    Random same(4);
    Session again;
    start_classic_session(again, "uidA", 6, clock, same);
    EXPECT_EQ(again.own.code, s.own.code);
}

TEST(StartSession, TwoPlayerRequest) {
    Random random(8);
    Session s;
    start_two_player_session(s, k_type_common, 5, random);
    EXPECT_EQ(s.gameId, "-2");
    EXPECT_EQ(s.totalColor, 7);
    EXPECT_TRUE(parse_code(s.own.code, 5, 7).ok());
    EXPECT_EQ(s.own.code, s.opponent.code);

    // A new session has empty codes, so the empty text below shows that X-Change generates none.
    Session x;
    start_two_player_session(x, k_type_xchange, 8, random);
    EXPECT_EQ(x.gameType, k_type_xchange);
    EXPECT_EQ(x.own.code, "");  // set later by the code-setting screen and the match
}

}  // namespace
}  // namespace tavrik::core
