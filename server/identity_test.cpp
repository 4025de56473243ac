// Identity through HTTP: anonymous sign-up, provider sign-in, link and unlink, refresh, and
// the refusal of expired and tampered tokens.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <thread>

#include "protocol/cloud.h"
#include "server/http.h"
#include "server/identity.h"
#include "server/secrets.h"
#include "server/testing/cloud_fixture.h"

namespace tavrik::server::testing {
namespace {

// Drives a running cloud over HTTP and reads back status codes and JSON, so the identity service
// is judged by what a client sees; only the lock test calls the service object directly. The
// helpers chain: a name becomes a Facebook token, that token becomes a sign-in or a link, and the
// ID token that comes back is tried on the tree or on lookup. Time moves by advancing the
// fixture's clock, and stored state is checked by stopping and starting the cloud within a test. A
// second fixture reuses the helpers with the development provider switched off.
class IdentityTest : public CloudFixture {
protected:
    void adjust(Options& options) override { options.dev_facebook = true; }

    // A token for the test user `name`, asked as its own device does: a name already made
    // gives one only for a token of its own, the last one this test was given.
    std::string facebook_token(const std::string& name) {
        // The first request for a name carries no access token; each later one sends the token
        // held from the call before.
        Json body = {{"name", name}};
        if (auto held = m_facebook_tokens.find(name); held != m_facebook_tokens.end())
            body["access_token"] = held->second;
        auto r = http().post(std::string(protocol::k_dev_facebook_token), body.dump());
        // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and so
        // do not compile in a function that returns a string.
        EXPECT_EQ(r.status, 200) << r.body;
        const std::string token = r.json().value("access_token", "");
        // An answer without a token leaves the held one in place, so one failed request does not
        // lose the proof needed for the next.
        if (!token.empty()) m_facebook_tokens[name] = token;
        return token;
    }
    // Name to the last token given for it. gtest builds a new fixture object for each test, so
    // nothing carries over between tests, while a stop and start of the cloud inside a test leaves
    // the map as it was.
    std::map<std::string, std::string> m_facebook_tokens;

    TestResponse sign_in_with_facebook(const std::string& access_token,
                                       const std::string& id_token = {}) {
        // The provider's answer travels as a form-encoded string inside the JSON body. The token
        // is inserted as it is, so one containing '&' or '%' would have to be escaped first.
        Json body = {{"postBody", "access_token=" + access_token + "&providerId=facebook.com"},
                     {"requestUri", "http://localhost"},
                     {"returnSecureToken", true}};
        // The presence of idToken decides the meaning: with it the Facebook user is linked to that
        // token's account, without it the call is a plain sign-in. The key is left out altogether
        // rather than sent empty.
        if (!id_token.empty()) body["idToken"] = id_token;
        return http().post(std::string(protocol::k_sign_in_with_idp) + "?key=k", body.dump());
    }

    TestResponse lookup(const std::string& id_token) {
        return http().post(std::string(protocol::k_lookup) + "?key=k",
                           Json{{"idToken", id_token}}.dump());
    }

    // Unlike the other identity calls here, this one sends a form, so the content type has to be
    // given with it.
    TestResponse refresh(const std::string& refresh_token) {
        return http().post(std::string(protocol::k_refresh_token) + "?key=k",
                           "grant_type=refresh_token&refresh_token=" + refresh_token,
                           {{"Content-Type", "application/x-www-form-urlencoded"}});
    }

    // Whether the tree takes the token for its own user's node.
    int tree_status(const std::string& uid, const std::string& id_token) {
        return http().get(target("users/" + uid, id_token)).status;
    }

    // Fits the identity answers, where "error" is an object with a message. The tree answers with
    // a plain string under "error", on which value() would throw, so tests of the tree read that
    // field directly.
    static std::string error_message(const TestResponse& r) {
        return r.json()["error"].value("message", "");
    }
};

TEST_F(IdentityTest, AnonymousSignUpGivesAWorkingToken) {
    auto r =
        http().post(std::string(protocol::k_sign_up) + "?key=k", R"({"returnSecureToken":true})");
    // Stops the test here on failure, since the lines below read fields that an error answer would
    // not have.
    ASSERT_EQ(r.status, 200) << r.body;
    const Json j = r.json();
    EXPECT_EQ(j["kind"], "identitytoolkit#SignupNewUserResponse");
    // The lifetime is sent as text, not as a number; 3600 is the default of token_lifetime_s.
    EXPECT_EQ(j["expiresIn"], "3600");
    const std::string uid = j["localId"];
    EXPECT_EQ(uid.size(), 28u);
    EXPECT_EQ(tree_status(uid, j["idToken"]), 200);

    auto who = lookup(j["idToken"]);
    ASSERT_EQ(who.status, 200) << who.body;
    EXPECT_EQ(who.json()["users"][0]["localId"], uid);
    EXPECT_TRUE(who.json()["users"][0]["providerUserInfo"].empty());
    EXPECT_NE(sign_up().uid, uid);
}

TEST_F(IdentityTest, IdTokenCarriesTheClaims) {
    TestUser u = sign_up();
    // Cuts out the middle of the three dot-separated parts. For "aaa.bbbb.cc" the dots are at 3
    // and 8, so the cut starts at 4 and takes 8 - 3 - 1 = 4 characters, "bbbb".
    const std::string payload = u.id_token.substr(u.id_token.find('.') + 1,
                                                  u.id_token.rfind('.') - u.id_token.find('.') - 1);
    std::string text;
    ASSERT_TRUE(base64url_decode(payload, text));
    const Json claims = Json::parse(text);
    EXPECT_EQ(claims["sub"], u.uid);
    EXPECT_EQ(claims["user_id"], u.uid);
    EXPECT_EQ(claims["aud"], "tavrik-local");
    EXPECT_EQ(claims["iss"], "https://securetoken.google.com/tavrik-local");
    // Comparing the difference keeps the check independent of the clock's current value. Both
    // claims are in seconds.
    EXPECT_EQ(claims["exp"].get<std::int64_t>() - claims["iat"].get<std::int64_t>(), 3600);
    EXPECT_EQ(claims["firebase"]["sign_in_provider"], "anonymous");
    EXPECT_TRUE(claims.contains("auth_time"));
}

TEST_F(IdentityTest, FacebookSignInCreatesThenFindsTheSameUser) {
    const std::string fb = facebook_token("Alice Example");
    auto first = sign_in_with_facebook(fb);
    ASSERT_EQ(first.status, 200) << first.body;
    EXPECT_TRUE(first.json()["isNewUser"].get<bool>());
    EXPECT_EQ(first.json()["displayName"], "Alice Example");
    EXPECT_EQ(first.json()["providerId"], "facebook.com");

    // The account is found by the provider's user id and not by the access token, so asking for a
    // token again must still lead to the first uid.
    auto again = sign_in_with_facebook(facebook_token("Alice Example"));
    ASSERT_EQ(again.status, 200);
    EXPECT_FALSE(again.json()["isNewUser"].get<bool>());
    EXPECT_EQ(again.json()["localId"], first.json()["localId"]);
}

TEST_F(IdentityTest, LinkKeepsTheUidAndUnlinkKeepsItToo) {
    TestUser u = sign_up();
    auto linked = sign_in_with_facebook(facebook_token("Bob Tester"), u.id_token);
    ASSERT_EQ(linked.status, 200) << linked.body;
    EXPECT_EQ(linked.json()["localId"], u.uid);
    // The account existed before the link, so it does not count as new even though this Facebook
    // user was never seen before.
    EXPECT_FALSE(linked.json()["isNewUser"].get<bool>());
    const std::string linked_token = linked.json()["idToken"];
    auto who = lookup(linked_token);
    EXPECT_EQ(who.json()["users"][0]["providerUserInfo"][0]["providerId"], "facebook.com");

    // Signing in with that Facebook account later reaches the same user.
    auto later = sign_in_with_facebook(facebook_token("Bob Tester"));
    EXPECT_EQ(later.json()["localId"], u.uid);

    auto unlinked =
        http().post(std::string(protocol::k_update) + "?key=k",
                    Json{{"idToken", linked_token}, {"deleteProvider", {"facebook.com"}}}.dump());
    ASSERT_EQ(unlinked.status, 200) << unlinked.body;
    EXPECT_EQ(unlinked.json()["localId"], u.uid);
    EXPECT_TRUE(unlinked.json()["providerUserInfo"].empty());
    // The refresh tokens issued through Facebook go with the link, also after a restart;
    // the anonymous sign-up's own token keeps working.
    const std::string through_facebook = later.json()["refreshToken"];
    EXPECT_EQ(error_message(refresh(through_facebook)), "INVALID_REFRESH_TOKEN");
    EXPECT_EQ(error_message(refresh(linked.json()["refreshToken"])), "INVALID_REFRESH_TOKEN");
    // The refusals above could come from memory alone. After a restart the tokens are loaded from
    // storage, so the same answer shows that the revocation was stored too.
    stop_cloud();
    start_cloud();
    EXPECT_EQ(error_message(refresh(through_facebook)), "INVALID_REFRESH_TOKEN");
    EXPECT_EQ(refresh(u.refresh_token).status, 200);
    // Now the Facebook account is free again: it makes a new user.
    auto fresh = sign_in_with_facebook(facebook_token("Bob Tester"));
    EXPECT_TRUE(fresh.json()["isNewUser"].get<bool>());
    EXPECT_NE(fresh.json()["localId"], u.uid);
}

TEST_F(IdentityTest, ALinkMovedToAnotherFacebookAccountTakesTheOldTokensWithIt) {
    TestUser u = sign_up();
    auto old_link = sign_in_with_facebook(facebook_token("First Account"), u.id_token);
    ASSERT_EQ(old_link.status, 200) << old_link.body;
    // There is no unlink in between: the ID token belongs to an account that already has a
    // Facebook link, and the second sign-in replaces that link.
    auto new_link =
        sign_in_with_facebook(facebook_token("Second Account"), old_link.json()["idToken"]);
    ASSERT_EQ(new_link.status, 200) << new_link.body;
    EXPECT_EQ(new_link.json()["localId"], u.uid);
    const std::string old_refresh = old_link.json()["refreshToken"];
    // Asked once before and once after the restart, to cover the tokens in memory and those on
    // disk.
    auto refused = [&] {
        auto r = refresh(old_refresh);
        return r.status == 400 && r.body.find("INVALID_REFRESH_TOKEN") != std::string::npos;
    };
    EXPECT_TRUE(refused());
    stop_cloud();
    start_cloud();
    EXPECT_TRUE(refused()) << "the old link's token came back with the stored accounts";
    // The new link's token and the sign-up's own keep working.
    EXPECT_EQ(refresh(new_link.json()["refreshToken"]).status, 200);
    EXPECT_EQ(refresh(u.refresh_token).status, 200);
}

TEST_F(IdentityTest, AnAccountAlreadyLinkedElsewhereIsRefused) {
    auto owner = sign_in_with_facebook(facebook_token("Carol Owner"));
    ASSERT_EQ(owner.status, 200);
    TestUser other = sign_up();
    // The Facebook user already belongs to the first account. The link is refused rather than
    // moved, as moving it would take the sign-in away from that account.
    auto r = sign_in_with_facebook(facebook_token("Carol Owner"), other.id_token);
    EXPECT_EQ(r.status, 400);
    EXPECT_EQ(error_message(r), "FEDERATED_USER_ID_ALREADY_LINKED");
}

// An exchange answered at once on the caller's thread, whose answer calls back into the
// identity service as a handler of the answer might.
class ReenteringExchange final : public Exchange {
public:
    ReenteringExchange(HttpRequest request, std::function<void()> on_answer)
        : m_request(std::move(request)), m_on_answer(std::move(on_answer)) {}
    const HttpRequest& request() const override { return m_request; }
    void respond(HttpResponse response) override {
        // Runs before the promise is set: if the callback blocks, the future never becomes ready,
        // and that is how the test notices. It also means a ready future proves the callback
        // returned.
        m_on_answer();
        m_answered.set_value(response.status);
    }
    std::shared_ptr<EventSink> open_stream(std::function<void()>) override { return nullptr; }
    std::future<int> answered() { return m_answered.get_future(); }

private:
    HttpRequest m_request;
    std::function<void()> m_on_answer;
    // Can be set once only; a second respond() would make set_value throw, so the exchange expects
    // exactly one answer.
    std::promise<int> m_answered;
};

TEST_F(IdentityTest, RefusalsAreAnsweredOutsideTheServicesLock) {
    auto owner = sign_in_with_facebook(facebook_token("Dana Owner"));
    ASSERT_EQ(owner.status, 200);
    const TestUser other = sign_up();
    Identity& identity = server().identity();
    const Json link = {
        {"postBody", "access_token=" + facebook_token("Dana Owner") + "&providerId=facebook.com"},
        {"idToken", other.id_token}};
    struct Case {
        const char* what;
        std::string_view path;
        std::string body;
        std::vector<Header> headers;
    };
    // Both refusals depend on the stored tokens and links, which are looked up under the service's
    // mutex, so these are paths where an answer could be given while it is still held.
    const std::vector<Case> cases = {
        {"an unknown refresh token",
         protocol::k_refresh_token,
         "grant_type=refresh_token&refresh_token=unknown",
         {{"content-type", "application/x-www-form-urlencoded"}}},
        {"a link to a Facebook user linked elsewhere",
         protocol::k_sign_in_with_idp,
         link.dump(),
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Shared ownership matters here: the thread holds its own copy, so the exchange outlives
        // this loop if the thread is left behind.
        auto exchange = std::make_shared<ReenteringExchange>(
            HttpRequest{"POST", std::string(c.path) + "?key=k", c.headers, c.body, "127.0.0.1"},
            [&] { (void)identity.id_token_for(other.uid); });
        std::future<int> answered = exchange->answered();
        // Answered under the lock, the callback would wait for it for ever: the request runs
        // on a thread of its own, left behind when it never ends.
        std::thread request([&identity, exchange] { identity.handle(exchange); });
        if (answered.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            // FAIL returns from the test, and destroying a std::thread that is still joinable ends
            // the whole process, so the thread has to be detached first.
            request.detach();
            FAIL() << "the answer waited for the lock it was given under";
        }
        // The answer arrives from inside handle(), which may still be running; joining waits until
        // it has returned.
        request.join();
        EXPECT_EQ(answered.get(), 400);
    }
}

TEST_F(IdentityTest, BadProviderInputIsRefused) {
    struct Case {
        const char* name;
        std::string post_body;
        const char* message_prefix;
    };
    // The last case has a token that is no more valid than the first one's, yet the answer names
    // the provider, so the provider is checked before the token.
    const Case cases[] = {
        {"unknown access token", "access_token=nope&providerId=facebook.com",
         "INVALID_IDP_RESPONSE"},
        {"no access token", "providerId=facebook.com", "INVALID_IDP_RESPONSE"},
        {"another provider", "access_token=x&providerId=google.com", "INVALID_PROVIDER_ID"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r =
            http().post(std::string(protocol::k_sign_in_with_idp),
                        Json{{"postBody", c.post_body}, {"requestUri", "http://localhost"}}.dump());
        EXPECT_EQ(r.status, 400);
        // rfind with position 0 can match only at the start, so 0 means "begins with" and anything
        // else gives npos. Only the code is compared, which leaves room for details after it.
        EXPECT_EQ(error_message(r).rfind(c.message_prefix, 0), 0u) << r.body;
    }
}

TEST_F(IdentityTest, RefreshGivesAFreshTokenForTheSameUser) {
    TestUser u = sign_up();
    // With the sign-up at 0 s, the refresh comes at 1800 s and its token lasts until 5400 s. The
    // later step reaches 3601 s, one second past the first token's end and 1799 s before the
    // second's.
    m_clock.advance_ms(1800 * 1000);
    auto r = refresh(u.refresh_token);
    ASSERT_EQ(r.status, 200) << r.body;
    const Json j = r.json();
    EXPECT_EQ(j["user_id"], u.uid);
    EXPECT_EQ(j["token_type"], "Bearer");
    EXPECT_EQ(j["expires_in"], "3600");
    // Refreshing does not replace the refresh token: the client gets back the one it sent and can
    // go on using it.
    EXPECT_EQ(j["refresh_token"], u.refresh_token);
    // The first token runs out at its hour; the refreshed one lasts half an hour longer.
    m_clock.advance_ms(1801 * 1000);
    EXPECT_EQ(tree_status(u.uid, u.id_token), 401);
    EXPECT_EQ(tree_status(u.uid, j["id_token"]), 200);
}

TEST_F(IdentityTest, RefreshTokensSurviveARestart) {
    TestUser u = sign_up();
    stop_cloud();
    start_cloud();
    auto r = refresh(u.refresh_token);
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(tree_status(u.uid, r.json()["id_token"]), 200);
    EXPECT_EQ(tree_status(u.uid, u.id_token), 200);  // the signing key is kept too
}

TEST_F(IdentityTest, BadRefreshRequestsAreRefused) {
    struct Case {
        const char* name;
        std::string body;
        const char* message;
    };
    // The cases also fix the order of checks: the wrong grant type comes with an unknown token,
    // and the grant type is what gets reported. A missing token and an unknown one have different
    // messages.
    const Case cases[] = {
        {"unknown refresh token", "grant_type=refresh_token&refresh_token=unknown",
         "INVALID_REFRESH_TOKEN"},
        {"no refresh token", "grant_type=refresh_token", "MISSING_REFRESH_TOKEN"},
        {"wrong grant type", "grant_type=password&refresh_token=x", "INVALID_GRANT_TYPE"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto r = http().post(std::string(protocol::k_refresh_token), c.body,
                             {{"Content-Type", "application/x-www-form-urlencoded"}});
        EXPECT_EQ(r.status, 400);
        EXPECT_EQ(error_message(r), c.message) << r.body;
    }
}

TEST_F(IdentityTest, ExpiredAndTamperedTokensAreRejected) {
    TestUser u = sign_up();
    std::string tampered_payload = u.id_token;
    // Flip one character of the payload: the signature no longer matches.
    const std::size_t mid = tampered_payload.find('.') + 5;
    tampered_payload[mid] = tampered_payload[mid] == 'A' ? 'B' : 'A';
    std::string tampered_signature = u.id_token;
    // Takes the second to last character, because every one of its six bits counts, unlike those
    // of the last.
    tampered_signature[tampered_signature.size() - 2] ^= 0x01;  // a bit the signature uses
    // The signature's 64 bytes leave the last character's two low bits unused: changing
    // one gives a different text for the same bytes, which must not pass either.
    static constexpr std::string_view k_alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string padding_bits = u.id_token;
    // The flip is done on the character's place in the alphabet, which is its six-bit value, not
    // on its character code. 64 bytes are 512 bits while 86 characters hold 516, so the lowest bit
    // is spare: 'Q' (16) becomes 'R' (17) and decodes to the same bytes.
    padding_bits.back() = k_alphabet[k_alphabet.find(padding_bits.back()) ^ 1];
    // Keeps the second dot, so the token still has three parts with an empty signature.
    const std::string unsigned_token = u.id_token.substr(0, u.id_token.rfind('.') + 1);

    for (const auto& bad : {tampered_payload, tampered_signature, padding_bits, unsigned_token,
                            std::string("a.b.c")}) {
        SCOPED_TRACE(bad);
        auto r = http().get(target("users/" + u.uid, bad));
        EXPECT_EQ(r.status, 401);
        EXPECT_EQ(r.json()["error"], "Could not parse auth token.");
        EXPECT_EQ(lookup(bad).status, 400);
    }
    EXPECT_EQ(tree_status(u.uid, u.id_token), 200);
    // Exactly the lifetime and not a second more, so a token counts as expired once its end is
    // reached. It was accepted just above and may be answered from the cache, so expiry has to be
    // checked for cached tokens as well.
    m_clock.advance_ms(3600 * 1000);
    auto r = http().get(target("users/" + u.uid, u.id_token));
    EXPECT_EQ(r.status, 401);
    EXPECT_EQ(r.json()["error"], "Auth token is expired");
    EXPECT_EQ(error_message(lookup(u.id_token)), "TOKEN_EXPIRED");
}

TEST_F(IdentityTest, GraphAnswersForTestUsers) {
    const std::string fb = facebook_token("Dana Three Words");
    auto me = http().get(std::string(protocol::k_graph_me) +
                         "?fields=picture.height(145).width(145),name&access_token=" + fb);
    ASSERT_EQ(me.status, 200) << me.body;
    EXPECT_EQ(me.json()["name"], "Dana Three Words");
    const std::string url = me.json()["picture"]["data"]["url"];
    const std::string prefix = "http://127.0.0.1:" + std::to_string(port());
    // The substr below drops the prefix to get a path for the test's client, which is only right
    // if the address really starts with this cloud's own origin and port.
    ASSERT_EQ(url.rfind(prefix, 0), 0u) << url;
    auto picture = http().get(url.substr(prefix.size()));
    EXPECT_EQ(picture.status, 200);
    EXPECT_EQ(picture.header("content-type"), "image/png");
    // A PNG file begins with the byte 0x89 and then the letters "PNG", hence the start at 1.
    EXPECT_EQ(picture.body.substr(1, 3), "PNG");

    EXPECT_EQ(http().get(std::string(protocol::k_graph_me) + "?access_token=wrong").status, 400);
}

// Without --dev-facebook nobody can mint a Facebook token, and no made-up token signs in.
class NoDevFacebookTest : public IdentityTest {
protected:
    void adjust(Options& options) override { options.dev_facebook = false; }
};

TEST_F(NoDevFacebookTest, TheDevelopmentProviderIsOffUnlessAskedFor) {
    // Posted directly, since facebook_token() expects a 200 and would report a failure here.
    auto minted =
        http().post(std::string(protocol::k_dev_facebook_token), Json{{"name", "Anyone"}}.dump());
    EXPECT_EQ(minted.status, 404) << minted.body;
    EXPECT_EQ(http().get(std::string(protocol::k_graph_me) + "?access_token=x").status, 404);
    // The sign-in path itself is still served without the provider, so the refusal is a 400 with a
    // message, not the 404 of the development paths.
    auto signed_in = sign_in_with_facebook("made-up");
    EXPECT_EQ(signed_in.status, 400);
    EXPECT_EQ(error_message(signed_in).rfind("INVALID_IDP_RESPONSE", 0), 0u) << signed_in.body;
}

}  // namespace
}  // namespace tavrik::server::testing
