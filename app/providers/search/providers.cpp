/*
 * Asks public services, and one built-in company table, for a keyword and turns the answers into
 * normalised results. In the sources that use the network, search checks the token and the query
 * text, builds one request and passes it with a parsing function to exchange, which sends it and
 * turns failures into an empty list. Parsers with many hits run each_item over the answer's list;
 * lookups with a single hit use single. Every result starts from new_result, which fills in what
 * is the same for the whole source. Endpoints are fixed at construction and search is const, so
 * the calls share no changing state of their own.
 */
#include "app/providers/search/providers.h"

#include <algorithm>
#include <initializer_list>
#include <set>
#include <stdexcept>
#include <utility>

#include "app/config/constants.h"
#include "app/config/settings.h"
#include "app/core/logging.h"
#include "app/core/text_utils.h"
#include "app/core/url_parser.h"
#include "app/providers/json_fields.h"
#include "app/providers/pakistan_registry.h"
#include "app/providers/search/html_text.h"

namespace tz {
namespace {

const Logger logger("app.providers.search.providers");

constexpr std::size_t kCrtshMaxBytes = 8 * 1024 * 1024;  // answers for short names are large

// A request or answer that the source cannot use.
class SourceFailure : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

std::string without_trailing_slash(std::string url) {
    while (!url.empty() && url.back() == '/') url.pop_back();
    return url;
}

// A null token means that the caller cannot cancel, so it counts as not cancelled.
bool cancelled(const CancellationTokenPtr& token) { return token && token->is_cancelled(); }

// The lower bound of 5 is applied first and the cap last. With a cap of 30, a limit of 0 or -1
// asks for 5, 25 stays 25 and 100 becomes 30.
int clamp_size(int limit, int most) { return std::min(most, std::max(5, limit)); }

// `url` with "?k=v&..." where every value is percent-encoded (keys are ours).
std::string with_query(const std::string& url,
                       std::initializer_list<std::pair<const char*, std::string>> fields) {
    // The url must not hold a "?" yet, since the first field always brings its own: the fields q=a
    // and size=5 give "?q=a&size=5".
    std::string out = url;
    char separator = '?';
    for (const auto& [key, value] : fields) {
        out += separator;
        out += key;
        out += '=';
        out += percent_encode(value);
        separator = '&';
    }
    return out;
}

// A query text that, as one path segment, would name the segment itself or
// its parent.
bool is_dot_segment(const std::string& q) { return q == "." || q == ".."; }

// Looks for the space character only; full_query_text joins its parts with exactly that, so a
// query made of several parts is recognised here.
bool holds_blank(const std::string& q) { return q.find(' ') != std::string::npos; }

// The member's text, or `fallback` when it is absent, null or empty.
std::string text_or(const json& object, std::string_view key, std::string_view fallback) {
    // Asking with an empty fallback first makes a missing text and an empty one look alike, so one
    // test covers both.
    std::string text = text_member(object, key, "");
    return text.empty() ? std::string(fallback) : text;
}

// The member as it is, or `fallback` when it is absent or null.
json value_or(const json& object, std::string_view key, json fallback) {
    // Unlike text_or this keeps the JSON type, so counts stay numbers in the metadata, and it
    // accepts 0 and "" as real values. A parent that is not an object gives the fallback instead
    // of an exception, which lets callers read nested members without checks.
    if (!object.is_object()) return fallback;
    const auto it = object.find(key);
    return it == object.end() || it->is_null() ? fallback : *it;
}

// A string is returned without the quotes that dumping would add; other values are written as
// JSON, so the number 42 gives "42".
std::string value_text(const json& value) {
    return value.is_string() ? value.get<std::string>() : dump_json(value);
}

// The list named `key` of an answer object; an absent or null one is empty.
const json& list_member(const json& parent, std::string_view key) {
    // The static empty list gives the function something to refer to when the member is missing.
    // Otherwise the result refers into parent, so the caller must keep the parsed answer alive
    // while using it.
    static const json empty = json::array();
    if (!parent.is_object()) throw SourceFailure("unexpected answer: not an object");
    const auto it = parent.find(key);
    if (it == parent.end() || it->is_null()) return empty;
    // A missing list means no hits, but a member of another type means the answer has an
    // unexpected form; throwing sends it through the failure path of exchange.
    if (!it->is_array()) throw SourceFailure("unexpected answer: '" + std::string(key) + "' is not a list");
    return *it;
}

// Counterpart of list_member for nested objects, with the same lifetime rule. The two can be
// chained: a missing outer object becomes an empty one, whose missing list is then empty too, so
// the answer {} ends as no hits and not as a failure.
const json& object_member(const json& parent, std::string_view key) {
    static const json empty = json::object();
    if (!parent.is_object()) throw SourceFailure("unexpected answer: not an object");
    const auto it = parent.find(key);
    if (it == parent.end() || it->is_null()) return empty;
    // Here too, only a wrong type is an error; absent and null were dealt with above.
    if (!it->is_object())
        throw SourceFailure("unexpected answer: '" + std::string(key) + "' is not an object");
    return *it;
}

// What every result of one source shares.
struct ResultKind {
    // Plain pointers to string literals allow the constants below to be constexpr; new_result
    // copies the texts into strings.
    const char* type;
    double score;
    const char* rationale;
};

// The id, the status and a timestamp of now come from the defaults of SearchResult. Title,
// snippet, link and metadata are left to the caller, as is the timestamp where the answer carries
// one.
SearchResult new_result(const BaseSearchProvider& source, const std::string& q, const ResultKind& kind) {
    SearchResult r;
    r.provider_id = source.provider_id;
    r.provider_name = source.name;
    // The whole query text is recorded as one keyword, not split into its terms.
    r.matched_keywords = {q};
    r.result_type = kind.type;
    r.confidence_score = kind.score;
    r.confidence_rationale = kind.rationale;
    return r;
}

// One result per list item, in order, until the token is cancelled.
template <typename Build>
std::vector<SearchResult> each_item(const json& items, const CancellationTokenPtr& token, Build&& build) {
    // An exception from build leaves this function and the results gathered so far are lost with
    // it; cancellation, in contrast, returns them.
    std::vector<SearchResult> out;
    for (const json& item : items) {
        // Tested before each item, so after a cancel at most the item already being built is still
        // added.
        if (cancelled(token)) break;
        out.push_back(build(item));
    }
    return out;
}

// The scores are fixed per source and do not depend on the answer: every GitHub hit carries 0.9,
// however many stars it has.
constexpr ResultKind kGitHubKind{"code_repository", 0.9, "Official GitHub REST API repository metadata."};
constexpr ResultKind kWikipediaKind{
    "encyclopedic_entity", 0.85, "Peer-reviewed public encyclopedia entry with verified source citations."};
constexpr ResultKind kHackerNewsKind{
    "technical_discussion", 0.8,
    "Public developer forum commentary with verifiable author handle and timestamp."};
constexpr ResultKind kNpmKind{"software_package", 0.9, "Verified npm public registry metadata."};
constexpr ResultKind kPyPIKind{"software_package", 0.95, "Direct PyPI package registration JSON record."};
constexpr ResultKind kOpenPGPKind{"cryptographic_key", 0.95,
                                  "Cryptographically signed public key published to universal keyserver."};
constexpr ResultKind kCrtshKind{"ssl_certificate", 0.9, "Verifiable Certificate Transparency log record."};
constexpr ResultKind kUrlhausKind{"threat_indicator", 0.95,
                                  "Authoritative abuse.ch community-verified threat intelligence telemetry."};
constexpr ResultKind kCorporateKind{
    "corporate_entity", 0.95,
    "Official Securities & Exchange Commission of Pakistan (SECP) public corporate registry."};

// Moves the result into the list; a braced initialiser would copy it, because the elements of an
// initializer_list are constant.
std::vector<SearchResult> single(SearchResult r) {
    std::vector<SearchResult> out;
    out.push_back(std::move(r));
    return out;
}

// How one source's single request is sent and what a failure logs.
struct Exchange {
    double timeout = 10.0;  // seconds: connecting and each wait for data
    std::size_t max_bytes = DEFAULT_MAX_RESPONSE_BYTES;
    std::string failure_log{};  // prefix of the warning; empty: nothing is logged
};

// Sends `request` and hands a 200 answer to `parse`. Any other status is no
// hit; a failed request, an oversized answer or a parse failure is logged
// (when the source logs) and gives no hits; a cancelled read gives none.
template <typename Parse>
std::vector<SearchResult> exchange(const Exchange& how, const HttpClient& client, HttpRequest request,
                                   const CancellationTokenPtr& token, Parse&& parse) {
    // The settings in how replace whatever the request carried before, so a source sets its limits
    // through Exchange and not on the request.
    request.connect_timeout = how.timeout;
    request.read_timeout = how.timeout;
    request.max_body_bytes = how.max_bytes;
    // The request only borrows the token; the caller's shared pointer keeps it alive until this
    // function has returned.
    request.cancellation = token.get();
    try {
        const HttpResponse response = client.send(request);
        // A failed request is raised as an exception so that it takes the same route as a parsing
        // error: one place logs, one place returns the empty list.
        if (!response.ok()) throw SourceFailure(response.error);
        // Comes before the size check, so an oversized error page is simply no hit and is not
        // logged.
        if (response.status != 200) return {};
        // A cut-off body is refused as a whole, since its end is missing and the parser would see
        // an incomplete document.
        if (response.truncated)
            throw SourceFailure("answer larger than " + std::to_string(how.max_bytes) + " bytes");
        // The parser runs inside the try block, so the exceptions it throws, SourceFailure among
        // them, are caught below and never reach the caller of search.
        return parse(response);
    } catch (const OperationCancelledError&) {
        // Caught ahead of the general handler, so that a cancelled read is not logged as a
        // failure.
        return {};
    } catch (const std::exception& e) {
        // The prefix is written directly before the error text, which is why the sources end
        // theirs with ": ".
        if (!how.failure_log.empty()) logger.warning(how.failure_log + e.what());
        return {};
    }
}

// Used for display texts, so it always gives something to show: without a host name, or when the
// url cannot be parsed, the text itself is returned and no exception leaves.
std::string host_of(const std::string& url) {
    try {
        return url_split(url).hostname().value_or(url);
    } catch (const std::exception&) {
        return url;
    }
}

}  // namespace

// Asks the settings at each call and keeps no copy of the token here.
std::optional<std::string> stored_github_token() { return SettingsManager::instance().get_github_token(); }

// ---------------------------------------------------------------- GitHub

GitHubSearchProvider::GitHubSearchProvider(const SearchEndpoints& endpoints, GitHubTokenSource token)
    : BaseSearchProvider({"github_search",
                          "GitHub Public Repositories",
                          "Open Source Code",
                          "Searches public GitHub repositories, descriptions, and open-source projects via "
                          "GitHub REST API.",
                          {SearchScope::ALL, SearchScope::KEYWORD, SearchScope::REPOSITORY,
                           SearchScope::ORGANIZATION, SearchScope::USERNAME}}),
      api_(without_trailing_slash(endpoints.github_api)),
      token_(std::move(token)) {}

std::vector<SearchResult> GitHubSearchProvider::search(const SearchQuery& query, const HttpClient& client,
                                                       const CancellationTokenPtr& token) const {
    if (cancelled(token)) return {};
    // The text is used twice: as the search parameter and, through the capture in build, as the
    // matched keyword of each result.
    const std::string q = query.full_query_text();
    if (q.empty()) return {};
    HttpHeaders headers = get_default_headers();
    // Takes the place of the general Accept value from the default headers, on this request's own
    // copy.
    headers.set("Accept", "application/vnd.github+json");
    // Read here, on the pool thread; a failing store reaches the sweep.
    if (token_) {
        const std::optional<std::string> stored = token_();
        // Without a stored token, or with an empty one, the request goes out without an
        // Authorization header.
        if (stored && !stored->empty()) headers.set("Authorization", "Bearer " + *stored);
    }
    HttpRequest request =
        HttpRequest::get(with_query(api_ + "/search/repositories",
                                    {{"q", q}, {"per_page", std::to_string(clamp_size(query.limit, 30))}}),
                         std::move(headers));
    // Captures by reference, which works because exchange calls it before search returns; it must
    // not be stored for later use.
    const auto build = [&](const json& item) {
        SearchResult r = new_result(*this, q, kGitHubKind);
        // Kept as JSON so that the metadata holds a number while the snippet gets its text form.
        const json stars = value_or(item, "stargazers_count", 0);
        const std::string language = text_or(item, "language", "Unknown");
        r.title = "GitHub: " + text_member(item, "full_name", "");
        // Only the description is cut, to 180 code points; stars and language are appended
        // afterwards and therefore always appear in full.
        r.snippet = cp_left(text_or(item, "description", "No description provided."), 180) + " (★ " +
                    value_text(stars) + " | " + language + ")";
        r.source_url = text_member(item, "html_url", "");
        // A repository without an update time gets the current time, so the field is never empty.
        r.timestamp_utc = text_or(item, "updated_at", utc_now_iso());
        r.raw_metadata = {
            {"stars", stars}, {"language", language}, {"forks", value_or(item, "forks_count", 0)}};
        return r;
    };
    return exchange({.timeout = 12.0, .failure_log = "GitHub search provider failed: "}, client,
                    std::move(request), token, [&](const HttpResponse& response) {
                        // The parsed answer needs a name here, because list_member returns a
                        // reference into it that each_item walks through.
                        const json data = parse_json(response.body);
                        return each_item(list_member(data, "items"), token, build);
                    });
}

// ---------------------------------------------------------------- Wikipedia

WikipediaSearchProvider::WikipediaSearchProvider(const SearchEndpoints& endpoints)
    : BaseSearchProvider(
          {"wikipedia",
           "Wikipedia Intelligence",
           "Open Knowledge",
           "Searches Wikipedia for corporate entities, prominent figures, aliases, and technical "
           "terms.",
           {SearchScope::ALL, SearchScope::KEYWORD, SearchScope::ORGANIZATION, SearchScope::USERNAME}}),
      base_(without_trailing_slash(endpoints.wikipedia)) {}

// The same text as the base class gives. search sends what this method returns, so a change here
// alters the request as well.
std::string WikipediaSearchProvider::translate_query(const SearchQuery& query) const {
    return query.full_query_text();
}

std::vector<SearchResult> WikipediaSearchProvider::search(const SearchQuery& query, const HttpClient& client,
                                                          const CancellationTokenPtr& token) const {
    if (cancelled(token)) return {};
    // Goes through translate_query, so the text shown for this source and the text sent cannot
    // drift apart.
    const std::string q = translate_query(query);
    if (q.empty()) return {};
    HttpRequest request = HttpRequest::get(
        with_query(base_ + "/w/api.php", {{"action", "query"},
                                          {"list", "search"},
                                          {"srsearch", q},
                                          {"format", "json"},
                                          {"utf8", "1"},
                                          {"srlimit", std::to_string(clamp_size(query.limit, 30))}}),
        get_default_headers());
    const auto build = [&](const json& item) {
        SearchResult r = new_result(*this, q, kWikipediaKind);
        // Page id 123 gives the link "/?curid=123" below; the id itself goes unchanged into the
        // metadata.
        const json pageid = value_or(item, "pageid", 0);
        r.title = "Wikipedia: " + text_member(item, "title", "");
        // The service marks the matched words with HTML in its snippets; only the plain text is
        // kept.
        r.snippet = clean_html(text_member(item, "snippet", ""));
        r.source_url = base_ + "/?curid=" + percent_encode(value_text(pageid));
        r.timestamp_utc = text_or(item, "timestamp", utc_now_iso());
        r.raw_metadata = {{"pageid", pageid}, {"wordcount", value_or(item, "wordcount", 0)}};
        return r;
    };
    return exchange({.timeout = 10.0, .failure_log = "Wikipedia search failed: "}, client, std::move(request),
                    token, [&](const HttpResponse& response) {
                        const json data = parse_json(response.body);
                        // The hits lie two levels down, in "search" inside "query". If either is
                        // missing there are no hits; if either has the wrong type, the answer
                        // counts as failed.
                        return each_item(list_member(object_member(data, "query"), "search"), token, build);
                    });
}

// ---------------------------------------------------------------- Hacker News

HackerNewsSearchProvider::HackerNewsSearchProvider(const SearchEndpoints& endpoints)
    : BaseSearchProvider({"hackernews",
                          "Hacker News Discussions",
                          "Developer Community",
                          "Searches developer discussions, technical mentions, and security disclosures via "
                          "Algolia.",
                          {SearchScope::ALL, SearchScope::KEYWORD, SearchScope::DOMAIN, SearchScope::USERNAME,
                           SearchScope::REPOSITORY}}),
      api_(without_trailing_slash(endpoints.hackernews_api)),
      site_(without_trailing_slash(endpoints.hackernews_site)) {}

std::vector<SearchResult> HackerNewsSearchProvider::search(const SearchQuery& query, const HttpClient& client,
                                                           const CancellationTokenPtr& token) const {
    if (cancelled(token)) return {};
    // The query goes out as composed, with its quotes and its plus and minus signs.
    const std::string q = query.full_query_text();
    if (q.empty()) return {};
    // The bracketed tags mean "or" to the Algolia search, so stories and comments are both
    // returned; build has to cope with either form.
    HttpRequest request = HttpRequest::get(
        with_query(api_ + "/api/v1/search", {{"query", q},
                                             {"hitsPerPage", std::to_string(clamp_size(query.limit, 30))},
                                             {"tags", "(story,comment)"}}),
        get_default_headers());
    const auto build = [&](const json& hit) {
        SearchResult r = new_result(*this, q, kHackerNewsKind);
        const std::string author = text_member(hit, "author", "unknown");
        // Three steps to a title: the hit's own, then that of the story it belongs to, then the
        // author's name. text_or turns null into an empty string here, which makes the next step
        // take over.
        std::string title = text_or(hit, "title", "");
        if (title.empty()) title = text_or(hit, "story_title", "");
        if (title.empty()) title = "Comment by " + author;
        r.title = "HN: " + title;
        // The limit of 200 code points applies to the text with its markup, so the cleaned snippet
        // is often shorter: 200 code points that include one "<p>" leave at most 197.
        r.snippet = clean_html(cp_left(text_member(hit, "comment_text", ""), 200));
        // A hit without comment text, such as a story, shows the address it points to instead.
        if (r.snippet.empty()) r.snippet = text_member(hit, "url", "");
        // The link leads to the site for readers, while the request above went to the separate API
        // address.
        r.source_url = site_ + "/item?id=" + percent_encode(text_member(hit, "objectID", ""));
        r.timestamp_utc = text_or(hit, "created_at", utc_now_iso());
        r.raw_metadata = {{"author", author},
                          {"points", value_or(hit, "points", 0)},
                          {"num_comments", value_or(hit, "num_comments", 0)}};
        return r;
    };
    return exchange({.timeout = 10.0, .failure_log = "Hacker News search failed: "}, client,
                    std::move(request), token, [&](const HttpResponse& response) {
                        const json data = parse_json(response.body);
                        // Unlike Wikipedia's, this list lies at the top level of the answer.
                        return each_item(list_member(data, "hits"), token, build);
                    });
}

// ---------------------------------------------------------------- npm

NpmSearchProvider::NpmSearchProvider(const SearchEndpoints& endpoints)
    : BaseSearchProvider(
          {"npm_search",
           "npm Registry Search",
           "Package Ecosystems",
           "Searches the official npm registry for JavaScript/TypeScript packages, authors, and "
           "libraries.",
           {SearchScope::ALL, SearchScope::KEYWORD, SearchScope::REPOSITORY, SearchScope::ORGANIZATION}}),
      registry_(without_trailing_slash(endpoints.npm_registry)),
      site_(without_trailing_slash(endpoints.npm_site)) {}

std::vector<SearchResult> NpmSearchProvider::search(const SearchQuery& query, const HttpClient& client,
                                                    const CancellationTokenPtr& token) const {
    if (cancelled(token)) return {};
    const std::string q = query.full_query_text();
    if (q.empty()) return {};
    // The cap is 25 here, not 30: a limit of 28 asks for 25 packages.
    HttpRequest request =
        HttpRequest::get(with_query(registry_ + "/-/v1/search",
                                    {{"text", q}, {"size", std::to_string(clamp_size(query.limit, 25))}}),
                         get_default_headers());
    const auto build = [&](const json& object) {
        // Each list entry wraps the package in a further object. If it is missing, the empty
        // object stands in and every field below takes its fallback.
        const json package = value_or(object, "package", json::object());
        SearchResult r = new_result(*this, q, kNpmKind);
        const std::string name = text_member(package, "name", "");
        const std::string version = text_member(package, "version", "");
        // Chained reads: a package without a publisher object is treated like one whose publisher
        // has no user name, and both give "unknown".
        const std::string publisher =
            text_member(value_or(package, "publisher", json::object()), "username", "unknown");
        r.title = "npm: " + name + " (v" + version + ")";
        // As with the repositories, only the description is shortened, so the publisher is never
        // cut off.
        r.snippet = cp_left(text_or(package, "description", "No description."), 180) +
                    " [Publisher: " + publisher + "]";
        // Prefers the link that the registry supplies; the one built from the package name serves
        // only when that is missing or empty.
        r.source_url = text_or(value_or(package, "links", json::object()), "npm", site_ + "/package/" + name);
        r.timestamp_utc = text_or(package, "date", utc_now_iso());
        r.raw_metadata = {{"publisher", publisher}, {"version", version}};
        return r;
    };
    return exchange({.timeout = 10.0, .failure_log = "npm search failed: "}, client, std::move(request),
                    token, [&](const HttpResponse& response) {
                        const json data = parse_json(response.body);
                        return each_item(list_member(data, "objects"), token, build);
                    });
}

// ---------------------------------------------------------------- PyPI

PyPISearchProvider::PyPISearchProvider(const SearchEndpoints& endpoints)
    : BaseSearchProvider(
          {"pypi_search",
           "PyPI Package Registry",
           "Package Ecosystems",
           "Searches the Python Package Index for published libraries, tools, and maintainers.",
           {SearchScope::ALL, SearchScope::KEYWORD, SearchScope::REPOSITORY}}),
      base_(without_trailing_slash(endpoints.pypi)) {}

// A lookup of one package by its exact name rather than a search, so it gives one result or none,
// and the query's limit has no effect.
std::vector<SearchResult> PyPISearchProvider::search(const SearchQuery& query, const HttpClient& client,
                                                     const CancellationTokenPtr& token) const {
    if (cancelled(token)) return {};
    // The name must be the entire query text: "requests" is looked up, whereas "http client" holds
    // a blank and ends in the next line without a request.
    const std::string q = strip(query.full_query_text());
    if (q.empty() || holds_blank(q) || is_dot_segment(q)) return {};
    // The name becomes a path segment and not a parameter, which is why the dot names were turned
    // away above.
    HttpRequest request =
        HttpRequest::get(base_ + "/pypi/" + percent_encode(q) + "/json", get_default_headers());
    return exchange({.timeout = 8.0, .failure_log = "PyPI search failed: "}, client, std::move(request),
                    token, [&](const HttpResponse& response) -> std::vector<SearchResult> {
                        const json data = parse_json(response.body);
                        // The tests run in this order because the indexing on a constant JSON
                        // object needs an existing key; contains must come first.
                        if (!data.is_object() || !data.contains("info") || !data["info"].is_object())
                            throw SourceFailure("unexpected answer: no 'info' object");
                        // There is no each_item here to look at the token, so it is checked by
                        // hand before the only result is built.
                        if (cancelled(token)) return {};
                        const json& info = data["info"];
                        SearchResult r = new_result(*this, q, kPyPIKind);
                        const std::string name = text_or(info, "name", q);
                        const std::string version = text_member(info, "version", "");
                        std::string author = text_or(info, "author", "");
                        if (author.empty()) author = text_or(info, "author_email", "Unknown");
                        r.title = "PyPI: " + name + " (v" + version + ")";
                        r.snippet = text_or(info, "summary", "No summary.") + " | Author: " + author;
                        // Link in order of preference: the project's home page, the package page
                        // named in the answer, then one built from the name. An empty text moves
                        // on to the next.
                        r.source_url = text_or(info, "home_page", "");
                        if (r.source_url.empty())
                            r.source_url = text_or(info, "package_url",
                                                   base_ + "/project/" + percent_encode(name) + "/");
                        // The timestamp is not set from the answer, so it remains the time at
                        // which the result was built. A missing license becomes null, again tested
                        // with contains before indexing.
                        r.raw_metadata = {{"author", author},
                                          {"version", version},
                                          {"license", info.contains("license") ? info["license"] : json()}};
                        return single(std::move(r));
                    });
}

// ---------------------------------------------------------------- OpenPGP

OpenPGPSearchProvider::OpenPGPSearchProvider(const SearchEndpoints& endpoints)
    : BaseSearchProvider(
          {"openpgp_search",
           "OpenPGP Public Keyserver",
           "Cryptographic Identity",
           "Searches the universal keys.openpgp.org keyserver for PGP cryptographic keys, key IDs, "
           "and email bindings.",
           {SearchScope::ALL, SearchScope::EMAIL, SearchScope::USERNAME, SearchScope::INDICATOR}}),
      base_(without_trailing_slash(endpoints.openpgp)) {}

std::vector<SearchResult> OpenPGPSearchProvider::search(const SearchQuery& query, const HttpClient& client,
                                                        const CancellationTokenPtr& token) const {
    if (cancelled(token)) return {};
    const std::string q = strip(query.full_query_text());
    // Blanks are accepted here, unlike in the package lookup; only an empty text or a dot name
    // stops the request.
    if (q.empty() || is_dot_segment(q)) return {};
    const char* lookup = q.find('@') != std::string::npos ? "/vks/v1/by-email/" : "/vks/v1/by-fingerprint/";
    HttpRequest request = HttpRequest::get(base_ + lookup + percent_encode(q), get_default_headers());
    // No failure_log is given, so a failed lookup leaves no warning and looks the same as a key
    // that was not found.
    return exchange(
        {.timeout = 8.0}, client, std::move(request), token,
        [&](const HttpResponse& response) -> std::vector<SearchResult> {
            // The body is not parsed: a 200 answer of more than 50 code points counts as a key. 50
            // gives no result, 51 gives one.
            const std::size_t length = cp_length(response.body);
            if (length <= 50 || cancelled(token)) return {};
            SearchResult r = new_result(*this, q, kOpenPGPKind);
            r.title = "PGP Key: " + q;
            r.snippet = "Discovered active OpenPGP cryptographic public key bound to identifier '" + q + "'.";
            // Links to the search page, whichever of the two lookup paths was used.
            r.source_url = base_ + "/search?q=" + percent_encode(q);
            r.raw_metadata = {{"key_size_bytes", length}};
            return single(std::move(r));
        });
}

// ---------------------------------------------------------------- certificate transparency

CrtshSearchProvider::CrtshSearchProvider(const SearchEndpoints& endpoints)
    : BaseSearchProvider(
          {"crtsh_search",
           "Certificate Transparency (" + host_of(endpoints.crtsh) + ")",
           "Network & Infrastructure",
           "Searches Certificate Transparency logs for public TLS certificates, subdomains, and "
           "organizational SANs.",
           {SearchScope::ALL, SearchScope::DOMAIN, SearchScope::ORGANIZATION, SearchScope::KEYWORD}}),
      base_(without_trailing_slash(endpoints.crtsh)),
      host_(host_of(endpoints.crtsh)) {}

// The percent signs are wildcards, so "example.com" becomes "%example.com%" and also matches names
// that merely contain it.
std::string CrtshSearchProvider::translate_query(const SearchQuery& query) const {
    return "%" + strip(query.full_query_text()) + "%";
}

std::vector<SearchResult> CrtshSearchProvider::search(const SearchQuery& query, const HttpClient& client,
                                                      const CancellationTokenPtr& token) const {
    if (cancelled(token)) return {};
    // Works on the text without the percent signs: an empty query would otherwise become "%%" and
    // pass the test for emptiness. Results also carry the plain text as their keyword.
    const std::string q = strip(query.full_query_text());
    if (q.empty()) return {};
    // Builds the same pattern as translate_query by itself; the two must be changed together, or
    // the text shown would differ from the text sent.
    HttpRequest request = HttpRequest::get(
        with_query(base_ + "/", {{"q", "%" + q + "%"}, {"output", "json"}}), get_default_headers());
    // The only source here with its own size limit. An answer beyond it is refused whole, even
    // though at most 25 entries would be used.
    return exchange({.timeout = 12.0, .max_bytes = kCrtshMaxBytes, .failure_log = host_ + " search failed: "},
                    client, std::move(request), token, [&](const HttpResponse& response) {
                        std::vector<SearchResult> out;
                        const json data = parse_json(response.body);
                        // An answer that is valid JSON but no list gives no hits and no warning,
                        // unlike the sources that use list_member.
                        if (!data.is_array()) return out;
                        // The number of entries is limited here because the request carries no
                        // limit. There is no minimum of 5: a limit of 3 keeps 3, 100 keeps 25.
                        // Negative limits become 0 before the cast, which would otherwise turn
                        // them into huge numbers.
                        const std::size_t keep =
                            static_cast<std::size_t>(std::max(0, std::min(25, query.limit)));
                        std::set<std::string> names;
                        // The bound counts entries read, not results: with a limit of 5 and three
                        // of the first five entries sharing one name, three results come out.
                        for (std::size_t i = 0; i < data.size() && i < keep; ++i) {
                            if (cancelled(token)) break;
                            const json& entry = data[i];
                            const std::string name = text_member(entry, "name_value", "");
                            // insert reports false for a name already seen, so the first entry
                            // with a name wins. Entries without a name share the empty one and
                            // give at most one result.
                            if (!names.insert(name).second) continue;
                            const std::string issuer = text_or(entry, "issuer_name", "Unknown CA");
                            SearchResult r = new_result(*this, q, kCrtshKind);
                            r.title = "TLS Certificate: " + name;
                            r.snippet = "Public certificate logged by " + cp_left(issuer, 60);
                            // The link needs the id as text; the metadata below keeps it in its
                            // JSON form, or null when it is absent.
                            r.source_url = base_ + "/?id=" + percent_encode(text_member(entry, "id", ""));
                            r.timestamp_utc = text_or(entry, "entry_timestamp", utc_now_iso());
                            r.raw_metadata = {{"cert_id", value_or(entry, "id", json())}, {"issuer", issuer}};
                            out.push_back(std::move(r));
                        }
                        return out;
                    });
}

// ---------------------------------------------------------------- URLhaus

ThreatIndicatorProvider::ThreatIndicatorProvider(const SearchEndpoints& endpoints)
    : BaseSearchProvider(
          {"urlhaus_search",
           "URLhaus Threat Indicators",
           "Threat Intelligence",
           "Checks public abuse.ch threat logs for malicious domains, URLs, or host indicators.",
           {SearchScope::ALL, SearchScope::DOMAIN, SearchScope::INDICATOR}}),
      api_(without_trailing_slash(endpoints.urlhaus_api)),
      site_(without_trailing_slash(endpoints.urlhaus_site)) {}

std::vector<SearchResult> ThreatIndicatorProvider::search(const SearchQuery& query, const HttpClient& client,
                                                          const CancellationTokenPtr& token) const {
    if (cancelled(token)) return {};
    // Only a text that can be a single host is sent: "bad.example" qualifies, "bad" has no dot,
    // and "bad.example +login" holds a blank.
    const std::string q = strip(query.full_query_text());
    // The host goes into the result's link as a path segment.
    if (q.empty() || q.find('.') == std::string::npos || holds_blank(q) || is_dot_segment(q)) return {};
    // This service takes the host as a form field in a POST request, where the other network
    // sources here use GET.
    HttpRequest request = HttpRequest::post_form(api_ + "/v1/host/", {{"host", q}}, get_default_headers());
    // Failures are not logged for this source, since no prefix is given.
    return exchange({.timeout = 8.0}, client, std::move(request), token,
                    [&](const HttpResponse& response) -> std::vector<SearchResult> {
                        const json data = parse_json(response.body);
                        if (!data.is_object()) throw SourceFailure("unexpected answer: not an object");
                        const std::string status = text_member(data, "query_status", "");
                        // Any query status other than "ok" means no hit, and that includes a
                        // missing one, which reads as empty.
                        if (status != "ok" || cancelled(token)) return {};
                        const auto it = data.find("urls");
                        // A host that is listed without a "urls" list still gives a result, with a
                        // count of 0.
                        const std::size_t urls = it != data.end() && it->is_array() ? it->size() : 0;
                        SearchResult r = new_result(*this, q, kUrlhausKind);
                        r.title = "Threat Indicator: " + q;
                        r.snippet = "Observed in URLhaus malware database with " + std::to_string(urls) +
                                    " reported malicious payload URL(s).";
                        r.source_url = site_ + "/host/" + percent_encode(q) + "/";
                        // Here the time comes from the first sighting in the answer and falls back
                        // to now.
                        r.timestamp_utc = text_or(data, "firstseen", utc_now_iso());
                        r.raw_metadata = {{"urls_count", urls}, {"query_status", status}};
                        return single(std::move(r));
                    });
}

// ---------------------------------------------------------------- corporate registry

PakistanCorporateProvider::PakistanCorporateProvider(const SearchEndpoints& endpoints)
    : BaseSearchProvider(
          {"pakistan_corporate",
           "Pakistan Corporate Registry",
           "Official Registries",
           "Official Pakistani corporate entities, SECP registration names, and public gazette "
           "records.",
           {SearchScope::ALL, SearchScope::ORGANIZATION, SearchScope::KEYWORD}}),
      portal_(endpoints.secp_portal) {}

// Sends nothing: the client parameter has no name because it is not used, and the matches come
// from the table compiled into the program.
std::vector<SearchResult> PakistanCorporateProvider::search(const SearchQuery& query, const HttpClient&,
                                                            const CancellationTokenPtr& token) const {
    // The query and each field are put in lower case, so letter case does not matter; the results
    // therefore carry the keyword in lower case.
    const std::string q = to_lower(strip(query.full_query_text()));
    // Required for the matching below as well: an empty text is found in every string, so without
    // this line every row would match.
    if (q.empty()) return {};
    std::vector<SearchResult> out;
    for (const auto& [reg_id, row] : PAKISTAN_CORPORATE_REGISTRY) {
        // Stops with the rows found so far, as each_item does for the network sources.
        if (cancelled(token)) break;
        // Matches anywhere inside a field: "cem" finds a sector called "Cement".
        const auto holds = [&q](const std::string& field) {
            return to_lower(field).find(q) != std::string::npos;
        };
        // One matching field is enough: the name, the registration id or the sector. The stock
        // symbol and the status are not searched.
        if (!holds(row.name) && !holds(reg_id) && !holds(row.sector)) continue;
        // An empty status is shown as "Active" in the snippet only; the metadata below passes on
        // the row's own value, empty or not.
        const std::string status = row.status.empty() ? "Active" : row.status;
        SearchResult r = new_result(*this, q, kCorporateKind);
        r.title = "Corporate Registry: " + row.name;
        r.snippet = "Reg #" + reg_id + " | Sector: " + row.sector + " | Status: " + status;
        // The portal address is a complete link and not a base for paths, so the constructor
        // stores it with any trailing slash it has.
        r.source_url = row.portal_url.empty() ? portal_ : row.portal_url;
        // The timestamp is the registration date exactly as the table writes it, and the current
        // time only for rows without one.
        r.timestamp_utc = row.registration_date.empty() ? utc_now_iso() : row.registration_date;
        r.raw_metadata = {{"name", row.name},
                          {"symbol", row.symbol},
                          {"sector", row.sector},
                          {"status", row.status},
                          {"registration_date", row.registration_date},
                          {"portal_url", row.portal_url}};
        out.push_back(std::move(r));
    }
    return out;
}

}  // namespace tz
