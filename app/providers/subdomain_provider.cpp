/*
 * Asks a certificate search service for names logged under a domain, optionally resolves a bounded
 * number of them over DNS, and turns the outcome into findings and relationship edges. One run
 * goes through search, parsing, sampling and reporting in that order, and a failed search ends it
 * before anything is claimed about the domain. The sorted, duplicate-free candidate list drives
 * the later steps: the DNS sample, the summary and the edges each take their names from its front.
 */
#include "app/providers/subdomain_provider.h"

#include <algorithm>
#include <set>
#include <stdexcept>
#include <vector>

#include "app/core/logging.h"
#include "app/core/normalizer.h"
#include "app/core/text_utils.h"
#include "app/providers/json_fields.h"
#include "app/providers/net/http_client.h"

namespace tz {
namespace {

const Logger logger("app.providers.subdomain_provider");

constexpr char CATEGORY[] = "Passive Subdomain Enumeration";

// The answer's name in error texts.
constexpr char SOURCE[] = "certificate search";

// Names under `domain` in the certificate entries of a search answer; throws
// when the answer is not a JSON array of objects.
std::set<std::string> names_under(const std::string& body, const std::string& domain) {
    const json entries = parse_answer(body, SOURCE);
    // The leading dot ties the match to a label boundary. For example.com, "a.example.com" passes,
    // while "badexample.com" and the bare "example.com" do not.
    const std::string suffix = "." + domain;
    // The set merges names repeated across certificates and keeps them sorted, which makes the
    // later samples repeatable for the same answer.
    std::set<std::string> names;
    for (const json& entry : list_value(entries, SOURCE, "the answer")) {
        // One entry can carry several names, one to a line, so the field is split before any name
        // is tested.
        for (const std::string& line : split_lines(
                 answer_text(object_value(entry, SOURCE, "a certificate entry"), "name_value", "", SOURCE))) {
            // Lowercasing comes before the suffix test and the insert, so spellings that differ
            // only in case become one candidate.
            std::string name = to_lower(strip(line));
            // A wildcard is reduced to the name it covers: "*.api.example.com" becomes
            // "api.example.com". "*.example.com" becomes "example.com", which the suffix test then
            // drops.
            if (starts_with(name, "*.")) name.erase(0, 2);
            if (ends_with(name, suffix)) names.insert(name);
        }
    }
    return names;
}

}  // namespace

const SourceMetadata SubdomainProvider::METADATA = {
    .id = "subdomain_discovery",
    .name = std::string("Certificate Transparency Subdomain Discovery (") + CRTSH_HOST + ")",
    .category = SourceCategory::SUBDOMAIN,
    .official_url = std::string("https://") + CRTSH_HOST + "/",
    .access_method = "Public REST JSON",
    .usage_terms = "Lawful passive reconnaissance querying public Certificate Transparency logs.",
    .rate_limits = "Polite single request with backoff; no brute forcing.",
    .description = "Discovers candidate subdomains published to public CT logs without brute-force scanning.",
};

// A null context is replaced by the production one, so run can use context_ without a check.
SubdomainProvider::SubdomainProvider(bool verify_dns, std::size_t max_verify,
                                     std::shared_ptr<const NetworkContext> context,
                                     SubdomainEndpoints endpoints, SubdomainTimeouts timeouts)
    : BaseProvider(METADATA),
      verify_dns_(verify_dns),
      max_verify_(max_verify),
      context_(context ? std::move(context) : NetworkContext::production()),
      endpoints_(std::move(endpoints)),
      timeouts_(timeouts) {}

bool SubdomainProvider::is_target_supported(const std::string& target_type) const {
    return target_type == "domain" || target_type == "url";
}

ProviderResult SubdomainProvider::run(const std::string& target_value, const std::string&,
                                      const std::optional<std::string>& case_id,
                                      CancellationTokenPtr token) const {
    const RunTimer timer;
    // Normalised ahead of the try block because the handlers also need the domain for their log
    // lines and failed results.
    const std::string domain = normalize_domain(target_value);
    try {
        check_cancellation(token);
        // The "%" is the search service's wildcard for whatever stands before the domain. It must
        // itself be encoded, as "%25", or it would be read as the start of an escape sequence.
        const std::string request_url =
            endpoints_.ct_search + "/?q=" + percent_encode("%." + domain) + "&output=json";

        // A failed or unreachable search fails the run: nobody saw the logs,
        // so nothing may be said about what they hold.
        std::set<std::string> candidate_set;
        // The inner try covers only the search, so its failures get a message that names the
        // service. Transport errors, wrong statuses and unreadable answers all reach the same
        // handler as exceptions.
        try {
            HttpClientOptions options;
            options.connect_timeout = timeouts_.ct_connect;
            options.read_timeout = timeouts_.ct_read;
            options.default_headers = {{"Accept", "application/json"}};
            const HttpClient client(context_, options);
            HttpRequest request = HttpRequest::get(request_url);
            request.max_body_bytes = CT_ANSWER_CAP;
            // An answer over the cap has to count as an error, since a cut-off one would be
            // incomplete JSON and an incomplete list of names.
            request.fail_over_cap = true;
            request.cancellation = token.get();
            const HttpResponse answer = client.send(request);
            if (!answer.ok()) throw std::runtime_error(answer.error);
            // A completed exchange can still carry an error page, so the status is tested
            // separately before the body is parsed.
            if (answer.status != 200)
                throw std::runtime_error(std::string(CRTSH_HOST) + " returned HTTP " +
                                         std::to_string(answer.status));
            candidate_set = names_under(answer.body, domain);
        } catch (const OperationCancelledError&) {
            // Rethrown ahead of the general handler so that a cancellation is not reported as a
            // failed certificate query.
            throw;
        } catch (const std::exception& e) {
            logger.warning(std::string(CRTSH_HOST) + " query failed for " + domain + ": " + e.what());
            return make_failed_result(provider_id(), domain,
                                      std::string(CRTSH_HOST) + " query failed: " + e.what(), timer);
        }
        // Copied into a vector because the loops below need access by index; the sorted order of
        // the set is kept.
        const std::vector<std::string> candidates(candidate_set.begin(), candidate_set.end());

        // An answered search without matches is a successful run with one finding, unlike a failed
        // search. It returns here, so no DNS query is made and no edge is built.
        if (candidates.empty()) {
            Finding finding = make_finding({
                .case_id = case_id,
                .target_value = domain,
                .category = CATEGORY,
                .title = "Certificate Transparency Subdomains",
                .summary_value = "No subdomains discovered in public CT logs.",
                .raw_data = {{"candidates", json::array()}},
                .provider = name(),
                .source_url = request_url,
                .confidence = ConfidenceLevel::CONFIRMED,
                .verification_status = VerificationStatus::OBSERVED,
                .limitations = "Passive CT search only reveals hostnames with publicly logged certificates.",
            });
            return {.provider_id = provider_id(),
                    .target = domain,
                    .success = true,
                    .findings = {std::move(finding)},
                    .execution_time_seconds = timer.elapsed()};
        }

        // With the default limit of 25, 40 candidates give a sample of 25 and 10 candidates give
        // 10. The minimum also keeps the loop index inside the vector.
        const std::size_t sampled = std::min(candidates.size(), max_verify_);
        json verified = json::array();
        if (verify_dns_) {
            const DnsResolver resolver(context_);
            for (std::size_t i = 0; i < sampled; ++i) {
                // Lookups run one after another, so the token is checked before each one and a
                // long sample can stop partway.
                check_cancellation(token);
                const DnsAnswer answer = resolver.query(candidates[i], "A", timeouts_.dns_per_try,
                                                        timeouts_.dns_lifetime, token.get());
                // A name that does not resolve is left out of the verified list without failing
                // the run. Taking front() relies on ok() meaning that at least one record is
                // present, and only that first address is kept.
                if (answer.ok())
                    verified.push_back({{"subdomain", candidates[i]}, {"ip", answer.records.front().text}});
            }
        }

        // The summary names at most SUMMARY_SAMPLE candidates, but the raw data carries the full
        // list, so nothing found is lost to the shortened text.
        Finding finding = make_finding({
            .case_id = case_id,
            .target_value = domain,
            .category = CATEGORY,
            .title = "Passive Subdomains Discovered (" + std::to_string(candidates.size()) + ")",
            .summary_value = "Discovered " + std::to_string(candidates.size()) +
                             " passive candidate subdomains. Verified active (" +
                             std::to_string(verified.size()) + " of " + std::to_string(sampled) +
                             " sampled): " + summarize_items(candidates, SUMMARY_SAMPLE),
            .raw_data = {{"total_candidates", candidates.size()},
                         {"candidates", candidates},
                         {"verified_active", verified}},
            .provider = name(),
            .source_url = request_url,
            .confidence = ConfidenceLevel::MEDIUM,
            .verification_status = VerificationStatus::OBSERVED,
            .limitations =
                "Subdomain candidates originate from public TLS certificate logs. Discovery does NOT "
                "guarantee the host is currently active, secure, or in-use.",
        });
        std::vector<Relationship> edges;
        // Edges go to the first names in sorted order, whether or not they resolved: 40 candidates
        // give 15 edges, 6 give 6. Each edge copies the finding's id, so the finding may be moved
        // into the result only after this loop.
        for (std::size_t i = 0; i < std::min(candidates.size(), EDGE_LIMIT); ++i) {
            edges.push_back({.case_id = case_id,
                             .source_node = candidates[i],
                             .target_node = domain,
                             .relationship_type = RelationshipType::SUBDOMAIN_OF,
                             .evidence_finding_id = finding.id,
                             .confidence = "Medium",
                             .provenance_source = name()});
        }
        return {.provider_id = provider_id(),
                .target = domain,
                .success = true,
                .findings = {std::move(finding)},
                .relationships = std::move(edges),
                .execution_time_seconds = timer.elapsed()};
    } catch (const std::exception& e) {
        // Reached by errors outside the search step, such as one thrown during the DNS stage or
        // while the finding is built. The run then returns a failed result without the candidates
        // already collected.
        logger.error("Subdomain Provider error on " + domain + ": " + e.what());
        return make_failed_result(provider_id(), domain, e.what(), timer);
    }
}

}  // namespace tz
