// The login-walled adapters end to end against the loopback platform server:
// the manual tier without a cookie, every answer branch with one, and the
// cookie rules (first hop only, own host only, control characters refused,
// never in any text).
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "app/config/secret_store.h"
#include "app/config/settings.h"
#include "app/providers/identity/adapters/restricted.h"
#include "tests/providers/identity/adapter_cases.h"
#include "tests/providers/web_test_support.h"

namespace tz {
namespace {

using test::AdapterCase;
using test::FixtureResponse;
using test::html;
using test::RecordedRequest;
using test::status_only;

// A distinctive marker that the tests can look for in headers, result fields and log lines. It
// holds no '=', so it also stands for a cookie pasted without its name.
constexpr char kSecret[] = "AQEDAR-SECRET-COOKIE-4711";

// Each test gets its own fixture instance, so a cookie set in one test is never seen by the next.
// A test stores cookies through settings_, lets sites_ play the platforms, and takes its adapters
// from registry_, which asks settings_ for the cookie through a callback.
class RestrictedAdapters : public ::testing::Test {
protected:
    // registry_ already exists when this runs, but settings_ is still null until the assignment
    // below. The cookie callback must therefore not be called before SetUp has finished.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // The settings file lives in the temporary directory, which is why the directory is
        // checked first: with an invalid one the path would be useless.
        settings_ = std::make_unique<SettingsManager>(dir_.filePath("settings.json").toStdString(),
                                                      std::make_shared<MemorySecretStore>());
    }

    // Expected texts are built from the same base address the test server reports for the host, so
    // they match what the adapter produces without fixing an address in the test.
    std::string url(const std::string& host, const std::string& path) const { return sites_.base(host) + path; }
    // The lambda captures the fixture and reads settings_ at the time of the call. A cookie stored
    // after the registry was built, or replaced in the middle of a test, is therefore picked up
    // without building the adapters again. The fixture must outlive every copy of the callback.
    CookieSource cookies() const {
        return [this](const std::string& key) { return settings_->get_api_key(key); };
    }
    // The key is the settings name of the cookie, such as "linkedin_cookie", and has to be the one
    // the adapter asks for through cookies(). A second call for the same key replaces the value.
    void set_cookie(const std::string& key, const std::string& value) {
        settings_->set_api_key(key, value);
        // set_api_key strips the value; a pasted cookie with inner line breaks keeps them.
    }
    // Builds an inspector for a case that compares the whole Cookie header of the first request.
    // The expected text is captured by value because the inspector runs after this function has
    // returned. Later requests are not looked at here.
    static std::function<void(const std::vector<RecordedRequest>&)> cookie_sent(std::string expected) {
        return [expected](const std::vector<RecordedRequest>& requests) {
            // A failed ASSERT returns from this lambda only, which keeps requests[0] from being
            // read on an empty list.
            ASSERT_FALSE(requests.empty());
            EXPECT_EQ(requests[0].header("Cookie"), expected);
        };
    }

    // Members are destroyed in reverse order, so the directory goes last, after the settings
    // manager that has its file there.
    QTemporaryDir dir_;
    std::unique_ptr<SettingsManager> settings_;
    // Names one more host besides the platforms, which serves as the foreign target of a redirect.
    test::PlatformSites sites_{{"elsewhere.test"}};
    // Must stay below sites_, because its initialiser calls sites_.endpoints() and members are
    // initialised in the order of declaration.
    PlatformRegistry registry_{sites_.endpoints(), cookies()};
};

// No cookie is stored, and the cases give neither answers nor an HTTP status. The profile URL is
// still expected, since the evidence text tells the user to open it in a browser.
TEST_F(RestrictedAdapters, WithoutACookieNothingIsRequested) {
    // The URL shapes differ by platform: LinkedIn puts the handle under /in/, Instagram ends the
    // path with a slash, and Facebook uses the bare handle.
    const std::vector<AdapterCase> cases = {
        {.name = "no LinkedIn cookie",
         .platform_id = "linkedin",
         .handle = "alice",
         .status = CheckStatus::AUTH_REQUIRED,
         .evidence = "Manual verification required: LinkedIn blocks unauthenticated lookups. Configure 'li_at' "
                     "cookie in Settings or click 'Open \u2197' to view in browser.",
         .reason = "No LinkedIn session cookie configured in Settings.",
         .profile_url = url("linkedin.test", "/in/alice")},
        {.name = "no Instagram cookie",
         .platform_id = "instagram",
         .handle = "alice",
         .status = CheckStatus::AUTH_REQUIRED,
         .evidence = "Manual verification required: Instagram redirects unauthenticated clients to login. "
                     "Configure 'sessionid' cookie in Settings or click 'Open \u2197' to view in browser.",
         .reason = "No Instagram session cookie configured in Settings.",
         .profile_url = url("instagram.test", "/alice/")},
        {.name = "no Facebook cookie",
         .platform_id = "facebook",
         .handle = "alice",
         .status = CheckStatus::AUTH_REQUIRED,
         .evidence = "Manual verification required: Facebook redirects unauthenticated clients to login. "
                     "Configure session cookie in Settings or click 'Open \u2197' to view in browser.",
         .reason = "No Facebook session cookie configured in Settings.",
         .profile_url = url("facebook.test", "/alice")},
    };
    for (const auto& c : cases) test::expect_case(sites_, registry_, c);
    // These adapters describe themselves as needing a login and as manual tier, whatever the
    // outcome of a single check.
    for (const char* id : {"linkedin", "instagram", "facebook"}) {
        const AdapterPtr adapter = registry_.get_adapter(id);
        EXPECT_TRUE(adapter->spec.requires_auth);
        EXPECT_EQ(adapter->tier(), "Manual-Link-Only");
    }
    // The destination check of the profile URL still ran for each.
    EXPECT_EQ(sites_.network().resolver->calls("linkedin.test"), 1);
    // The count is exact: one case ran for this host, so a second look-up would mean that
    // something beyond the URL check had resolved it.
    EXPECT_EQ(sites_.network().resolver->calls("facebook.test"), 1);
}

// A 200 alone does not mean FOUND. The adapter also weighs where the redirects ended and what the
// page says, so most cases differ only in the served answer and the verdict it must lead to.
TEST_F(RestrictedAdapters, LinkedInBranches) {
    // Stored without a name on purpose: the first case expects the adapter to add "li_at=" itself.
    set_cookie("linkedin_cookie", kSecret);
    const std::string li = "linkedin.test";
    const std::string profile = "/in/alice";
    // Common tail of the 401, 403 and 999 reasons, so a 401 reads "LinkedIn authentication
    // rejected (HTTP 401). Session cookie may be expired."
    const std::string rejected = ". Session cookie may be expired.";
    // The expected http_status is the one the result reports, not always the one on the wire. The
    // auth wall case starts with a 302 but reports the 200 of the page it ends on, while the "Page
    // Not FOUND" page is served with 200 and reported as 404.
    const std::vector<AdapterCase> cases = {
        {.name = "profile; bare cookie value gets li_at in front",
         .platform_id = "linkedin",
         .handle = "alice",
         .answers = {{li, profile, html("Alice Example | LinkedIn")}},
         .status = CheckStatus::FOUND,
         .http_status = 200,
         .evidence = "Active LinkedIn profile verified via authenticated session: " + url(li, profile),
         .inspect = cookie_sent(std::string("li_at=") + kSecret)},
        {.name = "redirect to the auth wall",
         .platform_id = "linkedin",
         .handle = "alice",
         .answers = {{li, profile, FixtureResponse::redirect("/authwall?trk=public_profile", 302)},
                     {li, "/authwall?trk=public_profile", html("Sign in")}},
         .status = CheckStatus::AUTH_REQUIRED,
         .http_status = 200,
         .reason = "LinkedIn session cookie expired or triggered auth checkpoint."},
        {.name = "a handle holding 'login' reads as a login page",
         .platform_id = "linkedin",
         .handle = "loginpro",
         .answers = {{li, "/in/loginpro", html("Login Pro | LinkedIn")}},
         .status = CheckStatus::AUTH_REQUIRED,
         .http_status = 200,
         .reason = "LinkedIn session cookie expired or triggered auth checkpoint."},
        {.name = "page not found in any letter case",
         .platform_id = "linkedin",
         .handle = "alice",
         .answers = {{li, profile, html("<h1>Page Not FOUND</h1>")}},
         .status = CheckStatus::NOT_FOUND,
         .http_status = 404},
        {.name = "profile unavailable",
         .platform_id = "linkedin",
         .handle = "alice",
         .answers = {{li, profile, html("This Profile Unavailable right now")}},
         .status = CheckStatus::NOT_FOUND,
         .http_status = 404},
        {.name = "404",
         .platform_id = "linkedin",
         .handle = "alice",
         .answers = {{li, profile, status_only(404)}},
         .status = CheckStatus::NOT_FOUND,
         .http_status = 404},
        {.name = "401",
         .platform_id = "linkedin",
         .handle = "alice",
         .answers = {{li, profile, status_only(401)}},
         .status = CheckStatus::AUTH_REQUIRED,
         .http_status = 401,
         .reason = "LinkedIn authentication rejected (HTTP 401)" + rejected},
        {.name = "403",
         .platform_id = "linkedin",
         .handle = "alice",
         .answers = {{li, profile, status_only(403)}},
         .status = CheckStatus::AUTH_REQUIRED,
         .http_status = 403,
         .reason = "LinkedIn authentication rejected (HTTP 403)" + rejected},
        {.name = "999",
         .platform_id = "linkedin",
         .handle = "alice",
         .answers = {{li, profile, status_only(999)}},
         .status = CheckStatus::AUTH_REQUIRED,
         .http_status = 999,
         .reason = "LinkedIn authentication rejected (HTTP 999)" + rejected},
        {.name = "429",
         .platform_id = "linkedin",
         .handle = "alice",
         .answers = {{li, profile, status_only(429)}},
         .status = CheckStatus::RATE_LIMITED,
         .http_status = 429},
        {.name = "500",
         .platform_id = "linkedin",
         .handle = "alice",
         .answers = {{li, profile, status_only(500)}},
         .status = CheckStatus::UNKNOWN,
         .http_status = 500,
         .reason = "LinkedIn returned HTTP 500"},
    };
    // All these cases share the bare cookie stored above, so the cookie may only be changed after
    // the loop.
    for (const auto& c : cases) test::expect_case(sites_, registry_, c);

    // A cookie entered with its name is sent unchanged.
    set_cookie("linkedin_cookie", std::string("li_at=") + kSecret + "; JSESSIONID=ajax:1");
    // The value already holds "li_at=", so no second prefix may appear and the extra JSESSIONID
    // pair must survive. It also shows that the existing registry reads the new cookie.
    test::expect_case(sites_, registry_,
                      {.name = "named cookie",
                       .platform_id = "linkedin",
                       .handle = "alice",
                       .answers = {{li, profile, html("Alice | LinkedIn")}},
                       .status = CheckStatus::FOUND,
                       .http_status = 200,
                       .evidence = "Active LinkedIn profile verified via authenticated session: " + url(li, profile),
                       .inspect = cookie_sent(std::string("li_at=") + kSecret + "; JSESSIONID=ajax:1")});
}

// Instagram is checked through a JSON call instead of the profile page, so the user object in the
// answer decides. A 200 with a null user or without data means NOT_FOUND and, unlike LinkedIn's
// not-found pages, keeps 200 as the reported status.
TEST_F(RestrictedAdapters, InstagramBranches) {
    set_cookie("instagram_cookie", std::string("sessionid=") + kSecret);
    const std::string ig = "instagram.test";
    // The handle travels in the query string, so the query is part of the path that the test
    // server has to answer.
    const std::string call = "/api/v1/users/web_profile_info/?username=alice";
    // Ten characters longer than the evidence shows: of these 70 the first case expects exactly
    // 60, with no ellipsis after the cut.
    const std::string bio(70, 'b');
    std::string parse_error;
    // The parser's wording is taken at run time so that the test does not depend on it. This only
    // works while the parser reports the same message for this text as for the page served in the
    // "not JSON" case.
    try {
        (void)parse_json("<html>login</html>");
    } catch (const std::exception& e) {
        parse_error = e.what();  // an unreadable answer reports the parser's own message
    }
    // If parse_json accepted the text, the message would stay empty and the "not JSON" case would
    // have nothing real to compare with.
    ASSERT_FALSE(parse_error.empty());
    // The second case covers the fallbacks: an empty full name is replaced by the handle, a
    // missing follower count reads as 0, and an empty biography drops the " | Bio: " part
    // altogether. An answer that cannot be parsed gives UNAVAILABLE, and that case expects no HTTP
    // status.
    const std::vector<AdapterCase> cases = {
        {.name = "user with a long biography",
         .platform_id = "instagram",
         .handle = "alice",
         .answers = {{ig, call,
                      FixtureResponse::json(R"({"data":{"user":{"full_name":"Alice I","biography":")" + bio +
                                            R"(","edge_followed_by":{"count":321}}},"status":"ok"})")}},
         .status = CheckStatus::FOUND,
         .http_status = 200,
         .evidence = "Instagram user verified: 'Alice I' (321 followers) | Bio: " + std::string(60, 'b'),
         .inspect =
             [](const std::vector<RecordedRequest>& requests) {
                 // One API call has to be enough, with no visit to the profile page before it. The
                 // assertion also guards the index used below.
                 ASSERT_EQ(requests.size(), 1u);
                 EXPECT_EQ(requests[0].header("Cookie"), std::string("sessionid=") + kSecret);
                 // The call must carry this header beside the cookie. The exact value is compared,
                 // so a change in the adapter has to be repeated here.
                 EXPECT_EQ(requests[0].header("X-IG-App-ID"), "418205567013826");
             }},
        {.name = "user without name, biography or followers",
         .platform_id = "instagram",
         .handle = "alice",
         .answers = {{ig, call, FixtureResponse::json(R"({"data":{"user":{"full_name":"","biography":""}}})")}},
         .status = CheckStatus::FOUND,
         .http_status = 200,
         .evidence = "Instagram user verified: 'alice' (0 followers)"},
        {.name = "null user",
         .platform_id = "instagram",
         .handle = "alice",
         .answers = {{ig, call, FixtureResponse::json(R"({"data":{"user":null},"status":"ok"})")}},
         .status = CheckStatus::NOT_FOUND,
         .http_status = 200},
        {.name = "no data",
         .platform_id = "instagram",
         .handle = "alice",
         .answers = {{ig, call, FixtureResponse::json(R"({"status":"ok"})")}},
         .status = CheckStatus::NOT_FOUND,
         .http_status = 200},
        {.name = "not JSON",
         .platform_id = "instagram",
         .handle = "alice",
         .answers = {{ig, call, html("login")}},
         .status = CheckStatus::UNAVAILABLE,
         .reason = parse_error},
        {.name = "404",
         .platform_id = "instagram",
         .handle = "alice",
         .answers = {{ig, call, status_only(404)}},
         .status = CheckStatus::NOT_FOUND,
         .http_status = 404},
        {.name = "401",
         .platform_id = "instagram",
         .handle = "alice",
         .answers = {{ig, call, status_only(401)}},
         .status = CheckStatus::AUTH_REQUIRED,
         .http_status = 401,
         .reason = "Instagram session cookie expired or rejected by API."},
        {.name = "403",
         .platform_id = "instagram",
         .handle = "alice",
         .answers = {{ig, call, status_only(403)}},
         .status = CheckStatus::AUTH_REQUIRED,
         .http_status = 403,
         .reason = "Instagram session cookie expired or rejected by API."},
        {.name = "429",
         .platform_id = "instagram",
         .handle = "alice",
         .answers = {{ig, call, status_only(429)}},
         .status = CheckStatus::RATE_LIMITED,
         .http_status = 429},
        {.name = "500",
         .platform_id = "instagram",
         .handle = "alice",
         .answers = {{ig, call, status_only(500)}},
         .status = CheckStatus::UNKNOWN,
         .http_status = 500,
         .reason = "Instagram returned HTTP 500"},
    };
    for (const auto& c : cases) test::expect_case(sites_, registry_, c);
}

// Facebook is judged by the final address and the page text, like LinkedIn, but its reason for 401
// and 403 leaves out the code. A 429 falls through to the general UNKNOWN result, where the other
// two platforms report RATE_LIMITED.
TEST_F(RestrictedAdapters, FacebookBranches) {
    // Two pairs in one value: the whole string has to arrive in the header unchanged, with nothing
    // put in front.
    const std::string cookie = std::string("c_user=1000; xs=") + kSecret;
    set_cookie("facebook_cookie", cookie);
    const std::string fb = "facebook.test";
    // The checkpoint path is written with a capital C and must still be recognised. The "Content
    // Isn't Available" page is served with 200 but reported as 404.
    const std::vector<AdapterCase> cases = {
        {.name = "profile; cookie sent as entered",
         .platform_id = "facebook",
         .handle = "alice",
         .answers = {{fb, "/alice", html("Alice | Facebook")}},
         .status = CheckStatus::FOUND,
         .http_status = 200,
         .evidence = "Active Facebook profile verified via authenticated session: " + url(fb, "/alice"),
         .inspect = cookie_sent(cookie)},
        {.name = "redirect to login",
         .platform_id = "facebook",
         .handle = "alice",
         .answers = {{fb, "/alice", FixtureResponse::redirect("/login.php?next=alice", 302)},
                     {fb, "/login.php?next=alice", html("Log in")}},
         .status = CheckStatus::AUTH_REQUIRED,
         .http_status = 200,
         .reason = "Facebook session cookie expired or redirected to login/checkpoint."},
        {.name = "redirect to a checkpoint",
         .platform_id = "facebook",
         .handle = "alice",
         .answers = {{fb, "/alice", FixtureResponse::redirect("/Checkpoint/828281030927956/", 302)},
                     {fb, "/Checkpoint/828281030927956/", html("Confirm your identity")}},
         .status = CheckStatus::AUTH_REQUIRED,
         .http_status = 200,
         .reason = "Facebook session cookie expired or redirected to login/checkpoint."},
        {.name = "content not available",
         .platform_id = "facebook",
         .handle = "alice",
         .answers = {{fb, "/alice", html("This Content Isn't Available Right Now")}},
         .status = CheckStatus::NOT_FOUND,
         .http_status = 404},
        {.name = "404",
         .platform_id = "facebook",
         .handle = "alice",
         .answers = {{fb, "/alice", status_only(404)}},
         .status = CheckStatus::NOT_FOUND,
         .http_status = 404},
        {.name = "401",
         .platform_id = "facebook",
         .handle = "alice",
         .answers = {{fb, "/alice", status_only(401)}},
         .status = CheckStatus::AUTH_REQUIRED,
         .http_status = 401,
         .reason = "Facebook authentication rejected. Session cookie may be expired."},
        {.name = "403",
         .platform_id = "facebook",
         .handle = "alice",
         .answers = {{fb, "/alice", status_only(403)}},
         .status = CheckStatus::AUTH_REQUIRED,
         .http_status = 403,
         .reason = "Facebook authentication rejected. Session cookie may be expired."},
        {.name = "429 has no branch",
         .platform_id = "facebook",
         .handle = "alice",
         .answers = {{fb, "/alice", status_only(429)}},
         .status = CheckStatus::UNKNOWN,
         .http_status = 429,
         .reason = "Facebook returned HTTP 429"},
    };
    for (const auto& c : cases) test::expect_case(sites_, registry_, c);
}

// The check makes three requests: the profile, a second page on the same host, and a page on a
// foreign host. The stored cookie may appear on the first only, so even a redirect within
// linkedin.test must drop it.
TEST_F(RestrictedAdapters, CookieGoesOnlyWithTheFirstRequestToThePlatformHost) {
    set_cookie("linkedin_cookie", kSecret);
    const std::string li = "linkedin.test";
    // The platform sets a cookie of its own on the way, then sends the
    // client to another host.
    FixtureResponse first = FixtureResponse::redirect("/in/alice/details", 302);
    // Path=/ makes this cookie valid for /in/alice/details too. Only the name and value come back
    // to the platform; the attribute is not part of the Cookie header.
    first.headers.emplace_back("Set-Cookie", "lidc=fresh-value; Path=/");
    sites_.serve(li, "/in/alice", first);
    // An absolute URL is needed here to leave the host; the relative redirect above stays on
    // linkedin.test.
    sites_.serve(li, "/in/alice/details", FixtureResponse::redirect(url("elsewhere.test", "/landing"), 302));
    sites_.serve("elsewhere.test", "/landing", html("Alice | LinkedIn"));

    const auto client = sites_.client();
    const IdentityResult r = registry_.get_adapter("linkedin")->check(*client, "alice");
    // The verdict comes from the last page, so the redirects were followed to the end and did not
    // stop the check.
    EXPECT_EQ(r.status, CheckStatus::FOUND);

    const auto requests = sites_.server().requests();
    // The checks below go by position, so the exact number of requests must be settled first.
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].header("Cookie"), std::string("li_at=") + kSecret);
    EXPECT_EQ(requests[1].header("Cookie"), "lidc=fresh-value");  // only what the platform set
    EXPECT_FALSE(requests[2].has_header("Cookie"));               // another host gets nothing
    // Starts at 1 because the first request rightly carries the cookie. All header values are
    // searched, not just Cookie, so a copy in some other header would be found as well.
    for (std::size_t i = 1; i < requests.size(); ++i) {
        for (const auto& [name, value] : requests[i].headers) {
            EXPECT_EQ(value.find(kSecret), std::string::npos) << name;
        }
    }
}

// A cookie with such a character is treated much like a missing one: the check ends before any
// request, and the reason tells the user what to correct.
TEST_F(RestrictedAdapters, CookieWithControlCharactersIsNotSent) {
    // The characters sit inside the values because stripping would remove line breaks at the ends.
    // "def" is a separate literal since a hex escape takes in every hex digit that follows:
    // "\x7fdef" would be read as one oversized character.
    for (const std::string& cookie : {std::string(kSecret) + "\r\nX-Injected: 1", std::string("li_at=a\tb"),
                                     std::string("abc\x7f") + "def", std::string("a\nb")}) {
        // PrintToString escapes the control characters, so a failure shows which of the four
        // values was in use.
        SCOPED_TRACE(testing::PrintToString(cookie));
        set_cookie("linkedin_cookie", cookie);
        // Clears what the previous round left, so that the request count at the end belongs to
        // this cookie alone. It has to come before the page is served.
        sites_.reset();
        // The page would lead to FOUND if it were fetched, so AUTH_REQUIRED can only come from
        // refusing the cookie and not from a missing answer.
        sites_.serve("linkedin.test", "/in/alice", html("Alice | LinkedIn"));
        const auto client = sites_.client();
        const IdentityResult r = registry_.get_adapter("linkedin")->check(*client, "alice");
        EXPECT_EQ(r.status, CheckStatus::AUTH_REQUIRED);
        // No answer was received, so there is no status to report.
        EXPECT_EQ(r.http_status, std::nullopt);
        // The same text as with no cookie at all; only the reason below tells the two situations
        // apart.
        EXPECT_EQ(r.evidence_text,
                  "Manual verification required: LinkedIn blocks unauthenticated lookups. Configure 'li_at' cookie "
                  "in Settings or click 'Open \u2197' to view in browser.");
        EXPECT_EQ(r.uncertainty_reason,
                  "LinkedIn session cookie in Settings contains a control character (such as a line break) and was "
                  "not sent. Enter it again in Settings.");
        EXPECT_EQ(sites_.server().request_count(), 0u);
    }
}

// Four checks each take a different way out, and then every result and captured log record is
// searched for the marker. The cookie must really have been sent, or finding nothing would prove
// nothing.
TEST_F(RestrictedAdapters, CookieNeverReachesAResultOrALogLine) {
    set_cookie("linkedin_cookie", kSecret);
    set_cookie("instagram_cookie", kSecret);
    set_cookie("facebook_cookie", std::string("xs=") + kSecret);
    // Must be created before the checks run. It lowers the log level to debug for its lifetime, so
    // the most detailed records are searched too.
    test::DebugLogCapture logs;
    // A slow platform, a platform whose redirect the guard refuses, an
    // unreadable answer, and one that echoes the request back in its page.
    FixtureResponse slow = html("late");
    // Ten times the 0.3 s that quick_linkedin is given below, so the timeout comes first even on a
    // slow machine.
    slow.delay_before_headers = std::chrono::milliseconds(3000);
    sites_.serve("linkedin.test", "/in/slow", slow);
    // The target is a loopback address, which the check must refuse to follow; this ends in ERROR,
    // not in UNAVAILABLE.
    sites_.serve("facebook.test", "/alice", FixtureResponse::redirect("https://127.0.0.1:8443/x", 302));
    sites_.serve("instagram.test", "/api/v1/users/web_profile_info/?username=alice", html("not json"));
    // Puts the cookie into the page body itself, so the test also covers page text being copied
    // into a result or a log line.
    sites_.serve("linkedin.test", "/in/echo", [](const RecordedRequest& request) {
        return html("you sent " + request.header("Cookie"));
    });

    // Built directly because the short timeout is a constructor argument; the adapters from the
    // registry keep their own.
    const LinkedInAdapter quick_linkedin(sites_.endpoints(), cookies(), 0.3);
    const auto client = sites_.client();
    // A braced list is evaluated from left to right, so the checks run one after another and the
    // indexes below match this order.
    std::vector<IdentityResult> results = {
        quick_linkedin.check(*client, "slow"),
        registry_.get_adapter("facebook")->check(*client, "alice"),
        registry_.get_adapter("instagram")->check(*client, "alice"),
        registry_.get_adapter("linkedin")->check(*client, "echo"),
    };
    EXPECT_EQ(results[0].status, CheckStatus::UNAVAILABLE);
    EXPECT_NE(results[0].uncertainty_reason, "Connection timed out.");  // the failure's own text
    EXPECT_EQ(results[1].status, CheckStatus::ERROR);
    EXPECT_EQ(results[2].status, CheckStatus::UNAVAILABLE);
    EXPECT_EQ(results[3].status, CheckStatus::FOUND);

    // The platforms did receive it, so the checks below are not vacuous.
    std::size_t carried = 0;
    // The comparison gives a bool, which adds 1 for a request that carried the marker and 0
    // otherwise.
    for (const auto& request : sites_.server().requests())
        carried += request.header("Cookie").find(kSecret) != std::string::npos;
    // One for each check. The timed-out request counts as well, because the server had received
    // its headers before it began to wait.
    EXPECT_EQ(carried, 4u);
    // Searching the serialised result covers every field that to_dict writes, without naming them
    // one by one.
    for (const IdentityResult& r : results) {
        EXPECT_EQ(dump_json(r.to_dict()).find(kSecret), std::string::npos) << dump_json(r.to_dict());
    }
    // The trace is searched apart from the message, since an exception text could carry the cookie
    // there while the message stays clear of it.
    for (const auto& record : logs.records()) {
        EXPECT_EQ(record.message.find(kSecret), std::string::npos) << record.message;
        EXPECT_EQ(record.trace.find(kSecret), std::string::npos);
    }
}

// Shows that the timeout of the adapter decides, not that of the client passed in. The answer
// arrives after the client's limit but within the adapter's.
TEST_F(RestrictedAdapters, OwnTimeoutReplacesTheClientsTimeouts) {
    set_cookie("facebook_cookie", kSecret);
    FixtureResponse late = html("Alice | Facebook");
    // Three times the client's 0.2 s of allowed silence, so a check that still used the client's
    // limit would fail clearly.
    late.delay_before_headers = std::chrono::milliseconds(600);
    sites_.serve("facebook.test", "/alice", late);
    // The check client gives up after 0.2 s of silence; the walled check waits longer.
    const auto impatient = sites_.client(4.0, 0.2);
    const IdentityResult r = registry_.get_adapter("facebook")->check(*impatient, "alice");
    EXPECT_EQ(r.status, CheckStatus::FOUND);
    // The time is in milliseconds and cannot be shorter than the delay, which confirms that the
    // check really waited for this answer.
    EXPECT_GE(r.response_time_ms, 600);
}

}  // namespace
}  // namespace tz
