// Attacks on the whole cloud, as one table: every one is refused, leaves the tree as it was,
// shows the attacker nothing it may not read, and a well-behaved player (the bystander) keeps
// writing, reading and watching its own node while it goes on.
#include <gtest/gtest.h>

#include "protocol/cloud.h"
#include "server/match/testing/attack_fixture.h"

namespace tavrik::server::match::testing {
namespace {

using Attack = CloudAttackTest;

TEST_F(CloudAttackTest, EveryAttackIsRefusedWhileAPlayerIsServed) {
    const std::string game = "games/2_4/{game}";
    const std::string sign_up = std::string(protocol::k_sign_up) + "?key=k";
    const std::string refresh = std::string(protocol::k_refresh_token) + "?key=k";
    const std::string analytics = std::string(protocol::k_analytics_collect);
    const std::string dev_token = std::string(protocol::k_dev_facebook_token);
    const std::string idp = std::string(protocol::k_sign_in_with_idp) + "?key=k";
    const std::string push = std::string(protocol::k_push_register);
    const std::string find = "{match}";
    const std::string find_body = R"({"uid":"{uid}","match":"2_4|0,1,2,3|1000|{uid}||0",)"
                                  R"("token":"{token}"})";
    const std::string deep_array = std::string(50000, '[');
    std::string deep_object;
    for (int i = 0; i < 5000; ++i) deep_object += R"({"a":)";
    std::string many_fields = "a=1";
    for (int i = 0; i < 10000; ++i) many_fields += "&a=1";
    std::string chunks;
    for (int i = 0; i < 5; ++i) chunks += "4000\r\n" + std::string(0x4000, 'c') + "\r\n";
    chunks += "0\r\n\r\n";
    const std::string big_text = "\"" + std::string(70 * 1024, 'x') + "\"";
    const std::string long_key(769, 'k');
    std::string deep_path = "users/{stranger}";
    for (int i = 0; i < 30; ++i) deep_path += "/k";
    std::string nested_value = "1";
    for (int i = 0; i < 31; ++i) nested_value = R"({"k":)" + nested_value + "}";
    std::string many_paths = "{";
    for (int i = 0; i < 1001; ++i)
        many_paths += std::string(i ? "," : "") + R"("match)" + std::to_string(i) + R"(":"x")";
    many_paths += "}";
    const std::string own_side =
        R"({"uid":"{host}","puzzle":"5,4,3,2","progress":"1,1,1,1","time":3,"status":1})";

    const Row rows[] = {
        // ---- Another player's node -----------------------------------------------------
        {"write another user's profile", Cred::stranger, "PUT", "users/{host}/profile/coin", "7"},
        {"replace another user's node", Cred::stranger, "PUT", "users/{host}",
         R"({"profile":{"nickname":"x"},"match":""})"},
        {"delete another user's node", Cred::stranger, "DELETE", "users/{host}"},
        {"add a child below another user's node", Cred::stranger, "POST", "users/{host}", "1"},
        {"delete through the method override",
         Cred::stranger,
         "POST",
         "users/{host}",
         "",
         401,
         {{"X-HTTP-Method-Override", "DELETE"}}},
        {"patch another user from the users level", Cred::stranger, "PATCH", "users",
         R"({"{host}/profile/coin":7})"},
        {"patch the own and another user's node together", Cred::stranger, "PATCH", "",
         R"({"users/{stranger}/profile/coin":7,"users/{host}/profile/coin":7})"},
        {"take another user's push address", Cred::stranger, "PUT", "users/{host}/fcm",
         R"({"token":"mine","os":"x"})"},
        {"write the opponent's player node", Cred::host, "PUT", game + "/p2",
         R"({"uid":"{host}","puzzle":"2,5,1,4","progress":"","time":0,"status":1})"},
        {"hand the own player node to another uid", Cred::host, "PUT", game + "/p1",
         R"({"uid":"{guest}","puzzle":"5,4,3,2","progress":"","time":0,"status":1})"},
        {"write a player node of a game one is not in", Cred::stranger, "PUT", game + "/p1",
         R"({"uid":"{stranger}","puzzle":"0,0,0,0","progress":"","time":0,"status":2})"},
        {"write the winner of a game one is not in", Cred::stranger, "PUT", game + "/winner",
         R"("1_{stranger}")"},
        {"ask a rematch in a game one is not in", Cred::stranger, "PUT", game + "/p2/rematchPuzzle",
         R"("1")"},
        {"delete a game one is not in", Cred::stranger, "DELETE", game},
        {"make a game", Cred::stranger, "PUT", "games/2_4/g{stranger}",
         R"({"p1":{"uid":"{stranger}","puzzle":"0,0,0,0","progress":"","time":0,"status":0}})"},
        {"write an ended game", Cred::host, "PATCH", "ended_games/{ended}", R"({"winner":2})"},

        // ---- Reading what is not one's own ----------------------------------------------
        {"read another user's node", Cred::stranger, "GET", "users/{host}"},
        {"read a game one is not in", Cred::stranger, "GET", game},
        {"read a code of a game one is not in", Cred::stranger, "GET", game + "/p2/puzzle"},
        {"read a game one is not in, shallow", Cred::stranger, "GET", game + "?shallow=true"},
        {"ask a game's tag one is not in",
         Cred::stranger,
         "GET",
         game,
         "",
         401,
         {{"X-Firebase-ETag", "true"}}},
        {"watch a game one is not in", Cred::stranger, "WATCH", game},
        {"read an ended game one was not in", Cred::stranger, "GET", "ended_games/{ended}"},
        {"watch an ended game one was not in", Cred::stranger, "WATCH", "ended_games/{ended}"},
        {"read the opponent's user node", Cred::host, "GET", "users/{guest}/profile"},
        {"read every user", Cred::stranger, "GET", "users"},
        {"list the users", Cred::stranger, "GET", "users?shallow=true"},
        {"read every game", Cred::host, "GET", "games"},
        {"list a category's games", Cred::host, "GET", "games/2_4?shallow=true"},
        {"query a category's games", Cred::host, "GET",
         R"(games/2_4?orderBy="$key"&limitToFirst=5)"},
        {"watch a category's games", Cred::host, "WATCH", "games/2_4"},
        {"read the ended games", Cred::host, "GET", "ended_games"},
        {"list the ended games", Cred::host, "GET", "ended_games?shallow=true"},
        {"read the waiting list", Cred::stranger, "GET", "match_queue"},
        {"read the whole tree", Cred::stranger, "GET", ""},
        {"list the whole tree", Cred::stranger, "GET", "?shallow=true"},
        {"watch the whole tree", Cred::stranger, "WATCH", ""},
        {"read the daily codes", Cred::stranger, "GET", "daily"},
        {"read signed out", Cred::nobody, "GET", "users/{host}"},

        // ---- Forged and replayed tokens -------------------------------------------------
        {"a token with a broken signature", Cred::bad_signature, "GET", "users/{stranger}"},
        {"a token with alg none", Cred::alg_none, "GET", "users/{host}"},
        {"a token with alg none writes", Cred::alg_none, "PUT", "users/{host}/profile/coin", "7"},
        {"a token with alg HS256", Cred::alg_hs256, "GET", "users/{host}"},
        {"a token signed by another key", Cred::other_key, "GET", "users/{host}"},
        {"another user's claims under one's own signature", Cred::swapped_claims, "GET",
         "users/{host}"},
        {"an expired token", Cred::expired, "GET", "users/{host}"},
        {"an expired token watches", Cred::expired, "WATCH", "users/{host}"},
        {"a token for another project", Cred::foreign_audience, "GET", "users/{host}"},
        {"a token for no account", Cred::unknown_user, "PUT", "users/{unknown}/profile/coin", "7"},
        {"the emulator's owner token", Cred::emulator_owner, "GET", "users/{host}"},
        {"a token whose head is nested deep", Cred::deep_header, "GET", "users/{host}"},
        {"a forged token as a bearer",
         Cred::nobody,
         "GET",
         "users/{host}",
         "",
         401,
         {{"Authorization", "Bearer {alg_none}"}}},
        {"a forged token registers for push",
         Cred::nobody,
         "POST",
         push,
         "{}",
         401,
         {{"Authorization", "Bearer {other_key}"}}},
        {"refresh a made-up refresh token",
         Cred::nobody,
         "POST",
         refresh,
         "grant_type=refresh_token&refresh_token=madeup",
         400,
         {{"Content-Type", "application/x-www-form-urlencoded"}}},
        scripted("replay a refresh token after unlinking", Cred::nobody,
                 &Attack::refresh_after_unlink),
        scripted("replay a refresh token after the link moved on", Cred::nobody,
                 &Attack::refresh_after_relink),
        scripted("watch a game and an ended game before they are made for others", Cred::stranger,
                 &Attack::watch_made_for_others),
        scripted("keep a watch past the token's end", Cred::stranger, &Attack::watch_past_expiry),
        scripted("watch others' game, ended game and record beside one's own on one stream",
                 Cred::stranger, &Attack::shared_watch_of_others, "users/{stranger}"),

        // ---- Oversized and deep input ---------------------------------------------------
        {"a body over the limit", Cred::stranger, "PUT", "users/{stranger}/match", big_text, 413},
        {"a length far over the limit", Cred::stranger, "RAW",
         "PUT /users/{stranger}/match.json?auth={token} HTTP/1.1\r\nHost: a\r\n"
         "Content-Length: 99999999999\r\n\r\n",
         "", 413},
        {"a chunked body over the limit", Cred::stranger, "RAW",
         "PUT /users/{stranger}/match.json?auth={token} HTTP/1.1\r\nHost: a\r\n"
         "Transfer-Encoding: chunked\r\n\r\n" +
             chunks,
         "", 413},
        {"a continue asked for a body over the limit", Cred::stranger, "RAW",
         "PUT /users/{stranger}/match.json?auth={token} HTTP/1.1\r\nHost: a\r\n"
         "Expect: 100-continue\r\nContent-Length: 10000000\r\n\r\n",
         "", 413},
        {"a head over the limit", Cred::stranger, "RAW",
         "GET /users/{stranger}.json HTTP/1.1\r\nX-Filler: " + std::string(20000, 'a') + "\r\n\r\n",
         "", 431},
        {"a key over 768 bytes in the body", Cred::stranger, "PUT", "users/{stranger}/match",
         "{\"" + long_key + "\":1}", 400},
        {"a key over 768 bytes in the path", Cred::stranger, "GET", "users/{stranger}/" + long_key,
         "", 400},
        {"a path of 32 keys", Cred::stranger, "GET", deep_path, "", 400},
        {"data 32 levels deep", Cred::stranger, "PUT", "users/{stranger}/x", nested_value, 400},
        {"an update of 1001 paths", Cred::stranger, "PATCH", "users/{stranger}", many_paths, 400},
        {"deep arrays to the tree", Cred::stranger, "PUT", "users/{stranger}/match", deep_array,
         400},
        {"deep objects to the tree", Cred::stranger, "PATCH", "users/{stranger}", deep_object, 400},
        {"deep arrays to sign-up", Cred::nobody, "POST", sign_up, deep_array, 400},
        {"deep objects to the matchmaker", Cred::nobody, "POST", find, deep_object, 400},
        {"deep arrays to analytics", Cred::nobody, "POST", analytics, deep_array, 400},
        {"deep objects to the push channel",
         Cred::stranger,
         "POST",
         push,
         deep_object,
         400,
         {{"Authorization", "Bearer {token}"}}},
        {"deep arrays to the token refresh", Cred::nobody, "POST", refresh, deep_array, 400},
        {"deep arrays to the development provider", Cred::nobody, "POST", dev_token, deep_array,
         400},
        {"a number past the doubles", Cred::stranger, "PUT", "users/{stranger}/profile/coin",
         "1e400", 400},
        {"text that is not UTF-8", Cred::stranger, "PUT", "users/{stranger}/match", "\"\xff\xfe\"",
         400},

        // ---- Path tricks ----------------------------------------------------------------
        {"climb with ..", Cred::stranger, "GET", "/users/{stranger}/../{host}.json", "", 400},
        {"climb with %2e%2e", Cred::stranger, "GET", "/users/{stranger}/%2e%2e/{host}.json", "",
         400},
        {"climb with %2E%2E%2F", Cred::stranger, "GET", "/users/{stranger}%2F%2E%2E%2F{host}.json",
         "", 400},
        {"doubled slashes reach the same rules", Cred::stranger, "GET",
         "//games//2_4//g{host}//p2//puzzle.json", "", 401},
        {"an empty last key reaches the same rules", Cred::stranger, "GET",
         "/games/2_4/g{host}/.json", "", 401},
        {"a .json key", Cred::stranger, "GET", "/games/2_4/g{host}.json.json", "", 400},
        {"a .json game written", Cred::stranger, "PUT", "/games/2_4/g.json.json",
         R"({"p1":{"uid":"{stranger}"}})", 400},
        {"an encoded .json ending", Cred::stranger, "GET", "/users/{host}%2Ejson", "", 404},
        {"a key with .", Cred::stranger, "PUT", "/users/{stranger}/a.b.json", "1", 400},
        {"a key with $", Cred::stranger, "PUT", "/users/{stranger}/%24other.json", "1", 400},
        {"a key with #", Cred::stranger, "PUT", "/users/{stranger}/a%23b.json", "1", 400},
        {"a key with [", Cred::stranger, "PUT", "/users/{stranger}/a%5Bb.json", "1", 400},
        {"a key with ]", Cred::stranger, "PUT", "/users/{stranger}/a%5Db.json", "1", 400},
        {"an encoded / inside a key", Cred::stranger, "PUT", "/users/{host}%2Fprofile%2Fcoin.json",
         "7", 400},
        {"a line feed in a key", Cred::stranger, "GET", "/users/{stranger}%0A.json", "", 400},
        {"a NUL in a key", Cred::stranger, "GET", "/users/{host}%00.json", "", 400},
        {"DEL in a key", Cred::stranger, "GET", "/users/{host}%7F.json", "", 400},
        {"a broken escape", Cred::stranger, "GET", "/users/{host}%G0.json", "", 400},
        {"an overlong dot", Cred::stranger, "GET", "/users/%C0%AE%C0%AE/{host}.json", "", 400},
        {"a NUL in a body key", Cred::stranger, "PATCH", "users/{stranger}",
         R"({"ma\u0000tch":"x"})", 400},
        {"a control character in a body key", Cred::stranger, "PUT", "users/{stranger}/profile",
         R"({"nick\nname":"x"})", 400},
        {"a raw control character in the target", Cred::stranger, "RAW",
         "GET /users/{host}\x01.json HTTP/1.1\r\nHost: a\r\n\r\n", "", 400},
        {"a raw $ in a key", Cred::stranger, "PUT", "/users/{stranger}/a$b.json", "1", 400},
        {"a raw # in a key", Cred::stranger, "RAW",
         "GET /users/{host}#x.json?auth={token} HTTP/1.1\r\nHost: a\r\nConnection: close\r\n\r\n",
         "", 400},
        {"raw brackets in a key", Cred::stranger, "PUT", "/users/{stranger}/a[0].json", "1", 400},
        {"a query of ten thousand fields", Cred::stranger, "GET",
         "/users/{stranger}.json?" + many_fields, "", 431},
        {"two lengths that disagree", Cred::stranger, "RAW",
         "PUT /users/{stranger}/match.json?auth={token} HTTP/1.1\r\nHost: a\r\n"
         "Content-Length: 3\r\nContent-Length: 30\r\n\r\n\"x\"",
         "", 400},
        {"an absolute target", Cred::stranger, "RAW",
         "GET http://elsewhere/users/{host}.json?auth={token} HTTP/1.1\r\nHost: a\r\n"
         "Connection: close\r\n\r\n",
         "", 401},

        // ---- Multi-path updates ---------------------------------------------------------
        {"one allowed path and one of the opponent's", Cred::host, "PATCH", game,
         R"({"p1/progress":"1,1,1,1","p2/progress":"2,2,2,2"})"},
        {"one allowed path and another user's", Cred::host, "PATCH", "",
         R"({"users/{host}/profile/coin":5,"users/{guest}/profile/coin":5})"},
        {"one allowed path and the game's expiry", Cred::host, "PATCH", game,
         R"({"p1/progress":"1,1,1,1","expiry":99})"},
        {"one allowed path and the own code", Cred::host, "PATCH", game,
         R"({"p1/progress":"1,1,1,1","p1/puzzle":"0,0,0,0"})"},
        {"one allowed path and the own code deleted", Cred::host, "PATCH", game,
         R"({"p1/progress":"1,1,1,1","p1/puzzle":null})"},
        {"the opponent's code through the category", Cred::host, "PATCH", "games/2_4",
         R"({"g{host}/p1/time":4,"g{host}/p2/puzzle":"0,0,0,0"})"},
        {"one allowed path and the winner record", Cred::host, "PATCH", game,
         R"({"p1/progress":"1,1,1,1","winnerWritten/p2":true})"},
        {"the winner record alone", Cred::host, "PUT", game + "/winnerWritten",
         R"({"p1":true,"p2":true})"},
        {"the winner record deleted", Cred::guest, "DELETE", game + "/winnerWritten/p1"},
        {"the own node and a winner naming the opponent", Cred::host, "PATCH", game,
         R"({"p1/time":5,"winner":"1_{guest}"})"},
        {"overlapping paths", Cred::host, "PATCH", game,
         R"({"p1":)" + own_side + R"(,"p1/puzzle":"0,0,0,0"})", 400},
        {"the same path spelt twice", Cred::host, "PATCH", game,
         R"({"p1/progress":"1,1,1,1","p1//progress/":"2,2,2,2"})", 400},
        {"a climbing path in an update", Cred::host, "PATCH", game,
         R"({"p1/progress":"1,1,1,1","p1/../p2/progress":"2,2,2,2"})", 400},
        {"an escaped climb in an update", Cred::host, "PATCH", game,
         R"({"p1/progress":"1,1,1,1","p1/%2e%2e/p2":"x"})"},
        {"an empty path in an update", Cred::host, "PATCH", game,
         R"({"p1/progress":"1,1,1,1","/":{"p2":null}})", 400},
        {"a whole player node with another's uid among allowed paths", Cred::host, "PATCH", game,
         R"({"p1/time":5,"p2/uid":"{host}"})"},

        // ---- Server values --------------------------------------------------------------
        {"a timestamp as coins", Cred::stranger, "PUT", "users/{stranger}/profile/coin",
         R"({".sv":"timestamp"})"},
        {"an increment past the range", Cred::stranger, "PUT", "users/{stranger}/profile/coin",
         R"({".sv":{"increment":1e308}})"},
        {"an increment past 64 bits", Cred::stranger, "PUT", "users/{stranger}/profile/trophy",
         R"({".sv":{"increment":9223372036854775807}})"},
        {"an increment of text", Cred::stranger, "PUT", "users/{stranger}/profile/coin",
         R"({".sv":{"increment":"5"}})", 400},
        {"a server value with company", Cred::stranger, "PUT", "users/{stranger}/profile/coin",
         R"({".sv":"timestamp","x":1})", 400},
        {"an unknown server value", Cred::stranger, "PUT", "users/{stranger}/profile/coin",
         R"({".sv":"now"})", 400},
        {"a server value as an update's path", Cred::stranger, "PATCH", "users/{stranger}",
         R"({".sv":"timestamp"})", 400},
        {"an increment of another user's coins", Cred::stranger, "PUT", "users/{host}/profile/coin",
         R"({".sv":{"increment":1}})"},
        {"an increment of the own code", Cred::host, "PUT", game + "/p1/puzzle",
         R"({".sv":{"increment":1}})"},
        {"a timestamp as progress", Cred::host, "PATCH", game,
         R"({"p1/progress":{".sv":"timestamp"}})"},

        // ---- Slow clients ---------------------------------------------------------------
        scripted("slow heads on many connections", Cred::nobody, &Attack::slow_heads),
        scripted("a head trickled a byte at a time", Cred::nobody, &Attack::trickled_head),
        scripted("a body trickled a byte at a time", Cred::stranger, &Attack::trickled_body),
        scripted("a body that never comes", Cred::stranger, &Attack::slow_body),
        scripted("a watch that is never read", Cred::stranger, &Attack::unread_watch,
                 "users/{stranger}/match"),
        scripted("answers that are never read", Cred::stranger, &Attack::unread_answers,
                 "users/{stranger}/match"),

        // ---- Bounds on what one address or account holds ----------------------------------
        scripted("connections past one address's limit", Cred::nobody,
                 &Attack::connections_from_one_address),
        scripted("silent connections, before and between requests", Cred::nobody,
                 &Attack::silent_connections),
        scripted("watches past one account's limit", Cred::stranger,
                 &Attack::watches_of_one_account),
        scripted("slow readers of the page's program", Cred::nobody,
                 &Attack::slow_readers_of_the_page),
        scripted("push devices past one account's bound", Cred::stranger,
                 &Attack::push_devices_of_one_account),
        scripted("provider sign-ins past one account's bound of refresh tokens", Cred::nobody,
                 &Attack::provider_sign_ins_of_one_account),

        // ---- What a player stores -------------------------------------------------------
        {"a name of 13 characters on the own side", Cred::host, "PUT", game + "/p1/name",
         "\"Thirteen-char\""},
        {"a nickname of 13 characters", Cred::stranger, "PUT", "users/{stranger}/profile/nickname",
         "\"Thirteen-char\""},
        {"a nickname with a line break", Cred::stranger, "PUT", "users/{stranger}/profile/nickname",
         "\"Two\\nlines\""},
        {"a picture address past 512 bytes on the own side", Cred::host, "PUT", game + "/p1/photo",
         "\"https://pictures.example/" + std::string(500, 'p') + "\""},
        {"a picture that is no address", Cred::stranger, "PUT", "users/{stranger}/profile/imageUrl",
         "\"javascript:alert(1)\""},
        {"a picture of a host not allowed", Cred::stranger, "PUT",
         "users/{stranger}/profile/imageUrl", "\"https://elsewhere.example/me.png\"", 400},
        {"a picture of a host not allowed on the own side", Cred::host, "PUT", game + "/p1/photo",
         "\"https://elsewhere.example/me.png\"", 400},
        {"a statistics string of markup", Cred::stranger, "PUT",
         "users/{stranger}/profile/totalWin", "\"<img src=x>\""},
        {"the own node past its bytes", Cred::stranger, "PUT", "users/{stranger}/profile/games",
         "\"" + std::string(8000, 'g') + "\"", 413},

        // ---- Other sites' pages and the development provider ------------------------------
        {"read from another site's page",
         Cred::stranger,
         "GET",
         "users/{stranger}",
         "",
         403,
         {{"Origin", "https://elsewhere.example"}}},
        {"sign up from another site's page",
         Cred::nobody,
         "POST",
         sign_up,
         R"({"returnSecureToken":true})",
         403,
         {{"Origin", "https://elsewhere.example"}}},
        {"ask a token from another site's page",
         Cred::nobody,
         "POST",
         dev_token,
         R"({"name":"Page Visitor"})",
         403,
         {{"Origin", "https://elsewhere.example"}}},
        {"analytics from a page of no origin",
         Cred::nobody,
         "POST",
         analytics,
         Attack::analytics_body(1),
         403,
         {{"Origin", "null"}}},
        {"a preflight from another site's page",
         Cred::nobody,
         "OPTIONS",
         "users/{host}",
         "",
         403,
         {{"Origin", "https://elsewhere.example"}, {"Access-Control-Request-Method", "GET"}}},
        {"a preflight of a header not taken from a named origin",
         Cred::nobody,
         "OPTIONS",
         "users/{host}",
         "",
         403,
         {{"Origin", "https://partner.example"},
          {"Access-Control-Request-Method", "GET"},
          {"Access-Control-Request-Headers", "x-secret-probe"}}},
        scripted("a development token for a linked player's name", Cred::nobody,
                 &Attack::linked_player_by_name),
        scripted("a picture link from a made-up host", Cred::nobody,
                 &Attack::picture_link_from_made_up_host),

        // ---- Floods and the services ----------------------------------------------------
        scripted("a flood of sign-ups", Cred::nobody, &Attack::sign_up_flood),
        scripted("a flood of development tokens", Cred::nobody, &Attack::dev_token_flood),
        {"a development token for a name with a NUL", Cred::nobody, "POST", dev_token,
         R"({"name":"a\u0000b"})", 400},
        {"a made-up provider token", Cred::nobody, "POST", idp,
         R"({"postBody":"access_token=DEVmadeup&providerId=facebook.com",)"
         R"("requestUri":"http://localhost","returnSecureToken":true})",
         400},
        scripted("a flood of analytics", Cred::nobody, &Attack::analytics_flood),
        {"analytics with too many params", Cred::nobody, "POST", analytics,
         Attack::analytics_body(26), 400},
        {"find a match as another user", Cred::stranger, "POST", find,
         R"({"uid":"{host}","match":"2_4|0,1,2,3|1000|{host}||0","token":"{token}"})", 401},
        {"find a match naming another user", Cred::stranger, "POST", find,
         R"({"uid":"{stranger}","match":"2_4|0,1,2,3|1000|{host}||0","token":"{token}"})", 400},
        {"find a match without a token", Cred::nobody, "POST", find,
         R"({"uid":"{host}","match":"2_4|0,1,2,3|1000|{host}||0"})", 400},
        {"find a match with an empty token", Cred::nobody, "POST", find,
         R"({"uid":"{host}","match":"2_4|0,1,2,3|1000|{host}||0","token":""})", 401},
        {"find a match with a forged token", Cred::alg_none, "POST", find, find_body, 401},
        {"find a match with an expired token", Cred::expired, "POST", find, find_body, 401},
        {"find a match by GET", Cred::stranger, "GET", find, "", 405},
        scripted("a flood of forged asks for a match", Cred::alg_none,
                 &Attack::forged_find_match_flood),
        scripted("find a match again and again", Cred::stranger, &Attack::repeated_find_match,
                 "match_queue,players/{stranger}"),
        scripted("open games past the player's bound", Cred::nobody,
                 &Attack::open_games_past_the_bound, "match_queue,players,games,users"),

        // ---- The players' records and the kept answers --------------------------------
        {"read another player's record", Cred::stranger, "GET", "players/{host}"},
        {"read the opponent's record", Cred::guest, "GET", "players/{host}"},
        {"read an entry of another player's record", Cred::stranger, "GET",
         "players/{host}/{game}"},
        {"watch another player's record", Cred::stranger, "WATCH", "players/{host}"},
        {"read every record", Cred::stranger, "GET", "players"},
        {"list the players", Cred::stranger, "GET", "players?shallow=true"},
        {"write another player's record", Cred::stranger, "PUT", "players/{host}/{game}",
         R"({"category":"2_4","state":"withdrawn","updated":1})"},
        {"delete another player's record", Cred::stranger, "DELETE", "players/{host}"},
        {"write the own record", Cred::host, "PATCH", "players/{host}/{game}",
         R"({"state":"withdrawn"})"},
        {"add an entry to the own record", Cred::stranger, "PUT", "players/{stranger}/g1",
         R"({"category":"2_4","state":"withdrawn","updated":1})"},
        {"delete the own record", Cred::host, "DELETE", "players/{host}"},
        {"the own profile and the own record together", Cred::host, "PATCH", "",
         R"({"users/{host}/profile/coin":5,"players/{host}/{game}/state":"ended"})"},
        {"read the kept answers", Cred::stranger, "GET", "idempotency"},
        {"read another player's kept answers", Cred::stranger, "GET",
         "idempotency/find_match/2020-01-01/{host}"},
        {"write a kept answer", Cred::stranger, "PUT",
         "idempotency/find_match/2020-01-01/{stranger}/k1", R"({"state":"done"})"},
        {"an own write conditioned on another player's record",
         Cred::stranger,
         "PUT",
         "users/{stranger}/match",
         R"("x")",
         401,
         {{"if-match", "x"}, {"X-Tavrik-If-Match-Nodes", R"([["players/{host}","x"]])"}}},
        {"an own write conditioned on a path that climbs",
         Cred::stranger,
         "PUT",
         "users/{stranger}/match",
         R"("x")",
         400,
         {{"if-match", "x"}, {"X-Tavrik-If-Match-Nodes", R"([["users/../players","x"]])"}}},
    };
    for (const Row& row : rows) check(row);
    RecordProperty("attacks", static_cast<int>(std::size(rows)));
    record_bystander();
}

// The default rate of new connections a deployment keeps, and a cap of all connections that
// a crowd spread over many addresses can meet.
class CloudCrowdTest : public CloudAttackTest {
protected:
    void adjust(Options& options) override {
        CloudAttackTest::adjust(options);
        options.connection_rate = Options{}.connection_rate;
        options.max_connections = 120;
    }
};

TEST_F(CloudCrowdTest, FloodsOfConnectionsAreRefusedOrMadeRoomForWhileAPlayerIsServed) {
    using Attack = CloudAttackTest;
    const Row rows[] = {
        scripted("new connections past one address's rate wait their turns", Cred::nobody,
                 &Attack::new_connections_from_one_address),
        scripted("idle connections of many addresses at the cap", Cred::nobody,
                 &Attack::idle_crowd_at_the_cap),
    };
    for (const Row& row : rows) check(row);
    record_bystander();
}

}  // namespace
}  // namespace tavrik::server::match::testing
