/*
 * Queries the resolver for each record type in turn and turns each answer that has records into a
 * finding, with graph edges for address, name-server and mail-exchanger records. A separate DNSKEY
 * query then adds a finding on whether keys are published. Trouble with one type skips that type
 * alone, while an exception in the main loop makes the whole run a failed result. The object holds
 * just its resolver and timings, and each run keeps its findings and edges in local variables.
 */
#include "app/providers/dns_provider.h"

#include <sstream>

#include "app/core/logging.h"
#include "app/core/normalizer.h"
#include "app/core/text_utils.h"

namespace tz {

namespace {

const Logger logger("app.providers.dns_provider");

constexpr char kCategory[] = "DNS Infrastructure";

// Fully qualified names may end in a dot. Removing it makes "ns1.example.com." and
// "ns1.example.com" the same graph node.
std::string without_trailing_dots(std::string name) {
    while (!name.empty() && name.back() == '.') name.pop_back();
    return name;
}

}  // namespace

// For "10 Mail.Example.COM." the loop reads "10", then the host, and the result is
// "mail.example.com". The email footprint provider calls this too, so both providers name the same
// exchanger node alike.
std::string mx_exchange_host(const std::string& record_text) {
    std::istringstream words(record_text);
    std::string word;
    std::string last = record_text;
    while (words >> word) last = word;
    return to_lower(without_trailing_dots(last));
}

// The lambda is called at once, which lets METADATA be const although it is filled field by field.
// Fields not set here, such as geographic_scope and status, keep the defaults of SourceMetadata.
const SourceMetadata DNSProvider::METADATA = [] {
    SourceMetadata m;
    m.id = "dns_explorer";
    m.name = "Authoritative & Recursive DNS Engine";
    m.category = SourceCategory::DNS;
    m.official_url = "https://datatracker.ietf.org/doc/html/rfc1035";
    m.access_method = "Direct DNS Protocol (UDP/TCP Port 53)";
    m.usage_terms = "Standard public DNS queries obeying RFC 1035 and resolver limits.";
    m.rate_limits = "Bounded concurrency with local resolver caching.";
    m.description = "Inspects A, AAAA, CNAME, MX, NS, TXT, CAA, SOA records and DNSSEC validation status.";
    return m;
}();

const std::vector<std::string> DNSProvider::RECORD_TYPES = {"A",  "AAAA", "CNAME", "MX",
                                                            "NS", "TXT",  "CAA",   "SOA"};

// The base class takes its own copy of METADATA, so METADATA must be initialised before a provider
// is built; a provider created during another file's static initialisation could come too early.
DNSProvider::DNSProvider(std::optional<DnsServerAddress> custom_nameserver,
                         std::shared_ptr<const NetworkContext> context, DnsQueryTimings timings)
    : BaseProvider(METADATA),
      resolver_(custom_nameserver ? DnsResolver(context, {*custom_nameserver}) : DnsResolver(context)),
      timings_(timings) {}

// A URL is accepted as well because run passes the value through normalize_domain before it
// queries anything.
bool DNSProvider::is_target_supported(const std::string& target_type) const {
    return target_type == "domain" || target_type == "url";
}

ProviderResult DNSProvider::run(const std::string& target_value, const std::string& /*target_type*/,
                                const std::optional<std::string>& case_id, CancellationTokenPtr token) const {
    const RunTimer timer;
    // Stands outside the try block because the catch handler needs the name for its log line and
    // its failed result.
    const std::string domain = normalize_domain(target_value);
    std::vector<Finding> findings;
    std::vector<Relationship> edges;
    try {
        check_cancellation(token);
        for (const std::string& type : RECORD_TYPES) {
            // Checked again before each type, so a cancelled run starts no further query. The
            // query also gets the raw token pointer, which stays valid because run holds its own
            // shared copy.
            check_cancellation(token);
            const DnsAnswer answer =
                resolver_.query(domain, type, timings_.per_try, timings_.lifetime, token.get());
            // A timeout costs only this type. With the default lifetime of 10 seconds, eight types
            // and the DNSKEY query can still add up to about 90 seconds.
            if (answer.status == DnsStatus::TIMEOUT) {
                logger.debug("DNS timeout querying " + type + " for " + domain);
                continue;
            }
            if (answer.status == DnsStatus::ERROR) {
                logger.debug("DNS query error for " + type + " on " + domain + ": " + answer.error);
                continue;
            }
            if (answer.status != DnsStatus::OK || answer.records.empty())
                continue;  // no such name or records

            // The title counts all texts while the summary shows five: seven TXT records give
            // "(7)" in the title and "(+2 more)" at the end of the summary. The raw data keeps all
            // seven.
            const std::vector<std::string> texts = answer.texts();
            Finding finding = make_finding({
                .case_id = case_id,
                .target_value = domain,
                .category = kCategory,
                .title = "DNS " + type + " Records (" + std::to_string(texts.size()) + ")",
                .summary_value = summarize_items(texts, 5),
                .raw_data = json{{"record_type", type}, {"records", texts}, {"ttl", answer.ttl}},
                .provider = name(),
                .source_url = "dns://" + domain + "/" + type,
                .confidence = ConfidenceLevel::CONFIRMED,
                .verification_status = VerificationStatus::VERIFIED,
                .limitations = "DNS responses reflect resolver view at query time.",
            });

            // Stays empty for CNAME, TXT, CAA and SOA, which therefore give a finding but no
            // edges.
            std::optional<RelationshipType> edge_type;
            if (type == "A" || type == "AAAA") edge_type = RelationshipType::RESOLVES_TO;
            if (type == "NS") edge_type = RelationshipType::USES_NAMESERVER;
            if (type == "MX") edge_type = RelationshipType::ADVERTISES_MX;
            if (edge_type) {
                // Walks all texts, so records left out of the five-item summary still get their
                // edge.
                for (const std::string& text : texts) {
                    std::string node;
                    if (type == "NS") {
                        node = to_lower(without_trailing_dots(text));
                    } else if (type == "MX") {
                        node = mx_exchange_host(text);
                    } else {
                        node = strip(text);
                    }
                    edges.push_back({.case_id = case_id,
                                     .source_node = domain,
                                     .target_node = std::move(node),
                                     .relationship_type = *edge_type,
                                     .evidence_finding_id = finding.id,
                                     .confidence = "Confirmed",
                                     .provenance_source = name()});
                }
            }
            // Must come after the edge loop, which reads finding.id; moving the finding earlier
            // would leave that id unspecified.
            findings.push_back(std::move(finding));
        }

        // Whether the zone publishes a key set; no signature is validated.
        // Any trouble here (a cancellation included) leaves the finding out.
        try {
            check_cancellation(token);
            const DnsAnswer keys =
                resolver_.query(domain, "DNSKEY", timings_.per_try, timings_.lifetime, token.get());
            // NO_ANSWER counts as a result here: the name was answered for but has no key, so the
            // finding says "Not Configured / Inactive". A timeout, an error or NXDOMAIN tells
            // nothing about keys and adds no finding.
            if (keys.status == DnsStatus::OK || keys.status == DnsStatus::NO_ANSWER) {
                const bool enabled = !keys.records.empty();
                findings.push_back(make_finding({
                    .case_id = case_id,
                    .target_value = domain,
                    .category = kCategory,
                    .title = "DNSSEC Status",
                    .summary_value = enabled ? "Enabled (DNSKEY RRset Present)" : "Not Configured / Inactive",
                    .raw_data = json{{"dnssec_enabled", enabled}},
                    .provider = name(),
                    .source_url = "dns://" + domain + "/DNSKEY",
                    .confidence = ConfidenceLevel::CONFIRMED,
                    .verification_status = VerificationStatus::VERIFIED,
                    .limitations = "Absence of DNSKEY indicates standard unsigned zone.",
                }));
            }
        } catch (const std::exception&) {
        }
    } catch (const std::exception& e) {
        // Findings and edges gathered before the exception are dropped, since a failed result
        // carries none.
        logger.error("DNS provider error on " + domain + ": " + e.what());
        return make_failed_result(provider_id(), domain, std::string(e.what()), timer);
    }

    // Reached with no findings when, for example, all nine queries end in NXDOMAIN; the failure
    // then has no message. One DNSSEC finding is enough to make the run a success.
    if (findings.empty()) return make_failed_result(provider_id(), domain, std::nullopt, timer);
    return {.provider_id = provider_id(),
            .target = domain,
            .success = true,
            .findings = std::move(findings),
            .relationships = std::move(edges),
            .execution_time_seconds = timer.elapsed()};
}

}  // namespace tz
