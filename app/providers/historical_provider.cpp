/*
 * Asks a CDX index for the captures under one domain and turns the rows into findings and
 * relationships. A run normalizes the target, has the guard check the endpoint, fetches and parses
 * the answer, then walks the rows once to fill a tally per host and a capped list of URLs.
 * Findings and edges are built from those two lists only after the walk has ended. The object
 * holds nothing but configuration; all working state is local to the run.
 */
#include "app/providers/historical_provider.h"

#include <map>
#include <stdexcept>
#include <vector>

#include "app/core/errors.h"
#include "app/core/logging.h"
#include "app/core/normalizer.h"
#include "app/core/text_utils.h"
#include "app/core/url_parser.h"
#include "app/providers/json_fields.h"
#include "app/providers/net/http_client.h"

namespace tz {
namespace {

const Logger logger("app.providers.historical_provider");

constexpr char ARCHIVE_SOURCE[] = "Wayback Machine CDX";
constexpr int MAX_REDIRECTS = 20;

// The archive is asked for a bounded number of rows (150 by default, a few
// hundred bytes each); a longer answer fails.
constexpr std::size_t BODY_CAP = 8u << 20;

// The answer's name in error texts ("unexpected CDX answer: ...").
constexpr char SOURCE[] = "CDX";

// Capture record of one host under the domain.
struct HostCaptures {
    std::string host;
    std::string first;
    std::string last;
    int count = 0;
};

// One reported row, kept as text. The host is derived from the URL and stays empty when the URL
// has none.
struct ArchivedUrl {
    std::string url;
    std::string host;
    std::string timestamp;
    std::string mimetype;
    std::string status;
};

// Field `i` of a CDX row, which must be a text.
std::string row_field(const json& row, std::size_t i) { return text_value(row[i], SOURCE, "a row field"); }

// The URL's host in lower case; empty when it has none or cannot be split.
std::string url_host(const std::string& url) {
    try {
        return to_lower(url_split(url).hostname().value_or(""));
    } catch (const ValueError&) {
        // One malformed URL must not end the whole run. With an empty host the row counts for no
        // host and gets no edge, but it can still be listed as an archived URL.
        return {};
    }
}

}  // namespace

const SourceMetadata HistoricalProvider::METADATA = {
    .id = "wayback_cdx",
    .name = "Wayback Machine CDX Public Archive",
    .category = SourceCategory::HISTORICAL,
    .official_url = CDX_ENDPOINT,
    .access_method = "Public REST JSON",
    .usage_terms = "Lawful passive reconnaissance querying public Wayback Machine archive records.",
    .rate_limits = "Polite single request with backoff; rate limited by Internet Archive.",
    .description =
        "Discovers historical subdomains and public archived URLs from Internet Archive snapshots.",
};

// A null context is replaced by the production one, so run can use context_ without a check.
HistoricalProvider::HistoricalProvider(int max_results, std::shared_ptr<const NetworkContext> context,
                                       HistoricalEndpoints endpoints, HistoricalTimeouts timeouts)
    : BaseProvider(METADATA),
      max_results_(max_results),
      context_(context ? std::move(context) : NetworkContext::production()),
      endpoints_(std::move(endpoints)),
      timeouts_(timeouts) {}

// run ignores the target type and passes both kinds of value through normalize_domain, so a type
// added here must also be one that function can handle.
bool HistoricalProvider::is_target_supported(const std::string& target_type) const {
    return target_type == "domain" || target_type == "url";
}

ProviderResult HistoricalProvider::run(const std::string& target_value, const std::string&,
                                       const std::optional<std::string>& case_id,
                                       CancellationTokenPtr token) const {
    const RunTimer timer;
    const std::string domain = normalize_domain(target_value);
    // Not caught: a cancellation leaves run.
    check_cancellation(token);

    // The endpoint is configurable, so the guard checks it before any client exists, and a refusal
    // gets its own error text instead of the general query failure.
    try {
        (void)context_->guard().validate_url_for_inspection(endpoints_.cdx);
    } catch (const SSRFSecurityError& e) {
        return make_failed_result(provider_id(), domain,
                                  std::string("SSRF validation blocked CDX endpoint: ") + e.what(), timer);
    }

    // Starts as null and is null again when the body is not JSON; the row loop is then skipped and
    // the run succeeds with no findings.
    json rows;
    try {
        HttpClientOptions options;
        options.connect_timeout = timeouts_.connect;
        options.read_timeout = timeouts_.read;
        options.default_headers = {{"Accept", "application/json"}};
        const HttpClient client(context_, options);
        HttpRequest request =
            HttpRequest::get(append_query(endpoints_.cdx, {{"url", "*." + domain + "/*"},
                                                           {"output", "json"},
                                                           {"fl", "original,timestamp,mimetype,statuscode"},
                                                           {"collapse", "urlkey"},
                                                           {"limit", std::to_string(max_results_)}}));
        request.max_body_bytes = BODY_CAP;
        // An answer over the cap has to be an error: a cut-off body would not parse, and the run
        // would then report success with no rows.
        request.fail_over_cap = true;
        // A borrowed pointer, null when no token was given; the `token` parameter keeps the object
        // alive for the whole request.
        request.cancellation = token.get();
        const HttpResponse answer = client.follow_redirects(request, MAX_REDIRECTS);
        check_cancellation(token);
        // Tested before the general failure check, which would otherwise report a timeout with the
        // generic text.
        if (answer.timed_out())
            return make_failed_result(provider_id(), domain, "Wayback CDX request timed out.", timer);
        // Thrown to the handler below, so that transport errors are logged and worded in one
        // place.
        if (!answer.ok()) throw std::runtime_error(answer.error);
        if (answer.status == 429) {
            return make_failed_result(provider_id(), domain,
                                      "Wayback Machine CDX rate limit exceeded (HTTP 429). Retry later.",
                                      timer);
        }
        if (answer.status != 200) {
            return make_failed_result(provider_id(), domain,
                                      "Wayback Machine returned HTTP " + std::to_string(answer.status),
                                      timer);
        }
        try {
            rows = parse_json(answer.body);
        } catch (const ValueError&) {
            rows = nullptr;  // not JSON: no rows
        }
    } catch (const std::exception& e) {
        logger.warning("Wayback CDX fetch failed for " + domain + ": " + e.what());
        return make_failed_result(provider_id(), domain, std::string("Wayback CDX query failed: ") + e.what(),
                                  timer);
    }

    // From here on nothing is caught: an answer of an unexpected shape and a
    // cancellation leave run.
    if (!rows.is_null()) list_value(rows, SOURCE, "the answer");
    std::vector<HostCaptures> hosts;
    // Maps a host to its position in `hosts`, which keeps the order of first appearance. Positions
    // stay valid when the vector grows, where pointers would not.
    std::map<std::string, std::size_t> host_index;
    std::vector<ArchivedUrl> urls;
    // Row 0 holds the column names, so data starts at 1. An empty array or a null answer gives no
    // iterations.
    for (std::size_t i = 1; rows.is_array() && i < rows.size(); ++i) {
        check_cancellation(token);
        const json& row = rows[i];
        list_value(row, SOURCE, "a row");
        // The URL and timestamp are required; the last two columns fall back to defaults when the
        // row is too short. A row that is not a list is rejected above rather than skipped.
        if (row.size() < 2) continue;
        const std::string url = strip(row_field(row, 0));
        const std::string timestamp = row_field(row, 1);
        const std::string mimetype = row.size() > 2 ? row_field(row, 2) : "text/html";
        const std::string status = row.size() > 3 ? row_field(row, 3) : "200";
        const std::string host = url_host(url);

        // The added dot keeps lookalikes out: for example.com, a.example.com matches and
        // badexample.com does not.
        if (host == domain || ends_with(host, "." + domain)) {
            // The size is taken before the push, so a new host gets the index of the element about
            // to be appended. Its count starts at 0 and the increment below makes it 1.
            auto [it, added] = host_index.try_emplace(host, hosts.size());
            if (added) hosts.push_back({host, timestamp, timestamp, 0});
            HostCaptures& record = hosts[it->second];
            ++record.count;
            if (!timestamp.empty()) {
                // Text order equals time order for the archive's fixed-width digit timestamps:
                // 20090115000000 sorts before 20100115000000.
                if (timestamp < record.first) record.first = timestamp;
                if (timestamp > record.last) record.last = timestamp;
            }
        }
        // Once the list is full the loop still goes on, because later rows add to the host tally.
        // The host test above does not apply here.
        if (urls.size() < URL_ENTRY_LIMIT) urls.push_back({url, host, timestamp, mimetype, status});
    }

    const std::string high = to_value(ConfidenceLevel::HIGH);
    // The archive's records name their facts in the second vocabulary.
    const auto archived = [&](const std::string& name, const char* type, json context, double score) {
        // Shared shape of both finding kinds: the target is the queried domain, and the name
        // serves as key and as value. They are marked unverified because an archive record does
        // not show that the host or page exists today.
        Finding f{.case_id = case_id,
                  .verification_status = VerificationStatus::UNVERIFIED,
                  .target_type = "domain",
                  .confidence_score = score};
        f.set_target(domain);
        f.set_key_name(name);
        f.set_value(json(name));
        f.set_finding_type(type);
        f.set_context_data(std::move(context));
        return make_finding(std::move(f));
    };
    std::vector<Finding> findings;
    std::vector<Relationship> edges;
    for (const HostCaptures& record : hosts) {
        // The domain's own captures are tallied too, but it is not a subdomain of itself and would
        // get an edge to itself.
        if (record.host == domain) continue;
        findings.push_back(archived(record.host, "historical_subdomain",
                                    json{{"first_archive_snapshot", record.first},
                                         {"latest_archive_snapshot", record.last},
                                         {"snapshot_occurrences", record.count},
                                         {"archive_source", ARCHIVE_SOURCE}},
                                    0.9));
        edges.push_back({.case_id = case_id,
                         .source_node = record.host,
                         .target_node = domain,
                         .relationship_type = RelationshipType::SUBDOMAIN_OF,
                         .confidence = high,
                         .provenance_source = ARCHIVE_SOURCE});
    }
    for (const ArchivedUrl& entry : urls) {
        findings.push_back(archived(entry.url, "historical_url",
                                    json{{"snapshot_timestamp", entry.timestamp},
                                         {"mimetype", entry.mimetype},
                                         {"http_status", entry.status},
                                         {"archive_source", ARCHIVE_SOURCE}},
                                    0.85));
        // Without a host the edge would have no source node; the finding above is kept.
        if (entry.host.empty()) continue;
        edges.push_back({.case_id = case_id,
                         .source_node = entry.host,
                         .target_node = entry.url,
                         .relationship_type = RelationshipType::HISTORICAL_LINK,
                         .confidence = high,
                         .provenance_source = ARCHIVE_SOURCE});
    }
    // Reached with empty lists as well: an archive without matching rows is a success, not a
    // failure.
    return {.provider_id = provider_id(),
            .target = domain,
            .success = true,
            .findings = std::move(findings),
            .relationships = std::move(edges),
            .execution_time_seconds = timer.elapsed()};
}

}  // namespace tz
