#pragma once
// The GitHub REST API client of the GitHub intelligence page: qualifier
// strings from a keyword and filters, one search in one of five modes or the
// exploration of one repository, every reply status mapped to a result with
// an analyst-readable message, the search quota read from the reply headers,
// hits parsed into typed records and turned into findings; and the worker
// thread that runs one search off the GUI thread.
//
// Every request goes through the HttpClient (destination guard, vetted
// addresses, byte cap) and lands below the API root; redirects are not
// followed. The token is read from the settings for every request and sent
// only to the API root over https; no message, log line or result carries it.
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QThread>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>
#include <vector>

#include "app/core/cancellation.h"
#include "app/core/json_text.h"
#include "app/models/enum_text.h"
#include "app/models/finding.h"
#include "app/providers/net/http_client.h"

namespace tz {

class SettingsManager;

// The root of the GitHub REST API (a test context may point the role
// GITHUB_API_ROLE elsewhere) and the web address prefix that exploration
// targets may carry.
extern const char* const GITHUB_API_BASE;
extern const char* const GITHUB_WEB_PREFIX;
inline constexpr char GITHUB_API_ROLE[] = "github_api";

enum class GitHubSearchMode { REPOSITORIES, CODE, ISSUES, COMMITS, USERS, REPO_EXPLORER };

template <>
struct EnumText<GitHubSearchMode> {
    static constexpr std::string_view type_name = "GitHubSearchMode";
    static const std::vector<EnumEntry<GitHubSearchMode>>& entries();
};

// The search quota.
struct GitHubRateLimit {
    int limit = 60;
    int remaining = 60;
    std::int64_t reset_epoch = 0;  // Unix seconds
    int used = 0;
    bool is_authenticated = false;

    std::int64_t reset_timestamp() const { return reset_epoch; }
    std::int64_t reset_seconds_remaining() const;
    std::int64_t reset_seconds_remaining(std::int64_t now_epoch) const;
    // "45/60 remaining (resets in 12m 34s) [Unauthenticated (60/hr limit)]"
    std::string formatted_status() const;
    std::string formatted_status(std::int64_t now_epoch) const;

    friend bool operator==(const GitHubRateLimit&, const GitHubRateLimit&) = default;
};

// Hit records, one per search mode; fields in export order.
struct GitHubRepoItem {
    std::int64_t id = 0;
    std::string name{};
    std::string full_name{};
    std::string owner{};
    std::string owner_avatar{};
    std::string html_url{};
    std::string description{};
    std::string language{};
    std::int64_t stars = 0;
    std::int64_t forks = 0;
    std::int64_t watchers = 0;
    std::int64_t open_issues = 0;
    std::string created_at{};
    std::string updated_at{};
    std::string pushed_at{};
    std::string license_name{};
    bool is_fork = false;
    std::vector<std::string> topics{};
    friend bool operator==(const GitHubRepoItem&, const GitHubRepoItem&) = default;
};

struct GitHubCodeItem {
    std::string name{};
    std::string path{};
    std::string sha{};
    std::string html_url{};
    std::string repository_full_name{};
    std::string repository_url{};
    std::string owner{};
    friend bool operator==(const GitHubCodeItem&, const GitHubCodeItem&) = default;
};

struct GitHubIssueItem {
    std::int64_t id = 0;
    std::int64_t number = 0;
    std::string title{};
    std::string state{};
    std::string html_url{};
    std::string author{};
    std::string created_at{};
    std::string updated_at{};
    std::int64_t comments = 0;
    bool is_pull_request = false;
    std::string body_snippet{};
    std::string repository_name{};
    friend bool operator==(const GitHubIssueItem&, const GitHubIssueItem&) = default;
};

struct GitHubCommitItem {
    std::string sha{};
    std::string message{};
    std::string author_name{};
    std::string author_email{};
    std::string author_date{};
    std::string committer_name{};
    std::string html_url{};
    std::string repository_name{};
    friend bool operator==(const GitHubCommitItem&, const GitHubCommitItem&) = default;
};

struct GitHubUserItem {
    std::int64_t id = 0;
    std::string login{};
    std::string user_type{};
    std::string html_url{};
    std::string avatar_url{};
    double score = 0.0;
    friend bool operator==(const GitHubUserItem&, const GitHubUserItem&) = default;
};

// A hit, or the one map of a repository exploration ("type",
// "metadata", "languages", "contents").
using GitHubItem = std::variant<GitHubRepoItem, GitHubCodeItem, GitHubIssueItem, GitHubCommitItem,
                                GitHubUserItem, json>;

// Every field of a hit record under its name, in record order; an
// exploration map as it is.
json github_item_to_json(const GitHubItem& item);
// The hit's html_url; empty for an exploration map.
std::string github_item_url(const GitHubItem& item);

// One search or exploration.
struct GitHubSearchResult {
    GitHubSearchMode mode = GitHubSearchMode::REPOSITORIES;
    std::string query{};
    int total_count = 0;
    std::vector<GitHubItem> items{};
    int page = 1;
    int per_page = 30;  // as asked, before clamping
    GitHubRateLimit rate_limit{};
    std::optional<std::string> error_message{};
    bool is_auth_required = false;
    int status_code = 200;

    bool success() const { return !error_message && status_code == 200; }
};

// Filter key -> value; a key counts as set when its value is non-empty.
using GitHubFilters = std::map<std::string, std::string>;

// A transport failure, an oversized or undecodable reply, a bad quota header.
class GitHubServiceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

class GitHubService {
public:
    // `settings`: the process-wide SettingsManager when null. `api_token`: an
    // override of the configured token (empty means no token). `context` is
    // the network seam (tests point GITHUB_API_ROLE at a loopback server).
    explicit GitHubService(SettingsManager* settings = nullptr, std::optional<std::string> api_token = std::nullopt,
                           std::shared_ptr<const NetworkContext> context = NetworkContext::production());

    // The override when given, else the configured "github_token"; empty when
    // there is none. Read again at every call.
    std::string get_token() const;
    // Accept, User-Agent, X-GitHub-Api-Version and, with a token, Authorization.
    HttpHeaders get_headers() const;
    // The quota from the reply's x-ratelimit-* headers; throws
    // GitHubServiceError for a header that is no integer.
    GitHubRateLimit parse_rate_limit(const HttpResponse& response) const;
    // GET /rate_limit; never throws (the default record on any failure).
    GitHubRateLimit fetch_rate_limit_status(const HttpClient* client = nullptr) const;
    GitHubRateLimit get_rate_limit(const HttpClient* client = nullptr) const { return fetch_rate_limit_status(client); }

    static std::string build_query_string(const std::string& base_query, const GitHubFilters& filters,
                                          GitHubSearchMode mode);

    // One search or exploration. HTTP error replies become results; transport
    // failures and undecodable replies throw GitHubServiceError. The token
    // also bounds the reading of a reply body (OperationCancelledError).
    GitHubSearchResult execute_search(GitHubSearchMode mode, const std::string& query,
                                      const GitHubFilters& filters = {}, int page = 1, int per_page = 30,
                                      const std::optional<std::string>& repo_target = std::nullopt,
                                      const HttpClient* client = nullptr,
                                      const CancellationToken* cancellation_token = nullptr) const;

    // The result of a search reply (the branches after the request). Public
    // for the screenshot tool, which shows recorded replies.
    GitHubSearchResult result_from_reply(GitHubSearchMode mode, const std::string& qualifiers, int page,
                                         int per_page, const HttpResponse& response) const;

    // Findings of repository, code, user and commit hits; issues and
    // exploration maps give none.
    std::vector<Finding> convert_items_to_findings(const std::vector<GitHubItem>& items,
                                                   const std::optional<std::string>& case_id = std::nullopt) const;
    std::vector<Finding> convert_to_findings(const GitHubSearchResult& result,
                                             const std::optional<std::string>& case_id = std::nullopt) const {
        return convert_items_to_findings(result.items, case_id);
    }

    GitHubSearchResult search_repositories(const std::string& query, const std::string& language = {},
                                           const std::string& owner = {}, int page = 1, int per_page = 30,
                                           int limit = 0, const HttpClient* client = nullptr) const;
    GitHubSearchResult search_code(const std::string& query, const std::string& repo = {},
                                   const std::string& extension = {}, const std::string& path = {}, int page = 1,
                                   int per_page = 30, const HttpClient* client = nullptr) const;
    GitHubSearchResult search_issues(const std::string& query, const std::string& repo = {},
                                     const std::string& state = {}, int page = 1, int per_page = 30,
                                     const HttpClient* client = nullptr) const;
    GitHubSearchResult search_commits(const std::string& query, const std::string& repo = {}, int page = 1,
                                      int per_page = 30, const HttpClient* client = nullptr) const;
    GitHubSearchResult search_users(const std::string& query, const std::string& user_type = {}, int page = 1,
                                    int per_page = 30, const HttpClient* client = nullptr) const;

    // A client on the service's network context with `timeout_seconds` for
    // connecting and for each wait for data.
    std::unique_ptr<HttpClient> make_client(double timeout_seconds) const;
    // The API root in force (no slash at the end).
    const std::string& api_base() const { return api_base_; }

private:
    SettingsManager& settings() const;
    // Headers for one request to `url`: the token only when `url` lies below
    // the https API root.
    HttpHeaders headers_for(const std::string& url) const;
    HttpResponse get(const HttpClient& client, const std::string& url, const CancellationToken* token) const;
    // `text` with every occurrence of the token blanked out.
    std::string scrub(std::string text) const;
    GitHubSearchResult explore_repository(const std::string& target, const HttpClient& client,
                                          const CancellationToken* token) const;
    GitHubRateLimit default_quota() const;

    SettingsManager* settings_;
    std::optional<std::string> api_token_;
    std::shared_ptr<const NetworkContext> context_;
    std::string api_base_;
};

// Parses the hits of one search reply's "items" list; a hit that does not
// parse is logged and skipped.
std::vector<GitHubItem> parse_github_items(GitHubSearchMode mode, const json& items);

// Whether `name` fits GitHub's rules for an account (owner) or repository name.
bool is_github_owner_name(const std::string& name);
bool is_github_repo_name(const std::string& name);

class GitHubSearchWorkerSignals : public QObject {
    Q_OBJECT
public:
    explicit GitHubSearchWorkerSignals(QObject* parent = nullptr);

Q_SIGNALS:
    void started();
    void progress(const QString& text);
    void result_ready(const tz::GitHubSearchResult& result);
    void rate_limit_updated(const tz::GitHubRateLimit& rate_limit);
    void error(const QString& text);
    void cancelled();
    void finished();
};

// One search on a thread of its own. The worker and its signals object are
// made on the GUI thread; the thread hands every report to the signals
// object's thread, where it is emitted, in order. A worker runs once. Its
// destructor cancels the search and waits for the thread.
class GitHubSearchWorker : public QThread {
    Q_OBJECT
public:
    GitHubSearchWorker(std::shared_ptr<const GitHubService> service, GitHubSearchMode mode, std::string query,
                       GitHubFilters filters = {}, int page = 1, int per_page = 30,
                       std::optional<std::string> repo_target = std::nullopt,
                       CancellationTokenPtr cancellation_token = nullptr, QObject* parent = nullptr);
    ~GitHubSearchWorker() override;

    // Sets the token and returns at once.
    void cancel();

    GitHubSearchWorkerSignals* worker_signals() const { return signals_; }
    const CancellationTokenPtr& cancellation_token() const { return token_; }

    // Connect and read time-out of the worker's client, in seconds.
    static constexpr double TIMEOUT_SECONDS = 15.0;

protected:
    void run() override;

private:
    void search();
    template <typename Fn>
    void post(Fn&& emit_on_gui);

    const std::shared_ptr<const GitHubService> service_;
    const GitHubSearchMode mode_;
    const std::string query_;
    const GitHubFilters filters_;
    const int page_;
    const int per_page_;
    const std::optional<std::string> repo_target_;
    const CancellationTokenPtr token_;
    GitHubSearchWorkerSignals* const signals_;  // child of this worker
};

}  // namespace tz

Q_DECLARE_METATYPE(tz::GitHubSearchResult)
Q_DECLARE_METATYPE(tz::GitHubRateLimit)
