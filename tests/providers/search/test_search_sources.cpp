// The nine keyword sources end to end against one loopback HTTPS fixture
// (through the real client and destination guard): the request each sends
// for hostile query texts, the results it makes of recorded and shaped
// answers, its failure rules, the GitHub token's one road, and clean_html.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/config/constants.h"
#include "app/core/cancellation.h"
#include "app/core/text_utils.h"
#include "app/providers/search/html_text.h"
#include "tests/providers/search/search_fixture.h"
#include "tests/support/log_capture.h"

namespace tz {
namespace {

using test::FixtureResponse;
using test::LogCapture;
using test::search_fixture;

// Runs the sources through a real client against routes on the fixture server and checks both
// ends: the requests the server recorded and the results, or warnings, that came back. A test sets
// its route first, then searches, then reads what was recorded; rounds that count requests clear
// the record before each search. Server, client, token and registry belong to the test object,
// which is built anew for each test, so routes and token changes don't carry over. Request forms
// come first, then results per source, failures, and last the HTML cleaning, which needs no
// server.
constexpr char TOKEN[] = "ghp_TopSecret0123456789";

class SearchSourcesTest : public ::testing::Test {
protected:
    // The looked-up source is used without a null check, so the id must be one the registry knows.
    // Without a token argument the search can't be cancelled.
    std::vector<SearchResult> search(const std::string& provider_id, SearchQuery query,
                                     CancellationTokenPtr token = nullptr) {
        return registry_.get_provider(provider_id)->search(query, *client_, token);
    }
    // The default limit of 30 is what the expected requests show as per_page=30, srlimit=30 and
    // hitsPerPage=30.
    std::vector<SearchResult> search(const std::string& provider_id, const std::string& text,
                                     int limit = 30) {
        return search(provider_id, SearchQuery{.raw_query = text, .limit = limit});
    }
    // Sets a GET route only; URLhaus asks by POST, so its tests call route() themselves. Setting a
    // path again replaces its earlier answer, which several tests use for a second round.
    void answer(const std::string& path, FixtureResponse response) {
        fx_.server.route("GET", path, response);
    }

    // Must stay the first member: members are built in the order declared, and both the client and
    // the registry take what they need from it. They are also destroyed before it.
    test::SearchFixture fx_;
    std::unique_ptr<HttpClient> client_ = fx_.client();
    // The registry's callback reads this when asked rather than holding a copy, so a test can
    // change the token after the registry is built.
    std::optional<std::string> token_ = TOKEN;
    // Uses the fixture's endpoints in place of the public services. The callback captures this, so
    // it is valid only while the test object lives.
    SearchProviderRegistry registry_{fx_.endpoints, [this] { return token_; }};
};

// ---------------------------------------------------------------- requests

struct ExpectedRequest {
    std::string provider_id{};
    std::string text{};
    std::string method{};  // empty: no request at all
    // Path and query exactly as sent, compared as text, so the order of the parameters counts as
    // well as their encoding.
    std::string target{};
    // Filled for the form post alone; for a GET row the empty default checks that no body was
    // sent.
    std::string body{};
};

// Pairs six awkward texts with eight sources for 48 rows, then adds nine special cases. The
// corporate registry has no row because it never asks the network.
std::vector<ExpectedRequest> hostile_requests() {
    // The analyst's text and how it must arrive: only unreserved characters
    // stay; "+", "&", "=", "%" and "/" come through as themselves.
    const std::vector<std::pair<std::string, std::string>> texts = {{"a b", "a%20b"}, {"a+b", "a%2Bb"},
                                                                    {"%", "%25"},     {"../x", "..%2Fx"},
                                                                    {"é", "%C3%A9"},  {"&q=1", "%26q%3D1"}};
    std::vector<ExpectedRequest> out;
    for (const auto& [text, enc] : texts) {
        // PyPI skips a text with a space, and URLhaus wants a dot and no space. Of the six texts
        // "a b" is therefore the one PyPI drops, and "../x" the one URLhaus posts.
        const bool blank = text.find(' ') != std::string::npos;
        const bool dot = text.find('.') != std::string::npos;
        out.push_back({"github_search", text, "GET", "/search/repositories?q=" + enc + "&per_page=30"});
        out.push_back(
            {"wikipedia", text, "GET",
             "/w/api.php?action=query&list=search&srsearch=" + enc + "&format=json&utf8=1&srlimit=30"});
        // The parentheses and comma of the fixed tag filter are encoded like the analyst's text.
        out.push_back({"hackernews", text, "GET",
                       "/api/v1/search?query=" + enc + "&hitsPerPage=30&tags=%28story%2Ccomment%29"});
        // The size is 25, not 30, because npm has a lower ceiling than the default limit.
        out.push_back({"npm_search", text, "GET", "/-/v1/search?text=" + enc + "&size=25"});
        // When the method is empty the test stops before it compares targets, so the path given
        // for the blank text is ignored.
        out.push_back({"pypi_search", text, blank ? "" : "GET", "/pypi/" + enc + "/json"});
        // A text without "@" is taken as a fingerprint, whatever it looks like.
        out.push_back({"openpgp_search", text, "GET", "/vks/v1/by-fingerprint/" + enc});
        // The outer %25 pair is the encoded wildcard that the translation puts around the text.
        // For the text "%" the query therefore reads q=%25%25%25.
        out.push_back({"crtsh_search", text, "GET", "/?q=%25" + enc + "%25&output=json"});
        // The host travels in the form body and the path stays fixed, so "../x" arrives as
        // host=..%2Fx.
        out.push_back({"urlhaus_search", text, dot && !blank ? "POST" : "", "/v1/host/", "host=" + enc});
    }
    // A path segment that would be "." or ".." is never requested.
    for (const char* dots : {".", ".."}) {
        // Encoding can't help here, as a dot is an unreserved character and stays as it is; the
        // source has to refuse the name. "../x" may be sent because its slash becomes %2F, which
        // leaves one ordinary segment.
        out.push_back({"pypi_search", dots, ""});
        out.push_back({"openpgp_search", dots, ""});
        // Both texts contain a dot and no space, so the rule for host names alone would let them
        // through.
        out.push_back({"urlhaus_search", dots, ""});
    }
    // The "@" selects the e-mail path and is itself encoded as %40.
    out.push_back({"openpgp_search", "a+b@x.example", "GET", "/vks/v1/by-email/a%2Bb%40x.example"});
    // A bare "&" or "=" would start another form field. Encoded, the whole text stays the value of
    // the single host field.
    out.push_back({"urlhaus_search", "a+b&c=d%.é.example", "POST", "/v1/host/",
                   "host=a%2Bb%26c%3Dd%25.%C3%A9.example"});
    // Without a dot the text can't be a domain name, so URLhaus isn't asked.
    out.push_back({"urlhaus_search", "no-dot", ""});
    return out;
}

// No route is set, so there is no answer to make results from, and the recorded request is what
// counts.
TEST_F(SearchSourcesTest, SendsOneRequestWithTheQueryTextEncodedAndNothingMore) {
    for (const ExpectedRequest& expected : hostile_requests()) {
        SCOPED_TRACE(expected.provider_id + " with '" + expected.text + "'");
        // Clearing before each row makes the count below mean this one search.
        fx_.server.clear_requests();
        EXPECT_TRUE(search(expected.provider_id, expected.text).empty());
        const auto sent = fx_.server.requests();
        if (expected.method.empty()) {
            EXPECT_TRUE(sent.empty());
            // With nothing sent there is no first request to inspect, so the remaining checks have
            // to be skipped.
            continue;
        }
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].method, expected.method);
        EXPECT_EQ(sent[0].target, expected.target);
        EXPECT_EQ(sent[0].body, expected.body);
        EXPECT_EQ(sent[0].header("User-Agent"), DEFAULT_USER_AGENT);
        // GitHub replaces the default Accept header with its own media type; the other sources
        // keep the default.
        EXPECT_EQ(sent[0].header("Accept"), expected.provider_id == "github_search"
                                                ? "application/vnd.github+json"
                                                : "application/json, text/plain, */*");
        if (expected.method == "POST") {
            EXPECT_EQ(sent[0].header("Content-Type"), "application/x-www-form-urlencoded");
        }
        // The token goes to the GitHub API only.
        EXPECT_EQ(sent[0].header("Authorization"),
                  expected.provider_id == "github_search" ? "Bearer " + std::string(TOKEN) : "");
    }
}

// GitHub's page size is held between 5 and 30, npm's between 5 and 25. A limit of 2 is raised to 5
// for both, 12 passes unchanged, and 99 is cut to 30 and 25.
TEST_F(SearchSourcesTest, SizesFollowTheLimitWithinTheirBounds) {
    struct Case {
        int limit;
        std::string github, npm;
    };
    for (const Case& c :
         {Case{30, "30", "25"}, Case{2, "5", "5"}, Case{12, "12", "12"}, Case{99, "30", "25"}}) {
        fx_.server.clear_requests();
        search("github_search", "x", c.limit);
        search("npm_search", "x", c.limit);
        const auto sent = fx_.server.requests();
        ASSERT_EQ(sent.size(), 2u);
        // The searches run one after the other, so the first record is GitHub's. The size is the
        // last parameter in both queries, which lets a suffix check pin the whole number.
        EXPECT_TRUE(sent[0].query.ends_with("per_page=" + c.github)) << sent[0].query;
        EXPECT_TRUE(sent[1].query.ends_with("size=" + c.npm)) << sent[1].query;
    }
}

// ---------------------------------------------------------------- results

TEST_F(SearchSourcesTest, GitHubTurnsTheRecordedRepositoriesIntoResults) {
    answer(test::GITHUB_PATH, FixtureResponse::json(search_fixture("github-search-repositories-2014.json")));
    const auto results =
        search("github_search", SearchQuery{.raw_query = "tetris", .exact_phrases = {"c64"}});
    // Stops the test if the count is off, since fixed positions up to 28 are read below.
    ASSERT_EQ(results.size(), 30u);
    const SearchResult& first = results[0];
    EXPECT_EQ(first.provider_id, "github_search");
    EXPECT_EQ(first.provider_name, "GitHub Public Repositories");
    EXPECT_EQ(first.title, "GitHub: cjauvin/tetris-c64");
    EXPECT_EQ(first.snippet, "A stripped down Tetris clone for the C64, in 6502 assembly (★ 7 | Assembly)");
    EXPECT_EQ(first.source_url, "https://github.com/cjauvin/tetris-c64");
    EXPECT_EQ(first.timestamp_utc, "2013-09-12T11:11:13Z");
    // The keyword list holds the whole translated query as one entry, not one entry per word.
    EXPECT_EQ(first.matched_keywords, std::vector<std::string>{"tetris \"c64\""});
    EXPECT_EQ(first.result_type, "code_repository");
    EXPECT_EQ(first.confidence_score, 0.9);
    EXPECT_EQ(first.confidence_rationale, "Official GitHub REST API repository metadata.");
    EXPECT_EQ(first.raw_metadata, (json{{"stars", 7}, {"language", "Assembly"}, {"forks", 0}}));
    EXPECT_EQ(first.status, "FOUND");
    // An empty and a null description both read "No description provided.".
    EXPECT_EQ(results[9].snippet, "No description provided. (★ 1 | Assembly)");
    EXPECT_EQ(results[13].snippet, "No description provided. (★ 0 | Assembly)");
    EXPECT_EQ(results[28].raw_metadata["forks"], 1);
    // No result carries the token.
    for (const auto& r : results) EXPECT_EQ(dump_json(r.to_json()).find(TOKEN), std::string::npos);
}

// The second item is an empty object. It still becomes a result, because each field falls back on
// its own and no field is required.
TEST_F(SearchSourcesTest, GitHubFallsBackForMissingFieldsAndCutsLongDescriptions) {
    const std::string long_description(200, 'd');
    answer(test::GITHUB_PATH,
           FixtureResponse::json(dump_json(json{{"items", json::array({json{{"full_name", "o/long"},
                                                                            {"description", long_description},
                                                                            {"language", nullptr}},
                                                                       json::object()})}})));
    const auto results = search("github_search", "x");
    ASSERT_EQ(results.size(), 2u);
    // The 200 characters are cut to 180 with no ellipsis, and the suffix is added after the cut,
    // so stars and language survive. A null language reads the same as a missing one.
    EXPECT_EQ(results[0].snippet, std::string(180, 'd') + " (★ 0 | Unknown)");
    EXPECT_EQ(results[1].title, "GitHub: ");
    EXPECT_EQ(results[1].source_url, "");
    EXPECT_TRUE(results[1].timestamp_utc.ends_with("+00:00"));  // now
    EXPECT_EQ(results[1].raw_metadata, (json{{"stars", 0}, {"language", "Unknown"}, {"forks", 0}}));
}

TEST_F(SearchSourcesTest, WikipediaCleansSnippetsIntoPlainTextAndLinksByPageId) {
    answer(test::WIKIPEDIA_PATH,
           FixtureResponse::json(search_fixture("wikipedia-query-search-snippets.json")));
    auto results = search("wikipedia", "acme");
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].title, "Wikipedia: Acme Corporation");
    EXPECT_EQ(results[0].snippet, "The Acme Corporation & its \"products\" — fictional");
    // The link is built from the endpoint and the page id, so the title needs no encoding.
    EXPECT_EQ(results[0].source_url, fx_.endpoints.wikipedia + "/?curid=1234");
    EXPECT_EQ(results[0].timestamp_utc, "2024-01-05T10:00:00Z");
    EXPECT_EQ(results[0].result_type, "encyclopedic_entity");
    EXPECT_EQ(results[0].confidence_score, 0.85);
    EXPECT_EQ(results[0].raw_metadata, (json{{"pageid", 1234}, {"wordcount", 812}}));
    // Escaped markup comes out as text (the page shows it as plain text).
    EXPECT_EQ(results[1].snippet, "<img src=x onerror=alert(1)> buys from Acme");

    // The recorded legacy answer has neither snippet nor page id.
    answer(test::WIKIPEDIA_PATH,
           FixtureResponse::json(search_fixture("wikipedia-query-search-legacy-suggestion.json")));
    // The same source is asked again, now with the older answer behind the same route.
    results = search("wikipedia", "butteryfly");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].title, "Wikipedia: Butterfly's Tongue");
    EXPECT_EQ(results[0].snippet, "");
    // A missing page id reads as 0 and the hit is kept, with a link that carries that 0.
    EXPECT_EQ(results[0].source_url, fx_.endpoints.wikipedia + "/?curid=0");
    EXPECT_EQ(results[0].raw_metadata, (json{{"pageid", 0}, {"wordcount", 0}}));
}

TEST_F(SearchSourcesTest, HackerNewsTitlesCommentsAndFallsBackToTheStoryUrl) {
    answer(test::HN_PATH, FixtureResponse::json(search_fixture("hackernews-search-hits.json")));
    const auto results = search("hackernews", "acme");
    ASSERT_EQ(results.size(), 4u);
    // The site endpoint has no port, unlike the API endpoint, so links can be told apart from the
    // address that was asked.
    const std::string item = "https://" + std::string(test::HN_SITE_HOST) + "/item?id=";
    struct Row {
        std::string title, snippet, link;
    };
    // A title comes from the story if there is one, otherwise from the comment's author, and from
    // "unknown" if that is missing too. The snippet is the cleaned text or, failing that, the
    // story's URL. The link goes to the item page in each row, never to the outside story.
    const std::vector<Row> rows = {
        {"HN: Acme & Co breach write-up", "https://blog.acme.example/breach", item + "39500001"},
        {"HN: Acme & Co breach write-up", "The patch & the advisory disagree / see \"CVE-2024-0001\"",
         item + "39500002"},
        {"HN: Comment by carol", "Plain reply", item + "39500003"},
        {"HN: Comment by unknown", "https://news.example/story", item + "39500004"},
    };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(results[i].title, rows[i].title) << i;
        EXPECT_EQ(results[i].snippet, rows[i].snippet) << i;
        EXPECT_EQ(results[i].source_url, rows[i].link) << i;
        EXPECT_EQ(results[i].result_type, "technical_discussion");
    }
    // The service's time is passed on as text, milliseconds included, not parsed and written anew.
    EXPECT_EQ(results[0].timestamp_utc, "2024-03-01T10:00:00.000Z");
    EXPECT_EQ(results[0].raw_metadata, (json{{"author", "alice"}, {"points", 120}, {"num_comments", 42}}));
    EXPECT_EQ(results[1].raw_metadata, (json{{"author", "bob"}, {"points", 0}, {"num_comments", 0}}));
    // This hit gets the time of the search, which can't be known beforehand, so only the suffix is
    // checked.
    EXPECT_TRUE(results[3].timestamp_utc.ends_with("+00:00"));
}

TEST_F(SearchSourcesTest, NpmReadsEachObjectsPackage) {
    answer(test::NPM_PATH, FixtureResponse::json(test::recorded_fixture("npm-search-v1-yargs.json")));
    auto results = search("npm_search", "yargs");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].title, "npm: yargs (v6.6.0)");
    EXPECT_EQ(results[0].snippet,
              "yargs the modern, pirate-themed, successor to optimist. [Publisher: bcoe]");
    // The package's own link wins over the npm_site endpoint, which points to another host in this
    // fixture.
    EXPECT_EQ(results[0].source_url, "https://www.npmjs.com/package/yargs");
    EXPECT_EQ(results[0].timestamp_utc, "2016-12-30T16:53:16.023Z");
    EXPECT_EQ(results[0].raw_metadata, (json{{"publisher", "bcoe"}, {"version", "6.6.0"}}));
    EXPECT_EQ(results[0].confidence_score, 0.9);

    // The second object has no package, yet it counts as a result made of fallbacks, hence the
    // size of two.
    answer(test::NPM_PATH, FixtureResponse::json(R"({"objects": [{"package": {"name": "bare"}}, {}]})"));
    results = search("npm_search", "bare");
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].title, "npm: bare (v)");
    EXPECT_EQ(results[0].snippet, "No description. [Publisher: unknown]");
    // With no link in the answer, the address is built from the site endpoint and the package
    // name.
    EXPECT_EQ(results[0].source_url, "https://" + std::string(test::NPM_SITE_HOST) + "/package/bare");
}

TEST_F(SearchSourcesTest, PyPIMakesOneResultOfTheRecordedProject) {
    answer("/pypi/sampleproject/json",
           FixtureResponse::json(search_fixture("pypi-project-json-sampleproject.json")));
    // The outer spaces are trimmed before the path is made, so they don't trigger the rule that a
    // text with a space isn't sent.
    const auto results = search("pypi_search", "  sampleproject ");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].title, "PyPI: sampleproject (v3.0.0)");
    // An empty author gives way to the author's e-mail; an empty home page to the package URL.
    EXPECT_EQ(results[0].snippet,
              "A sample Python project | Author: \"A. Random Developer\" <author@example.com>");
    EXPECT_EQ(results[0].source_url, "https://pypi.org/project/sampleproject/");
    EXPECT_EQ(results[0].matched_keywords, std::vector<std::string>{"sampleproject"});
    EXPECT_EQ(results[0].raw_metadata, (json{{"author", "\"A. Random Developer\" <author@example.com>"},
                                             {"version", "3.0.0"},
                                             {"license", "..."}}));
    EXPECT_EQ(results[0].confidence_score, 0.95);

    // A dot inside a name is fine; only a name that is nothing but "." or ".." is refused. The
    // answer has no name, so the title and link below take it from the query.
    answer("/pypi/x.y/json", FixtureResponse::json(R"({"info": {"license": null}})"));
    const auto bare = search("pypi_search", "x.y");
    ASSERT_EQ(bare.size(), 1u);
    EXPECT_EQ(bare[0].title, "PyPI: x.y (v)");
    EXPECT_EQ(bare[0].snippet, "No summary. | Author: Unknown");
    EXPECT_EQ(bare[0].source_url, fx_.endpoints.pypi + "/project/x.y/");
    // A null license is handed on as null, while a missing author is given the word "Unknown".
    EXPECT_TRUE(bare[0].raw_metadata["license"].is_null());
}

TEST_F(SearchSourcesTest, OpenPGPCountsAnAnswerOfMoreThanFiftyCharactersAsAKey) {
    const std::string key = test::recorded_fixture("openpgp-armored-pubkey-alice-sample.asc");
    // Routes are matched on the path as it was sent, so the address is written here with its %40.
    fx_.server.route("GET", "/vks/v1/by-email/alice%40openpgp.example", FixtureResponse::text(key));
    auto results = search("openpgp_search", "alice@openpgp.example");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].title, "PGP Key: alice@openpgp.example");
    EXPECT_EQ(
        results[0].snippet,
        "Discovered active OpenPGP cryptographic public key bound to identifier 'alice@openpgp.example'.");
    EXPECT_EQ(results[0].source_url, fx_.endpoints.openpgp + "/search?q=alice%40openpgp.example");
    // The size is counted in code points, which for the ASCII text of an armored key equals the
    // number of bytes.
    EXPECT_EQ(results[0].raw_metadata, (json{{"key_size_bytes", cp_length(key)}}));
    EXPECT_EQ(results[0].result_type, "cryptographic_key");

    // The second body is 50 characters but 51 bytes, as "é" takes two in UTF-8. It must give no
    // hit, which shows that the limit counts characters and that exactly 50 is still too short.
    for (const auto& [body, hits] : std::vector<std::pair<std::string, std::size_t>>{
             {std::string(50, 'k'), 0}, {std::string(49, 'k') + "é", 0}, {std::string(51, 'k'), 1}}) {
        fx_.server.route("GET", "/vks/v1/by-fingerprint/ABCD", FixtureResponse::text(body));
        EXPECT_EQ(search("openpgp_search", "ABCD").size(), hits) << body;
    }
}

TEST_F(SearchSourcesTest, CertificateTransparencyKeepsDistinctNamesOfTheFirstEntries) {
    answer(test::CRTSH_PATH, FixtureResponse::json(test::recorded_fixture("crtsh-json-github-2023.json")));
    auto results = search("crtsh_search", "github.com");
    ASSERT_EQ(results.size(), 11u);
    // The name in brackets follows the host of the endpoint, so it differs from the crt.sh name in
    // the shared registry.
    EXPECT_EQ(results[0].provider_name, "Certificate Transparency (crt.test)");
    // An entry that covers several names keeps them in one title, line break included, instead of
    // becoming several results.
    EXPECT_EQ(results[0].title, "TLS Certificate: skyline.github.com\nwww.skyline.github.com");
    EXPECT_EQ(results[0].snippet,
              "Public certificate logged by C=US, O=DigiCert Inc, CN=DigiCert TLS RSA SHA256 2020 CA1");
    EXPECT_EQ(results[0].source_url, fx_.endpoints.crtsh + "/?id=8383197569");
    EXPECT_EQ(results[0].timestamp_utc, "2023-01-10T23:48:41.932");
    // This id is larger than a 32-bit integer can hold, so it has to be read as a 64-bit number.
    EXPECT_EQ(results[0].raw_metadata,
              (json{{"cert_id", 8383197569LL},
                    {"issuer", "C=US, O=DigiCert Inc, CN=DigiCert TLS RSA SHA256 2020 CA1"}}));
    EXPECT_EQ(search("crtsh_search", "github.com", 4).size(), 4u);

    // Repeated names count once; entries past min(25, limit) are never read.
    json entries = json::array();
    // Thirty entries, of which the first three share a name. Entries 0 to 24 are read: one result
    // for the shared name and 22 for n3 to n24, so 23.
    for (int i = 0; i < 30; ++i)
        entries.push_back({{"id", i},
                           {"name_value", i < 3 ? "same.example" : "n" + std::to_string(i) + ".example"},
                           {"issuer_name", std::string(70, 'I')}});
    answer(test::CRTSH_PATH, FixtureResponse::json(dump_json(entries)));
    results = search("crtsh_search", "example");
    ASSERT_EQ(results.size(), 23u);  // 25 read, two repeats skipped
    // The issuer is cut from 70 characters to 60.
    EXPECT_EQ(results[0].snippet, "Public certificate logged by " + std::string(60, 'I'));
    EXPECT_EQ(results.back().title, "TLS Certificate: n24.example");
    // The limit counts entries read, not results kept: the three entries read here share one name,
    // so one result is left.
    EXPECT_EQ(search("crtsh_search", "example", 3).size(), 1u);

    // Valid JSON, but an object where a list is expected; its name must not be taken for an entry.
    answer(test::CRTSH_PATH, FixtureResponse::json(R"({"name_value": "not.a.list"})"));
    EXPECT_TRUE(search("crtsh_search", "example").empty());
}

TEST_F(SearchSourcesTest, UrlhausReportsAnIndicatorOnlyForAnOkStatus) {
    fx_.server.route("POST", test::URLHAUS_PATH,
                     FixtureResponse::json(search_fixture("urlhaus-host-ok.json")));
    auto results = search("urlhaus_search", "bad.example");
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].title, "Threat Indicator: bad.example");
    EXPECT_EQ(results[0].snippet,
              "Observed in URLhaus malware database with 3 reported malicious payload URL(s).");
    EXPECT_EQ(results[0].source_url,
              "https://" + std::string(test::URLHAUS_SITE_HOST) + "/host/bad.example/");
    // The service's own date format is passed through, so code that reads this field can't count
    // on one format across the sources.
    EXPECT_EQ(results[0].timestamp_utc, "2024-02-01 10:00:00 UTC");
    EXPECT_EQ(results[0].raw_metadata, (json{{"urls_count", 3}, {"query_status", "ok"}}));
    EXPECT_EQ(results[0].confidence_rationale,
              "Authoritative abuse.ch community-verified threat intelligence telemetry.");

    // The reply is a plain 200 with readable JSON, so the status word inside the answer is what
    // decides here.
    fx_.server.route("POST", test::URLHAUS_PATH, FixtureResponse::json(R"({"query_status": "no_results"})"));
    EXPECT_TRUE(search("urlhaus_search", "bad.example").empty());
}

TEST_F(SearchSourcesTest, CorporateRegistryMatchesTheWholeLowerCasedQueryOffline) {
    // Runs one search and keeps only the titles, in the order returned, so the checks below pin
    // the table order as well.
    const auto titles = [this](SearchQuery query, CancellationTokenPtr token = nullptr) {
        std::vector<std::string> out;
        for (const auto& r : search("pakistan_corporate", std::move(query), token)) out.push_back(r.title);
        return out;
    };
    // Name, registration number and sector are searched; table order.
    EXPECT_EQ(titles({.raw_query = "TELECOM"}),
              (std::vector<std::string>{"Corporate Registry: Pakistan Telecommunication Company Limited",
                                        "Corporate Registry: Pakistan Mobile Communications Limited"}));
    EXPECT_EQ(titles({.raw_query = "cuin-0000042"}),
              std::vector<std::string>{"Corporate Registry: Systems Limited"});
    EXPECT_EQ(titles({.raw_query = "islamic"}),
              std::vector<std::string>{"Corporate Registry: Meezan Bank Limited"});
    // The signed terms belong to the one text matched.
    EXPECT_TRUE(titles({.raw_query = "bank", .exclude_terms = {"meezan"}}).empty());
    // A blank query must return nothing. Searched for as it stands, an empty text would be found
    // in every row.
    EXPECT_TRUE(titles({.raw_query = "  "}).empty());
    // The token is cancelled before the search starts. "limited" occurs in the company names
    // above, so an empty list can only come from the cancellation.
    auto token = std::make_shared<CancellationToken>();
    token->cancel();
    EXPECT_TRUE(titles({.raw_query = "limited"}, token).empty());

    const auto results = search("pakistan_corporate", SearchQuery{.raw_query = "Habib"});
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].snippet,
              "Reg #CUIN-0000215 | Sector: Banking & Financial Services | Status: Active");
    // The link equals the row's own portal_url below and not the secp_portal endpoint that the
    // fixture sets.
    EXPECT_EQ(results[0].source_url, "https://eservices.secp.gov.pk/eServices/");
    EXPECT_EQ(results[0].timestamp_utc, "1947-08-25T00:00:00Z");
    // The keyword is reported in the lower-cased form used for matching, not as typed.
    EXPECT_EQ(results[0].matched_keywords, std::vector<std::string>{"habib"});
    EXPECT_EQ(results[0].raw_metadata, (json{{"name", "Habib Bank Limited"},
                                             {"symbol", "HBL"},
                                             {"sector", "Banking & Financial Services"},
                                             {"status", "Active"},
                                             {"registration_date", "1947-08-25T00:00:00Z"},
                                             {"portal_url", "https://eservices.secp.gov.pk/eServices/"}}));
    // Covers all the searches of this test, as the record was never cleared.
    EXPECT_TRUE(fx_.server.requests().empty());
}

// ---------------------------------------------------------------- failures

// Where each network source is asked for "bad.example", and an answer of
// the wrong shape for it.
struct SourceRoute {
    std::string provider_id, method, path, wrong_shape;
    std::string failure_log;  // prefix of its warning; empty: it logs nothing
};

// One row for each of the eight sources that use the network. "bad.example" has a dot and no
// space, so the rules of PyPI and URLhaus both let it be sent. Most wrong shapes are valid JSON
// with an unexpected type, while the one for crt.sh breaks off in the middle and can't be parsed.
// OpenPGP has none, as it reads plain text.
std::vector<SourceRoute> source_routes() {
    return {
        {"github_search", "GET", test::GITHUB_PATH, R"({"items": {"full_name": "x"}})",
         "GitHub search provider failed: "},
        {"wikipedia", "GET", test::WIKIPEDIA_PATH, R"({"query": []})", "Wikipedia search failed: "},
        {"hackernews", "GET", test::HN_PATH, R"({"hits": 5})", "Hacker News search failed: "},
        {"npm_search", "GET", test::NPM_PATH, R"(["objects"])", "npm search failed: "},
        {"pypi_search", "GET", "/pypi/bad.example/json", R"({"info": "x"})", "PyPI search failed: "},
        {"openpgp_search", "GET", "/vks/v1/by-fingerprint/bad.example", "", ""},
        {"crtsh_search", "GET", test::CRTSH_PATH, R"([{"name_value": )", "crt.test search failed: "},
        {"urlhaus_search", "POST", test::URLHAUS_PATH, R"(["ok"])", ""},
    };
}

TEST_F(SearchSourcesTest, AnyReplyButTwoHundredIsNoHitAndFollowsNoRedirect) {
    for (const SourceRoute& route : source_routes()) {
        // The reply with status 500 carries a body that would give GitHub thirty results under a
        // 200, so the status has to be checked before the body is used.
        for (const FixtureResponse& reply :
             {FixtureResponse::redirect(fx_.server.url("/elsewhere", test::GITHUB_HOST), 301),
              FixtureResponse::json(R"({"message": "Not Found"})", 404), FixtureResponse::json("{}", 429),
              FixtureResponse::json(search_fixture("github-search-repositories-2014.json"), 500)}) {
            SCOPED_TRACE(route.provider_id + " answered " + std::to_string(reply.status));
            fx_.server.route(route.method, route.path, reply);
            fx_.server.clear_requests();
            // Created inside the loop, so each round sees only its own messages.
            const LogCapture logs;
            EXPECT_TRUE(search(route.provider_id, "bad.example").empty());
            EXPECT_EQ(fx_.server.request_count(), 1u);  // the redirect target is never asked
            // A refused or failed reply is silent; a warning is kept for answers that can't be
            // read and for connections that fail.
            EXPECT_TRUE(logs.messages().empty());
        }
    }
}

TEST_F(SearchSourcesTest, BadJsonOrAnUnexpectedShapeGivesNothingWithTheSourcesWarning) {
    for (const SourceRoute& route : source_routes()) {
        // The HTML page can't be parsed at all, while the second body, where there is one, mainly
        // tests what happens after parsing.
        std::vector<std::string> bodies = {"<html>not json</html>"};
        if (!route.wrong_shape.empty()) bodies.push_back(route.wrong_shape);
        if (route.provider_id == "openpgp_search") continue;  // reads text, not JSON
        for (const std::string& body : bodies) {
            SCOPED_TRACE(route.provider_id + " answered " + body);
            fx_.server.route(route.method, route.path, FixtureResponse::json(body));
            const LogCapture logs;
            EXPECT_TRUE(search(route.provider_id, "bad.example").empty());
            const auto warnings = logs.messages(LogLevel::Warning);
            if (route.failure_log.empty()) {
                EXPECT_TRUE(warnings.empty());
            } else {
                // One failed search gives exactly one warning. Only its prefix is fixed; the error
                // text that follows may vary.
                ASSERT_EQ(warnings.size(), 1u);
                EXPECT_TRUE(warnings[0].starts_with(route.failure_log)) << warnings[0];
                EXPECT_EQ(warnings[0].find(TOKEN), std::string::npos);
            }
        }
    }
}

// Goes through all nine sources, the offline one included, and calls them directly, without the
// helper.
TEST_F(SearchSourcesTest, ACancelledTokenOrAnEmptyQuerySendsNothing) {
    auto token = std::make_shared<CancellationToken>();
    token->cancel();
    for (const auto& source : registry_.list_all()) {
        EXPECT_TRUE(source->search({.raw_query = "bad.example"}, *client_, token).empty())
            << source->provider_id;
        // For crt.sh a blank has to be caught before the wildcards are added, because "%%" no
        // longer looks empty.
        EXPECT_TRUE(source->search({.raw_query = "  "}, *client_, nullptr).empty()) << source->provider_id;
    }
    EXPECT_EQ(fx_.server.request_count(), 0u);
}

// The host name resolves, so the failure comes from the connection itself and not from the name
// lookup.
TEST_F(SearchSourcesTest, AFailedConnectionIsLoggedWithoutTheToken) {
    fx_.net.host("dead.test", "127.77.0.1");
    // A changed copy, so the fixture's own endpoints keep pointing at the server.
    SearchEndpoints dead = fx_.endpoints;
    dead.github_api = "https://dead.test:8443";
    // Takes a new context from the network after dead.test was added; the fixture's client holds
    // one made earlier, in the constructor.
    const HttpClient client(fx_.net.context());
    // Built by hand because the registry's GitHub source was made with the working endpoints.
    const GitHubSearchProvider github(dead, [] { return std::optional<std::string>(TOKEN); });
    const LogCapture logs;
    // The connection error must not reach the caller: the search returns an empty list and leaves
    // a warning.
    EXPECT_TRUE(github.search({.raw_query = "x"}, client, nullptr).empty());
    const auto warnings = logs.messages(LogLevel::Warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_TRUE(warnings[0].starts_with("GitHub search provider failed: ")) << warnings[0];
    EXPECT_EQ(warnings[0].find(TOKEN), std::string::npos);
}

TEST_F(SearchSourcesTest, NoTokenMeansNoAuthorizationHeader) {
    // A token may be absent or stored as an empty text. The second must not lead to a header with
    // "Bearer " and nothing after it.
    for (const std::optional<std::string>& stored :
         {std::optional<std::string>(), std::optional<std::string>("")}) {
        token_ = stored;
        fx_.server.clear_requests();
        search("github_search", "x");
        ASSERT_EQ(fx_.server.request_count(), 1u);
        // Asks whether the header exists at all, since comparing its value with an empty text
        // would also accept a header sent empty.
        EXPECT_FALSE(fx_.server.requests()[0].has_header("Authorization"));
    }
}

// ---------------------------------------------------------------- clean_html

TEST(CleanHtml, DropsTagsThenDecodesCharacterReferencesOnceAndTrims) {
    // Tags go first and references are decoded afterwards, so "&lt;script&gt;" survives as visible
    // text; the other way round it would be removed as a tag. The result can therefore contain "<"
    // and must be treated as plain text, not as HTML. Decoding runs once, which turns "&amp;amp;"
    // into "&amp;" and no further.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"  <p>The <span class=\"searchmatch\">Acme</span> corp</p>  ", "The Acme corp"},
        {"a &amp;amp; b", "a &amp; b"},  // one pass
        {"&#39;&#x27;&apos;&quot;&lt;&gt;", "'''\"<>"},
        {"&copy 2024 &notit; &bogus; &", "© 2024 ¬it; &bogus; &"},
        {"&#0;&#x80;&#128512;&#xD800;&#1;", "\uFFFD€😀\uFFFD"},
        {"&lt;script&gt;", "<script>"},  // decoded text, not markup
        {"a < b and c > d", "a  d"},     // one run from "<" to ">"
        {"x <> y <unclosed", "x <> y <unclosed"},
        {"&nbsp;", ""},  // a no-break space is trimmed
    };
    // Some rows follow HTML's own rules: "&copy" works without a semicolon, "&notit;" matches the
    // known "&not" and leaves "it;", and 0x80 stands for the euro sign. Zero and a lone surrogate
    // become U+FFFD, while control character 1 disappears. Tag removal needs at least one
    // character between the brackets, so "<>" stays, and so does a "<" that is never closed. Inner
    // spaces aren't merged, hence the two in "a  d".
    for (const auto& [in, out] : cases) EXPECT_EQ(clean_html(in), out) << in;
}

}  // namespace
}  // namespace tz
