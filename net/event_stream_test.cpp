// The event-stream parser against whole streams fed in every possible split.
#include "net/event_stream.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavrik::net {
namespace {

// Checks the parser against a table of whole streams and the events each must give, then against
// its limits. Each table case runs three ways: in one chunk, cut in two at every position, and
// byte by byte, so a result that depends on chunk boundaries shows up as a difference from the
// same expected list. feed_in() collects the events and expect_events() compares them. The
// remaining tests cover the retry field and the size bound.
struct Expected {
    std::string type;
    std::string data;
    std::string id;
    // The default lets the cases without a watch tag leave this out.
    std::string watch = {};
};

struct Case {
    const char* name;
    std::string stream;
    std::vector<Expected> events;
};

// Uses a new parser for each call, so no id or half-read event passes from one case to the next.
// The chunks are views, so the caller's stream must outlive the call.
std::vector<StreamEvent> feed_in(const std::vector<std::string_view>& chunks) {
    EventStreamParser parser;
    std::vector<StreamEvent> out;
    for (auto c : chunks) EXPECT_TRUE(parser.feed(c, [&](StreamEvent&& e) { out.push_back(e); }));
    return out;
}

void expect_events(const std::vector<StreamEvent>& got, const std::vector<Expected>& want) {
    // The size check is an ASSERT because the loop indexes got by want's size; on a mismatch it
    // leaves this function before reading past the end.
    ASSERT_EQ(got.size(), want.size());
    for (std::size_t i = 0; i < want.size(); ++i) {
        EXPECT_EQ(got[i].type, want[i].type) << "event " << i;
        EXPECT_EQ(got[i].data, want[i].data) << "event " << i;
        EXPECT_EQ(got[i].id, want[i].id) << "event " << i;
        EXPECT_EQ(got[i].watch, want[i].watch) << "event " << i;
    }
}

const std::vector<Case>& cases() {
    // Being static, the streams stay in place for the views the tests cut from them.
    static const std::vector<Case> table = {
        {"cloud put",
         "event: put\ndata: {\"path\":\"/\",\"data\":{\"a\":1}}\n\n",
         {{"put", R"({"path":"/","data":{"a":1}})", ""}}},
        {"keep-alive then patch",
         "event: keep-alive\ndata: null\n\nevent: patch\ndata: {\"path\":\"/x\",\"data\":{}}\n\n",
         {{"keep-alive", "null", ""}, {"patch", R"({"path":"/x","data":{}})", ""}}},
        {"CRLF line ends", "event: put\r\ndata: 1\r\n\r\n", {{"put", "1", ""}}},
        {"CR line ends", "event: put\rdata: 2\r\r", {{"put", "2", ""}}},
        {"mixed line ends join data lines",
         "data: a\r\ndata: b\rdata: c\n\n",
         {{"message", "a\nb\nc", ""}}},
        {"comments are skipped", ": hello\n\n:\ndata: x\n: between\n\n", {{"message", "x", ""}}},
        {"no space after colon", "data:x\n\n", {{"message", "x", ""}}},
        {"only one space is stripped", "data:  x\n\n", {{"message", " x", ""}}},
        {"field without colon has empty value", "data\n\n", {{"message", "", ""}}},
        {"event without data is dropped and its type forgotten",
         "event: put\n\ndata: y\n\n",
         {{"message", "y", ""}}},
        {"byte-order mark at start",
         "\xEF\xBB\xBF"
         "data: z\n\n",
         {{"message", "z", ""}}},
        {"id carries to later events",
         "id: 7\ndata: q\n\ndata: r\n\n",
         {{"message", "q", "7"}, {"message", "r", "7"}}},
        {"unknown fields ignored", "foo: bar\ndata: 1\nretry: x\n\n", {{"message", "1", ""}}},
        {"unfinished event is held", "data: done\n\ndata: half\n", {{"message", "done", ""}}},
        {"blank lines between events",
         "\n\n\ndata: 1\n\n\n\ndata: 2\n\n",
         {{"message", "1", ""}, {"message", "2", ""}}},
        {"a watch tag holds for its own event only",
         "watch: 3\nevent: put\ndata: 1\n\nevent: keep-alive\ndata: null\n\n",
         {{"put", "1", "", "3"}, {"keep-alive", "null", ""}}},
        {"a watch tag of an event without data is forgotten",
         "watch: 2\n\ndata: 5\n\n",
         {{"message", "5", ""}}},
        {"colon in value kept", "data: {\"a\":\"b:c\"}\n\n", {{"message", R"({"a":"b:c"})", ""}}},
    };
    return table;
}

TEST(EventStreamParser, WholeStreamsGiveTheirEvents) {
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        expect_events(feed_in({c.stream}), c.events);
    }
}

TEST(EventStreamParser, EverySplitIntoTwoChunksGivesTheSameEvents) {
    for (const auto& c : cases()) {
        // The range includes both ends, so an empty first chunk and an empty last chunk are tried
        // too. The cuts also fall inside the byte-order mark and between a CR and its LF.
        for (std::size_t cut = 0; cut <= c.stream.size(); ++cut) {
            SCOPED_TRACE(std::string(c.name) + ", cut at " + std::to_string(cut));
            std::string_view s = c.stream;
            expect_events(feed_in({s.substr(0, cut), s.substr(cut)}), c.events);
        }
    }
}

// Here the unfinished-line buffer does nearly all the work: the byte-order mark arrives over three
// calls, and each non-blank line is built up one byte at a time before its end is seen.
TEST(EventStreamParser, ByteByByteGivesTheSameEvents) {
    for (const auto& c : cases()) {
        SCOPED_TRACE(c.name);
        std::vector<std::string_view> bytes;
        for (std::size_t i = 0; i < c.stream.size(); ++i)
            bytes.push_back(std::string_view(c.stream).substr(i, 1));
        expect_events(feed_in(bytes), c.events);
    }
}

TEST(EventStreamParser, RetryFieldTakesOnlyDigits) {
    EventStreamParser parser;
    auto ignore = [](StreamEvent&&) {};
    EXPECT_EQ(parser.retry_ms(), -1);
    parser.feed("retry: 1500\n\n", ignore);
    EXPECT_EQ(parser.retry_ms(), 1500);
    // "15x" stops before its end and "-3" parses but is negative, so both leave 1500 in place. The
    // blank lines dispatch nothing, as no data line was read.
    parser.feed("retry: 15x\n\nretry: -3\n\n", ignore);
    EXPECT_EQ(parser.retry_ms(), 1500);
}

TEST(EventStreamParser, AnEventOverTheBoundBreaksTheStream) {
    struct Bound {
        const char* name;
        std::string stream;
    };
    const std::vector<Bound> table = {
        {"one long line", "data: " + std::string(200, 'x') + "\n\n"},
        {"a long line without its end yet", "data: " + std::string(200, 'x')},
        {"many short data lines",
         [] {
             std::string s;
             // Each line adds 6 bytes to the data, five characters and a "\n". After nine lines
             // that is 54, and the tenth line's 11 characters bring the total to 65, one over the
             // bound of 64.
             for (int i = 0; i < 40; ++i) s += "data: 12345\n";
             return s;
         }()},
    };
    for (const auto& b : table) {
        SCOPED_TRACE(b.name);
        EventStreamParser parser(64);
        int events = 0;
        auto count = [&](StreamEvent&&) { ++events; };
        bool ok = true;
        // feed() stands left of && so that it still runs for the bytes after the first failure.
        // The view points at the loop variable, so this also relies on the parser copying what it
        // keeps.
        for (char c : b.stream) ok = parser.feed(std::string_view(&c, 1), count) && ok;
        EXPECT_FALSE(ok);
        EXPECT_TRUE(parser.broken());
        EXPECT_FALSE(parser.feed("data: 1\n\n", count)) << "a broken stream stays broken";
        EXPECT_EQ(events, 0);
        // Without reset() the parser would refuse the next event, as the check above shows.
        parser.reset();
        EXPECT_TRUE(parser.feed("data: 1\n\n", count)) << "reset() starts a new connection";
        EXPECT_EQ(events, 1);
    }
}

TEST(EventStreamParser, TheBoundIsPerEventNotPerStream) {
    EventStreamParser parser(64);
    int events = 0;
    // Each pass feeds 40 bytes, 40000 in all against a bound of 64. This passes only because
    // dispatching an event empties the data that counts towards the bound.
    for (int i = 0; i < 1000; ++i)
        ASSERT_TRUE(parser.feed("event: put\ndata: {\"path\":\"/\",\"data\":1}\n\n",
                                [&](StreamEvent&&) { ++events; }));
    EXPECT_EQ(events, 1000);
}

}  // namespace
}  // namespace tavrik::net
