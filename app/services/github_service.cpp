/*
 * Searches GitHub's REST API and turns the replies into typed hits, JSON records and case
 * findings. A search runs from execute_search through build_query_string and get to
 * result_from_reply, while an exploration of a single repository branches off to
 * explore_repository. HTTP error statuses come back as a result with an error_message, whereas
 * transport failures and unreadable replies are thrown. GitHubSearchWorker runs one such search on
 * its own thread and posts progress, quota, result and errors as queued signals. The token is
 * looked up per call, is sent only to the https API base and is blanked out of error texts that
 * quote outside data.
 */
#include "app/services/github_service.h"

#include <QMetaObject>
#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <exception>
#include <limits>

#include "app/config/constants.h"
#include "app/config/settings.h"
#include "app/core/logging.h"
#include "app/core/text_utils.h"
#include "app/core/time_utils.h"
#include "app/providers/json_fields.h"

namespace tz {

// The API base is only the default handed to the network context, which may name another endpoint.
// The web prefix is what explore_repository cuts from a pasted repository link.
const char* const GITHUB_API_BASE = "https://api.github.com";
const char* const GITHUB_WEB_PREFIX = "https://github.com/";

// The lower-case text doubles as the last part of the search URL, because execute_search appends
// to_value(mode) after "/search/". The spelling therefore has to match GitHub's endpoints.
// REPO_EXPLORER never reaches that URL.
const std::vector<EnumEntry<GitHubSearchMode>>& EnumText<GitHubSearchMode>::entries() {
    static const std::vector<EnumEntry<GitHubSearchMode>> list{
        {GitHubSearchMode::REPOSITORIES, "REPOSITORIES", "repositories"},
        {GitHubSearchMode::CODE, "CODE", "code"},
        {GitHubSearchMode::ISSUES, "ISSUES", "issues"},
        {GitHubSearchMode::COMMITS, "COMMITS", "commits"},
        {GitHubSearchMode::USERS, "USERS", "users"},
        {GitHubSearchMode::REPO_EXPLORER, "REPO_EXPLORER", "repo_explorer"},
    };
    return list;
}

namespace {

const Logger logger("app.services.github_service");

// Search pages of 100 repositories are about half a megabyte.
constexpr std::size_t MAX_REPLY_BYTES = 16 * 1024 * 1024;
// Applies when fetch_rate_limit_status has to make its own client; a client passed in keeps its
// own timeouts.
constexpr double QUOTA_TIMEOUT_SECONDS = 10.0;
// Likewise for execute_search without a client. The worker passes one built with TIMEOUT_SECONDS
// instead.
constexpr double SEARCH_TIMEOUT_SECONDS = 15.0;

const char* const CODE_AUTH_MESSAGE =
    "GitHub Code Search requires authentication. Please configure a GitHub Personal Access Token (PAT) in "
    "Settings.";
const char* const EMPTY_QUERY_MESSAGE = "Please enter a search keyword or filter qualifier.";
const char* const BAD_REPOSITORY_MESSAGE =
    "Please enter a valid repository in 'owner/repo' format (e.g. jdoe/linux).";

// Uses the wall clock, not a steady one, because the result is compared with the reset time GitHub
// states in Unix seconds.
std::int64_t now_epoch() {
    return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Pads to at least two digits: 5 gives "05", 61 gives "61" and 120 stays "120". Meant for values
// of zero or more, since the zero would land before a minus sign.
std::string two_digits(std::int64_t n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// A decimal integer with optional blanks around it and an optional sign.
std::optional<std::int64_t> parse_decimal(std::string_view text) {
    // Works on a stripped copy; `digits` is a view into `trimmed`, so that string has to stay
    // alive until the parse is done.
    const std::string trimmed = strip(text);
    std::string_view digits = trimmed;
    // from_chars takes a leading minus but rejects a plus, so the plus is removed by hand.
    if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
    std::int64_t value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // The whole text must be consumed: "60" gives 60, while "60abc", "6 0", an empty text or a
    // number beyond 64 bits gives nothing.
    if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return value;
}

// Throws instead of wrapping when a 64-bit number from a reply does not fit the int fields of the
// quota and the result. `what` names the offending value in the message.
int narrow(std::int64_t value, const char* what) {
    if (value < std::numeric_limits<int>::min() || value > std::numeric_limits<int>::max()) {
        throw GitHubServiceError(std::string(what) + " is out of range");
    }
    return static_cast<int>(value);
}

// ---- Members of hit objects -------------------------------------------------
// A missing (or null) member takes its default; a member of the wrong type
// fails the hit.

std::string text(const json& object, std::string_view key, std::string_view fallback = "") {
    return text_member(object, key, fallback);
}

// Accepts a float only when it holds a whole number: 3.0 gives 3, while 3.5 throws. The exception
// makes parse_github_items drop that one hit.
std::int64_t integer(const json& object, std::string_view key, std::int64_t fallback = 0) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return fallback;
    if (it->is_number_integer()) return it->get<std::int64_t>();
    if (it->is_number_float()) {
        const double v = it->get<double>();
        if (v == static_cast<double>(static_cast<std::int64_t>(v))) return static_cast<std::int64_t>(v);
    }
    throw ValueError("'" + std::string(key) + "' is not an integer");
}

// Takes integers as well as floats, since JSON may write a score of 1.0 as plain 1.
double real(const json& object, std::string_view key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return 0.0;
    if (it->is_number()) return it->get<double>();
    throw ValueError("'" + std::string(key) + "' is not a number");
}

// Only a real JSON boolean counts; 0, 1 or "true" throws rather than being converted.
bool flag(const json& object, std::string_view key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return false;
    if (it->is_boolean()) return it->get<bool>();
    throw ValueError("'" + std::string(key) + "' is not a boolean");
}

// A nested object; missing gives an empty one, null or another type fails.
const json& nested(const json& object, std::string_view key) {
    // Static so that the returned reference stays valid after the call. In the other case the
    // reference points into `object`, so callers must keep that document alive while they use it.
    static const json empty = json::object();
    const auto it = object.find(key);
    if (it == object.end()) return empty;
    if (!it->is_object()) throw ValueError("'" + std::string(key) + "' is not an object");
    return *it;
}

std::string license_of(const json& item) {
    const auto it = item.find("license");
    if (it == item.end() || it->is_null()) return "None";
    if (!it->is_object()) throw ValueError("'license' is not an object");
    if (std::string spdx = text(*it, "spdx_id"); !spdx.empty()) return spdx;
    if (std::string name = text(*it, "name"); !name.empty()) return name;
    return "None";
}

// One topic that is not text fails the whole repository hit rather than being left out of the
// list.
std::vector<std::string> topics_of(const json& item) {
    std::vector<std::string> topics;
    const auto it = item.find("topics");
    if (it == item.end() || it->is_null()) return topics;
    if (!it->is_array()) throw ValueError("'topics' is not a list");
    for (const json& topic : *it) {
        if (!topic.is_string()) throw ValueError("a topic is not text");
        topics.push_back(topic.get<std::string>());
    }
    return topics;
}

// A missing owner gives empty owner fields, but a null owner makes nested throw and drops the hit.
// A missing or null language is shown as "Unknown".
GitHubRepoItem parse_repo(const json& item) {
    const json& owner = nested(item, "owner");
    return {.id = integer(item, "id"),
            .name = text(item, "name"),
            .full_name = text(item, "full_name"),
            .owner = text(owner, "login"),
            .owner_avatar = text(owner, "avatar_url"),
            .html_url = text(item, "html_url"),
            .description = text(item, "description"),
            .language = text(item, "language", "Unknown"),
            .stars = integer(item, "stargazers_count"),
            .forks = integer(item, "forks_count"),
            .watchers = integer(item, "watchers_count"),
            .open_issues = integer(item, "open_issues_count"),
            .created_at = text(item, "created_at"),
            .updated_at = text(item, "updated_at"),
            .pushed_at = text(item, "pushed_at"),
            .license_name = license_of(item),
            .is_fork = flag(item, "fork"),
            .topics = topics_of(item)};
}

// The owner sits two levels down, in repository.owner.login. A hit without a repository object
// still parses, with those fields empty.
GitHubCodeItem parse_code(const json& item) {
    const json& repository = nested(item, "repository");
    return {.name = text(item, "name"),
            .path = text(item, "path"),
            .sha = text(item, "sha"),
            .html_url = text(item, "html_url"),
            .repository_full_name = text(repository, "full_name"),
            .repository_url = text(repository, "html_url"),
            .owner = text(nested(repository, "owner"), "login")};
}

GitHubIssueItem parse_issue(const json& item) {
    // Only the part after the last slash is kept as the repository name, so a URL ending in
    // "/repos/jdoe/linux" gives "linux". Without any slash rfind returns npos, adding 1 wraps to 0
    // and the whole text is kept, so an empty URL is fine too.
    const std::string repository_url = text(item, "repository_url");
    return {.id = integer(item, "id"),
            .number = integer(item, "number"),
            .title = text(item, "title"),
            .state = text(item, "state", "open"),
            .html_url = text(item, "html_url"),
            .author = text(nested(item, "user"), "login"),
            .created_at = text(item, "created_at"),
            .updated_at = text(item, "updated_at"),
            .comments = integer(item, "comments"),
            .is_pull_request = item.contains("pull_request"),
            .body_snippet = cp_left(text(item, "body"), 200),
            .repository_name = repository_url.substr(repository_url.rfind('/') + 1)};
}

// Shortens the hash to its first 8 characters and the message to its first line. Findings and JSON
// records built from this item carry these short forms, so the full hash is no longer available
// from them; html_url is kept whole.
GitHubCommitItem parse_commit(const json& item) {
    const json& commit = nested(item, "commit");
    const json& author = nested(commit, "author");
    // An empty message may give no lines at all, which is why front() is guarded below.
    const std::vector<std::string> lines = split_lines(text(commit, "message"));
    return {.sha = cp_left(text(item, "sha"), 8),
            .message = lines.empty() ? std::string() : lines.front(),
            .author_name = text(author, "name"),
            .author_email = text(author, "email"),
            .author_date = text(author, "date"),
            .committer_name = text(nested(commit, "committer"), "name"),
            .html_url = text(item, "html_url"),
            .repository_name = text(nested(item, "repository"), "full_name")};
}

GitHubUserItem parse_user(const json& item) {
    return {.id = integer(item, "id"),
            .login = text(item, "login"),
            .user_type = text(item, "type", "User"),
            .html_url = text(item, "html_url"),
            .avatar_url = text(item, "avatar_url"),
            .score = real(item, "score")};
}

// Picks the parser for one hit by search mode. An element that is not an object throws, whereas
// REPO_EXPLORER gives nothing, because explore_repository builds its single item itself.
std::optional<GitHubItem> parse_item(GitHubSearchMode mode, const json& item) {
    if (!item.is_object()) throw ValueError("the hit is not an object");
    switch (mode) {
        case GitHubSearchMode::REPOSITORIES: return parse_repo(item);
        case GitHubSearchMode::CODE: return parse_code(item);
        case GitHubSearchMode::ISSUES: return parse_issue(item);
        case GitHubSearchMode::COMMITS: return parse_commit(item);
        case GitHubSearchMode::USERS: return parse_user(item);
        case GitHubSearchMode::REPO_EXPLORER: return std::nullopt;
    }
    return std::nullopt;
}

// The body of a reply as JSON; a cut or undecodable body fails the search.
json decode(const HttpResponse& response) {
    // Checked before parsing, so that a body cut at the size limit is reported as too large and
    // not as a JSON syntax error.
    if (response.truncated) {
        throw GitHubServiceError("GitHub reply exceeded " + std::to_string(MAX_REPLY_BYTES) + " bytes");
    }
    // Turns the parser's own exception into GitHubServiceError, so callers meet one error type for
    // a broken reply.
    try {
        return parse_json(response.body);
    } catch (const std::exception& e) {
        throw GitHubServiceError(std::string("GitHub reply is not valid JSON: ") + e.what());
    }
}

// The JSON body of an error reply, or nothing when it is none.
std::optional<json> error_body(const HttpResponse& response) {
    // Unlike decode this never reports a parse failure: an error reply may well carry HTML or
    // nothing, and the caller then uses its fallback text. explore_repository also uses it for the
    // optional languages object.
    try {
        json body = parse_json(response.body);
        if (body.is_object()) return body;
    } catch (const std::exception&) {
    }
    return std::nullopt;
}

// Uses GitHub's own "message" when the error reply was a JSON object, otherwise the fallback
// passed in.
std::string message_of(const std::optional<json>& body, std::string_view fallback) {
    return body ? text(*body, "message", fallback) : std::string(fallback);
}

}  // namespace

// ---- Quota --------------------------------------------------------------------

std::int64_t GitHubRateLimit::reset_seconds_remaining() const { return reset_seconds_remaining(now_epoch()); }

// A reset time of zero or less counts as unknown and gives 0. Otherwise the difference is held at
// zero: a reset at 1000 seen at 900 gives 100, and seen at 1100 gives 0 rather than -100.
std::int64_t GitHubRateLimit::reset_seconds_remaining(std::int64_t now) const {
    if (reset_epoch <= 0) return 0;
    return std::max<std::int64_t>(0, reset_epoch - now);
}

std::string GitHubRateLimit::formatted_status() const { return formatted_status(now_epoch()); }

// With 42 of 60 left, no token and a reset 125 seconds away, this gives "42/60 remaining (resets
// in 02m 05s) [Unauthenticated (60/hr limit)]". Minutes do not roll over into hours: 3700 seconds
// reads "61m 40s".
std::string GitHubRateLimit::formatted_status(std::int64_t now) const {
    const std::int64_t seconds = reset_seconds_remaining(now);
    return std::to_string(remaining) + "/" + std::to_string(limit) + " remaining (resets in " +
           two_digits(seconds / 60) + "m " + two_digits(seconds % 60) + "s) [" +
           (is_authenticated ? "Authenticated" : "Unauthenticated (60/hr limit)") + "]";
}

// ---- Records ------------------------------------------------------------------

json github_item_to_json(const GitHubItem& item) {
    struct Writer {
        json operator()(const GitHubRepoItem& r) const {
            // Starts as an explicit array so that a repository without topics is written as [] and
            // not as null.
            json topics = json::array();
            for (const auto& t : r.topics) topics.push_back(t);
            return {{"id", r.id},
                    {"name", r.name},
                    {"full_name", r.full_name},
                    {"owner", r.owner},
                    {"owner_avatar", r.owner_avatar},
                    {"html_url", r.html_url},
                    {"description", r.description},
                    {"language", r.language},
                    {"stars", r.stars},
                    {"forks", r.forks},
                    {"watchers", r.watchers},
                    {"open_issues", r.open_issues},
                    {"created_at", r.created_at},
                    {"updated_at", r.updated_at},
                    {"pushed_at", r.pushed_at},
                    {"license_name", r.license_name},
                    {"is_fork", r.is_fork},
                    {"topics", topics}};
        }
        json operator()(const GitHubCodeItem& c) const {
            return {{"name", c.name},
                    {"path", c.path},
                    {"sha", c.sha},
                    {"html_url", c.html_url},
                    {"repository_full_name", c.repository_full_name},
                    {"repository_url", c.repository_url},
                    {"owner", c.owner}};
        }
        json operator()(const GitHubIssueItem& i) const {
            return {{"id", i.id},
                    {"number", i.number},
                    {"title", i.title},
                    {"state", i.state},
                    {"html_url", i.html_url},
                    {"author", i.author},
                    {"created_at", i.created_at},
                    {"updated_at", i.updated_at},
                    {"comments", i.comments},
                    {"is_pull_request", i.is_pull_request},
                    {"body_snippet", i.body_snippet},
                    {"repository_name", i.repository_name}};
        }
        json operator()(const GitHubCommitItem& c) const {
            return {{"sha", c.sha},
                    {"message", c.message},
                    {"author_name", c.author_name},
                    {"author_email", c.author_email},
                    {"author_date", c.author_date},
                    {"committer_name", c.committer_name},
                    {"html_url", c.html_url},
                    {"repository_name", c.repository_name}};
        }
        json operator()(const GitHubUserItem& u) const {
            return {{"id", u.id},
                    {"login", u.login},
                    {"user_type", u.user_type},
                    {"html_url", u.html_url},
                    {"avatar_url", u.avatar_url},
                    {"score", u.score}};
        }
        // An exploration is held as JSON already and is passed on unchanged.
        json operator()(const json& exploration) const { return exploration; }
    };
    return std::visit(Writer{}, item);
}

std::string github_item_url(const GitHubItem& item) {
    return std::visit(
        [](const auto& hit) -> std::string {
            // A compile-time branch is needed because the JSON alternative has no html_url member;
            // an ordinary if would not compile. Explorations therefore give an empty URL.
            if constexpr (std::is_same_v<std::decay_t<decltype(hit)>, json>) {
                return {};
            } else {
                return hit.html_url;
            }
        },
        item);
}

// Keeps the order of the hits, but the result can be shorter than `items`. Input that is not an
// array gives an empty list without an error.
std::vector<GitHubItem> parse_github_items(GitHubSearchMode mode, const json& items) {
    std::vector<GitHubItem> out;
    if (!items.is_array()) return out;
    out.reserve(items.size());
    for (const json& element : items) {
        // The try sits inside the loop so that one malformed hit is logged and skipped while the
        // rest of the page survives.
        try {
            if (auto parsed = parse_item(mode, element)) out.push_back(std::move(*parsed));
        } catch (const std::exception& e) {
            logger.warning("Failed to parse GitHub item in " + to_value(mode) + ": " + e.what());
        }
    }
    return out;
}

// Accepts 1 to 39 ASCII letters, digits and hyphens, with no hyphen in front. explore_repository
// relies on this before it puts the name into a URL path.
bool is_github_owner_name(const std::string& name) {
    if (name.empty() || name.size() > 39 || name.front() == '-') return false;
    // The parameter is unsigned char because isalnum is undefined for negative values. The test
    // against 0x80 keeps a locale from letting in bytes of accented letters.
    return std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return (c < 0x80 && std::isalnum(c)) || c == '-';
    });
}

// Accepts 1 to 100 ASCII letters, digits, "-", "_" and ".". The names "." and ".." are refused
// because in a URL path they would mean a directory step and not a repository.
bool is_github_repo_name(const std::string& name) {
    if (name.empty() || name.size() > 100 || name == "." || name == "..") return false;
    return std::all_of(name.begin(), name.end(), [](unsigned char c) {
        return (c < 0x80 && std::isalnum(c)) || c == '-' || c == '_' || c == '.';
    });
}

// ---- Service --------------------------------------------------------------------

GitHubService::GitHubService(SettingsManager* settings, std::optional<std::string> api_token,
                             std::shared_ptr<const NetworkContext> context)
    : settings_(settings), api_token_(std::move(api_token)), context_(std::move(context)) {
    // The context is dereferenced here, so it must not be null. Trailing slashes are then removed
    // because URLs are built as base plus "/...", and headers_for compares against that same form.
    api_base_ = context_->endpoint(GITHUB_API_ROLE, GITHUB_API_BASE);
    while (!api_base_.empty() && api_base_.back() == '/') api_base_.pop_back();
}

// The settings pointer is not owned; when it is null the process-wide manager is used.
SettingsManager& GitHubService::settings() const { return settings_ ? *settings_ : SettingsManager::instance(); }

// A token given to the constructor wins over the settings even when it is empty, so passing an
// empty string forces requests without authentication. An empty result means that there is no
// token.
std::string GitHubService::get_token() const {
    if (api_token_) return *api_token_;
    return settings().get_github_token().value_or(std::string());
}

HttpHeaders GitHubService::get_headers() const {
    HttpHeaders headers{{"Accept", "application/vnd.github+json"},
                        {"User-Agent", DEFAULT_USER_AGENT},
                        {"X-GitHub-Api-Version", "2022-11-28"}};
    // The header is left out entirely when there is no token, since a bare "Bearer " would be a
    // malformed credential and not an anonymous request.
    if (const std::string token = get_token(); !token.empty()) headers.add("Authorization", "Bearer " + token);
    return headers;
}

// Decides whether the token may travel with this URL. It does so only when the API base uses https
// and the URL lies below that base; otherwise the Authorization header is taken off again.
HttpHeaders GitHubService::headers_for(const std::string& url) const {
    HttpHeaders headers = get_headers();
    // The slash added to the base matters: without it a host whose name merely begins with the API
    // host's name would match and receive the token.
    const bool to_api = starts_with(api_base_, "https://") && starts_with(url, api_base_ + "/");
    if (!to_api) headers.remove("Authorization");
    return headers;
}

// One timeout value serves for both connecting and reading, so a request can take longer than that
// value in total. Cookies are off, so that requests are tied together by nothing but the token.
std::unique_ptr<HttpClient> GitHubService::make_client(double timeout_seconds) const {
    HttpClientOptions options;
    options.connect_timeout = timeout_seconds;
    options.read_timeout = timeout_seconds;
    options.cookies = false;
    return std::make_unique<HttpClient>(context_, std::move(options));
}

// Error texts can quote what a server or the transport layer said, so the current token is
// replaced before they are shown or logged. Without a token there is nothing to look for.
std::string GitHubService::scrub(std::string text) const {
    const std::string token = get_token();
    if (token.empty()) return text;
    return replace_all(std::move(text), token, "[REDACTED]");
}

// The one way by which this class sends requests. It throws when the token is already cancelled
// and when the transport fails. The status code is left to the callers, which handle cases such as
// 404 or 422 themselves.
HttpResponse GitHubService::get(const HttpClient& client, const std::string& url,
                                const CancellationToken* token) const {
    if (token) token->raise_if_cancelled();
    // The headers are worked out per URL, so the check on where the token may go applies to every
    // request.
    HttpRequest request = HttpRequest::get(url, headers_for(url));
    request.max_body_bytes = MAX_REPLY_BYTES;
    // Passed along in addition to the check above, which covers only a cancellation that came
    // before sending.
    request.cancellation = token;
    HttpResponse response = client.send(request);
    if (!response.ok()) throw GitHubServiceError(scrub(response.error));
    return response;
}

// Stands in when no quota could be read: only the authentication flag is set, and the other fields
// keep the defaults of the struct.
GitHubRateLimit GitHubService::default_quota() const {
    GitHubRateLimit quota;
    quota.is_authenticated = !get_token().empty();
    return quota;
}

GitHubRateLimit GitHubService::parse_rate_limit(const HttpResponse& response) const {
    // Separates a missing header, which gives nothing and lets the caller choose a default, from
    // one that is present but not a number, which throws.
    auto read = [&](const char* name) -> std::optional<std::int64_t> {
        const std::optional<std::string> value = response.header(name);
        if (!value) return std::nullopt;
        const std::optional<std::int64_t> number = parse_decimal(*value);
        if (!number) throw GitHubServiceError(std::string("The ") + name + " header is not an integer");
        return number;
    };
    GitHubRateLimit quota;
    quota.limit = narrow(read("x-ratelimit-limit").value_or(60), "x-ratelimit-limit");
    quota.remaining = narrow(read("x-ratelimit-remaining").value_or(60), "x-ratelimit-remaining");
    quota.reset_epoch = read("x-ratelimit-reset").value_or(0);
    const std::optional<std::int64_t> used = read("x-ratelimit-used");
    // Derived when GitHub leaves the header out: a limit of 60 with 42 remaining gives 18 used.
    quota.used = used ? narrow(*used, "x-ratelimit-used") : quota.limit - quota.remaining;
    quota.is_authenticated = !get_token().empty();
    return quota;
}

// Failures of the request or of reading its reply do not reach the caller; they are logged at
// debug level and end in default_quota. The quota is thus a display value, and a plausible figure
// is no proof that GitHub answered.
GitHubRateLimit GitHubService::fetch_rate_limit_status(const HttpClient* client) const {
    try {
        std::unique_ptr<HttpClient> own;
        // `own` keeps a client made here alive until the request is done; a client passed in stays
        // the caller's.
        if (!client) {
            own = make_client(QUOTA_TIMEOUT_SECONDS);
            client = own.get();
        }
        const HttpResponse response = get(*client, api_base_ + "/rate_limit", nullptr);
        // Any other status may still carry the quota headers, so those are read instead of the
        // body.
        if (response.status != 200) return parse_rate_limit(response);
        const json body = decode(response);
        if (!body.is_object()) throw GitHubServiceError("unexpected quota reply");
        // Takes the figures from resources.search. If either level is missing, the empty object
        // from nested leads to the defaults 60, 60, 0 and 0. `search` refers into `body`, which
        // has to outlive it.
        const json& search = nested(nested(body, "resources"), "search");
        GitHubRateLimit quota;
        quota.limit = narrow(integer(search, "limit", 60), "limit");
        quota.remaining = narrow(integer(search, "remaining", 60), "remaining");
        quota.reset_epoch = integer(search, "reset", 0);
        quota.used = narrow(integer(search, "used", 0), "used");
        quota.is_authenticated = !get_token().empty();
        return quota;
    } catch (const std::exception& e) {
        logger.debug(std::string("GitHub quota request failed: ") + scrub(e.what()));
    } catch (...) {
    }
    return default_quota();
}

// Joins the stripped query and the filters that apply to `mode`, in table order. In REPOSITORIES
// mode " scanner " with language "Rust" and stars ">100" gives "scanner language:Rust stars:>100".
// Filter keys not in the table are ignored here; sort and order are such keys and are sent as URL
// parameters.
std::string GitHubService::build_query_string(const std::string& base_query, const GitHubFilters& filters,
                                              GitHubSearchMode mode) {
    using M = GitHubSearchMode;
    struct Term {
        const char* prefix;
        const char* key;
        // Empty means that the term applies in every mode. "type:" is listed twice because issues
        // and users take it from different filter keys.
        std::optional<M> only;
    };
    static const Term TERMS[] = {
        {"in:", "scope", M::REPOSITORIES}, {"user:", "owner", {}},         {"org:", "org", {}},
        {"repo:", "repo", {}},             {"language:", "language", {}},  {"stars:", "stars", {}},
        {"forks:", "forks", {}},           {"created:", "created", {}},    {"pushed:", "pushed", {}},
        {"extension:", "extension", M::CODE}, {"filename:", "filename", M::CODE}, {"path:", "path", M::CODE},
        {"state:", "state", M::ISSUES},    {"type:", "issue_type", M::ISSUES}, {"type:", "user_type", M::USERS},
    };
    std::vector<std::string> terms;
    if (std::string base = strip(base_query); !base.empty()) terms.push_back(std::move(base));
    for (const Term& term : TERMS) {
        if (term.only && *term.only != mode) continue;
        const auto it = filters.find(term.key);
        // Empty values are skipped, which lets the search_* wrappers pass all their arguments
        // without testing each one.
        if (it == filters.end() || it->second.empty()) continue;
        terms.push_back(term.prefix + it->second);
    }
    return strip(join(terms, " "));
}

GitHubSearchResult GitHubService::execute_search(GitHubSearchMode mode, const std::string& query,
                                                 const GitHubFilters& filters, int page, int per_page,
                                                 const std::optional<std::string>& repo_target,
                                                 const HttpClient* client,
                                                 const CancellationToken* cancellation_token) const {
    std::unique_ptr<HttpClient> own;
    // Makes a client only when one is first needed, so the branches below that answer without a
    // request do not build any. `own` is declared outside the lambda to keep that client alive for
    // the whole call.
    auto client_in_use = [&]() -> const HttpClient& {
        if (!client) {
            own = make_client(SEARCH_TIMEOUT_SECONDS);
            client = own.get();
        }
        return *client;
    };

    // Answers locally, without spending a request, because GitHub refuses code search without
    // authentication. The result looks like a real 401, so callers can treat both cases alike.
    if (mode == GitHubSearchMode::CODE && get_token().empty()) {
        GitHubSearchResult result;
        result.mode = mode;
        result.query = query;
        result.rate_limit = {.limit = 10, .remaining = 0, .is_authenticated = false};
        result.error_message = CODE_AUTH_MESSAGE;
        result.is_auth_required = true;
        result.status_code = 401;
        return result;
    }
    // Handled before the query is built, since the explorer takes a repository name and no
    // qualifiers. Without a repo_target the query text itself is used as the name.
    if (mode == GitHubSearchMode::REPO_EXPLORER) {
        return explore_repository(repo_target.value_or(query), client_in_use(), cancellation_token);
    }

    const std::string qualifiers = build_query_string(query, filters, mode);
    // True when both the query and the applicable filters are empty. Filters alone are enough for
    // a search.
    if (qualifiers.empty()) {
        GitHubSearchResult result;
        result.mode = mode;
        result.rate_limit = default_quota();
        result.error_message = EMPTY_QUERY_MESSAGE;
        return result;
    }

    // The page size is held between 1 and 100, the most GitHub returns per page: 500 is sent as
    // 100 and 0 as 1. The page number is passed on as given.
    FormFields fields = {{"q", qualifiers},
                         {"page", std::to_string(page)},
                         {"per_page", std::to_string(std::clamp(per_page, 1, 100))}};
    for (const char* key : {"sort", "order"}) {
        if (const auto it = filters.find(key); it != filters.end() && !it->second.empty()) {
            fields.emplace_back(key, it->second);
        }
    }
    const std::string url = append_query(api_base_ + "/search/" + to_value(mode), fields);
    const HttpResponse response = get(client_in_use(), url, cancellation_token);
    return result_from_reply(mode, qualifiers, page, per_page, response);
}

// Turns one search reply into a result. A non-200 status is described in error_message and leaves
// the items empty; exceptions are kept for replies that cannot be understood, such as a 200 whose
// body is not a JSON object.
GitHubSearchResult GitHubService::result_from_reply(GitHubSearchMode mode, const std::string& qualifiers,
                                                    int page, int per_page, const HttpResponse& response) const {
    GitHubSearchResult result;
    result.mode = mode;
    result.query = qualifiers;
    result.page = page;
    result.per_page = per_page;
    // Read before the status is looked at, because error replies carry quota headers too and the
    // 403 message below quotes them.
    result.rate_limit = parse_rate_limit(response);
    result.status_code = response.status;

    switch (response.status) {
        case 200: {
            const json body = decode(response);
            if (!body.is_object()) throw GitHubServiceError("GitHub reply is not a JSON object");
            // A missing or non-integer count leaves the default in place instead of failing a
            // reply whose items may be usable.
            const auto total = body.find("total_count");
            if (total != body.end() && total->is_number_integer()) {
                result.total_count = narrow(total->get<std::int64_t>(), "total_count");
            }
            if (const auto items = body.find("items"); items != body.end()) {
                result.items = parse_github_items(mode, *items);
            }
            break;
        }
        case 401:
            result.error_message =
                "GitHub authentication failed (HTTP 401). Verify your Personal Access Token in Settings.";
            result.is_auth_required = true;
            break;
        // GitHub uses 403 both for an exhausted quota and for refused access, so the wording of
        // its message decides which advice is shown. The match ignores letter case.
        case 403: {
            const std::string message = message_of(error_body(response), "Forbidden");
            if (to_lower(message).find("rate limit") != std::string::npos) {
                result.error_message = "GitHub API rate limit exceeded (" + result.rate_limit.formatted_status() +
                                       "). Configure a GitHub token in Settings to increase limits.";
            } else {
                result.error_message = scrub("GitHub API access forbidden: " + message);
            }
            break;
        }
        case 422: {
            const std::optional<json> body = error_body(response);
            std::string message = "Invalid query syntax: " + message_of(body, "Unprocessable Entity");
            // Adds the detail of the first listed error, if there is one: "Validation Failed" with
            // the detail "bad field" becomes "Invalid query syntax: Validation Failed (bad
            // field)".
            if (body) {
                const auto errors = body->find("errors");
                if (errors != body->end() && errors->is_array() && !errors->empty() &&
                    errors->front().is_object()) {
                    if (std::string detail = text(errors->front(), "message"); !detail.empty()) {
                        message += " (" + detail + ")";
                    }
                }
            }
            result.error_message = scrub(std::move(message));
            break;
        }
        default:
            // The reply may be a whole HTML page, so only its first 120 characters are quoted.
            result.error_message = scrub("GitHub API returned HTTP " + std::to_string(response.status) + ": " +
                                         cp_left(to_utf8(to_u32(response.body)), 120));
            break;
    }
    return result;
}

// Fetches the repository record and then its languages and top-level contents, using up to three
// requests. Only the first must succeed. The other two are optional as far as status and body go,
// but a transport failure or a cancellation in any of them still throws and loses the whole
// exploration.
GitHubSearchResult GitHubService::explore_repository(const std::string& target, const HttpClient& client,
                                                     const CancellationToken* token) const {
    std::string cleaned = replace_all(strip(target), GITHUB_WEB_PREFIX, "");
    const auto first = cleaned.find_first_not_of('/');
    // Trims slashes at both ends: in "//jdoe/linux/" the first other character is at 2 and the
    // last at 11, so 10 characters remain, "jdoe/linux". Text made of slashes alone becomes empty.
    cleaned = first == std::string::npos ? std::string() : cleaned.substr(first, cleaned.find_last_not_of('/') - first + 1);

    GitHubSearchResult result;
    result.mode = GitHubSearchMode::REPO_EXPLORER;
    // Parts after the second are allowed but not used in the URL, so a link to a folder inside a
    // repository opens the repository itself.
    const std::vector<std::string> parts = cleaned.empty() ? std::vector<std::string>{} : split(cleaned, "/");
    // Only names GitHub can give reach the URL path: no "." or "..", no
    // separators, nothing that needs escaping.
    if (parts.size() < 2 || !is_github_owner_name(parts[0]) || !is_github_repo_name(parts[1])) {
        // Reports the input as typed, not the cleaned form, so the user can recognise what was
        // refused. The status 400 is set locally; no request was sent.
        result.query = target;
        result.error_message = BAD_REPOSITORY_MESSAGE;
        result.status_code = 400;
        return result;
    }
    result.query = cleaned;
    const std::string base = api_base_ + "/repos/" + percent_encode(parts[0]) + "/" + percent_encode(parts[1]);

    const HttpResponse repo = get(client, base, token);
    result.rate_limit = parse_rate_limit(repo);
    result.status_code = repo.status;
    if (repo.status == 404) {
        result.error_message = "Repository '" + cleaned + "' was not found on GitHub or is private.";
        return result;
    }
    if (repo.status != 200) {
        result.error_message = "GitHub returned HTTP " + std::to_string(repo.status);
        return result;
    }
    json metadata = decode(repo);

    // Starts as an empty object, so readers of the exploration find the same shape when the
    // languages cannot be fetched.
    json languages = json::object();
    if (const HttpResponse reply = get(client, base + "/languages", token); reply.status == 200) {
        if (std::optional<json> body = error_body(reply)) languages = std::move(*body);
    }
    json contents = json::array();
    // Only an array is accepted; another status, a cut body or unreadable JSON leaves the list
    // empty.
    if (const HttpResponse reply = get(client, base + "/contents", token); reply.status == 200 && !reply.truncated) {
        try {
            if (json body = parse_json(reply.body); body.is_array()) contents = std::move(body);
        } catch (const std::exception&) {
        }
    }

    result.total_count = 1;
    result.per_page = 1;
    // The exploration is the one item held as raw JSON. Its "type" member marks what it is, as
    // there is no struct to tell.
    result.items.push_back(json{{"type", "repo_exploration"},
                                {"metadata", std::move(metadata)},
                                {"languages", std::move(languages)},
                                {"contents", std::move(contents)}});
    return result;
}

// Makes findings for repositories, code, users and commits. Issues and explorations match no
// branch and are passed over, so the result can be shorter than `items` and cannot be paired with
// it by index.
std::vector<Finding> GitHubService::convert_items_to_findings(const std::vector<GitHubItem>& items,
                                                              const std::optional<std::string>& case_id) const {
    // Taken once, so that all findings of one conversion share the same timestamp.
    const std::string now = utc_now_iso();
    std::vector<Finding> findings;
    // Holds what the findings have in common, including the fixed HIGH confidence and VERIFIED
    // status; the branches below supply only what differs by kind.
    auto add = [&](std::string target, std::string category, std::string title, std::string summary, json raw,
                   const std::string& url) {
        findings.push_back(make_finding({.case_id = case_id,
                                         .target_value = std::move(target),
                                         .category = std::move(category),
                                         .title = std::move(title),
                                         .summary_value = std::move(summary),
                                         .raw_data = std::move(raw),
                                         .provider = "github",
                                         .source_url = url,
                                         .timestamp_utc = now,
                                         .confidence = ConfidenceLevel::HIGH,
                                         .verification_status = VerificationStatus::VERIFIED}));
    };
    for (const GitHubItem& item : items) {
        if (const auto* r = std::get_if<GitHubRepoItem>(&item)) {
            add(r->full_name, "code_repository", "GitHub Repository: " + r->full_name,
                cp_left(r->description, 100) + " | Stars: " + std::to_string(r->stars) + " | Lang: " + r->language,
                {{"id", r->id},
                 {"name", r->name},
                 {"owner", r->owner},
                 {"stars", r->stars},
                 {"forks", r->forks},
                 {"language", r->language},
                 {"license", r->license_name}},
                r->html_url);
        } else if (const auto* c = std::get_if<GitHubCodeItem>(&item)) {
            add(c->repository_full_name + "/" + c->path, "source_code",
                "GitHub Code: " + c->name + " (" + c->repository_full_name + ")",
                "Matched file at path " + c->path + " in " + c->repository_full_name,
                {{"sha", c->sha}, {"path", c->path}, {"repo", c->repository_full_name}}, c->html_url);
        } else if (const auto* u = std::get_if<GitHubUserItem>(&item)) {
            add(u->login, "identity", "GitHub " + u->user_type + ": " + u->login,
                "Public GitHub account: " + u->html_url, {{"login", u->login}, {"type", u->user_type}, {"id", u->id}},
                u->html_url);
        } else if (const auto* m = std::get_if<GitHubCommitItem>(&item)) {
            add(m->sha, "code_commit", "GitHub Commit: " + m->sha + " by " + m->author_name,
                m->message + " (" + m->repository_name + ")",
                {{"sha", m->sha}, {"author", m->author_name}, {"email", m->author_email}, {"repo", m->repository_name}},
                m->html_url);
        }
    }
    return findings;
}

// A non-zero `limit` takes the place of `per_page`; zero means that it was not given. The value is
// still clamped by execute_search, so a limit of 250 asks for 100.
GitHubSearchResult GitHubService::search_repositories(const std::string& query, const std::string& language,
                                                      const std::string& owner, int page, int per_page, int limit,
                                                      const HttpClient* client) const {
    return execute_search(GitHubSearchMode::REPOSITORIES, query, {{"language", language}, {"owner", owner}}, page,
                          limit != 0 ? limit : per_page, std::nullopt, client);
}

// Without a token this returns the result marked is_auth_required and sends nothing.
GitHubSearchResult GitHubService::search_code(const std::string& query, const std::string& repo,
                                              const std::string& extension, const std::string& path, int page,
                                              int per_page, const HttpClient* client) const {
    return execute_search(GitHubSearchMode::CODE, query, {{"repo", repo}, {"extension", extension}, {"path", path}},
                          page, per_page, std::nullopt, client);
}

GitHubSearchResult GitHubService::search_issues(const std::string& query, const std::string& repo,
                                                const std::string& state, int page, int per_page,
                                                const HttpClient* client) const {
    return execute_search(GitHubSearchMode::ISSUES, query, {{"repo", repo}, {"state", state}}, page, per_page,
                          std::nullopt, client);
}

GitHubSearchResult GitHubService::search_commits(const std::string& query, const std::string& repo, int page,
                                                 int per_page, const HttpClient* client) const {
    return execute_search(GitHubSearchMode::COMMITS, query, {{"repo", repo}}, page, per_page, std::nullopt, client);
}

GitHubSearchResult GitHubService::search_users(const std::string& query, const std::string& user_type, int page,
                                               int per_page, const HttpClient* client) const {
    return execute_search(GitHubSearchMode::USERS, query, {{"user_type", user_type}}, page, per_page, std::nullopt,
                          client);
}

// ---- Worker ---------------------------------------------------------------------

GitHubSearchWorkerSignals::GitHubSearchWorkerSignals(QObject* parent) : QObject(parent) {
    qRegisterMetaType<tz::GitHubSearchResult>();
    qRegisterMetaType<tz::GitHubRateLimit>();
}

// Takes a share in the service, so it lives at least as long as the worker. A missing cancellation
// token is replaced by a fresh one, so token_ is never null. The signals object is a child of the
// worker: it is deleted with it and belongs to the thread that constructs the worker, which is
// where posted calls run.
GitHubSearchWorker::GitHubSearchWorker(std::shared_ptr<const GitHubService> service, GitHubSearchMode mode,
                                       std::string query, GitHubFilters filters, int page, int per_page,
                                       std::optional<std::string> repo_target,
                                       CancellationTokenPtr cancellation_token, QObject* parent)
    : QThread(parent),
      service_(std::move(service)),
      mode_(mode),
      query_(std::move(query)),
      filters_(std::move(filters)),
      page_(page),
      per_page_(per_page),
      repo_target_(std::move(repo_target)),
      token_(cancellation_token ? std::move(cancellation_token) : std::make_shared<CancellationToken>()),
      signals_(new GitHubSearchWorkerSignals(this)) {}

// A QThread must not be destroyed while it runs. Cancelling first keeps the wait short, and
// waiting here, before the members go away, keeps search() from using destroyed ones. The calling
// thread blocks until run() has returned.
GitHubSearchWorker::~GitHubSearchWorker() {
    cancel();
    wait();
}

// Only sets the token and returns at once; the search ends when it next checks the token.
void GitHubSearchWorker::cancel() { token_->cancel(); }

// Queues a call on the thread that owns signals_. The call runs later, possibly after search() has
// returned, so the functions passed in must capture their data by value and not by reference.
template <typename Fn>
void GitHubSearchWorker::post(Fn&& emit_on_gui) {
    // Dropped by Qt when the signals object is gone before the call runs.
    QMetaObject::invokeMethod(signals_, std::forward<Fn>(emit_on_gui), Qt::QueuedConnection);
}

// An exception that left run() would end the whole program, so everything is stopped here.
void GitHubSearchWorker::run() {
    try {
        search();
    } catch (...) {
        // Reporting itself failed (out of memory); nothing is left to tell.
    }
}

// Posts started and progress first and finished last. In between comes either cancelled, an error
// alone, or the quota followed by the result. A result with an error_message is delivered as a
// result and then also as an error, so receivers must expect both.
void GitHubSearchWorker::search() {
    // Copied to a local so that the posted functions capture this pointer and not the worker
    // itself.
    GitHubSearchWorkerSignals* const out = signals_;
    post([out] { Q_EMIT out->started(); });
    post([out, text = QStringLiteral("Executing GitHub %1 search for '%2'...")
                          .arg(QString::fromStdString(to_value(mode_)), QString::fromStdString(query_))] {
        Q_EMIT out->progress(text);
    });
    auto report_cancelled = [&] { post([out] { Q_EMIT out->cancelled(); }); };
    try {
        // Catches a cancellation made before the thread got going, so that no client is built for
        // it.
        if (token_->is_cancelled()) {
            report_cancelled();
        } else {
            const std::unique_ptr<HttpClient> client = service_->make_client(TIMEOUT_SECONDS);
            GitHubSearchResult result = service_->execute_search(mode_, query_, filters_, page_, per_page_,
                                                                 repo_target_, client.get(), token_.get());
            // A cancellation can arrive after the last reply was received; the result is then
            // discarded, so receivers get no hits after they cancelled.
            if (token_->is_cancelled()) {
                report_cancelled();
            } else {
                // Copied out first because `result` is moved into the posted function before the
                // message is needed.
                const std::optional<std::string> message = result.error_message;
                post([out, quota = result.rate_limit] { Q_EMIT out->rate_limit_updated(quota); });
                post([out, result = std::move(result)] { Q_EMIT out->result_ready(result); });
                if (message) post([out, text = QString::fromStdString(*message)] { Q_EMIT out->error(text); });
            }
        }
    } catch (const OperationCancelledError&) {
        report_cancelled();
    } catch (const std::exception& e) {
        logger.error(std::string("GitHub search error: ") + e.what());
        post([out, text = QStringLiteral("GitHub search failed: %1").arg(QString::fromUtf8(e.what()))] {
            Q_EMIT out->error(text);
        });
    }
    // Reached after success, cancellation and reported errors alike. It may be delivered shortly
    // before the thread itself has ended, so a receiver that deletes the worker relies on the wait
    // in the destructor.
    post([out] { Q_EMIT out->finished(); });
}

}  // namespace tz
