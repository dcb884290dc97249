// The web-page adapters end to end against the loopback platform server:
// status codes, page markers, titles, charsets and followed redirects.
#include <gtest/gtest.h>

#include "tests/providers/identity/adapter_cases.h"

namespace tz {
namespace {

using test::AdapterCase;
using test::FixtureResponse;
using test::html;
using test::status_only;

// Runs tables of cases through the registered adapters. A row names the answers the fake platforms
// give, the handle to check and the record expected back, so a new page variant usually needs a
// new row and no new code.
class MediaAdapters : public ::testing::Test {
protected:
    // Joins the two parts as they are, so the path has to bring its own leading slash. Rows use it
    // where an absolute URL is needed, as a redirect target or within an expected evidence text.
    std::string url(const std::string& host, const std::string& path) const { return sites_.base(host) + path; }

    // Tumblr puts the handle into the host name, so "alice" needs a host of its own besides the
    // platform hosts. The second extra name is the target of a redirect that leaves the platform.
    // This member comes before the registry because the registry is built from its endpoints.
    test::PlatformSites sites_{{"alice.tumblr.test", "elsewhere.test"}};
    PlatformRegistry registry_{sites_.endpoints()};
};

// Both adapters treat a 200 page as a profile unless it contains one of their "not found" markers,
// since these sites can answer 200 for a missing account. Both also have a branch of their own for
// 429, which gives RATE_LIMITED; other unexpected codes such as 500 give UNKNOWN with the code in
// the reason.
TEST_F(MediaAdapters, YouTubeAndPinterestBranches) {
    const std::string yt = "youtube.test";
    const std::string pin = "pinterest.test";
    // The YouTube title must open and close on one line, so the title broken by a newline is
    // passed over and the next one is used. " Tom &amp; Jerry - YouTube " loses its suffix and
    // outer blanks, while "&amp;" stays undecoded. A page with no title reports the handle
    // instead. The consent row shows the limit of judging by markers: a followed redirect to a
    // page without one counts as FOUND. Pinterest's markers must match in case, so "user NOT
    // FOUND" is not recognised. In its last row the status after the redirect counts: 500, not
    // 301.
    const std::vector<AdapterCase> cases = {
        {.name = "channel title without the site suffix",
         .platform_id = "youtube",
         .handle = "alice",
         .answers = {{yt, "/@alice", html("<title>Some Channel - YouTube</title>")}},
         .status = CheckStatus::FOUND,
         .http_status = 200,
         .evidence = "Confirmed active YouTube channel: Some Channel.",
         .raw_metadata = json{{"title", "Some Channel"}}},
        {.name = "no title: the handle stands in",
         .platform_id = "youtube",
         .handle = "alice",
         .answers = {{yt, "/@alice", html("<p>channel</p>")}},
         .status = CheckStatus::FOUND,
         .http_status = 200,
         .evidence = "Confirmed active YouTube channel: alice.",
         .raw_metadata = json{{"title", "alice"}}},
        {.name = "title within one line, any case; references kept",
         .platform_id = "youtube",
         .handle = "alice",
         .answers = {{yt, "/@alice",
                      html("<TITLE>broken\nacross lines</TITLE>\n<title> Tom &amp; Jerry - YouTube </title>")}},
         .status = CheckStatus::FOUND,
         .http_status = 200,
         .evidence = "Confirmed active YouTube channel: Tom &amp; Jerry.",
         .raw_metadata = json{{"title", "Tom &amp; Jerry"}}},
        {.name = "404 marker in a 200 page",
         .platform_id = "youtube",
         .handle = "alice",
         .answers = {{yt, "/@alice", html("<title>404 Not Found</title>")}},
         .status = CheckStatus::NOT_FOUND,
         .http_status = 200,
         .evidence = "Channel handle not found on YouTube."},
        {.name = "unavailable marker",
         .platform_id = "youtube",
         .handle = "alice",
         .answers = {{yt, "/@alice", html("This page isn't available. Sorry about that.")}},
         .status = CheckStatus::NOT_FOUND,
         .http_status = 200,
         .evidence = "Channel handle not found on YouTube."},
        {.name = "consent redirect is followed and judged by the page",
         .platform_id = "youtube",
         .handle = "alice",
         .answers = {{yt, "/@alice", FixtureResponse::redirect(url("elsewhere.test", "/consent?continue=1"), 302)},
                     {"elsewhere.test", "/consent?continue=1", html("<title>Before you continue</title>")}},
         .status = CheckStatus::FOUND,
         .http_status = 200,
         .evidence = "Confirmed active YouTube channel: Before you continue.",
         .raw_metadata = json{{"title", "Before you continue"}}},
        {.name = "404",
         .platform_id = "youtube",
         .handle = "alice",
         .answers = {{yt, "/@alice", status_only(404)}},
         .status = CheckStatus::NOT_FOUND,
         .http_status = 404,
         .evidence = "YouTube channel handle does not exist (HTTP 404)."},
        {.name = "429",
         .platform_id = "youtube",
         .handle = "alice",
         .answers = {{yt, "/@alice", status_only(429)}},
         .status = CheckStatus::RATE_LIMITED,
         .http_status = 429,
         .reason = "YouTube rate limiting encountered."},
        {.name = "500",
         .platform_id = "youtube",
         .handle = "alice",
         .answers = {{yt, "/@alice", status_only(500)}},
         .status = CheckStatus::UNKNOWN,
         .http_status = 500,
         .reason = "YouTube returned HTTP 500."},

        {.name = "profile",
         .platform_id = "pinterest",
         .handle = "alice",
         .answers = {{pin, "/alice/", html("Alice (alice) - Profile | Pinterest")}},
         .status = CheckStatus::FOUND,
         .http_status = 200,
         .evidence = "Confirmed active Pinterest profile for 'alice'."},
        {.name = "User not found marker",
         .platform_id = "pinterest",
         .handle = "alice",
         .answers = {{pin, "/alice/", html("User not found.")}},
         .status = CheckStatus::NOT_FOUND,
         .http_status = 200,
         .evidence = "Pinterest user not found."},
        {.name = "ResourceNotFound marker",
         .platform_id = "pinterest",
         .handle = "alice",
         .answers = {{pin, "/alice/", html(R"(<script>{"code":"ResourceNotFound"}</script>)")}},
         .status = CheckStatus::NOT_FOUND,
         .http_status = 200,
         .evidence = "Pinterest user not found."},
        {.name = "markers are case-sensitive",
         .platform_id = "pinterest",
         .handle = "alice",
         .answers = {{pin, "/alice/", html("user NOT FOUND")}},
         .status = CheckStatus::FOUND,
         .http_status = 200,
         .evidence = "Confirmed active Pinterest profile for 'alice'."},
        {.name = "404",
         .platform_id = "pinterest",
         .handle = "alice",
         .answers = {{pin, "/alice/", status_only(404)}},
         .status = CheckStatus::NOT_FOUND,
         .http_status = 404,
         .evidence = "Pinterest profile does not exist (HTTP 404)."},
        {.name = "429",
         .platform_id = "pinterest",
         .handle = "alice",
         .answers = {{pin, "/alice/", status_only(429)}},
         .status = CheckStatus::RATE_LIMITED,
         .http_status = 429,
         .reason = "Pinterest request throttled."},
        {.name = "redirect to the home page then 500",
         .platform_id = "pinterest",
         .handle = "alice",
         .answers = {{pin, "/alice/", FixtureResponse::redirect("/", 301)}, {pin, "/", status_only(500)}},
         .status = CheckStatus::UNKNOWN,
         .http_status = 500,
         .reason = "Pinterest returned HTTP 500."},
    };
    // Rows reuse the same host and path with different answers, so each row relies on its own
    // answers being the ones served, not those of the row before.
    for (const auto& c : cases) test::expect_case(sites_, registry_, c);
}

// These four adapters have branches for 200 and 404 only. A 429 therefore ends as UNKNOWN with the
// code in the reason, unlike YouTube and Pinterest, which report RATE_LIMITED. Giving one of them
// a branch for throttling means changing its "429 has no branch" row.
TEST_F(MediaAdapters, TumblrMediumTwitchWikipediaBranches) {
    // The handle "alice" in front of the Tumblr domain; the page asked for is the root of that
    // host.
    const std::string blog = "alice.tumblr.test";
    const std::string med = "medium.test";
    const std::string tw = "twitch.test";
    const std::string wiki = "wikipedia.test";
    // The two Tumblr rows without answers are refused before any request, because percent-encoding
    // cannot make a blank or a slash valid in a host name. Without that refusal "evil.test/x"
    // could move the request to another host. Medium needs "404" and "Page not found" together, so
    // an author with "404 followers" is still FOUND. Twitch's time machine marker uses the curly
    // apostrophe: byte 92 in windows-1252 and bytes E2 80 99 in UTF-8 are the same character,
    // while a straight quote does not match. The stray bytes FF, FE and C3 must not keep the
    // marker from being found.
    const std::vector<AdapterCase> cases = {
        {.name = "blog",
         .platform_id = "tumblr",
         .handle = "alice",
         .answers = {{blog, "/", html("alice's blog")}},
         .status = CheckStatus::FOUND,
         .http_status = 200,
         .evidence = "Confirmed active Tumblr blog: " + url(blog, "/"),
         .profile_url = url(blog, "/")},
        {.name = "nothing here",
         .platform_id = "tumblr",
         .handle = "alice",
         .answers = {{blog, "/", html("There's nothing here.")}},
         .status = CheckStatus::NOT_FOUND,
         .http_status = 200,
         .evidence = "Tumblr blog does not exist."},
        {.name = "404",
         .platform_id = "tumblr",
         .handle = "alice",
         .answers = {{blog, "/", status_only(404)}},
         .status = CheckStatus::NOT_FOUND,
         .http_status = 404,
         .evidence = "Tumblr blog not found (HTTP 404)."},
        {.name = "429 has no branch",
         .platform_id = "tumblr",
         .handle = "alice",
         .answers = {{blog, "/", status_only(429)}},
         .status = CheckStatus::UNKNOWN,
         .http_status = 429,
         .reason = "Tumblr returned HTTP 429."},
        {.name = "a blank cannot form a host label",
         .platform_id = "tumblr",
         .handle = "al ice",
         .status = CheckStatus::ERROR,
         .reason = "SSRF policy blocked query: handle 'al ice' is not a valid host label (only ASCII letters, "
                   "digits, '-', '_' and '.' can form one)"},
        {.name = "a slash cannot form a host label",
         .platform_id = "tumblr",
         .handle = "evil.test/x",
         .status = CheckStatus::ERROR,
         .reason = "SSRF policy blocked query: handle 'evil.test/x' is not a valid host label (only ASCII "
                   "letters, digits, '-', '_' and '.' can form one)"},

        {.name = "author",
         .platform_id = "medium",
         .handle = "alice",
         .answers = {{med, "/@alice", html("Alice – Medium. 404 followers")}},
         .status = CheckStatus::FOUND,
         .http_status = 200,
         .evidence = "Confirmed active Medium author profile: " + url(med, "/@alice")},
        {.name = "out of the ordinary",
         .platform_id = "medium",
         .handle = "alice",
         .answers = {{med, "/@alice", html("Out of the ordinary")}},
         .status = CheckStatus::NOT_FOUND,
         .http_status = 200,
         .evidence = "Medium profile does not exist."},
        {.name = "404 and page not found together",
         .platform_id = "medium",
         .handle = "alice",
         .answers = {{med, "/@alice", html("<h1>404</h1><p>Page not found</p>")}},
         .status = CheckStatus::NOT_FOUND,
         .http_status = 200,
         .evidence = "Medium profile does not exist."},
        {.name = "404",
         .platform_id = "medium",
         .handle = "alice",
         .answers = {{med, "/@alice", status_only(404)}},
         .status = CheckStatus::NOT_FOUND,
         .http_status = 404,
         .evidence = "Medium author profile not found (HTTP 404)."},
        {.name = "429 has no branch",
         .platform_id = "medium",
         .handle = "alice",
         .answers = {{med, "/@alice", status_only(429)}},
         .status = CheckStatus::UNKNOWN,
         .http_status = 429,
         .reason = "Medium returned HTTP 429."},

        {.name = "channel",
         .platform_id = "twitch",
         .handle = "alice",
         .answers = {{tw, "/alice", html("alice - Twitch. Unless you've got a time machine (straight quote)")}},
         .status = CheckStatus::FOUND,
         .http_status = 200,
         .evidence = "Confirmed active Twitch channel: " + url(tw, "/alice")},
        {.name = "content is unavailable",
         .platform_id = "twitch",
         .handle = "alice",
         .answers = {{tw, "/alice", html("Sorry. This content is unavailable.")}},
         .status = CheckStatus::NOT_FOUND,
         .http_status = 200,
         .evidence = "Twitch channel not found."},
        {.name = "time machine text in windows-1252",
         .platform_id = "twitch",
         .handle = "alice",
         .answers = {{tw, "/alice",
                      html("Unless you\x92ve got a time machine, that content is gone.", 200,
                           "text/html; charset=windows-1252")}},
         .status = CheckStatus::NOT_FOUND,
         .http_status = 200,
         .evidence = "Twitch channel not found."},
        {.name = "invalid UTF-8 around the marker",
         .platform_id = "twitch",
         .handle = "alice",
         .answers = {{tw, "/alice", html("\xff\xfe Unless you\xe2\x80\x99ve got a time machine \xc3")}},
         .status = CheckStatus::NOT_FOUND,
         .http_status = 200,
         .evidence = "Twitch channel not found."},
        {.name = "404",
         .platform_id = "twitch",
         .handle = "alice",
         .answers = {{tw, "/alice", status_only(404)}},
         .status = CheckStatus::NOT_FOUND,
         .http_status = 404,
         .evidence = "Twitch channel not found (HTTP 404)."},
        {.name = "429 has no branch",
         .platform_id = "twitch",
         .handle = "alice",
         .answers = {{tw, "/alice", status_only(429)}},
         .status = CheckStatus::UNKNOWN,
         .http_status = 429,
         .reason = "Twitch returned HTTP 429."},

        {.name = "user page",
         .platform_id = "wikipedia",
         .handle = "Alice",
         .answers = {{wiki, "/wiki/User:Alice", html("User:Alice - Wikipedia")}},
         .status = CheckStatus::FOUND,
         .http_status = 200,
         .evidence = "Confirmed active Wikipedia contributor page for 'User:Alice'."},
        {.name = "no user page",
         .platform_id = "wikipedia",
         .handle = "Alice",
         .answers = {{wiki, "/wiki/User:Alice", html("User account \"Alice\" does not have a user page.")}},
         .status = CheckStatus::NOT_FOUND,
         .http_status = 200,
         .evidence = "User does not have an active Wikipedia user page."},
        {.name = "404",
         .platform_id = "wikipedia",
         .handle = "Alice",
         .answers = {{wiki, "/wiki/User:Alice", status_only(404)}},
         .status = CheckStatus::NOT_FOUND,
         .http_status = 404,
         .evidence = "Wikipedia user page not found (HTTP 404)."},
        {.name = "429 has no branch",
         .platform_id = "wikipedia",
         .handle = "Alice",
         .answers = {{wiki, "/wiki/User:Alice", status_only(429)}},
         .status = CheckStatus::UNKNOWN,
         .http_status = 429,
         .reason = "Wikipedia returned HTTP 429."},
    };
    // The page is decoded by its declared charset before the markers are searched. The
    // windows-1252 row depends on that: its raw bytes do not contain the UTF-8 form of the marker.
    for (const auto& c : cases) test::expect_case(sites_, registry_, c);
}

// Telegram works the other way round from the other page adapters: a 200 page is NOT_FOUND unless
// it proves the opposite with a usable og:title. An unfamiliar page layout therefore leads to a
// missed account here, and not to a false hit.
TEST_F(MediaAdapters, TelegramBranches) {
    const std::string tg = "telegram.test";
    // Keeps head and body apart, because the title is read from a meta tag while the contact
    // sentence stands in the visible text. The body is empty by default, so most rows differ only
    // in their tag.
    auto page = [](const std::string& head, const std::string& body = "") {
        return FixtureResponse::text("<html><head>" + head + "</head><body>" + body + "</body></html>", 200,
                                     "text/html; charset=utf-8");
    };
    // The tag matches in any case and across a line break, and blanks around its value are
    // trimmed: "  Alice  " becomes "Alice". References stay as they are, so "&amp;" also appears
    // in the evidence. The property attribute has to come before content; in the reverse order the
    // title is missed and the result is NOT_FOUND. The title "Telegram: Contact @alice" is the
    // generic one for a name without a public page. A real title does not help either once the
    // body has the "If you have Telegram, you can contact" sentence.
    const std::vector<AdapterCase> cases = {
        {.name = "channel preview",
         .platform_id = "telegram",
         .handle = "alice",
         .answers = {{tg, "/alice", page(R"(<meta property="og:title" content="Alice &amp; Co">)")}},
         .status = CheckStatus::FOUND,
         .http_status = 200,
         .evidence = "Confirmed public Telegram entity: 'Alice &amp; Co' (@alice).",
         .raw_metadata = json{{"og_title", "Alice &amp; Co"}}},
        {.name = "tag in capitals, value trimmed",
         .platform_id = "telegram",
         .handle = "alice",
         .answers = {{tg, "/alice", page("<META PROPERTY=\"OG:TITLE\"\n   CONTENT=\"  Alice  \">")}},
         .status = CheckStatus::FOUND,
         .http_status = 200,
         .evidence = "Confirmed public Telegram entity: 'Alice' (@alice).",
         .raw_metadata = json{{"og_title", "Alice"}}},
        {.name = "generic contact title",
         .platform_id = "telegram",
         .handle = "alice",
         .answers = {{tg, "/alice", page(R"(<meta property="og:title" content="Telegram: Contact @alice">)")}},
         .status = CheckStatus::NOT_FOUND,
         .http_status = 200,
         .evidence = "No public Telegram profile or channel verified under @alice."},
        {.name = "real title but the contact sentence",
         .platform_id = "telegram",
         .handle = "alice",
         .answers = {{tg, "/alice", page(R"(<meta property="og:title" content="Alice">)",
                                         "If you have Telegram, you can contact Alice right away.")}},
         .status = CheckStatus::NOT_FOUND,
         .http_status = 200,
         .evidence = "No public Telegram profile or channel verified under @alice."},
        {.name = "content before property does not match",
         .platform_id = "telegram",
         .handle = "alice",
         .answers = {{tg, "/alice", page(R"(<meta content="Alice" property="og:title">)")}},
         .status = CheckStatus::NOT_FOUND,
         .http_status = 200,
         .evidence = "No public Telegram profile or channel verified under @alice."},
        {.name = "no title",
         .platform_id = "telegram",
         .handle = "alice",
         .answers = {{tg, "/alice", page("")}},
         .status = CheckStatus::NOT_FOUND,
         .http_status = 200,
         .evidence = "No public Telegram profile or channel verified under @alice."},
        {.name = "404",
         .platform_id = "telegram",
         .handle = "alice",
         .answers = {{tg, "/alice", status_only(404)}},
         .status = CheckStatus::NOT_FOUND,
         .http_status = 404,
         .evidence = "Telegram handle does not exist (HTTP 404)."},
        {.name = "429 has no branch",
         .platform_id = "telegram",
         .handle = "alice",
         .answers = {{tg, "/alice", status_only(429)}},
         .status = CheckStatus::UNKNOWN,
         .http_status = 429,
         .reason = "Telegram preview returned HTTP 429."},
    };
    // The 429 row ends as UNKNOWN, as for Tumblr, Medium, Twitch and Wikipedia.
    for (const auto& c : cases) test::expect_case(sites_, registry_, c);
}

// Redirects are followed inside the client, after the adapter's first URL has already passed the
// guard. The test shows that each new target is judged again and that a chain cannot go on for
// ever.
TEST_F(MediaAdapters, RedirectHopsPassTheGuardAndAreBounded) {
    // A hop into a loopback range the guard does not allow is never requested.
    AdapterCase blocked{
        .name = "redirect into a blocked address",
        .platform_id = "medium",
        .handle = "alice",
        .answers = {{"medium.test", "/@alice", FixtureResponse::redirect("https://127.0.0.1:8443/admin", 302)}},
        .status = CheckStatus::ERROR,
        .reason = "SSRF policy blocked query: ",
        .reason_prefix = true,
    };
    // The row sets reason_prefix because the guard's own explanation follows the adapter's opening
    // words, and only those words are pinned. The result is the same ERROR as for a first URL that
    // is refused, so a caller need not know at which hop it happened.
    test::expect_case(sites_, registry_, blocked);

    // Twenty redirects are followed; the twenty-first is one too many.
    sites_.reset();
    // The start path is what the YouTube adapter asks for with the handle "twenty", so handle and
    // route have to be changed together. These routes are set on the server itself, by path and
    // without a host name.
    sites_.server().redirect_chain("/@twenty", 20, "/@twenty/end");
    // The page has no marker and no title, so reaching it gives FOUND.
    sites_.server().route("GET", "/@twenty/end", html("a channel"));
    // One redirect more than the limit, with everything else as in the first chain.
    sites_.server().redirect_chain("/@loop", 21, "/@loop/end");
    // This page would also give FOUND if it were reached, so the ERROR below can only come from
    // stopping early.
    sites_.server().route("GET", "/@loop/end", html("never reached"));
    const auto client = sites_.client();
    // YouTube suits this test because any 200 page without a marker counts as a channel, which
    // makes the end page as plain as possible.
    const AdapterPtr youtube = registry_.get_adapter("youtube");

    const IdentityResult twenty = youtube->check(*client, "twenty");
    EXPECT_EQ(twenty.status, CheckStatus::FOUND);
    // Twenty redirect answers and the final page make 21 requests. The count relies on the reset
    // above, which removed the request of the blocked case.
    EXPECT_EQ(sites_.server().request_count(), 21u);

    // Forgets the requests of the first chain, so that the next count starts at zero; the routes
    // stay in place.
    sites_.server().clear_requests();
    const IdentityResult loop = youtube->check(*client, "loop");
    // Too many redirects is a failure of the check itself, so it gives ERROR and not UNAVAILABLE,
    // which stands for a host that could not be reached.
    EXPECT_EQ(loop.status, CheckStatus::ERROR);
    EXPECT_EQ(loop.uncertainty_reason, "Unexpected error: Exceeded maximum allowed redirects.");
    // The first request and twenty followed redirects make 21. The 21st answer is again a
    // redirect, and its target, which would be request 22, is not asked for.
    EXPECT_EQ(sites_.server().request_count(), 21u);
    // The server did answer, but only with redirects. No final answer exists, so no status is
    // reported and none of the intermediate codes is passed off as the result.
    EXPECT_EQ(loop.http_status, std::nullopt);
}

}  // namespace
}  // namespace tz
