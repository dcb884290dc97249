/*
 * Decides from public web pages whether a handle exists, for platforms read as HTML and not
 * through an API. An adapter fetches its page with redirects followed and passes the answer to
 * page_answer together with a PageRule. A status other than 200 is settled by the rule's texts. On
 * a 200 the rule's absent test runs first, since these sites can serve a "no such user" page with
 * a success status, and only then does found word the evidence. Adding a platform therefore means
 * writing a spec and a rule, not a new flow.
 */
#include "app/providers/identity/adapters/media.h"

#include <re2/re2.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

#include "app/core/text_utils.h"

namespace tz {

namespace {

// Leaves api_endpoint unset, because the page itself is what gets read, and marks the platforms as
// EXPERIMENTAL_HTML, since page wording can change without notice. The category is a parameter
// here: most adapters pass MEDIA, but Wikipedia is COMMUNITY and Telegram MESSAGING.
PlatformSpec page_spec(std::string id, std::string name, PlatformCategory category, std::string url_template,
                       std::string documentation_url, std::string description) {
    return PlatformSpec{
        .platform_id = std::move(id),
        .name = std::move(name),
        .category = category,
        .tier = OperationalTier::EXPERIMENTAL_HTML,
        .url_template = std::move(url_template),
        .documentation_url = std::move(documentation_url),
        .description = std::move(description),
    };
}

using PageTest = std::function<bool(const std::string& page)>;
using PageFinding = std::function<std::pair<std::string, json>(const std::string& page)>;

// How a page of this family reads: a 200 page for which `absent` holds is
// NOT_FOUND with `not_found`; any other 200 page is FOUND with the evidence
// and metadata that `found` makes of it; other codes follow the usual rule.
struct PageRule {
    // Used for answers other than 200; a text left out of the initializer keeps its default.
    UsualTexts texts;
    // Must be set, as page_answer calls it on each 200 page and an empty std::function would
    // throw.
    PageTest absent;
    std::string not_found;
    // Runs after absent has returned false for the same page, so it may rely on what that test
    // ruled out.
    PageFinding found;
};

// The final answer after redirects, judged by `rule` on its decoded text.
IdentityResult page_answer(IdentityResult result, const HttpResponse& answer, const PageRule& rule) {
    // Returning here keeps error pages away from the markers: a 500 page that contains "User not
    // found" is not taken for a missing user.
    if (answer.status != 200) return usual_answer(std::move(result), answer.status, rule.texts);
    const std::string page = page_text(answer);
    // The absent test has to precede found. The fixed_evidence rules never look at the page, so in
    // the other order they would confirm a missing account.
    if (rule.absent(page)) return with_evidence(std::move(result), CheckStatus::NOT_FOUND, 200, rule.not_found);
    // The pair is unpacked into two locals of this function, which lets the next line move both
    // into the result.
    auto [evidence, metadata] = rule.found(page);
    return with_evidence(std::move(result), CheckStatus::FOUND, 200, std::move(evidence), std::move(metadata));
}

// Compares case-sensitively and returns false for an empty list. The markers are views, which is
// enough because they are used during the call and not stored; any_marker, whose test lives on,
// keeps strings instead.
bool contains_any(const std::string& page, std::initializer_list<std::string_view> markers) {
    for (const std::string_view marker : markers) {
        if (page.find(marker) != std::string::npos) return true;
    }
    return false;
}

// The page holds one of the markers (case-sensitive).
PageTest any_marker(std::vector<std::string> markers) {
    // The markers are moved into the lambda because the returned test outlives this function's
    // parameter; a capture by reference would dangle.
    return [markers = std::move(markers)](const std::string& page) {
        return std::any_of(markers.begin(), markers.end(),
                           [&](const std::string& m) { return page.find(m) != std::string::npos; });
    };
}

// A fixed evidence text, no metadata.
PageFinding fixed_evidence(std::string evidence) {
    // The stored text is copied into the pair on each call, so the finding can be used repeatedly.
    // The page parameter is unnamed as it is not read, and the metadata is an empty object rather
    // than null.
    return [evidence = std::move(evidence)](const std::string&) { return std::pair{evidence, json::object()}; };
}

// The first capture of `pattern` in `text`; nothing without a match. RE2
// runs in time linear in the page.
std::optional<std::string> first_capture(const RE2& pattern, const std::string& text) {
    // An empty capture and no match are different results: the first returns an empty string, the
    // second nullopt, and callers choose their own fallback for the latter.
    std::string captured;
    // PartialMatch finds the pattern anywhere in the text, where FullMatch would demand that the
    // whole page fit it.
    if (!RE2::PartialMatch(text, pattern, &captured)) return std::nullopt;
    return captured;
}

// The shortest text between the two tags within one line.
const RE2& title_pattern() {
    // Being a local static, the pattern is compiled once, on first use, and C++ makes that
    // initialisation thread-safe. In RE2 the dot does not match a newline by default, so a title
    // broken over two lines yields nothing, as does a title tag with attributes.
    static const RE2 pattern("(?i)<title>(.*?)</title>");
    return pattern;
}

const RE2& og_title_pattern() {
    // The raw string needs its own delimiter "re", since the pattern contains a parenthesis
    // followed by a quote, which would end a plain raw string early. The match expects property
    // before content, both in double quotes, and at least one character of content; content=""
    // counts as no match.
    static const RE2 pattern(R"re((?i)<meta\s+property="og:title"\s+content="([^"]+)")re");
    return pattern;
}

// "{scheme}://{username}.{host}/" for a base URL "{scheme}://{host}".
std::string blog_host_template(const std::string& base) {
    const auto scheme_end = base.find("://");
    if (scheme_end == std::string::npos) return "https://{username}." + base + "/";
    return base.substr(0, scheme_end + 3) + "{username}." + base.substr(scheme_end + 3) + "/";
}

}  // namespace

// ---------------------------------------------------------------- YouTube

YouTubeAdapter::YouTubeAdapter(const IdentityEndpoints& endpoints)
    : BasePlatformAdapter(page_spec("youtube", "YouTube", PlatformCategory::MEDIA, endpoints.youtube + "/@{username}",
                                    "https://support.google.com/youtube/answer/11585688",
                                    "Reads the public channel page of the @handle.")) {}

// Handles the one page here whose title tag supplies the name shown in the evidence. The markers
// catch a missing channel that is served with status 200.
IdentityResult YouTubeAdapter::_execute_check(const HttpClient& client, const std::string& identifier,
                                              const std::string& identifier_type, const std::string& query_url,
                                              const std::string& profile_url,
                                              const CancellationToken* cancellation) const {
    // The true asks get_url to follow redirects, so the status and page judged are those of the
    // final address. The rule is a temporary that lives until page_answer returns, which is why
    // its lambdas may capture the arguments by reference.
    return page_answer(
        make_result(CheckStatus::UNKNOWN, identifier, identifier_type, profile_url),
        get_url(client, query_url, cancellation, true),
        {.texts = {"YouTube channel handle does not exist (HTTP 404).", "YouTube rate limiting encountered.",
                   "YouTube returned HTTP {code}."},
         .absent = any_marker({"404 Not Found", "This page isn't available"}),
         .not_found = "Channel handle not found on YouTube.",
         .found = [&](const std::string& page) {
             const auto captured = first_capture(title_pattern(), page);
             // Page titles carry the site name at the end, so "Ann Lee - YouTube" becomes "Ann
             // Lee". Without a title match the handle is used, and the channel still counts as
             // found.
             const std::string title = captured ? strip(replace_all(*captured, " - YouTube", "")) : identifier;
             // The same title goes into the sentence and the metadata, so the two cannot disagree.
             return std::pair{"Confirmed active YouTube channel: " + title + ".", json{{"title", title}}};
         }});
}

// ---------------------------------------------------------------- Pinterest

PinterestAdapter::PinterestAdapter(const IdentityEndpoints& endpoints)
    : BasePlatformAdapter(page_spec("pinterest", "Pinterest", PlatformCategory::MEDIA,
                                    endpoints.pinterest + "/{username}/", "https://help.pinterest.com",
                                    "Reads the public profile page.")) {}

// No name is read from the page, so the evidence quotes the handle that was asked for.
IdentityResult PinterestAdapter::_execute_check(const HttpClient& client, const std::string& identifier,
                                                const std::string& identifier_type, const std::string& query_url,
                                                const std::string& profile_url,
                                                const CancellationToken* cancellation) const {
    // The evidence text is built before the page is judged, and goes unused unless the answer is
    // FOUND.
    return page_answer(make_result(CheckStatus::UNKNOWN, identifier, identifier_type, profile_url),
                       get_url(client, query_url, cancellation, true),
                       {.texts = {"Pinterest profile does not exist (HTTP 404).", "Pinterest request throttled.",
                                  "Pinterest returned HTTP {code}."},
                        .absent = any_marker({"User not found", "ResourceNotFound"}),
                        .not_found = "Pinterest user not found.",
                        .found = fixed_evidence("Confirmed active Pinterest profile for '" + identifier + "'.")});
}

// ---------------------------------------------------------------- Tumblr

TumblrAdapter::TumblrAdapter(const IdentityEndpoints& endpoints)
    : BasePlatformAdapter(page_spec("tumblr", "Tumblr", PlatformCategory::MEDIA,
                                    blog_host_template(endpoints.tumblr_blogs), "https://help.tumblr.com",
                                    "Reads the blog at the handle's own blog host.")) {}

// The handle is part of the host name here, as blog_host_template put it there, so a lookup goes
// to a different host for each blog.
IdentityResult TumblrAdapter::_execute_check(const HttpClient& client, const std::string& identifier,
                                             const std::string& identifier_type, const std::string& query_url,
                                             const std::string& profile_url,
                                             const CancellationToken* cancellation) const {
    // Just two texts are named; the rate limit text stays at its default, as it does for the
    // adapters below. The evidence cites profile_url, not the address reached after redirects.
    return page_answer(
        make_result(CheckStatus::UNKNOWN, identifier, identifier_type, profile_url),
        get_url(client, query_url, cancellation, true),
        {.texts = {.not_found = "Tumblr blog not found (HTTP 404).", .other = "Tumblr returned HTTP {code}."},
         .absent = any_marker({"There's nothing here."}),
         .not_found = "Tumblr blog does not exist.",
         .found = fixed_evidence("Confirmed active Tumblr blog: " + profile_url)});
}

// ---------------------------------------------------------------- Medium

MediumAdapter::MediumAdapter(const IdentityEndpoints& endpoints)
    : BasePlatformAdapter(page_spec("medium", "Medium", PlatformCategory::MEDIA, endpoints.medium + "/@{username}",
                                    "https://help.medium.com", "Reads the author's public profile page.")) {}

// Needs a test of its own in place of any_marker, because one of its signs is a combination of two
// markers.
IdentityResult MediumAdapter::_execute_check(const HttpClient& client, const std::string& identifier,
                                             const std::string& identifier_type, const std::string& query_url,
                                             const std::string& profile_url,
                                             const CancellationToken* cancellation) const {
    return page_answer(
        make_result(CheckStatus::UNKNOWN, identifier, identifier_type, profile_url),
        get_url(client, query_url, cancellation, true),
        {.texts = {.not_found = "Medium author profile not found (HTTP 404).", .other = "Medium returned HTTP {code}."},
         .absent =
             [](const std::string& page) {
                 // "404" may well occur in an ordinary page, as a count or within an id, so it is
                 // believed only together with "Page not found". A profile that merely mentions
                 // "404 followers" is not absent, while "Out of the ordinary" is enough by itself.
                 return contains_any(page, {"Out of the ordinary"}) ||
                        (contains_any(page, {"404"}) && contains_any(page, {"Page not found"}));
             },
         .not_found = "Medium profile does not exist.",
         .found = fixed_evidence("Confirmed active Medium author profile: " + profile_url)});
}

// ---------------------------------------------------------------- Twitch

TwitchAdapter::TwitchAdapter(const IdentityEndpoints& endpoints)
    : BasePlatformAdapter(page_spec("twitch", "Twitch", PlatformCategory::MEDIA, endpoints.twitch + "/{username}",
                                    "https://dev.twitch.tv/docs", "Reads the public channel page.")) {}

// The channel page is judged by its markers alone; nothing is extracted from it.
IdentityResult TwitchAdapter::_execute_check(const HttpClient& client, const std::string& identifier,
                                             const std::string& identifier_type, const std::string& query_url,
                                             const std::string& profile_url,
                                             const CancellationToken* cancellation) const {
    return page_answer(
        make_result(CheckStatus::UNKNOWN, identifier, identifier_type, profile_url),
        get_url(client, query_url, cancellation, true),
        {.texts = {.not_found = "Twitch channel not found (HTTP 404).", .other = "Twitch returned HTTP {code}."},
         .absent = any_marker({"content is unavailable", "Unless you\u2019ve got a time machine"}),
         .not_found = "Twitch channel not found.",
         .found = fixed_evidence("Confirmed active Twitch channel: " + profile_url)});
}

// ---------------------------------------------------------------- Wikipedia

WikipediaAdapter::WikipediaAdapter(const IdentityEndpoints& endpoints)
    : BasePlatformAdapter(page_spec("wikipedia", "Wikipedia", PlatformCategory::COMMUNITY,
                                    endpoints.wikipedia + "/wiki/User:{username}",
                                    "https://en.wikipedia.org/wiki/Wikipedia:User_pages",
                                    "Reads the contributor's user page on English Wikipedia.")) {}

// What is checked is the user page, not the account: a contributor who never created one is
// reported as NOT_FOUND.
IdentityResult WikipediaAdapter::_execute_check(const HttpClient& client, const std::string& identifier,
                                                const std::string& identifier_type, const std::string& query_url,
                                                const std::string& profile_url,
                                                const CancellationToken* cancellation) const {
    // The marker covers a notice page that arrives with status 200; a 404 is settled earlier by
    // the first text.
    return page_answer(
        make_result(CheckStatus::UNKNOWN, identifier, identifier_type, profile_url),
        get_url(client, query_url, cancellation, true),
        {.texts = {.not_found = "Wikipedia user page not found (HTTP 404).",
                   .other = "Wikipedia returned HTTP {code}."},
         .absent = any_marker({"does not have a user page"}),
         .not_found = "User does not have an active Wikipedia user page.",
         .found = fixed_evidence("Confirmed active Wikipedia contributor page for 'User:" + identifier + "'.")});
}

// ---------------------------------------------------------------- Telegram

TelegramAdapter::TelegramAdapter(const IdentityEndpoints& endpoints)
    : BasePlatformAdapter(page_spec("telegram", "Telegram", PlatformCategory::MESSAGING,
                                    endpoints.telegram + "/{username}", "https://telegram.org",
                                    "Reads the public preview page of a user, channel or group.")) {}

// Here the preview's og:title decides, as both callbacks read it: absent to reject a page, found
// to name the entity.
IdentityResult TelegramAdapter::_execute_check(const HttpClient& client, const std::string& identifier,
                                               const std::string& identifier_type, const std::string& query_url,
                                               const std::string& profile_url,
                                               const CancellationToken* cancellation) const {
    // A missing tag and a title of nothing but white space both come out as an empty string, so
    // one empty() test covers the two. The callbacks hold this lambda by reference, which works
    // because page_answer finishes before it goes out of scope.
    auto og_title = [](const std::string& page) { return strip(first_capture(og_title_pattern(), page).value_or("")); };
    return page_answer(
        make_result(CheckStatus::UNKNOWN, identifier, identifier_type, profile_url),
        get_url(client, query_url, cancellation, true),
        {.texts = {.not_found = "Telegram handle does not exist (HTTP 404).",
                   .other = "Telegram preview returned HTTP {code}."},
         // The preview of an unknown handle is a generic contact page.
         .absent =
             [&](const std::string& page) {
                 // Any one of three signs means absent: no usable title, the generic title, or the
                 // contact sentence in the body. "Telegram: Contact @ann" is therefore rejected,
                 // while the title "Ann's News" passes if the sentence is missing too.
                 const std::string title = og_title(page);
                 return title.empty() || title.find("Telegram: Contact @") != std::string::npos ||
                        contains_any(page, {"If you have Telegram, you can contact"});
             },
         .not_found = "No public Telegram profile or channel verified under @" + identifier + ".",
         .found = [&](const std::string& page) {
             // The title is read again because a callback receives nothing but the page. It cannot
             // be empty here, since absent has already turned such pages away.
             const std::string title = og_title(page);
             return std::pair{"Confirmed public Telegram entity: '" + title + "' (@" + identifier + ").",
                              json{{"og_title", title}}};
         }});
}

}  // namespace tz
