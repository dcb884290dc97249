/*
 * Looks up the registration of a domain or the allocation of an IP address over RDAP and turns the
 * JSON answer into findings. run() normalizes the target, fetches one URL through the redirector,
 * then takes either the network branch or the domain branch; the latter can also link the domain
 * to its registrar. The helpers above it read the nested entity data. Failures inside the try
 * block, from the request or from an answer of the wrong shape, end in a failed result with the
 * elapsed time.
 */
#include "app/providers/rdap_provider.h"

#include <stdexcept>
#include <vector>

#include "app/config/constants.h"
#include "app/core/errors.h"
#include "app/core/logging.h"
#include "app/core/normalizer.h"
#include "app/core/text_utils.h"
#include "app/providers/json_fields.h"
#include "app/providers/net/http_client.h"

namespace tz {

namespace {

const Logger logger("app.providers.rdap_provider");

constexpr int MAX_REDIRECTS = 20;

// Registry answers are a few KiB; some networks list many entities.
constexpr std::size_t BODY_CAP = 8u << 20;

// The answer's name in error texts ("unexpected RDAP answer: ...").
constexpr char SOURCE[] = "RDAP";

// Fills in SOURCE so the calls below stay short. The tz:: prefix is needed, as the plain name
// would find this two-argument function and not the shared one.
const json& list_member(const json& object, const char* key) { return tz::list_member(object, key, SOURCE); }

bool has_role(const json& entity, const std::string& role) {
    for (const json& r : list_member(entity, "roles")) {
        // The comparison is exact and case-sensitive. The type check comes first because
        // get<std::string>() throws on any other type, so a role that is not a string is passed
        // over.
        if (r.is_string() && r.get<std::string>() == role) return true;
    }
    return false;
}

// The value of the entity's first "fn" vCard property, if it has one.
std::optional<std::string> vcard_full_name(const json& entity) {
    // A jCard is a two-element array, the word "vcard" and then the list of properties, hence
    // index 1. An entity without that shape counts as having no name and raises no error.
    const auto card = entity.find("vcardArray");
    if (card == entity.end() || !card->is_array() || card->size() <= 1) return std::nullopt;
    const json& properties = (*card)[1];
    if (!properties.is_array()) return std::nullopt;
    for (const json& property : properties) {
        if (property.is_array() && !property.empty() && property[0] == "fn") {
            // A property reads [name, parameters, type, value], as in ["fn", {}, "text", "Example
            // Registrar"], so the value sits at index 3. Control must not come back from this
            // call, because the next line reads that index.
            if (property.size() < 4) unexpected_answer(SOURCE, "the registrar name is missing");
            return text_value(property[3], SOURCE, "the registrar name");
        }
    }
    return std::nullopt;
}

}  // namespace

const SourceMetadata RDAPProvider::METADATA = {
    .id = "rdap_registration",
    .name = "Authoritative RDAP Registration Service",
    .category = SourceCategory::RDAP,
    .official_url = "https://rdap.org",
    .access_method = "REST JSON (RFC 7480/7484)",
    .usage_terms = "Public authoritative ICANN and RIR registration queries under RFC 7480.",
    .rate_limits = "Standard RIR rate limits; polite client request intervals.",
    .description =
        "Fetches registrar, registration/expiration timestamps, domain status, and network range info.",
};

RDAPProvider::RDAPProvider(std::shared_ptr<const NetworkContext> context, RDAPEndpoints endpoints)
    : BaseProvider(METADATA), context_(std::move(context)), endpoints_(std::move(endpoints)) {}

// A "url" target is accepted because run() passes it through normalize_domain like a domain. run()
// does not repeat this check and treats every type other than the two address types as a domain.
bool RDAPProvider::is_target_supported(const std::string& target_type) const {
    return target_type == "domain" || target_type == "url" || target_type == "ipv4" || target_type == "ipv6";
}

ProviderResult RDAPProvider::run(const std::string& target_value, const std::string& target_type,
                                 const std::optional<std::string>& case_id,
                                 CancellationTokenPtr token) const {
    const RunTimer timer;
    const bool is_address = target_type == "ipv4" || target_type == "ipv6";
    // Worked out ahead of the try block because the catch handler needs it for the log line and
    // the failed result. An exception from normalizing therefore goes to the caller.
    const std::string target = is_address ? normalize_ip(target_value) : normalize_domain(target_value);
    try {
        // One path segment; ":" stays as it is, so an IPv6 address reads as
        // registries expect it.
        const std::string url =
            endpoints_.redirector_url + (is_address ? "/ip/" : "/domain/") + percent_encode(target, ":");
        // Checked before any network work starts; the request below carries the same token.
        check_cancellation(token);

        const HttpClient client(context_);
        HttpRequest request = HttpRequest::get(url, {{"Accept", "application/rdap+json, application/json"}});
        request.connect_timeout = DEFAULT_CONNECT_TIMEOUT;
        request.read_timeout = DEFAULT_READ_TIMEOUT;
        request.max_body_bytes = BODY_CAP;  // the answer is outside data
        request.fail_over_cap = true;
        // A raw pointer is enough, since the token parameter keeps the object alive until run()
        // returns.
        request.cancellation = token.get();
        // The redirector points on to the registry that holds the record, so the answer normally
        // comes from another host. The findings still give the URL that was asked first as their
        // source.
        const HttpResponse response = client.follow_redirects(request, MAX_REDIRECTS);
        // Thrown so that the handler at the end reports it like any other failure.
        if (!response.ok()) throw std::runtime_error(response.error);

        const std::string category = to_value(SourceCategory::RDAP);
        // A missing object is an answer in itself, so it gives a successful result with one
        // finding marked OBSERVED. The test has to precede the one for other statuses, which would
        // make it a failure.
        if (response.status == 404) {
            Finding finding = make_finding({
                .case_id = case_id,
                .target_value = target,
                .category = category,
                .title = "RDAP Status",
                .summary_value = "Object Not Found (404) or Unregistered",
                .raw_data = {{"status_code", 404}},
                .provider = name(),
                .source_url = url,
                .confidence = ConfidenceLevel::CONFIRMED,
                .verification_status = VerificationStatus::OBSERVED,
                .limitations = "Target may be unregistered, private TLD, or registry does not publish RDAP.",
            });
            return {.provider_id = provider_id(),
                    .target = target,
                    .success = true,
                    .findings = {std::move(finding)},
                    .execution_time_seconds = timer.elapsed()};
        }
        if (response.status != 200) {
            return make_failed_result(provider_id(), target,
                                      "RDAP query returned HTTP " + std::to_string(response.status), timer);
        }

        const json data = parse_answer(response.body, SOURCE);
        // Called for its check alone. The reads below look up members by name, which needs an
        // object at the top level.
        object_value(data, SOURCE, "the answer");
        std::vector<Finding> findings;
        std::vector<Relationship> relationships;

        if (is_address) {
            const auto text = [&data](const char* key, const char* fallback) {
                return answer_text(data, key, fallback, SOURCE);
            };
            const std::string network = text("name", "Unknown Network");
            const std::string handle = text("handle", "Unknown Handle");
            const std::string start = text("startAddress", "");
            const std::string end = text("endAddress", "");
            const std::string range = !start.empty() && !end.empty() ? start + " - " + end : "Unknown Range";
            const std::string version = text("ipVersion", "");
            findings.push_back(make_finding({
                .case_id = case_id,
                .target_value = target,
                .category = category,
                .title = "IP Network Allocation (RIR)",
                .summary_value =
                    "Network: " + network + " (" + handle + ") | Range: " + range + " | Version: " + version,
                .raw_data = data,
                .provider = name(),
                .source_url = url,
                .confidence = ConfidenceLevel::CONFIRMED,
                .verification_status = VerificationStatus::VERIFIED,
                .limitations =
                    "RIR network allocations reflect IP custodian / LIR assignment, not specific physical "
                    "end-user.",
            }));
        } else {
            // The loop runs to the end, so with several registrar entities the last one that has a
            // name wins. Only top-level entities are looked at, not those nested inside another.
            std::string registrar = "Unknown Registrar";
            for (const json& item : list_member(data, "entities")) {
                const json& entity = object_value(item, SOURCE, "an entity");
                if (!has_role(entity, "registrar")) continue;
                if (auto full_name = vcard_full_name(entity)) registrar = *full_name;
            }

            // Turns the event list into a map from action to date, such as "registration" to its
            // timestamp. An action that occurs twice keeps its later entry, and an event without
            // an action goes under the empty key.
            json events = json::object();
            for (const json& item : list_member(data, "events")) {
                const json& event = object_value(item, SOURCE, "an event");
                events[answer_text(event, "eventAction", "", SOURCE)] =
                    answer_text(event, "eventDate", "", SOURCE);
            }
            const auto event_date = [&](const char* action) {
                // "Unknown" stands for an action that is absent. An event that is present without
                // a date has an empty text stored, and that is what the summary then shows.
                return events.contains(action) ? events[action].get<std::string>() : std::string("Unknown");
            };

            const json& status = list_member(data, "status");
            std::vector<std::string> status_texts;
            for (const json& s : status) status_texts.push_back(text_value(s, SOURCE, "a status"));
            // An empty status list reads as "Active" in the summary only; the raw data below keeps
            // the list as the registry sent it.
            const std::string status_text = status_texts.empty() ? "Active" : join(status_texts, ", ");

            const auto member_or_null = [&](const char* key) {
                // data is const, and operator[] on a const object requires the key to exist, so it
                // is tested first. A missing member becomes null, which keeps the key present in
                // the raw data.
                return data.contains(key) ? data[key] : json();
            };
            // Only these five members are kept for a domain, unlike the address branch, which
            // stores the whole answer.
            json raw = json::object();
            raw["registrar"] = registrar;
            raw["events"] = events;
            raw["status"] = status;
            raw["handle"] = member_or_null("handle");
            raw["port43"] = member_or_null("port43");

            findings.push_back(make_finding({
                .case_id = case_id,
                .target_value = target,
                .category = category,
                .title = "Domain Registration & Registrar",
                .summary_value = "Registrar: " + registrar + " | Created: " + event_date("registration") +
                                 " | Expires: " + event_date("expiration") + " | Status: " + status_text,
                .raw_data = std::move(raw),
                .provider = name(),
                .source_url = url,
                .confidence = ConfidenceLevel::CONFIRMED,
                .verification_status = VerificationStatus::VERIFIED,
                .limitations =
                    "Registration records indicate administrative custodian, not proven identity or "
                    "ownership.",
            }));
            // An empty name is no registrar to link to.
            if (registrar != "Unknown Registrar" && !is_blank(registrar)) {
                // The link cites the finding by its id, so the finding must already be in the
                // list. The placeholder text is compared literally above and has to match the
                // initial value of registrar.
                relationships.push_back({
                    .case_id = case_id,
                    .source_node = target,
                    .target_node = registrar,
                    .relationship_type = RelationshipType::ASSOCIATED_DOMAIN,
                    .evidence_finding_id = findings.front().id,
                    .confidence = "Confirmed",
                    .provenance_source = name(),
                });
            }
        }
        return {.provider_id = provider_id(),
                .target = target,
                .success = true,
                .findings = std::move(findings),
                .relationships = std::move(relationships),
                .execution_time_seconds = timer.elapsed()};
    } catch (const std::exception& e) {
        // Findings collected before the exception are dropped with the try block, so the caller
        // gets either a complete result or a failed one.
        logger.error("RDAP provider exception for " + target + ": " + e.what());
        return make_failed_result(provider_id(), target, std::string("RDAP collection error: ") + e.what(),
                                  timer);
    }
}

}  // namespace tz
