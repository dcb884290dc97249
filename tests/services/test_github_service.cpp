// The GitHub service and search worker end to end: a loopback HTTPS "GitHub
// API" answering with recorded GitHub answers, through the real HTTP client
// and destination guard.
#include <gtest/gtest.h>

#include <QStringList>
#include <QTest>
#include <functional>
#include <string>
#include <vector>

#include "app/config/constants.h"
#include "app/core/logging.h"
#include "app/core/text_utils.h"
#include "app/services/github_service.h"
#include "tests/services/github_fixture.h"
#include "tests/support/log_capture.h"

namespace tz {
namespace {

using test::FixtureResponse;
using test::github_answer;
using test::github_fixture;
using test::GITHUB_TEST_TOKEN;
using test::query_value;
using test::quota_headers;
using test::RecordedRequest;

using M = GitHubSearchMode;

// Joins the loopback API of GitHubApiFixture with a log capture that spans the whole test. Each
// test thereby also checks that none of its log records contains the test token, beside what its
// body asserts.
class GitHubServiceTest : public ::testing::Test, public test::GitHubApiFixture {
protected:
    // Every log record of the test, for the token check.
    test::LogCapture log_;

    void TearDown() override {
        // Runs after the body even when an ASSERT ended it early, so the check covers failed tests
        // as well.
        for (const auto& record : log_.records()) {
            EXPECT_EQ(record.message.find(GITHUB_TEST_TOKEN), std::string::npos) << record.message;
        }
    }
};

// ---- Quota record and qualifiers ---------------------------------------------

TEST(GitHubRateLimit, FormatsTheRemainingQuotaAndTime) {
    // The clock is passed in, so the remaining time does not depend on when the test runs.
    const std::int64_t now = 1'700'000'000;
    struct Case {
        GitHubRateLimit quota;
        std::string text;
    };
    // 754 seconds are 12 * 60 + 34 and 7205 are 120 * 60 + 5; minutes and seconds get at least two
    // digits. A reset that has passed counts as zero seconds, not as a negative time.
    const std::vector<Case> cases = {
        {{.limit = 60, .remaining = 45, .reset_epoch = now + 754},
         "45/60 remaining (resets in 12m 34s) [Unauthenticated (60/hr limit)]"},
        // Minutes are not capped at 59.
        {{.limit = 5000, .remaining = 4999, .reset_epoch = now + 7205, .is_authenticated = true},
         "4999/5000 remaining (resets in 120m 05s) [Authenticated]"},
        // No reset known, or a reset in the past.
        {{}, "60/60 remaining (resets in 00m 00s) [Unauthenticated (60/hr limit)]"},
        {{.limit = 10, .remaining = 0, .reset_epoch = now - 30}, "0/10 remaining (resets in 00m 00s) "
                                                                 "[Unauthenticated (60/hr limit)]"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.quota.formatted_status(now), c.text);
    EXPECT_EQ((GitHubRateLimit{.reset_epoch = now + 5}.reset_seconds_remaining(now)), 5);
    EXPECT_EQ((GitHubRateLimit{.reset_epoch = -1}.reset_seconds_remaining(now)), 0);
}

TEST(GitHubQuery, QualifiersFollowTheFixedOrderAndTheModeConditions) {
    // Sets many keys at once, so each mode shows which ones it drops. Values such as ">100" carry
    // their own operator and go in unchanged.
    const GitHubFilters all = {{"scope", "name"},         {"owner", "jdoe"},       {"org", "acme"},
                               {"repo", "acme/tool"},     {"language", "Rust"},    {"stars", ">100"},
                               {"forks", "<5"},           {"created", ">2020-01-01"}, {"pushed", "<2024"},
                               {"extension", "pem"},      {"filename", "id_rsa"},  {"path", "keys/"},
                               {"state", "open"},         {"issue_type", "pr"},    {"user_type", "org"},
                               {"sort", "stars"},         {"order", "desc"}};
    const std::string common =
        "user:jdoe org:acme repo:acme/tool language:Rust stars:>100 forks:<5 created:>2020-01-01 pushed:<2024";
    struct Case {
        std::string base;
        GitHubFilters filters;
        M mode;
        std::string expected;
    };
    // The eight filters in common apply in each mode. in: appears for repositories only;
    // extension, filename and path for code; state and issue_type for issues; user_type for users.
    // issue_type and user_type both turn into type:, which is unambiguous because no mode writes
    // both. sort and order appear in no query, as they travel as URL parameters of their own.
    const std::vector<Case> cases = {
        {"  kw  ", all, M::REPOSITORIES, "kw in:name " + common},
        {"kw", all, M::CODE, "kw " + common + " extension:pem filename:id_rsa path:keys/"},
        {"kw", all, M::ISSUES, "kw " + common + " state:open type:pr"},
        {"kw", all, M::COMMITS, "kw " + common},
        {"kw", all, M::USERS, "kw " + common + " type:org"},
        // Keyword, then user:, then language:, single blanks.
        {"token leak", {{"language", "Go"}, {"owner", "jdoe"}}, M::ISSUES, "token leak user:jdoe language:Go"},
        {"token leak", {{"language", "Go"}, {"owner", "jdoe"}, {"extension", "py"}}, M::REPOSITORIES,
         "token leak user:jdoe language:Go"},
        // Values go in unchanged; empty values are not set; no keyword.
        {"", {{"owner", "a b\"c"}, {"repo", ""}}, M::USERS, "user:a b\"c"},
        {" \t ", {}, M::REPOSITORIES, ""},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(GitHubService::build_query_string(c.base, c.filters, c.mode), c.expected) << c.expected;
    }
}

// ---- Searches -----------------------------------------------------------------

TEST_F(GitHubServiceTest, EveryModeSearchesItsEndpointAndParsesTheRecordedAnswer) {
    // total is the number of hits GitHub reports for the query, count the number in the recorded
    // page: 77 against 30 for repositories. check_first gets the variant and reads the alternative
    // of its mode; std::get throws if the parser produced another kind.
    struct Case {
        M mode;
        std::string fixture;
        int total;
        std::size_t count;
        std::function<void(const GitHubItem&)> check_first;
    };
    const std::vector<Case> cases = {
        {M::REPOSITORIES, "github-search-repositories-2014.json", 77, 30,
         [](const GitHubItem& item) {
             // Takes the avatar address from the item itself, so the comparison leaves that field
             // out and covers the others at once; the check after it looks at the address alone.
             EXPECT_EQ(std::get<GitHubRepoItem>(item),
                       (GitHubRepoItem{.id = 4731946,
                                       .name = "tetris-c64",
                                       .full_name = "cjauvin/tetris-c64",
                                       .owner = "cjauvin",
                                       .owner_avatar = std::get<GitHubRepoItem>(item).owner_avatar,
                                       .html_url = "https://github.com/cjauvin/tetris-c64",
                                       .description = "A stripped down Tetris clone for the C64, in 6502 assembly",
                                       .language = "Assembly",
                                       .stars = 7,
                                       .forks = 0,
                                       .watchers = 7,
                                       .open_issues = 0,
                                       .created_at = "2012-06-20T21:55:01Z",
                                       .updated_at = "2013-09-12T11:11:13Z",
                                       .pushed_at = "2012-07-01T00:38:14Z",
                                       .license_name = "None",  // 2014 answers carry no license
                                       .is_fork = false,
                                       .topics = {}}));
             EXPECT_TRUE(std::get<GitHubRepoItem>(item).owner_avatar.starts_with("https://"));
         }},
        {M::CODE, "github-search-code-2014.json", 6, 6,
         [](const GitHubItem& item) {
             const auto& c = std::get<GitHubCodeItem>(item);
             EXPECT_EQ(c.name, "rack-statsd.gemspec");
             EXPECT_EQ(c.path, "rack-statsd.gemspec");
             EXPECT_EQ(c.sha, "e00da5fca62aff206696a5bea9959d3c938c24c9");
             EXPECT_EQ(c.repository_full_name, "github/rack-statsd");
             EXPECT_EQ(c.repository_url, "https://github.com/github/rack-statsd");
             EXPECT_EQ(c.owner, "github");
         }},
        {M::ISSUES, "github-search-issues-2022.json", 2, 2,
         [](const GitHubItem& item) {
             const auto& i = std::get<GitHubIssueItem>(item);
             EXPECT_EQ(i.id, 1308970076);
             EXPECT_EQ(i.number, 2);
             EXPECT_EQ(i.title, "Sesame seeds split without a pop!");
             EXPECT_EQ(i.state, "open");
             EXPECT_EQ(i.author, "octokit-fixture-user-b");
             EXPECT_FALSE(i.is_pull_request);
             EXPECT_EQ(i.repository_name, "tmp-scenario-search-issues-20220719044045959-jlcli");
             EXPECT_EQ(i.body_snippet, "I’ve waited all year long, but there was no pop 😭");
         }},
        {M::COMMITS, "github-search-commits-2018.json", 8, 8,
         [](const GitHubItem& item) {
             const auto& c = std::get<GitHubCommitItem>(item);
             // Commits carry an abbreviated hash of eight characters, whereas the code hit above
             // keeps all 40.
             EXPECT_EQ(c.sha, "f7ae45bf");
             EXPECT_EQ(c.message, "Fix parameter name for search result sort order");
             EXPECT_EQ(c.author_name, "Jason Rudolph");
             EXPECT_EQ(c.repository_name, "octokit/octokit.rb");
             EXPECT_FALSE(c.author_email.empty());
             EXPECT_FALSE(c.committer_name.empty());
         }},
        {M::USERS, "github-search-users-2014.json", 386, 30,
         [](const GitHubItem& item) {
             const auto& u = std::get<GitHubUserItem>(item);
             EXPECT_EQ(u.id, 5148780);
             EXPECT_EQ(u.login, "Mikelandzhelo");
             EXPECT_EQ(u.user_type, "User");
             EXPECT_EQ(u.html_url, "https://github.com/Mikelandzhelo");
             EXPECT_DOUBLE_EQ(u.score, 1.9970475);
         }},
    };
    // this-> is needed: the new variable is in scope within its own initialiser, so a plain
    // service() would name the variable and not the fixture's method.
    const auto service = this->service();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fixture);
        const std::string path = "/search/" + to_value(c.mode);
        // The arguments are limit, remaining, reset and used, as the record expected below shows.
        // The values differ from one another, so a mix-up would be seen.
        server_.route("GET", path, github_answer(github_fixture(c.fixture), 200, quota_headers(30, 21, 1900000000, 9)));
        const GitHubSearchResult result = service->execute_search(c.mode, "octo", {{"owner", "jdoe"}}, 2, 30);
        EXPECT_EQ(result.mode, c.mode);
        EXPECT_EQ(result.query, "octo user:jdoe");
        EXPECT_EQ(result.status_code, 200);
        EXPECT_FALSE(result.error_message);
        EXPECT_TRUE(result.success());
        EXPECT_EQ(result.total_count, c.total);
        EXPECT_EQ(result.page, 2);
        // is_authenticated does not come from a header; it tells that the service had a token.
        EXPECT_EQ(result.rate_limit, (GitHubRateLimit{.limit = 30,
                                                      .remaining = 21,
                                                      .reset_epoch = 1900000000,
                                                      .used = 9,
                                                      .is_authenticated = true}));
        ASSERT_EQ(result.items.size(), c.count);
        c.check_first(result.items.front());

        const auto sent = requests_for(path);
        ASSERT_EQ(sent.size(), 1u);
        // Without sort and order in the filters neither key is sent, not even with an empty value.
        EXPECT_EQ(test::query_keys(sent[0].query), (std::vector<std::string>{"q", "page", "per_page"}));
        EXPECT_EQ(query_value(sent[0].query, "q"), "octo user:jdoe");
        EXPECT_EQ(query_value(sent[0].query, "page"), "2");
        EXPECT_EQ(query_value(sent[0].query, "per_page"), "30");
        EXPECT_EQ(sent[0].header("Accept"), "application/vnd.github+json");
        EXPECT_EQ(sent[0].header("User-Agent"), DEFAULT_USER_AGENT);
        EXPECT_EQ(sent[0].header("X-GitHub-Api-Version"), "2022-11-28");
        EXPECT_EQ(sent[0].header("Authorization"), std::string("Bearer ") + GITHUB_TEST_TOKEN);
    }
}

TEST_F(GitHubServiceTest, HitsTakeTheirDefaultsAndABrokenHitIsSkipped) {
    // The linguist repository with a null license and topics; a multi-line
    // commit message; pull requests; and hits that cannot be read.
    json repos = json::object();
    json linguist = parse_json(github_fixture("github-repos-get-linguist-2017.json"));
    // A hit with just an id and null texts. It is accepted: missing and null fields take defaults,
    // such as "Unknown" for the language.
    json bare = {{"id", 7}, {"language", nullptr}, {"description", nullptr}};
    json broken = linguist;
    // A null owner makes the hit unreadable, whereas a missing owner, as in bare, does not.
    broken["owner"] = nullptr;
    repos["total_count"] = 4;
    repos["items"] = json::array({linguist, bare, broken, "not an object"});
    server_.route("GET", "/search/repositories", github_answer(dump_json(repos)));
    server_.route("GET", "/search/commits", github_answer(github_fixture("github-search-commits-2018.json")));
    server_.route("GET", "/search/issues", github_answer(github_fixture("github-search-issues-2014.json")));

    test::LogCapture log;
    const auto service = this->service();
    const GitHubSearchResult found = service->execute_search(M::REPOSITORIES, "linguist");
    // Four hits go in and two come out. One broken hit costs only itself and one warning; the rest
    // of the page is kept.
    ASSERT_EQ(found.items.size(), 2u);
    const auto& lang = std::get<GitHubRepoItem>(found.items[0]);
    EXPECT_EQ(lang.full_name, "github/linguist");
    EXPECT_EQ(lang.license_name, "None");
    EXPECT_FALSE(lang.topics.empty());
    EXPECT_EQ(std::get<GitHubRepoItem>(found.items[1]),
              (GitHubRepoItem{.id = 7, .language = "Unknown", .license_name = "None"}));
    std::vector<std::string> warnings = log.messages(LogLevel::Warning);
    ASSERT_EQ(warnings.size(), 2u);
    EXPECT_EQ(warnings[0], "Failed to parse GitHub item in repositories: 'owner' is not an object");
    EXPECT_TRUE(warnings[1].starts_with("Failed to parse GitHub item in repositories: "));

    const GitHubSearchResult commits = service->execute_search(M::COMMITS, "redirects");
    ASSERT_EQ(commits.items.size(), 8u);
    const auto& merge = std::get<GitHubCommitItem>(commits.items[3]);
    EXPECT_EQ(merge.sha, "2ec9d3ab");
    // Of a multi-line commit message only the first line is kept.
    EXPECT_EQ(merge.message, "Merge pull request #10 from github/update-from-upstream");

    const GitHubSearchResult issues = service->execute_search(M::ISSUES, "http");
    ASSERT_EQ(issues.items.size(), 10u);
    for (const auto& item : issues.items) {
        const auto& issue = std::get<GitHubIssueItem>(item);
        EXPECT_TRUE(issue.is_pull_request) << issue.title;  // every hit of this answer is a pull request
        // The limit is 200 characters but size() counts bytes, and a UTF-8 character takes up to
        // four.
        EXPECT_LE(issue.body_snippet.size(), 200u * 4);
    }
    // Exactly 200 characters, both CR LF pairs counted, so the cut falls inside a word.
    EXPECT_EQ(std::get<GitHubIssueItem>(issues.items[0]).body_snippet,
              "This Pull Request attempts to clarify the documentation as discussed in "
              "https://github.com/github/developer.github.com/pull/259#issuecomment-19231530.\r\n\r\nAlso, since "
              "`/repositories` uses the same pagi");
}

TEST_F(GitHubServiceTest, PagingClampsPerPageAndSendsQueryValuesAsThemselves) {
    server_.route("GET", "/search/code", github_answer(github_fixture("github-search-code-2014.json")));
    const auto service = this->service();
    struct Case {
        int page, per_page;
        std::string sent_per_page;
    };
    // per_page is held between 1 and 100 on the wire: 0 is sent as 1, 250 as 100. The page goes
    // out as it is. The result reports the number asked for, so it may differ from the one sent.
    for (const Case& c : std::vector<Case>{{2, 0, "1"}, {3, 250, "100"}, {1, 100, "100"}, {9, 1, "1"}}) {
        // Each pass expects a single recorded request, which holds only if those of the pass
        // before are gone.
        server_.clear_requests();
        const auto result = service->execute_search(M::CODE, "x", {}, c.page, c.per_page);
        EXPECT_EQ(result.per_page, c.per_page);  // as asked
        EXPECT_EQ(result.page, c.page);
        const auto sent = requests_for("/search/code");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(query_value(sent[0].query, "per_page"), c.sent_per_page);
        EXPECT_EQ(query_value(sent[0].query, "page"), std::to_string(c.page));
    }

    // "+", "&", "=", "%" and "#" arrive as themselves; sort and order follow.
    server_.clear_requests();
    // An unescaped "&x=1" in order would arrive as an extra parameter x, and an unescaped "+" as a
    // blank. The exact key list below rules out the first. The path filter ends up inside q, while
    // sort and order become parameters.
    service->execute_search(M::CODE, "c++ a&b=c 100% #x",
                            {{"sort", "indexed"}, {"order", "asc&x=1"}, {"path", "src/+"}});
    const auto sent = requests_for("/search/code");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(test::query_keys(sent[0].query), (std::vector<std::string>{"q", "page", "per_page", "sort", "order"}));
    EXPECT_EQ(query_value(sent[0].query, "q"), "c++ a&b=c 100% #x path:src/+");
    EXPECT_EQ(query_value(sent[0].query, "sort"), "indexed");
    EXPECT_EQ(query_value(sent[0].query, "order"), "asc&x=1");
}

TEST_F(GitHubServiceTest, QuotaHeadersPresentMissingOrMalformed) {
    const std::string body = github_fixture("github-search-repositories-perpage1-2015.json");
    struct Case {
        test::HeaderList headers;
        std::optional<GitHubRateLimit> quota;  // none: the search fails
    };
    // Without headers the record keeps its defaults, 60 of 60. Where used is missing, it is 30 -
    // 12 = 18. Values are trimmed, and header names match in capitals or small letters. The
    // malformed rows hold a word, a fraction and a number too large for 32 bits.
    const std::vector<Case> cases = {
        {quota_headers(5000, 4990, 1372700873, 10),
         GitHubRateLimit{.limit = 5000, .remaining = 4990, .reset_epoch = 1372700873, .used = 10,
                         .is_authenticated = true}},
        {{}, GitHubRateLimit{.is_authenticated = true}},
        // Used is limit minus remaining when GitHub leaves it out.
        {{{"X-RateLimit-Limit", "30"}, {"X-RateLimit-Remaining", " 12 "}},
         GitHubRateLimit{.limit = 30, .remaining = 12, .used = 18, .is_authenticated = true}},
        {{{"x-ratelimit-limit", "thirty"}}, std::nullopt},
        {{{"x-ratelimit-reset", "12.5"}}, std::nullopt},
        {{{"x-ratelimit-remaining", "99999999999"}}, std::nullopt},
    };
    const auto service = this->service();
    for (const auto& c : cases) {
        // Setting a route again replaces the answer registered before, so one service and one path
        // serve all rows.
        server_.route("GET", "/search/repositories", github_answer(body, 200, c.headers));
        if (c.quota) {
            const auto result = service->execute_search(M::REPOSITORIES, "octokit");
            EXPECT_EQ(result.rate_limit, *c.quota);
            EXPECT_EQ(result.items.size(), 1u);
        } else {
            // The body is a good answer with status 200; a malformed quota header alone makes the
            // whole search throw.
            EXPECT_THROW(service->execute_search(M::REPOSITORIES, "octokit"), GitHubServiceError);
        }
    }
    // Without a token the quota says so.
    server_.route("GET", "/search/repositories", github_answer(body, 200, quota_headers(10, 9)));
    // The empty string overrides the token in the settings, which would otherwise be used.
    EXPECT_FALSE(this->service("")->execute_search(M::REPOSITORIES, "octokit").rate_limit.is_authenticated);
}

TEST_F(GitHubServiceTest, ErrorRepliesBecomeResultsWithTheirMessages) {
    const std::string rate_limited = github_fixture("github-error-403-rate-limit.json");
    struct Case {
        std::string name;
        FixtureResponse answer;
        int status;
        std::string message;
        bool auth_required = false;
    };
    // 403 covers two cases told apart by the message: "rate limit", in capitals or not, gives the
    // quota text, even with 3 of 30 requests left, and the rest is reported as forbidden. Where
    // the body has no message, the HTTP reason phrase stands in. For 422, a message from errors is
    // added in brackets. Other codes show the first 120 characters of the body. The 401 row is the
    // only one that sets is_auth_required.
    const std::vector<Case> cases = {
        {"401", github_answer(github_fixture("github-error-401-bad-credentials.json"), 401), 401,
         "GitHub authentication failed (HTTP 401). Verify your Personal Access Token in Settings.", true},
        {"403 rate limit", github_answer(rate_limited, 403, quota_headers(60, 0, 0, 60)), 403,
         "GitHub API rate limit exceeded (0/60 remaining (resets in 00m 00s) [Authenticated]). Configure a GitHub "
         "token in Settings to increase limits."},
        {"403 rate limit in capitals",
         github_answer(R"({"message": "You have exceeded a secondary RATE LIMIT."})", 403, quota_headers(30, 3, 0, 27)),
         403,
         "GitHub API rate limit exceeded (3/30 remaining (resets in 00m 00s) [Authenticated]). Configure a GitHub "
         "token in Settings to increase limits."},
        {"403 other", github_answer(R"({"message": "Resource not accessible by integration"})", 403), 403,
         "GitHub API access forbidden: Resource not accessible by integration"},
        {"403 without JSON", github_answer("<html>blocked</html>", 403), 403,
         "GitHub API access forbidden: Forbidden"},
        {"422 errors without a message", github_answer(github_fixture("github-error-422-validation-failed.json"), 422),
         422, "Invalid query syntax: Validation Failed"},
        {"422 with an error message",
         github_answer(R"({"message": "Validation Failed", "errors": [{"message": "The listed users cannot be )"
                       R"(searched either because the users do not exist or you do not have permission to view )"
                       R"(the users.", "resource": "Search", "field": "q", "code": "invalid"}]})",
                       422),
         422,
         "Invalid query syntax: Validation Failed (The listed users cannot be searched either because the users do "
         "not exist or you do not have permission to view the users.)"},
        {"422 without errors", github_answer(R"({"message": "Validation Failed", "errors": []})", 422), 422,
         "Invalid query syntax: Validation Failed"},
        {"422 without a message", github_answer("{}", 422), 422, "Invalid query syntax: Unprocessable Entity"},
        {"404", github_answer(github_fixture("github-error-404-not-found-2022.json"), 404), 404,
         "GitHub API returned HTTP 404: " +
             github_fixture("github-error-404-not-found-2022.json").substr(0, 120)},
        {"503 with a long body", FixtureResponse::text(std::string(300, 'x') + "é", 503), 503,
         "GitHub API returned HTTP 503: " + std::string(120, 'x')},
    };
    const auto service = this->service();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server_.route("GET", "/search/issues", c.answer);
        // HTTP errors do not throw: they come back as results with the status and the built query,
        // so callers have to look at success(). Exceptions are left for replies that cannot be
        // read and for failed connections.
        const auto result = service->execute_search(M::ISSUES, "bug");
        EXPECT_EQ(result.status_code, c.status);
        EXPECT_EQ(result.error_message, c.message);
        EXPECT_EQ(result.is_auth_required, c.auth_required);
        EXPECT_TRUE(result.items.empty());
        EXPECT_EQ(result.query, "bug");
        EXPECT_FALSE(result.success());
    }
}

TEST_F(GitHubServiceTest, RedirectsAreNotFollowed) {
    // The target is another host of the fixture. If the redirect were followed, the request could
    // carry its token to a host outside the API root.
    server_.route("GET", "/search/users", FixtureResponse::redirect(other_url("/search/users"), 302));
    const auto result = service()->execute_search(M::USERS, "mike");
    // A redirect falls under the general message for other codes, since the client hands the 302
    // over instead of going on to its target.
    EXPECT_EQ(result.status_code, 302);
    ASSERT_TRUE(result.error_message);
    EXPECT_TRUE(result.error_message->starts_with("GitHub API returned HTTP 302: ")) << *result.error_message;
    ASSERT_EQ(server_.request_count(), 1u);  // nothing went to the other host
    // rfind(text, 0) == 0 tests for a prefix; the rest of the header may be the port.
    EXPECT_EQ(server_.requests()[0].header("Host").rfind(test::GITHUB_TEST_HOST, 0), 0u);
}

TEST_F(GitHubServiceTest, UndecodableRepliesAndTransportFailuresRaise) {
    const auto service = this->service();
    server_.route("GET", "/search/repositories", github_answer("{\"total_count\": 3, \"items\": [", 200));
    EXPECT_THROW(service->execute_search(M::REPOSITORIES, "x"), GitHubServiceError);
    // Valid JSON, but an array: the reply must also be an object.
    server_.route("GET", "/search/repositories", github_answer("[1, 2]", 200));
    EXPECT_THROW(service->execute_search(M::REPOSITORIES, "x"), GitHubServiceError);

    // A root nobody answers at (the test resolver knows no such name).
    test::TestNetwork offline;
    offline.endpoint(GITHUB_API_ROLE, "https://unknown.test:8443");
    // nullopt leaves the choice of token to the settings, so a token is in play here and the check
    // of the error text has something to find.
    GitHubService unreachable(&settings_, std::nullopt, offline.context());
    try {
        unreachable.execute_search(M::REPOSITORIES, "x");
        // Reached only if no exception came; without it the test would pass when the search
        // quietly succeeds.
        ADD_FAILURE() << "no error";
    } catch (const GitHubServiceError& e) {
        EXPECT_EQ(std::string(e.what()).find(GITHUB_TEST_TOKEN), std::string::npos);
    }
}

TEST_F(GitHubServiceTest, SearchesRefusedWithoutARequest) {
    // Code search needs a token; an empty override means none, whatever
    // the settings hold.
    for (const auto& service : {this->service(""), [this] {
                                    // Both services are built before the loop starts, so the
                                    // settings hold no token in either pass. The first service has
                                    // an empty override, the second has none and falls back to the
                                    // empty setting.
                                    settings_.set_github_token("");
                                    return this->service();
                                }()}) {
        const auto code = service->execute_search(M::CODE, "  password = ", {{"owner", "x"}}, 3);
        EXPECT_EQ(code.status_code, 401);
        EXPECT_TRUE(code.is_auth_required);
        // The query is not built for a refused search: the keyword returns with its blanks and
        // without user:x.
        EXPECT_EQ(code.query, "  password = ");
        // No reply exists to read a quota from, so the record says 0 of 10.
        EXPECT_EQ(code.rate_limit, (GitHubRateLimit{.limit = 10, .remaining = 0}));
        EXPECT_EQ(code.error_message,
                  "GitHub Code Search requires authentication. Please configure a GitHub Personal Access Token "
                  "(PAT) in Settings.");
        EXPECT_TRUE(code.items.empty());
    }
    // The token is set again, so the refusal below is due to the empty query alone.
    settings_.set_github_token(GITHUB_TEST_TOKEN);
    const auto blank = service()->execute_search(M::REPOSITORIES, "   ", {{"stars", ""}});
    // The status is 200 although nothing was sent; the error message is what marks this result.
    EXPECT_EQ(blank.status_code, 200);
    EXPECT_EQ(blank.query, "");
    EXPECT_EQ(blank.error_message, "Please enter a search keyword or filter qualifier.");
    EXPECT_EQ(blank.rate_limit, GitHubRateLimit{.is_authenticated = true});
    EXPECT_EQ(server_.request_count(), 0u);
}

// ---- Exploration -------------------------------------------------------------------

TEST_F(GitHubServiceTest, ExplorationGathersMetadataLanguagesAndContents) {
    const std::string repo = "/repos/octokit-fixture-org/hello-world";
    const json metadata = parse_json(github_fixture("github-repos-get-2022.json"));
    // Only this first answer is given quota headers, and the 57 expected below comes from it.
    server_.route("GET", repo, github_answer(dump_json(metadata), 200, quota_headers(60, 57, 1658210000, 3)));
    server_.route("GET", repo + "/languages", github_answer(github_fixture("github-repos-languages-2013.json")));
    server_.route("GET", repo + "/contents", github_answer(github_fixture("github-repos-contents-dir-2022.json")));

    // A branch view of the web address: the rest of the path is ignored.
    const auto result = service()->execute_search(
        M::REPO_EXPLORER, "ignored", {}, 4, 30,
        std::string(" https://github.com/octokit-fixture-org/hello-world/tree/main/docs/ "));
    EXPECT_EQ(result.mode, M::REPO_EXPLORER);
    // The site prefix, blanks and outer slashes are removed from the text reported; the requests
    // use just owner and repository.
    EXPECT_EQ(result.query, "octokit-fixture-org/hello-world/tree/main/docs");
    EXPECT_EQ(result.status_code, 200);
    EXPECT_EQ(result.total_count, 1);
    // A successful exploration is one item on one page, so the page 4 and size 30 asked for do not
    // return.
    EXPECT_EQ(result.page, 1);
    EXPECT_EQ(result.per_page, 1);
    EXPECT_EQ(result.rate_limit.remaining, 57);
    ASSERT_EQ(result.items.size(), 1u);
    // The replies are passed through whole: the item must equal the three recorded answers under
    // fixed keys, so nothing is filtered or renamed on the way.
    const json expected = {{"type", "repo_exploration"},
                           {"metadata", metadata},
                           {"languages", parse_json(github_fixture("github-repos-languages-2013.json"))},
                           {"contents", parse_json(github_fixture("github-repos-contents-dir-2022.json"))}};
    EXPECT_EQ(std::get<json>(result.items[0]), expected);
    // The JSON item of an exploration is skipped when findings are made.
    EXPECT_TRUE(service()->convert_to_findings(result).empty());

    const auto sent = server_.requests();
    ASSERT_EQ(sent.size(), 3u);
    for (const auto& r : sent) EXPECT_EQ(r.header("Authorization"), std::string("Bearer ") + GITHUB_TEST_TOKEN);
}

TEST_F(GitHubServiceTest, ExplorationSurvivesFailedLanguagesAndContents) {
    const std::string repo = "/repos/github/linguist";
    server_.route("GET", repo, github_answer(github_fixture("github-repos-get-linguist-2017.json")));
    // Languages and contents are optional: a failed request or a reply of the wrong shape leaves
    // an empty object or an empty array, and the metadata is still returned. The keys stay
    // present, so a reader need not test for them.
    server_.route("GET", repo + "/languages", github_answer("{}", 500));
    // A single file answers with an object, not a listing.
    server_.route("GET", repo + "/contents", github_answer(github_fixture("github-repos-contents-file-2013.json")));
    const auto result = service()->execute_search(M::REPO_EXPLORER, "github/linguist");
    ASSERT_EQ(result.items.size(), 1u);
    EXPECT_EQ(std::get<json>(result.items[0])["languages"], json::object());
    EXPECT_EQ(std::get<json>(result.items[0])["contents"], json::array());
    EXPECT_EQ(std::get<json>(result.items[0])["metadata"]["full_name"], "github/linguist");
}

TEST_F(GitHubServiceTest, ExplorationOfMissingOrRenamedRepositories) {
    server_.route("GET", "/repos/jdoe/gone", github_answer(github_fixture("github-error-404-not-found-2022.json"), 404,
                                                          quota_headers(60, 40)));
    // A renamed repository answers 301 with the new address; it is not followed.
    FixtureResponse moved = github_answer(
        R"({"message": "Moved Permanently", "url": ")" + other_url("/repositories/42") + R"("})", 301);
    moved.headers.push_back({"Location", other_url("/repositories/42")});
    server_.route("GET", "/repos/jdoe/old-name", moved);

    const auto service = this->service();
    const auto gone = service->execute_search(M::REPO_EXPLORER, "/jdoe/gone/");
    EXPECT_EQ(gone.status_code, 404);
    EXPECT_EQ(gone.query, "jdoe/gone");
    EXPECT_EQ(gone.error_message, "Repository 'jdoe/gone' was not found on GitHub or is private.");
    // The quota is read from error replies too. A failed exploration keeps the page size of 30,
    // where a successful one reports 1.
    EXPECT_EQ(gone.rate_limit.remaining, 40);
    EXPECT_EQ(gone.per_page, 30);
    EXPECT_TRUE(gone.items.empty());

    const auto renamed = service->execute_search(M::REPO_EXPLORER, "jdoe/old-name");
    EXPECT_EQ(renamed.status_code, 301);
    EXPECT_EQ(renamed.error_message, "GitHub returned HTTP 301");
    // One request for each repository: when the metadata fails, languages and contents are not
    // asked for.
    EXPECT_EQ(server_.request_count(), 2u);
    for (const auto& r : server_.requests()) EXPECT_EQ(r.header("Host").rfind(test::GITHUB_TEST_HOST, 0), 0u);
}

TEST_F(GitHubServiceTest, ExplorationRefusesTargetsThatAreNoRepositoryNames) {
    const std::vector<std::string> targets = {
        "linux",        "https://github.com/",  "  ", "../etc/passwd", "owner/..",  "owner/.",
        "./repo",       "a//b",                 "-bad/repo", "own er/repo", "owner/re%2Fpo", "owner/repo?tab=1",
        "owner/repo#x", "ow\xC3\xA9ner/repo",   "owner/" + std::string(101, 'r'), std::string(40, 'o') + "/repo",
        "http://github.com/owner/repo",
    };
    const auto service = this->service();
    for (const auto& target : targets) {
        // The refusals are results with status 400, not exceptions, and the request count below
        // shows that they are made before anything is sent.
        const auto result = service->execute_search(M::REPO_EXPLORER, target);
        EXPECT_EQ(result.status_code, 400) << target;
        EXPECT_EQ(result.query, target);
        EXPECT_EQ(result.error_message, "Please enter a valid repository in 'owner/repo' format (e.g. jdoe/linux).");
        EXPECT_EQ(result.rate_limit, GitHubRateLimit{});  // 60 of 60, not authenticated
    }
    EXPECT_EQ(server_.request_count(), 0u);

    // Names GitHub allows, as single path segments.
    server_.route("GET", "/repos/My-Org2/.dot_files-v1.2", github_answer("{\"id\": 1}"));
    EXPECT_EQ(service->execute_search(M::REPO_EXPLORER, "My-Org2/.dot_files-v1.2").status_code, 200);
}

// ---- Token ------------------------------------------------------------------------

TEST_F(GitHubServiceTest, TheTokenIsReadPerRequestAndSentOnlyToTheApiRoot) {
    server_.route("GET", "/search/users", github_answer(github_fixture("github-search-users-2014.json")));
    // One service lives through both changes of the setting. Each request has to carry the token
    // valid at its time, so a token cached in the constructor would fail here.
    const auto service = this->service();
    service->execute_search(M::USERS, "a");
    settings_.set_github_token("ghp_second");
    service->execute_search(M::USERS, "b");
    settings_.set_github_token("");
    service->execute_search(M::USERS, "c");
    auto sent = requests_for("/search/users");
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0].header("Authorization"), std::string("Bearer ") + GITHUB_TEST_TOKEN);
    EXPECT_EQ(sent[1].header("Authorization"), "Bearer ghp_second");
    // An empty token leaves the header out instead of sending "Bearer " with nothing behind it.
    EXPECT_FALSE(sent[2].has_header("Authorization"));

    // An API root that is not https gets no token.
    settings_.set_github_token(GITHUB_TEST_TOKEN);
    test::FixtureHttpServer plain;
    test::TestNetwork net;
    net.host("api.plain.test", plain.address()).endpoint(GITHUB_API_ROLE, plain.url("", "api.plain.test"));
    plain.route("GET", "/search/users", github_answer(github_fixture("github-search-users-2014.json")));
    // The settings hold the token and no override is given, so only the scheme of the API root can
    // be the reason why the header is missing.
    GitHubService over_http(&settings_, std::nullopt, net.context());
    EXPECT_EQ(over_http.execute_search(M::USERS, "a").items.size(), 30u);
    ASSERT_EQ(plain.request_count(), 1u);
    EXPECT_FALSE(plain.requests()[0].has_header("Authorization"));
    // get_headers() still lists the header: the token is held back when the request goes out, not
    // when the headers are put together.
    EXPECT_TRUE(over_http.get_headers().contains("Authorization"));
}

TEST_F(GitHubServiceTest, NoErrorTextCarriesTheToken) {
    // Servers that echo the request's credentials back in their answer.
    auto echo = [](int status, std::string shape) {
        // Copies status and shape, because the handler is stored in the server and runs after
        // echo() has returned. The header received is put in for {auth}, so the answer truly
        // contains the token.
        return test::FixtureHandler([status, shape](const RecordedRequest& r) {
            return github_answer(replace_all(shape, "{auth}", r.header("Authorization")), status);
        });
    };
    // Three shapes for three ways in which text from a reply enters an error message: the start of
    // the body, the 403 message, and the 422 message with its errors.
    const std::vector<std::pair<int, std::string>> shapes = {
        {500, "proxy saw {auth}"},
        {403, R"({"message": "token {auth} is not allowed"})"},
        {422, R"({"message": "bad {auth}", "errors": [{"message": "{auth}"}]})"},
    };
    const auto service = this->service();
    for (const auto& [status, shape] : shapes) {
        server_.route("GET", "/search/commits", echo(status, shape));
        const auto result = service->execute_search(M::COMMITS, "fix");
        ASSERT_TRUE(result.error_message);
        EXPECT_EQ(result.error_message->find(GITHUB_TEST_TOKEN), std::string::npos) << *result.error_message;
        // Looks for the mark as well: without it the test would also pass if the message had
        // dropped the reply's text.
        EXPECT_NE(result.error_message->find("[REDACTED]"), std::string::npos) << *result.error_message;
    }
}

// ---- Quota request -------------------------------------------------------------------

TEST_F(GitHubServiceTest, QuotaRequestReadsTheSearchResource) {
    const auto service = this->service();
    // The core and rate entries hold other numbers than search, so reading the wrong entry would
    // show.
    const json modern = {{"resources",
                          {{"core", {{"limit", 5000}, {"remaining", 4999}, {"reset", 1}, {"used", 1}}},
                           {"search", {{"limit", 30}, {"remaining", 12}, {"reset", 1691591363}, {"used", 18}}}}},
                         {"rate", {{"limit", 5000}}}};
    struct Case {
        std::string name;
        FixtureResponse answer;
        GitHubRateLimit expected;
    };
    // In these rows the quota comes from the body when the status is 200 and from the headers
    // otherwise. The call does not throw: a broken body or header gives the default record,
    // whereas a broken header makes a search fail.
    const std::vector<Case> cases = {
        {"modern", github_answer(dump_json(modern)),
         {.limit = 30, .remaining = 12, .reset_epoch = 1691591363, .used = 18, .is_authenticated = true}},
        // The 2013 answer has no resources map: every field takes its default.
        {"2013", github_answer(github_fixture("github-rate-limit-2013.json")), {.is_authenticated = true}},
        {"other reply", github_answer(github_fixture("github-error-401-bad-credentials.json"), 401,
                                      quota_headers(60, 59, 1700000000, 1)),
         {.limit = 60, .remaining = 59, .reset_epoch = 1700000000, .used = 1, .is_authenticated = true}},
        {"bad JSON", github_answer("{", 200), {.is_authenticated = true}},
        {"bad header", github_answer("", 500, {{"x-ratelimit-limit", "x"}}), {.is_authenticated = true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        server_.route("GET", "/rate_limit", c.answer);
        EXPECT_EQ(service->fetch_rate_limit_status(), c.expected);
    }
    const auto sent = requests_for("/rate_limit");
    ASSERT_EQ(sent.size(), cases.size());
    EXPECT_EQ(sent[0].header("Authorization"), std::string("Bearer ") + GITHUB_TEST_TOKEN);
    EXPECT_EQ(sent[0].header("X-GitHub-Api-Version"), "2022-11-28");

    // Unreachable: the default record, telling whether a token is configured.
    test::TestNetwork offline;
    offline.endpoint(GITHUB_API_ROLE, "https://unknown.test:8443");
    // The empty override means no token, so the record equals a default one with is_authenticated
    // false.
    EXPECT_EQ(GitHubService(&settings_, "", offline.context()).get_rate_limit(), GitHubRateLimit{});
}

// ---- Findings ----------------------------------------------------------------------

TEST(GitHubFindings, HitsBecomeFindingsWithOneTimestamp) {
    // The description has 103 characters; the summary keeps 100, the last of them "é". Counting
    // bytes would cut that letter in half.
    const GitHubRepoItem repo{.id = 9,
                              .name = "tool",
                              .full_name = "acme/tool",
                              .owner = "acme",
                              .html_url = "https://github.com/acme/tool",
                              .description = std::string(99, 'd') + "éxyz",
                              .language = "Rust",
                              .stars = 120,
                              .forks = 4,
                              .license_name = "MIT"};
    const GitHubCodeItem code{.name = "id_rsa", .path = "keys/id_rsa", .sha = "abc", .html_url = "https://github.com/acme/tool/blob/x/keys/id_rsa",
                              .repository_full_name = "acme/tool"};
    const GitHubUserItem user{.id = 5, .login = "jdoe", .user_type = "Organization", .html_url = "https://github.com/jdoe"};
    const GitHubCommitItem commit{.sha = "0123abcd", .message = "remove secret", .author_name = "J Doe",
                                  .author_email = "j@example.com", .html_url = "https://github.com/acme/tool/commit/0123abcd",
                                  .repository_name = "acme/tool"};
    // Six items go in and four findings come out: the issue and the exploration give none. The
    // order of the others is kept, which the comparison by index relies on.
    const std::vector<GitHubItem> items = {repo, GitHubIssueItem{.title = "bug"}, code, user, commit,
                                           json{{"type", "repo_exploration"}}};
    // Converting needs neither settings nor network, so a null pointer and an empty token will do.
    GitHubService service(nullptr, "");
    const std::vector<Finding> findings = service.convert_items_to_findings(items, "case-7");
    ASSERT_EQ(findings.size(), 4u);
    struct Expected {
        std::string target, category, title, summary;
        json raw;
        std::string url;
    };
    // The type of account goes into the title, so an organisation reads "GitHub Organization". raw
    // holds only selected fields: for a commit the author and email, but not the message.
    const std::vector<Expected> expected = {
        {"acme/tool", "code_repository", "GitHub Repository: acme/tool",
         std::string(99, 'd') + "é | Stars: 120 | Lang: Rust",
         {{"id", 9}, {"name", "tool"}, {"owner", "acme"}, {"stars", 120}, {"forks", 4}, {"language", "Rust"},
          {"license", "MIT"}},
         repo.html_url},
        {"acme/tool/keys/id_rsa", "source_code", "GitHub Code: id_rsa (acme/tool)",
         "Matched file at path keys/id_rsa in acme/tool", {{"sha", "abc"}, {"path", "keys/id_rsa"}, {"repo", "acme/tool"}},
         code.html_url},
        {"jdoe", "identity", "GitHub Organization: jdoe", "Public GitHub account: https://github.com/jdoe",
         {{"login", "jdoe"}, {"type", "Organization"}, {"id", 5}}, user.html_url},
        {"0123abcd", "code_commit", "GitHub Commit: 0123abcd by J Doe", "remove secret (acme/tool)",
         {{"sha", "0123abcd"}, {"author", "J Doe"}, {"email", "j@example.com"}, {"repo", "acme/tool"}},
         commit.html_url},
    };
    for (std::size_t i = 0; i < findings.size(); ++i) {
        const Finding& f = findings[i];
        EXPECT_EQ(f.target_value, expected[i].target);
        EXPECT_EQ(f.category, expected[i].category);
        EXPECT_EQ(f.title, expected[i].title);
        EXPECT_EQ(f.summary_value, expected[i].summary);
        EXPECT_EQ(f.raw_data, expected[i].raw);
        EXPECT_EQ(f.source_url, expected[i].url);
        EXPECT_EQ(f.provider, "github");
        EXPECT_EQ(f.case_id, "case-7");
        EXPECT_EQ(f.confidence, ConfidenceLevel::HIGH);
        EXPECT_EQ(f.verification_status, VerificationStatus::VERIFIED);
        EXPECT_EQ(f.timestamp_utc, findings[0].timestamp_utc);
    }
}

// ---- Worker -------------------------------------------------------------------------

// The names of the worker's signals in the order they arrived.
struct SignalLog {
    std::vector<std::string> names;
    QStringList errors;
    std::optional<GitHubSearchResult> result;

    // The slots capture this, so the log must stay where it is while signals can arrive, and it
    // has to be built before start() or the first signals go unrecorded.
    explicit SignalLog(GitHubSearchWorker& worker) {
        auto* s = worker.worker_signals();
        QObject::connect(s, &GitHubSearchWorkerSignals::started, [this] { names.push_back("started"); });
        QObject::connect(s, &GitHubSearchWorkerSignals::progress, [this](const QString& text) {
            names.push_back("progress: " + text.toStdString());
        });
        QObject::connect(s, &GitHubSearchWorkerSignals::rate_limit_updated,
                         [this](const GitHubRateLimit&) { names.push_back("rate_limit_updated"); });
        // The argument is a reference that may be gone once the slot returns, so the result is
        // copied.
        QObject::connect(s, &GitHubSearchWorkerSignals::result_ready, [this](const GitHubSearchResult& r) {
            names.push_back("result_ready");
            result = r;
        });
        QObject::connect(s, &GitHubSearchWorkerSignals::error, [this](const QString& text) {
            names.push_back("error");
            errors << text;
        });
        QObject::connect(s, &GitHubSearchWorkerSignals::cancelled, [this] { names.push_back("cancelled"); });
        QObject::connect(s, &GitHubSearchWorkerSignals::finished, [this] { names.push_back("finished"); });
    }
    // Looks at the last name only, so finished has to come after result, error or cancelled; the
    // waits below depend on it.
    bool done() const { return !names.empty() && names.back() == "finished"; }
};

TEST_F(GitHubServiceTest, WorkerReportsInOrder) {
    server_.route("GET", "/search/repositories",
                  github_answer(github_fixture("github-search-repositories-perpage1-2015.json")));
    server_.route("GET", "/search/issues", github_answer(github_fixture("github-error-401-bad-credentials.json"), 401));
    const std::string progress = "progress: Executing GitHub repositories search for 'octokit'...";
    {
        GitHubSearchWorker worker(service(), M::REPOSITORIES, "octokit", {{"language", "Python"}}, 1, 1);
        SignalLog log(worker);
        worker.start();
        // qWaitFor keeps the event loop running while it polls, for at most 20 seconds. A plain
        // sleep would block signals queued to this thread.
        ASSERT_TRUE(QTest::qWaitFor([&] { return log.done(); }, 20000));
        EXPECT_EQ(log.names,
                  (std::vector<std::string>{"started", progress, "rate_limit_updated", "result_ready", "finished"}));
        EXPECT_EQ(log.result->items.size(), 1u);
        EXPECT_EQ(query_value(requests_for("/search/repositories")[0].query, "q"), "octokit language:Python");
    }
    {
        GitHubSearchWorker worker(service(), M::ISSUES, "bug");
        SignalLog log(worker);
        worker.start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return log.done(); }, 20000));
        // An HTTP error is still a result, so both result_ready and error arrive: a listener to
        // both hears of the same failure twice.
        EXPECT_EQ(log.names, (std::vector<std::string>{"started", "progress: Executing GitHub issues search for 'bug'...",
                                                       "rate_limit_updated", "result_ready", "error", "finished"}));
        EXPECT_EQ(log.errors, QStringList{QStringLiteral(
                                  "GitHub authentication failed (HTTP 401). Verify your Personal Access Token in Settings.")});
    }
    {
        // A reply that cannot be read: only the error, and a log line.
        server_.route("GET", "/search/users", github_answer("not json"));
        test::LogCapture capture;
        GitHubSearchWorker worker(service(), M::USERS, "x");
        SignalLog log(worker);
        worker.start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return log.done(); }, 20000));
        // Here the search threw, so there is neither a quota nor a result to report. finished
        // still closes the sequence.
        EXPECT_EQ(log.names, (std::vector<std::string>{"started", "progress: Executing GitHub users search for 'x'...",
                                                       "error", "finished"}));
        ASSERT_EQ(log.errors.size(), 1);
        EXPECT_TRUE(log.errors[0].startsWith("GitHub search failed: GitHub reply is not valid JSON: "))
            << log.errors[0].toStdString();
        const auto errors = capture.messages(LogLevel::Error);
        ASSERT_EQ(errors.size(), 1u);
        // Log and signal have different prefixes; cutting one and adding the other shows that both
        // give the same reason.
        EXPECT_EQ("GitHub search failed: " + errors[0].substr(std::string("GitHub search error: ").size()),
                  log.errors[0].toStdString());
    }
}

TEST_F(GitHubServiceTest, WorkerCancelledBeforeOrDuringTheRequest) {
    {
        auto token = std::make_shared<CancellationToken>();
        // Cancelled before start: started and progress are still sent, and the worker stops before
        // the first request.
        token->cancel();
        GitHubSearchWorker worker(service(), M::USERS, "x", {}, 1, 30, std::nullopt, token);
        SignalLog log(worker);
        worker.start();
        ASSERT_TRUE(QTest::qWaitFor([&] { return log.done(); }, 20000));
        EXPECT_EQ(log.names, (std::vector<std::string>{"started", "progress: Executing GitHub users search for 'x'...",
                                                       "cancelled", "finished"}));
        EXPECT_EQ(server_.request_count(), 0u);
    }
    // An empty target runs the user search, the other an exploration. Both must notice the
    // cancellation after a request that was already under way.
    for (const std::string target : {"", "acme/tool"}) {
        // The answer waits until the test has cancelled the worker.
        test::Latch latch;
        const std::string body = github_fixture(target.empty() ? "github-search-users-2014.json"
                                                               : "github-repos-get-2022.json");
        // body is copied and the latch is taken by reference: handler and test have to share one
        // latch.
        auto held = [&latch, body](const RecordedRequest&) {
            latch.hold();
            return github_answer(body);
        };
        server_.route("GET", "/search/users", held);
        server_.route("GET", "/repos/acme/tool", held);
        GitHubSearchWorker worker(service(), target.empty() ? M::USERS : M::REPO_EXPLORER, "mike", {}, 1, 30,
                                  target.empty() ? std::nullopt : std::optional<std::string>(target));
        // Declared after the worker and thus destroyed before it: if an ASSERT ends the pass
        // early, the held answer is released first and the worker's request can come to its end.
        test::ReleaseOnExit release{latch};
        SignalLog log(worker);
        worker.start();
        // Waits until the server has the request in hand. Cancelling earlier would test the case
        // above again; releasing before cancelling could let the result through.
        ASSERT_TRUE(QTest::qWaitFor([&] { return latch.entered.load(); }, 20000));
        worker.cancel();
        latch.release();
        ASSERT_TRUE(QTest::qWaitFor([&] { return log.done(); }, 20000));
        const std::string mode = target.empty() ? "users" : "repo_explorer";
        EXPECT_EQ(log.names, (std::vector<std::string>{"started", "progress: Executing GitHub " + mode +
                                                                      " search for 'mike'...",
                                                       "cancelled", "finished"}));
        // The answer was released complete and valid, yet no result is reported.
        EXPECT_FALSE(log.result);
    }
    // The exploration stopped after its first request.
    EXPECT_EQ(requests_for("/repos/acme/tool/languages").size(), 0u);
}

}  // namespace
}  // namespace tz
