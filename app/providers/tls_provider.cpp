/*
 * Connects to a host over TLS, reads the certificate it presents and reports the details as two
 * findings plus edges to other names listed in it. The order of a run matters: the destination
 * guard resolves and vets the host first, the handshake uses just those addresses, and the
 * certificate is parsed only once one has arrived. Failures in the first stages return a failed
 * result with their own message, while other exceptions are logged and converted at the end of the
 * run.
 */
#include "app/providers/tls_provider.h"

#include <chrono>
#include <cmath>
#include <vector>

#include "app/core/logging.h"
#include "app/core/normalizer.h"
#include "app/core/text_utils.h"
#include "app/providers/net/tls_probe.h"
#include "app/security/ssrf_guard.h"

namespace tz {

namespace {

const Logger logger("app.providers.tls_provider");

// Limits only the names spelled out in the summary text; the raw data keeps the full list.
constexpr std::size_t SUMMARY_NAMES = 6;
// Counts the certificate names examined for edges, not the edges made.
constexpr std::size_t EDGE_NAMES = 10;

// The first attribute of the map that is present and not empty.
std::string first_attribute(const json& name_map, std::initializer_list<const char*> keys,
                            const char* fallback) {
    // The order of the keys is the order of preference. A value that is missing, not a string or
    // empty is passed over, so the caller gets the fallback instead of an exception or a blank.
    for (const char* key : keys) {
        if (name_map.contains(key) && name_map[key].is_string() &&
            !name_map[key].get<std::string>().empty()) {
            return name_map[key].get<std::string>();
        }
    }
    return fallback;
}

}  // namespace

const SourceMetadata TLSProvider::METADATA = {
    .id = "tls_certificates",
    .name = "Live TLS Handshake & Certificate Inspector",
    .category = SourceCategory::CERTIFICATE,
    .official_url = "https://datatracker.ietf.org/doc/html/rfc8446",
    .access_method = "Direct TLS/SSL Socket Handshake (Port 443)",
    .usage_terms = "Public TLS handshake inspection obeying standard cryptographic negotiation.",
    .rate_limits = "Bounded client-side timeouts (10 seconds).",
    .description =
        "Extracts Subject, Issuer CA, SANs, validity dates, cipher suite, and SHA-256 fingerprint.",
};

// The context is stored as given and must not be null, because run calls its guard directly.
TLSProvider::TLSProvider(std::shared_ptr<const NetworkContext> context, TLSProviderOptions options)
    : BaseProvider(METADATA), context_(std::move(context)), options_(options) {}

bool TLSProvider::is_target_supported(const std::string& target_type) const {
    return target_type == "domain" || target_type == "url";
}

ProviderResult TLSProvider::run(const std::string& target_value, const std::string& /*target_type*/,
                                const std::optional<std::string>& case_id, CancellationTokenPtr token) const {
    const RunTimer timer;
    const std::string domain = normalize_domain(target_value);  // a URL's port is ignored
    const std::string port = std::to_string(options_.port);
    try {
        check_cancellation(token);
        std::vector<std::string> addresses;
        try {
            // Has to come before any connection, since it yields the only addresses the handshake
            // may use. A refusal by the guard becomes a failed result that carries its reason.
            addresses = context_->guard().resolve_and_validate_host(domain);
        } catch (const SSRFSecurityError& e) {
            return make_failed_result(provider_id(), domain, e.what(), timer);
        }

        // Resolving may have taken a while, so cancellation is checked again before the connection
        // is opened.
        check_cancellation(token);
        TlsPeer peer;
        try {
            // Only to the vetted addresses: the host is not resolved again.
            peer =
                TlsProbe(options_.timeout_seconds).handshake(domain, addresses, options_.port, token.get());
        } catch (const TlsProbeError& e) {
            // The port is put into the message because it comes from the options and may differ
            // from 443.
            return make_failed_result(provider_id(), domain,
                                      "TLS handshake failed on port " + port + ": " + e.what(), timer);
        }
        // Must precede the two calls below: hashing empty input still gives a well-formed SHA-256
        // value, which would look like a real fingerprint.
        if (peer.certificate_der.empty()) {
            return make_failed_result(provider_id(), domain, "No peer certificate returned by server.",
                                      timer);
        }

        const std::string fingerprint = sha256_fingerprint(peer.certificate_der);
        const CertificateInfo cert = read_certificate(peer.certificate_der);

        const std::string issuer =
            first_attribute(cert.issuer, {"organizationName", "commonName"}, "Unknown Issuer");
        // The placeholder also goes into the raw data, so readers of not_before and not_after must
        // expect "Unknown" as well as a date.
        const std::string not_before = cert.not_before.empty() ? "Unknown" : cert.not_before;
        const std::string not_after = cert.not_after.empty() ? "Unknown" : cert.not_after;
        std::string days_text = "Unknown";
        bool is_expired = false;
        // Without a parsed end time the text stays "Unknown" and is_expired stays false, so false
        // alone does not show that the certificate is still valid.
        if (cert.not_after_time) {
            // In real seconds: a difference of time points would be taken in
            // the clock's nanoseconds, which overflow for far-off ends.
            const double seconds =
                static_cast<double>(cert.not_after_time->time_since_epoch().count()) -
                std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
            // Rounding down keeps the sign right around expiry. With 36 hours left, 1.5 becomes 1
            // day remaining; one hour past the end, about -0.04 becomes -1 and reads as expired 1
            // day ago. Truncating towards zero would give 0 and miss the expiry.
            const auto days = static_cast<long long>(std::floor(seconds / 86400.0));
            is_expired = days < 0;
            days_text = is_expired ? "EXPIRED (" + std::to_string(-days) + " days ago)"
                                   : std::to_string(days) + " days remaining";
        }
        const std::string names =
            cert.dns_names.empty() ? "None" : summarize_items(cert.dns_names, SUMMARY_NAMES);
        const std::string source_url = "https://" + domain + ":" + port;

        // The details finding must stay first, because the edges below take their evidence id from
        // front().
        std::vector<Finding> findings;
        // A missing cipher reads "Unknown" in the summary but is null in the raw data. The
        // days_remaining field holds the display text, not a number.
        findings.push_back(make_finding({
            .case_id = case_id,
            .target_value = domain,
            .category = "Certificate Intelligence",
            .title = "TLS Certificate Details",
            .summary_value = "Issuer: " + issuer + " | Valid until: " + not_after + " (" + days_text +
                             ") | Protocol: " + peer.protocol + " (" +
                             (peer.cipher.empty() ? "Unknown" : peer.cipher) + ") | SANs: " + names,
            .raw_data = {{"subject", cert.subject},
                         {"issuer", cert.issuer},
                         {"not_before", not_before},
                         {"not_after", not_after},
                         {"days_remaining", days_text},
                         {"is_expired", is_expired},
                         {"sans", cert.dns_names},
                         {"sha256_fingerprint", fingerprint},
                         {"tls_version", peer.protocol},
                         {"cipher", peer.cipher.empty() ? json() : json(peer.cipher)}},
            .provider = name(),
            .source_url = source_url,
            .confidence = ConfidenceLevel::HIGH,
            .verification_status = VerificationStatus::VERIFIED,
            .limitations =
                "Certificate issuance reflects CA signing assertion, not legal identity verification.",
        }));
        // Repeats the fingerprint as a finding of its own, so that its whole summary is the bare
        // value.
        findings.push_back(make_finding({
            .case_id = case_id,
            .target_value = domain,
            .category = "Certificate Intelligence",
            .title = "Certificate SHA-256 Fingerprint",
            .summary_value = fingerprint,
            .raw_data = {{"sha256", fingerprint}},
            .provider = name(),
            .source_url = source_url,
            .confidence = ConfidenceLevel::CONFIRMED,
            .verification_status = VerificationStatus::VERIFIED,
        }));

        std::vector<Relationship> relationships;
        // The limit applies to positions in the list, so skipped names use it up. If the first ten
        // hold three wildcards and the domain itself, six edges result and the eleventh name is
        // not looked at.
        for (std::size_t i = 0; i < cert.dns_names.size() && i < EDGE_NAMES; ++i) {
            // Trimmed and lowercased so that a listed name differing from the domain only in case
            // or outer spaces is recognised as the same host.
            const std::string listed = to_lower(strip(cert.dns_names[i]));
            // The domain would otherwise get an edge to itself, and a wildcard names a pattern,
            // not one host that could be a node.
            if (listed.empty() || listed == domain || starts_with(listed, "*")) continue;
            relationships.push_back({
                .case_id = case_id,
                .source_node = domain,
                .target_node = listed,
                .relationship_type = RelationshipType::LISTED_IN_CERTIFICATE,
                .evidence_finding_id = findings.front().id,
                .confidence = "High",
                .provenance_source = name(),
            });
        }
        // The findings are moved only now, after the loop has read the first one's id.
        return {.provider_id = provider_id(),
                .target = domain,
                .success = true,
                .findings = std::move(findings),
                .relationships = std::move(relationships),
                .execution_time_seconds = timer.elapsed()};
    } catch (const std::exception& e) {
        // Catches what the inner handlers let through, for example an exception while the
        // certificate is read. The caller then gets a failed result without partial findings.
        logger.error("TLS Provider error for " + domain + ": " + e.what());
        return make_failed_result(provider_id(), domain, e.what(), timer);
    }
}

}  // namespace tz
