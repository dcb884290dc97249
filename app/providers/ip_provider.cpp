/*
 * Turns one IP address into findings and relationships in three steps: classification, reverse
 * DNS, then a geolocation request over HTTP. A blocked address returns after the first step, so
 * the network code is reached only by addresses that passed that check. Each later step appends to
 * the same two vectors, and a relationship refers to the finding pushed just before it. A failed
 * name lookup or geolocation still gives a successful result with fewer details, while an
 * exception that reaches the outer handler gives a failed result without findings. Cancellation is
 * checked before each network step and passed on into it.
 */
#include "app/providers/ip_provider.h"

#include <stdexcept>
#include <vector>

#include "app/config/constants.h"
#include "app/core/errors.h"
#include "app/core/ip_address.h"
#include "app/core/logging.h"
#include "app/core/normalizer.h"
#include "app/core/text_utils.h"
#include "app/providers/json_fields.h"
#include "app/providers/net/dns_resolver.h"
#include "app/providers/net/http_client.h"
#include "app/security/ssrf_guard.h"

namespace tz {

namespace {

const Logger logger("app.providers.ip_provider");

// The keys that run reads (status, country, regionName, city, isp, as) must stay in this list. A
// member that is not asked for reads as its fallback: without status the answer never counts as
// "success", and without isp the summary says "Unknown".
constexpr char GEOLOCATION_FIELDS[] =
    "fields=status,message,country,countryCode,regionName,city,zip,lat,lon,timezone,isp,org,as,query";

// The answer is one small object.
constexpr std::size_t GEOLOCATION_BODY_CAP = 1u << 20;

// The answer's name in error texts ("unexpected geolocation answer: ...").
constexpr char GEOLOCATION_ANSWER[] = "geolocation";

const char* word(bool flag) { return flag ? "True" : "False"; }

}  // namespace

const SourceMetadata IPProvider::METADATA = {
    .id = "ip_intelligence",
    .name = "IP & Network Routing Intelligence Engine",
    .category = SourceCategory::NETWORK,
    .official_url = "https://stat.ripe.net",
    .access_method = "Public REST & Reverse DNS PTR",
    .usage_terms = "Lawful public routing and network information queries.",
    .rate_limits = "Standard public endpoint rate limits (up to 45 req/min).",
    .description = "Resolves Reverse DNS, Autonomous System (ASN), network owner, and coarse geolocation.",
};

IPProvider::IPProvider(std::shared_ptr<const NetworkContext> context, IPEndpoints endpoints)
    : BaseProvider(METADATA), context_(std::move(context)), endpoints_(std::move(endpoints)) {}

// The comparison is exact, so "IPv4" is not accepted. The run method does not look at the type
// again; it takes the version from the parsed value.
bool IPProvider::is_target_supported(const std::string& target_type) const {
    return target_type == "ipv4" || target_type == "ipv6";
}

// The token is held by value for the whole run, which keeps the raw pointers handed to the
// resolver and the HTTP request valid. Findings and error texts carry the normalized address, not
// the text that was passed in.
ProviderResult IPProvider::run(const std::string& target_value, const std::string& /*target_type*/,
                               const std::optional<std::string>& case_id, CancellationTokenPtr token) const {
    const RunTimer timer;
    const std::string address = normalize_ip(target_value);
    try {
        check_cancellation(token);
        const std::optional<IpAddress> ip = parse_ip(address);
        if (!ip) {
            return make_failed_result(
                provider_id(), address,
                "Invalid IP address format: '" + address + "' does not appear to be an IPv4 or IPv6 address",
                timer);
        }

        const std::string category = to_value(SourceCategory::NETWORK);
        // This verdict alone decides both the "Type" word in the summary and whether the network
        // steps run. The flags below are only reported.
        const bool blocked = is_ip_blocked(*ip).first;
        const IpClassFlags flags = classify_ip(*ip);
        std::vector<Finding> findings;
        std::vector<Relationship> relationships;
        // For an IPv4 address that is not blocked the summary reads "Version: IPv4 | Type: Public
        // Routable | Multicast: False | Loopback: False".
        findings.push_back(make_finding({
            .case_id = case_id,
            .target_value = address,
            .category = category,
            .title = "IP Address Classification",
            .summary_value = "Version: IPv" + std::to_string(ip->version) +
                             " | Type: " + (blocked ? "Private / Internal / Reserved" : "Public Routable") +
                             " | Multicast: " + word(flags.is_multicast) +
                             " | Loopback: " + word(flags.is_loopback),
            .raw_data = {{"ip", address},
                         {"version", ip->version},
                         {"is_private", flags.is_private},
                         {"is_loopback", flags.is_loopback},
                         {"is_multicast", flags.is_multicast},
                         {"is_reserved", flags.is_reserved}},
            .provider = name(),
            .confidence = ConfidenceLevel::CONFIRMED,
            .verification_status = VerificationStatus::VERIFIED,
            .limitations = "RFC standards classification.",
        }));
        // A restricted address goes nowhere: no reverse lookup, no geolocation.
        if (blocked) {
            // Counts as success, since the classification is the complete answer for such an
            // address. The relationships member is left at its default.
            return {.provider_id = provider_id(),
                    .target = address,
                    .success = true,
                    .findings = std::move(findings),
                    .execution_time_seconds = timer.elapsed()};
        }

        check_cancellation(token);
        // Any failed lookup (no such name, no record, no answer) reads as no
        // name, as the system resolver reports them alike.
        const DnsAnswer answer = DnsResolver(context_).reverse(*ip, DnsResolver::DEFAULT_PER_TRY_TIMEOUT,
                                                               DnsResolver::DEFAULT_LIFETIME, token.get());
        std::string ptr;
        // Only the first PTR record is used, without its trailing dots: "host.example." becomes
        // "host.example". A record holding just the root name "." becomes empty and is therefore
        // reported as no name.
        if (answer.ok() && !answer.records.empty()) {
            ptr = answer.records.front().text;
            while (!ptr.empty() && ptr.back() == '.') ptr.pop_back();
        }
        if (!ptr.empty()) {
            findings.push_back(make_finding({
                .case_id = case_id,
                .target_value = address,
                .category = category,
                .title = "Reverse DNS (PTR Record)",
                .summary_value = ptr,
                .raw_data = {{"ptr", ptr}},
                .provider = name(),
                .source_url = "dns://in-addr.arpa/" + address,
                .confidence = ConfidenceLevel::CONFIRMED,
                .verification_status = VerificationStatus::VERIFIED,
                .limitations = "PTR records are configured by the IP delegator and may be outdated.",
            }));
            // The finding has to be pushed before this, because its id is taken from
            // findings.back(). A finding inserted between the two would become the evidence for
            // the wrong edge.
            relationships.push_back({
                .case_id = case_id,
                .source_node = address,
                .target_node = ptr,
                .relationship_type = RelationshipType::RESOLVES_TO,
                .evidence_finding_id = findings.back().id,
                .confidence = "Confirmed",
                .provenance_source = name(),
            });
        } else {
            // A missing name is recorded too, with a JSON null and the weaker OBSERVED status, so
            // a reader can tell that the lookup was made. Timeouts and server errors end here as
            // well.
            findings.push_back(make_finding({
                .case_id = case_id,
                .target_value = address,
                .category = category,
                .title = "Reverse DNS (PTR Record)",
                .summary_value = "No Reverse DNS PTR record found",
                .raw_data = {{"ptr", nullptr}},
                .provider = name(),
                .confidence = ConfidenceLevel::CONFIRMED,
                .verification_status = VerificationStatus::OBSERVED,
            }));
        }

        check_cancellation(token);
        // The inner try keeps geolocation optional: when the request or the parsing fails, the
        // classification and PTR findings collected above are still returned.
        try {
            const std::string url = endpoints_.geolocation_url + "/json/" + percent_encode(address, ":") +
                                    "?" + GEOLOCATION_FIELDS;
            const HttpClient client(context_);
            HttpRequest request = HttpRequest::get(url);
            request.connect_timeout = DEFAULT_CONNECT_TIMEOUT;
            request.read_timeout = DEFAULT_READ_TIMEOUT;
            request.max_body_bytes = GEOLOCATION_BODY_CAP;  // the answer is outside data
            request.fail_over_cap = true;
            request.cancellation = token.get();
            const HttpResponse response = client.send(request);
            if (!response.ok()) throw std::runtime_error(response.error);
            // Another status that gets this far adds no finding and no log line, and the run goes
            // on to its normal result.
            if (response.status == 200) {
                const json data = parse_answer(response.body, GEOLOCATION_ANSWER);
                // Needed because answer_text gives the fallback for a value that is no object: an
                // array would read as status "" and be passed over silently, where this check
                // throws and the reason is logged.
                object_value(data, GEOLOCATION_ANSWER, "the answer");
                const auto text = [&data](const char* key, const char* fallback) {
                    return answer_text(data, key, fallback, GEOLOCATION_ANSWER);
                };
                // The service can answer 200 and still report a failed query in its own status
                // member; then nothing is added.
                if (text("status", "") == "success") {
                    // All five texts are read before the finding is built. A member of the wrong
                    // type, such as a number for isp, throws here, so no partly filled finding is
                    // stored.
                    const std::string country = text("country", "Unknown");
                    const std::string city = text("city", "Unknown");
                    const std::string region = text("regionName", "Unknown");
                    const std::string isp = text("isp", "Unknown");
                    const std::string as = text("as", "Unknown");
                    findings.push_back(make_finding({
                        .case_id = case_id,
                        .target_value = address,
                        .category = category,
                        .title = "ASN & Estimated Geolocation",
                        .summary_value = "Location: " + city + ", " + region + ", " + country +
                                         " | ISP: " + isp + " | AS: " + as,
                        .raw_data = data,
                        .provider = GEOLOCATION_SOURCE,
                        .source_url = url,
                        .confidence = ConfidenceLevel::ESTIMATED,
                        .verification_status = VerificationStatus::ESTIMATED,
                        .limitations =
                            "IMPORTANT: IP geolocation provides coarse regional approximations and CANNOT "
                            "identify an exact physical address, room, or specific person. Network "
                            "routing can also misrepresent true physical location.",
                    }));
                    // An absent or empty system would otherwise create an "Unknown" or nameless
                    // node that unrelated addresses share.
                    if (!as.empty() && as != "Unknown") {
                        // The node is the bare number, so addresses of one system meet in one node
                        // whatever description follows: "AS64500 Example Net" gives "AS64500".
                        // Without whitespace find_first_of returns npos and substr keeps the whole
                        // text; a text not starting with "AS" is used unchanged.
                        relationships.push_back({
                            .case_id = case_id,
                            .source_node = address,
                            .target_node =
                                starts_with(as, "AS") ? as.substr(0, as.find_first_of(" \t\n\v\f\r")) : as,
                            .relationship_type = RelationshipType::HOSTED_ON_ASN,
                            .evidence_finding_id = findings.back().id,
                            .confidence = "High",
                            .provenance_source = GEOLOCATION_SOURCE,
                        });
                    }
                }
            }
        } catch (const OperationCancelledError&) {
            throw;  // fails the run, as a cancellation before the request does
        } catch (const std::exception& e) {
            logger.debug("Public routing API lookup error for " + address + ": " + e.what());
        }

        return {.provider_id = provider_id(),
                .target = address,
                .success = true,
                .findings = std::move(findings),
                .relationships = std::move(relationships),
                .execution_time_seconds = timer.elapsed()};
    } catch (const std::exception& e) {
        // The vectors are local to the try block, so findings made before the exception are lost
        // and the failed result carries only its message.
        logger.error("IP Provider error on " + address + ": " + e.what());
        return make_failed_result(provider_id(), address, e.what(), timer);
    }
}

}  // namespace tz
