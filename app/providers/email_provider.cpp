/*
 * Inspects one e-mail address and turns what it learns into findings, plus relationship edges from
 * the domain to its mail hosts. The address is normalized and matched against a pattern first, and
 * only a match goes on to the network work. The stages then run in a fixed order, syntax, MX
 * records, SPF and DMARC policy, breach lookup, with a cancellation check before each, and append
 * to lists that belong to that single run. A DNS or breach lookup that yields nothing does not end
 * the run, while an exception that escapes a stage replaces the whole result with a failed one.
 */
#include "app/providers/email_provider.h"

#include <algorithm>
#include <stdexcept>

#include "app/config/constants.h"
#include "app/config/settings.h"
#include "app/core/logging.h"
#include "app/core/normalizer.h"
#include "app/core/text_utils.h"
#include "app/core/validator.h"
#include "app/providers/json_fields.h"
#include "app/providers/net/dns_resolver.h"
#include "app/providers/net/http_client.h"

namespace tz {

namespace {

const Logger logger("app.providers.email_provider");

// Stamped on each finding by the add helper in run, so a category set by an individual stage would
// be overwritten.
constexpr char kCategory[] = "Email Infrastructure & Exposure";
constexpr char kBreachProvider[] = "HaveIBeenPwned Official API";
// Limits both the hosts named in the summary and the edges created; the finding's raw data still
// holds the full list.
constexpr std::size_t kMxShown = 3;
constexpr std::size_t kBreachesShown = 5;
constexpr std::size_t kPolicyShown = 60;

// Why a query gave no records (NXDOMAIN carries no error text of its own).
std::string failure_text(const DnsAnswer& answer) {
    // The resolver's own message wins; the fixed sentence is used only when that message is empty.
    if (!answer.error.empty()) return answer.error;
    return "The DNS query name does not exist: " + answer.name + ".";
}

// A TXT record's text without the double quotes at both ends; the quotes and
// blank between the strings of a multi-string record stay.
std::string unquoted(const std::string& text) {
    // Worked example: "v=spf1 -all" with its quotes is 13 characters, the first non-quote is at 1
    // and the last at 11, so 11 characters are kept. Text that is empty or consists only of quotes
    // returns early, which also guarantees that the second search finds something.
    const auto first = text.find_first_not_of('"');
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of('"') - first + 1);
}

// The first TXT record of `name` starting with `prefix`, else "Not Configured".
std::string policy_record(const DnsResolver& resolver, const std::string& name, const std::string& prefix,
                          const DnsQueryTimings& timings, const CancellationToken* token) {
    // The quotes must come off before the prefix test, since a quoted record starts with the quote
    // and not with the prefix. Unrelated TXT records are skipped, and of several matching ones the
    // first in answer order is returned. An answer that is not ok gives the same text as one
    // without a match, so callers always get something printable.
    const DnsAnswer answer = resolver.query(name, "TXT", timings.per_try, timings.lifetime, token);
    if (answer.ok()) {
        for (const std::string& text : answer.texts()) {
            std::string value = unquoted(text);
            if (starts_with(value, prefix)) return value;
        }
    }
    return "Not Configured";
}

std::vector<std::string> first_items(const std::vector<std::string>& items, std::size_t count) {
    // Taking the smaller of the two numbers keeps the end iterator inside the vector: 2 items with
    // a count of 3 give both, and an empty list gives an empty one.
    return {items.begin(), items.begin() + static_cast<std::ptrdiff_t>(std::min(count, items.size()))};
}

}  // namespace

std::optional<std::string> stored_hibp_key() { return SettingsManager::instance().get_api_key("hibp"); }

// Gives one name per entry in the order of the answer, so the size of the result is the number of
// breaches. An empty list gives no names. Exceptions from the parsing helpers are not caught here;
// run catches them around its breach request.
std::vector<std::string> breach_names(const std::string& body) {
    constexpr char SOURCE[] = "breach";
    const json breaches = parse_answer(body, SOURCE);
    std::vector<std::string> names;
    for (const json& breach : list_value(breaches, SOURCE, "the answer"))
        names.push_back(answer_text(object_value(breach, SOURCE, "a breach"), "Name", "Unknown", SOURCE));
    return names;
}

// Filled once during static initialization by a lambda that is called on the spot. The constructor
// hands it to the base class, so a provider built during another source file's static
// initialization could see it before it is filled.
const SourceMetadata EmailProvider::METADATA = [] {
    SourceMetadata m;
    m.id = "email_checks";
    m.name = "Email Infrastructure & Defensive Configuration Inspector";
    m.category = SourceCategory::EMAIL;
    m.official_url = "https://datatracker.ietf.org/doc/html/rfc5321";
    m.access_method = "DNS Infrastructure & Authorized Exposure APIs";
    m.usage_terms = "Lawful DNS infrastructure queries and authorized API key lookups.";
    m.rate_limits = "Standard DNS query limits.";
    m.description =
        "Inspects MX infrastructure, SPF policy, DMARC alignment, and authorized exposure checks.";
    return m;
}();

// A null context is replaced by the production one, so the resolver and client in run are never
// given a null pointer from here. The key source may be an empty function; run tests for that
// before calling it.
EmailProvider::EmailProvider(std::shared_ptr<const NetworkContext> context, EmailEndpoints endpoints,
                             ApiKeySource hibp_key, EmailTimings timings)
    : BaseProvider(METADATA),
      context_(context ? std::move(context) : NetworkContext::production()),
      endpoints_(std::move(endpoints)),
      hibp_key_(std::move(hibp_key)),
      timings_(timings) {}

bool EmailProvider::is_target_supported(const std::string& target_type) const {
    return target_type == "email";
}

// The target type is ignored here, so a caller has to ask is_target_supported first. Success in
// the result means that the stages ran to the end, not that each lookup got an answer; the state
// of a lookup is found in its finding.
ProviderResult EmailProvider::run(const std::string& target_value, const std::string& /*target_type*/,
                                  const std::optional<std::string>& case_id,
                                  CancellationTokenPtr token) const {
    const RunTimer timer;
    // The pattern, the queries and the reported target all use the normalized form, never the raw
    // input.
    const std::string email = normalize_email(target_value);
    if (!regex_matches(email_regex(), email)) {
        return make_failed_result(provider_id(), email,
                                  "Email '" + email + "' does not match standard RFC 5322 syntax.", timer);
    }
    try {
        const auto at = email.rfind('@');
        const std::string local_part = email.substr(0, at);
        const std::string domain = normalize_domain(email.substr(at + 1));
        std::vector<Finding> findings;
        std::vector<Relationship> edges;
        // Fills in the fields common to all findings, then stores what make_finding returns. The
        // reference points into the vector, so it holds only until the next add, which may move
        // the elements.
        auto add = [&](Finding finding) -> const Finding& {
            finding.case_id = case_id;
            finding.target_value = email;
            finding.category = kCategory;
            findings.push_back(make_finding(std::move(finding)));
            return findings.back();
        };

        check_cancellation(token);
        // Verified refers to the form of the address only; nothing has been asked of the domain or
        // the mailbox yet.
        add({.title = "Email Syntax & Structure",
             .summary_value = "Valid Syntax: " + email + " | Local: " + local_part + " | Domain: " + domain,
             .raw_data = json{{"email", email}, {"local_part", local_part}, {"domain", domain}},
             .provider = name(),
             .confidence = ConfidenceLevel::CONFIRMED,
             .verification_status = VerificationStatus::VERIFIED});

        check_cancellation(token);
        const DnsResolver resolver(context_);
        std::vector<std::string> mx;
        // The token is passed as a raw pointer, which may be null; run's own shared pointer keeps
        // it alive for the length of the call.
        const DnsAnswer mx_answer =
            resolver.query(domain, "MX", timings_.dns.per_try, timings_.dns.lifetime, token.get());
        // NO_ANSWER is left out of the log, while other failures are written at debug level. In
        // each of these cases mx stays empty and the run goes on.
        if (mx_answer.ok()) {
            mx = mx_answer.texts();
        } else if (mx_answer.status != DnsStatus::NO_ANSWER) {
            logger.debug("MX lookup failed for " + domain + ": " + failure_text(mx_answer));
        }
        if (!mx.empty()) {
            // The count covers all records while the list stops at three, so five records read
            // "Configured (5 MX records)" followed by three of them. The reference stays valid
            // through the loop below because that loop adds edges and no findings.
            const Finding& finding = add(
                {.title = "Mail Exchanger (MX) Records",
                 .summary_value = "Configured (" + std::to_string(mx.size()) +
                                  " MX records): " + join(first_items(mx, kMxShown), ", "),
                 .raw_data = json{{"mx_records", mx}},
                 .provider = name(),
                 .source_url = "dns://" + domain + "/MX",
                 .confidence = ConfidenceLevel::CONFIRMED,
                 .verification_status = VerificationStatus::VERIFIED,
                 .limitations = "Indicates legitimate mail routing infrastructure is active for domain."});
            // An MX record's text holds a preference besides the host, so it goes through
            // mx_exchange_host before it becomes a node. Each edge carries the id of the finding
            // above as its evidence.
            for (const std::string& record : first_items(mx, kMxShown)) {
                edges.push_back({.case_id = case_id,
                                 .source_node = domain,
                                 .target_node = mx_exchange_host(record),
                                 .relationship_type = RelationshipType::ADVERTISES_MX,
                                 .evidence_finding_id = finding.id,
                                 .confidence = "Confirmed",
                                 .provenance_source = name()});
            }
        } else {
            add({.title = "Mail Exchanger (MX) Records",
                 .summary_value = "No MX records found for domain. Inbound email may fail or bounce.",
                 .raw_data = json{{"mx_records", json::array()}},
                 .provider = name(),
                 .source_url = "dns://" + domain + "/MX",
                 .confidence = ConfidenceLevel::CONFIRMED,
                 .verification_status = VerificationStatus::OBSERVED});
        }

        check_cancellation(token);
        // SPF is published at the domain itself and DMARC one label below it, so example.com is
        // asked for the first and _dmarc.example.com for the second.
        const std::string spf = policy_record(resolver, domain, "v=spf1", timings_.dns, token.get());
        const std::string dmarc =
            policy_record(resolver, "_dmarc." + domain, "v=DMARC1", timings_.dns, token.get());
        // Only the summary is shortened, and its dots are added whatever the length; raw data
        // keeps both policies in full.
        add({.title = "SPF & DMARC Spoofing Protection",
             .summary_value = "SPF: " + cp_left(spf, kPolicyShown) +
                              "... | DMARC: " + cp_left(dmarc, kPolicyShown) + "...",
             .raw_data = json{{"spf", spf}, {"dmarc", dmarc}},
             .provider = name(),
             .source_url = "dns://" + domain + "/TXT",
             .confidence = ConfidenceLevel::CONFIRMED,
             .verification_status = VerificationStatus::VERIFIED,
             .limitations = "Evaluates domain-level spoofing and phishing resistance configuration."});

        check_cancellation(token);
        // Calling an empty std::function would throw, hence the test. The source is asked on each
        // run, so a key that it starts to return later is used without building a new provider. A
        // missing key and an empty one are treated alike: a finding says so and no request is
        // sent.
        const std::optional<std::string> key = hibp_key_ ? hibp_key_() : std::nullopt;
        if (!key || key->empty()) {
            add({.title = "Authorized Breach / Exposure Lookup",
                 .summary_value = "Feature Inactive (Requires Authorized HIBP API Key in Settings).",
                 .raw_data = json{{"status", "api_key_required"}},
                 .provider = "Authorized Exposure Registry",
                 .confidence = ConfidenceLevel::HIGH,
                 .verification_status = VerificationStatus::OBSERVED,
                 .limitations = "In compliance with security standards, breach checks require an authorized "
                                "commercial API key (Settings -> API Keys). No mock or fabricated data is "
                                "presented."});
        } else {
            // The key travels in its own header to this service only; the
            // client follows no redirect and logs no header.
            HttpClientOptions options;
            // The options must be complete before the next lines move them into the client.
            options.connect_timeout = timings_.breach_timeout;
            options.read_timeout = timings_.breach_timeout;
            options.cookies = false;
            const HttpClient client(context_, std::move(options));
            HttpRequest request =
                HttpRequest::get(endpoints_.breach_api + "/api/v3/breachedaccount/" + percent_encode(email) +
                                     "?truncateResponse=false",
                                 {{"hibp-api-key", *key}, {"user-agent", DEFAULT_USER_AGENT}});
            // A list cut off at the cap would no longer be valid JSON, so an oversized answer is
            // made to fail as a whole instead of being parsed in part.
            request.max_body_bytes = BREACH_ANSWER_CAP;
            request.fail_over_cap = true;
            request.cancellation = token.get();
            // This inner try confines a failed request or an unreadable answer to the breach
            // stage, so the findings gathered before it survive.
            try {
                const HttpResponse response = client.send(request);
                // Throwing here sends a request that failed to the same handler as a parsing
                // error. The status branches below depend on ok() also holding for answers such as
                // 404.
                if (!response.ok()) throw std::runtime_error(response.error);
                if (response.status == 200) {
                    // Parsing comes before add, so a malformed body leaves no half-filled finding.
                    // With seven breaches the title and summary say 7, the summary names five and
                    // raw data lists all seven.
                    const std::vector<std::string> names = breach_names(response.body);
                    add({.title =
                             "Authorized Exposure Lookup (" + std::to_string(names.size()) + " Breaches)",
                         .summary_value = "Exposure Observed: " + std::to_string(names.size()) +
                                          " public incident(s) recorded: " +
                                          join(first_items(names, kBreachesShown), ", "),
                         .raw_data = json{{"breaches", names}},
                         .provider = kBreachProvider,
                         .source_url = endpoints_.breach_site,
                         .confidence = ConfidenceLevel::HIGH,
                         .verification_status = VerificationStatus::VERIFIED,
                         .limitations = "Only breach titles and public incident dates are referenced. "
                                        "Passwords/hashes are NEVER fetched."});
                } else if (response.status == 404) {
                    // This service answers 404 for an address it has no breach for, so the status
                    // counts as a verified result with an empty list and not as an error.
                    add({.title = "Authorized Exposure Lookup",
                         .summary_value =
                             "No exposure observed across monitored public incidents (404 Not Found).",
                         .raw_data = json{{"breaches", json::array()}},
                         .provider = kBreachProvider,
                         .source_url = endpoints_.breach_site,
                         .confidence = ConfidenceLevel::HIGH,
                         .verification_status = VerificationStatus::VERIFIED});
                } else {
                    // Other statuses, such as 401 for a rejected key or 429 for too many requests,
                    // are recorded as a failed check and not retried.
                    add({.title = "Authorized Exposure Lookup",
                         .summary_value = "Service responded with HTTP " + std::to_string(response.status),
                         .raw_data = json{{"status_code", response.status}},
                         .provider = kBreachProvider,
                         .confidence = ConfidenceLevel::MEDIUM,
                         .verification_status = VerificationStatus::FAILED});
                }
            } catch (const OperationCancelledError&) {
                // Has to come before the general handler, which would otherwise log a cancellation
                // as a lookup error and let the run finish as a success.
                throw;
            } catch (const std::exception& e) {
                // Only the log records this case; no breach finding is added and the result is
                // still returned below.
                logger.debug(std::string("HIBP API query error: ") + e.what());
            }
        }

        return {.provider_id = provider_id(),
                .target = email,
                .success = true,
                .findings = std::move(findings),
                .relationships = std::move(edges),
                .execution_time_seconds = timer.elapsed()};
    } catch (const std::exception& e) {
        // The findings and edges are local to the try block, so whatever was gathered before the
        // exception is dropped and the failed result carries only the message and the elapsed
        // time.
        logger.error("Email Provider error on " + email + ": " + e.what());
        return make_failed_result(provider_id(), email, std::string(e.what()), timer);
    }
}

}  // namespace tz
