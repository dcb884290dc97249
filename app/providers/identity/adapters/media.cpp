#include "app/providers/identity/adapters/media.h"

#include <re2/re2.h>

#include <initializer_list>

#include "app/core/text_utils.h"

namespace tz {

namespace {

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

bool contains_any(const std::string& page, std::initializer_list<std::string_view> markers) {
    for (const std::string_view marker : markers) {
        if (page.find(marker) != std::string::npos) return true;
    }
    return false;
}

// The first capture of `pattern` in `text`; nothing without a match. RE2
// runs in time linear in the page.
std::optional<std::string> first_capture(const RE2& pattern, const std::string& text) {
    std::string captured;
    if (!RE2::PartialMatch(text, pattern, &captured)) return std::nullopt;
    return captured;
}

// The shortest text between the two tags within one line.
const RE2& title_pattern() {
    static const RE2 pattern("(?i)<title>(.*?)</title>");
    return pattern;
}

const RE2& og_title_pattern() {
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

IdentityResult YouTubeAdapter::_execute_check(const HttpClient& client, const std::string& identifier,
                                              const std::string& identifier_type, const std::string& query_url,
                                              const std::string& profile_url,
                                              const CancellationToken* cancellation) const {
    const HttpResponse answer = get_url(client, query_url, cancellation, true);
    IdentityResult result = make_result(CheckStatus::UNKNOWN, identifier, identifier_type, profile_url);
    if (answer.status != 200) {
        return usual_answer(std::move(result), answer.status,
                            {"YouTube channel handle does not exist (HTTP 404).", "YouTube rate limiting encountered.",
                             "YouTube returned HTTP {code}."});
    }
    const std::string page = page_text(answer);
    if (contains_any(page, {"404 Not Found", "This page isn't available"})) {
        return with_evidence(std::move(result), CheckStatus::NOT_FOUND, 200, "Channel handle not found on YouTube.");
    }
    const auto captured = first_capture(title_pattern(), page);
    const std::string title = captured ? strip(replace_all(*captured, " - YouTube", "")) : identifier;
    return with_evidence(std::move(result), CheckStatus::FOUND, 200, "Confirmed active YouTube channel: " + title + ".",
                         json{{"title", title}});
}

// ---------------------------------------------------------------- Pinterest

PinterestAdapter::PinterestAdapter(const IdentityEndpoints& endpoints)
    : BasePlatformAdapter(page_spec("pinterest", "Pinterest", PlatformCategory::MEDIA,
                                    endpoints.pinterest + "/{username}/", "https://help.pinterest.com",
                                    "Reads the public profile page.")) {}

IdentityResult PinterestAdapter::_execute_check(const HttpClient& client, const std::string& identifier,
                                                const std::string& identifier_type, const std::string& query_url,
                                                const std::string& profile_url,
                                                const CancellationToken* cancellation) const {
    const HttpResponse answer = get_url(client, query_url, cancellation, true);
    IdentityResult result = make_result(CheckStatus::UNKNOWN, identifier, identifier_type, profile_url);
    if (answer.status != 200) {
        return usual_answer(std::move(result), answer.status,
                            {"Pinterest profile does not exist (HTTP 404).", "Pinterest request throttled.",
                             "Pinterest returned HTTP {code}."});
    }
    if (contains_any(page_text(answer), {"User not found", "ResourceNotFound"})) {
        return with_evidence(std::move(result), CheckStatus::NOT_FOUND, 200, "Pinterest user not found.");
    }
    return with_evidence(std::move(result), CheckStatus::FOUND, 200,
                         "Confirmed active Pinterest profile for '" + identifier + "'.");
}

// ---------------------------------------------------------------- Tumblr

TumblrAdapter::TumblrAdapter(const IdentityEndpoints& endpoints)
    : BasePlatformAdapter(page_spec("tumblr", "Tumblr", PlatformCategory::MEDIA,
                                    blog_host_template(endpoints.tumblr_blogs), "https://help.tumblr.com",
                                    "Reads the blog at the handle's own blog host.")) {}

IdentityResult TumblrAdapter::_execute_check(const HttpClient& client, const std::string& identifier,
                                             const std::string& identifier_type, const std::string& query_url,
                                             const std::string& profile_url,
                                             const CancellationToken* cancellation) const {
    const HttpResponse answer = get_url(client, query_url, cancellation, true);
    IdentityResult result = make_result(CheckStatus::UNKNOWN, identifier, identifier_type, profile_url);
    if (answer.status != 200) {
        return usual_answer(std::move(result), answer.status,
                            {.not_found = "Tumblr blog not found (HTTP 404).", .other = "Tumblr returned HTTP {code}."});
    }
    if (contains_any(page_text(answer), {"There's nothing here."})) {
        return with_evidence(std::move(result), CheckStatus::NOT_FOUND, 200, "Tumblr blog does not exist.");
    }
    return with_evidence(std::move(result), CheckStatus::FOUND, 200, "Confirmed active Tumblr blog: " + profile_url);
}

// ---------------------------------------------------------------- Medium

MediumAdapter::MediumAdapter(const IdentityEndpoints& endpoints)
    : BasePlatformAdapter(page_spec("medium", "Medium", PlatformCategory::MEDIA, endpoints.medium + "/@{username}",
                                    "https://help.medium.com", "Reads the author's public profile page.")) {}

IdentityResult MediumAdapter::_execute_check(const HttpClient& client, const std::string& identifier,
                                             const std::string& identifier_type, const std::string& query_url,
                                             const std::string& profile_url,
                                             const CancellationToken* cancellation) const {
    const HttpResponse answer = get_url(client, query_url, cancellation, true);
    IdentityResult result = make_result(CheckStatus::UNKNOWN, identifier, identifier_type, profile_url);
    if (answer.status != 200) {
        return usual_answer(std::move(result), answer.status,
                            {.not_found = "Medium author profile not found (HTTP 404).",
                             .other = "Medium returned HTTP {code}."});
    }
    const std::string page = page_text(answer);
    if (contains_any(page, {"Out of the ordinary"}) ||
        (contains_any(page, {"404"}) && contains_any(page, {"Page not found"}))) {
        return with_evidence(std::move(result), CheckStatus::NOT_FOUND, 200, "Medium profile does not exist.");
    }
    return with_evidence(std::move(result), CheckStatus::FOUND, 200,
                         "Confirmed active Medium author profile: " + profile_url);
}

// ---------------------------------------------------------------- Twitch

TwitchAdapter::TwitchAdapter(const IdentityEndpoints& endpoints)
    : BasePlatformAdapter(page_spec("twitch", "Twitch", PlatformCategory::MEDIA, endpoints.twitch + "/{username}",
                                    "https://dev.twitch.tv/docs", "Reads the public channel page.")) {}

IdentityResult TwitchAdapter::_execute_check(const HttpClient& client, const std::string& identifier,
                                             const std::string& identifier_type, const std::string& query_url,
                                             const std::string& profile_url,
                                             const CancellationToken* cancellation) const {
    const HttpResponse answer = get_url(client, query_url, cancellation, true);
    IdentityResult result = make_result(CheckStatus::UNKNOWN, identifier, identifier_type, profile_url);
    if (answer.status != 200) {
        return usual_answer(std::move(result), answer.status,
                            {.not_found = "Twitch channel not found (HTTP 404).", .other = "Twitch returned HTTP {code}."});
    }
    if (contains_any(page_text(answer), {"content is unavailable", "Unless you\u2019ve got a time machine"})) {
        return with_evidence(std::move(result), CheckStatus::NOT_FOUND, 200, "Twitch channel not found.");
    }
    return with_evidence(std::move(result), CheckStatus::FOUND, 200, "Confirmed active Twitch channel: " + profile_url);
}

// ---------------------------------------------------------------- Wikipedia

WikipediaAdapter::WikipediaAdapter(const IdentityEndpoints& endpoints)
    : BasePlatformAdapter(page_spec("wikipedia", "Wikipedia", PlatformCategory::COMMUNITY,
                                    endpoints.wikipedia + "/wiki/User:{username}",
                                    "https://en.wikipedia.org/wiki/Wikipedia:User_pages",
                                    "Reads the contributor's user page on English Wikipedia.")) {}

IdentityResult WikipediaAdapter::_execute_check(const HttpClient& client, const std::string& identifier,
                                                const std::string& identifier_type, const std::string& query_url,
                                                const std::string& profile_url,
                                                const CancellationToken* cancellation) const {
    const HttpResponse answer = get_url(client, query_url, cancellation, true);
    IdentityResult result = make_result(CheckStatus::UNKNOWN, identifier, identifier_type, profile_url);
    if (answer.status != 200) {
        return usual_answer(std::move(result), answer.status,
                            {.not_found = "Wikipedia user page not found (HTTP 404).",
                             .other = "Wikipedia returned HTTP {code}."});
    }
    if (contains_any(page_text(answer), {"does not have a user page"})) {
        return with_evidence(std::move(result), CheckStatus::NOT_FOUND, 200,
                             "User does not have an active Wikipedia user page.");
    }
    return with_evidence(std::move(result), CheckStatus::FOUND, 200,
                         "Confirmed active Wikipedia contributor page for 'User:" + identifier + "'.");
}

// ---------------------------------------------------------------- Telegram

TelegramAdapter::TelegramAdapter(const IdentityEndpoints& endpoints)
    : BasePlatformAdapter(page_spec("telegram", "Telegram", PlatformCategory::MESSAGING,
                                    endpoints.telegram + "/{username}", "https://telegram.org",
                                    "Reads the public preview page of a user, channel or group.")) {}

IdentityResult TelegramAdapter::_execute_check(const HttpClient& client, const std::string& identifier,
                                               const std::string& identifier_type, const std::string& query_url,
                                               const std::string& profile_url,
                                               const CancellationToken* cancellation) const {
    const HttpResponse answer = get_url(client, query_url, cancellation, true);
    IdentityResult result = make_result(CheckStatus::UNKNOWN, identifier, identifier_type, profile_url);
    if (answer.status != 200) {
        return usual_answer(std::move(result), answer.status,
                            {.not_found = "Telegram handle does not exist (HTTP 404).",
                             .other = "Telegram preview returned HTTP {code}."});
    }
    const std::string page = page_text(answer);
    const std::string og_title = strip(first_capture(og_title_pattern(), page).value_or(""));
    // The preview of an unknown handle is a generic contact page.
    if (og_title.empty() || og_title.find("Telegram: Contact @") != std::string::npos ||
        contains_any(page, {"If you have Telegram, you can contact"})) {
        return with_evidence(std::move(result), CheckStatus::NOT_FOUND, 200,
                             "No public Telegram profile or channel verified under @" + identifier + ".");
    }
    return with_evidence(std::move(result), CheckStatus::FOUND, 200,
                         "Confirmed public Telegram entity: '" + og_title + "' (@" + identifier + ").",
                         json{{"og_title", og_title}});
}

}  // namespace tz
