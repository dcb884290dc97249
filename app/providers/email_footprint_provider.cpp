/*
 * Checks an email address in up to six steps: search links, mail-related DNS records, a Gravatar
 * profile, an OpenPGP key server, a breach service, and accounts whose name resembles the local
 * part. run validates and splits the address, then calls the enabled steps in table order, and
 * each appends to one shared Gathered object that becomes the result. The steps that make HTTP
 * requests catch their own request errors, so one service's trouble leaves the other findings in
 * place. Without a breach key, that step reports itself inactive and sends nothing.
 */
#include "app/providers/email_footprint_provider.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "app/config/settings.h"
#include "app/core/logging.h"
#include "app/core/normalizer.h"
#include "app/core/text_utils.h"
#include "app/core/url_parser.h"
#include "app/core/validator.h"
#include "app/providers/dns_provider.h"
#include "app/providers/email_search_links.h"
#include "app/providers/email_provider.h"
#include "app/providers/json_fields.h"
#include "app/providers/net/http_client.h"

namespace tz {
namespace {

const Logger logger("app.providers.email_footprint_provider");

// These texts are shared by the different outcomes of one step, so a hit, a miss and a failure
// carry the same category and can be grouped by it.
constexpr char INFRA_CATEGORY[] = "Email Infrastructure";
constexpr char PROFILE_CATEGORY[] = "Developer & Social Profiles";
constexpr char GRAVATAR_PROVIDER[] = "Gravatar Public Profile Service";
constexpr char PGP_CATEGORY[] = "Cryptographic & Security Evidence";
constexpr char BREACH_CATEGORY[] = "Authorized Exposure Checks";
constexpr char BREACH_PROVIDER[] = "HaveIBeenPwned Official API";
// Applies to each profile probe on its own; the other HTTP steps go through get_once, which
// follows no redirect.
constexpr int PROFILE_MAX_REDIRECTS = 20;

// Byte caps. The profile and breach answers are parsed whole, so a longer one
// fails; of a key or a profile page only the status counts (and, for Hacker
// News, the page's first part), so those are read up to their cap.
constexpr std::size_t GRAVATAR_BODY_CAP = 1u << 20;
// 1u << 20 is 1,048,576 bytes. The key itself is not read from the answer, so a body cut at this
// length does not change the outcome.
constexpr std::size_t OPENPGP_BODY_CAP = 1u << 20;
constexpr std::size_t PROFILE_PAGE_CAP = DEFAULT_MAX_RESPONSE_BYTES;

// The address as a URL part: every character but letters, digits, "_", ".",
// "-", "~" and "/" escaped.
std::string encode_address(const std::string& text) { return percent_encode(text, "/"); }

// Gives lower-case hexadecimal, 32 characters for MD5 and 64 for SHA-256. The bytes are hashed
// exactly as given, so the caller must normalise the text first.
std::string hex_digest(const std::string& text, QCryptographicHash::Algorithm algorithm) {
    return QCryptographicHash::hash(QByteArray(text.data(), static_cast<qsizetype>(text.size())), algorithm)
        .toHex()
        .toStdString();
}

// One GET of a short-lived client that follows no redirect; at most `cap`
// body bytes, more failing the request when `whole` (an answer parsed whole).
HttpResponse get_once(const std::shared_ptr<const NetworkContext>& context, const std::string& url,
                      HttpHeaders headers, double timeout, const CancellationTokenPtr& token, std::size_t cap,
                      bool whole) {
    HttpClientOptions options;
    // The one timeout is set for connecting and for reading separately, so it does not bound the
    // sum of the two.
    options.connect_timeout = timeout;
    options.read_timeout = timeout;
    const HttpClient client(context, options);
    HttpRequest request = HttpRequest::get(url, std::move(headers));
    request.max_body_bytes = cap;
    request.fail_over_cap = whole;
    // A raw pointer: the caller's shared token has to stay alive until send returns, which the
    // reference parameter provides for.
    request.cancellation = token.get();
    // Callers test ok() first and the status afterwards, because answers such as 404 are results
    // they report and not request errors.
    return client.send(request);
}

// The first TXT record of `name` that starts with `prefix` once the double
// quotes at both ends are removed; "None" when there is none or the query fails.
std::string policy_text(const DnsResolver& resolver, const std::string& name, const std::string& prefix,
                        const EmailFootprintTimeouts& timeouts) {
    // Called without the run's token, so a cancellation is next noticed by run's check ahead of
    // the following step.
    const DnsAnswer answer = resolver.query(name, "TXT", timeouts.dns_per_try, timeouts.dns_lifetime);
    for (const std::string& text : answer.texts()) {
        // A text that is empty or made only of quotes has no such position and is skipped, which
        // also keeps npos out of the arithmetic below.
        const std::size_t begin = text.find_first_not_of('"');
        if (begin == std::string::npos) continue;
        // For a quoted "v=spf1 -all" of 13 characters, begin is 1 and the last non-quote is at 11,
        // so 11 - 1 + 1 = 11 characters remain. Quotes inside the text stay.
        const std::string inner = text.substr(begin, text.find_last_not_of('"') - begin + 1);
        if (starts_with(inner, prefix)) return inner;
    }
    // The same word stands for a missing policy and for a failed query, so readers of the raw data
    // can't tell the two apart.
    return "None";
}

// Builds a readable text for NXDOMAIN from the queried name; other statuses use the resolver's own
// error text. The result goes to the debug log and not into a finding.
std::string dns_failure_text(const DnsAnswer& answer) {
    if (answer.status == DnsStatus::NXDOMAIN)
        return "The DNS query name does not exist: " + answer.name + ".";
    return answer.error;
}

}  // namespace

// Designated initialisers must keep the field order of SourceMetadata. The fields left out, such
// as geographic_scope, requires_api_key and status, take its defaults.
const SourceMetadata EmailFootprintProvider::METADATA = {
    .id = "email_footprint",
    .name = "Email Footprint & Public Exposure Engine",
    .category = SourceCategory::EMAIL,
    .official_url = WEBSITE_URL,
    .access_method = "Public Cryptographic Keyservers, Gravatar, DNS, & Authorized APIs",
    .usage_terms = "Lawful queries against public infrastructure, keyservers, and authorized breach APIs.",
    .rate_limits = "Polite request intervals with provider-specific timeouts.",
    .description =
        "Multi-vector public email investigation separating direct evidence from possible matches.",
};

// The same six keys, in the same order, stand in the table inside run. A key added or renamed here
// must change there too, or a caller's switch for it has no effect.
const std::vector<std::string> EmailFootprintProvider::SUBCHECK_KEYS = {
    "syntax_and_dorks", "domain_infrastructure", "gravatar",
    "openpgp",          "exposure_hibp",         "heuristic_usernames",
};

// The default key source. It asks the settings at each call, so a key saved later is picked up by
// the next run without building a new provider.
std::optional<std::string> EmailFootprintProvider::stored_hibp_key() {
    return SettingsManager::instance().get_api_key("hibp");
}

// A null context falls back to the production one, and an empty key source to stored_hibp_key, so
// the steps can use both without testing them. Passing other endpoints or another key source
// redirects the steps without changing their code.
EmailFootprintProvider::EmailFootprintProvider(std::shared_ptr<const NetworkContext> context,
                                               EmailFootprintEndpoints endpoints, BreachKeySource hibp_key,
                                               EmailFootprintTimeouts timeouts)
    : BaseProvider(METADATA),
      context_(context ? std::move(context) : NetworkContext::production()),
      endpoints_(std::move(endpoints)),
      hibp_key_(hibp_key ? std::move(hibp_key) : BreachKeySource(stored_hibp_key)),
      timeouts_(timeouts) {}

bool EmailFootprintProvider::is_target_supported(const std::string& target_type) const {
    return target_type == "email";
}

// The base-class entry point: it passes no switches, which the overload below reads as all steps
// enabled.
ProviderResult EmailFootprintProvider::run(const std::string& target_value, const std::string& target_type,
                                           const std::optional<std::string>& case_id,
                                           CancellationTokenPtr token) const {
    return run(target_value, target_type, case_id, std::move(token), std::nullopt);
}

ProviderResult EmailFootprintProvider::run(const std::string& target_value, const std::string&,
                                           const std::optional<std::string>& case_id,
                                           CancellationTokenPtr token,
                                           const std::optional<EnabledSubchecks>& enabled_subchecks) const {
    using Subcheck = void (EmailFootprintProvider::*)(const Subject&, Gathered&) const;
    // Pairs each key with its member function. Table order is both the order of execution and the
    // order of the findings. The table is static and const, so concurrent runs can share it.
    static const std::vector<std::pair<std::string, Subcheck>> subchecks = {
        {"syntax_and_dorks", &EmailFootprintProvider::_generate_search_dorks},
        {"domain_infrastructure", &EmailFootprintProvider::_check_domain_infrastructure},
        {"gravatar", &EmailFootprintProvider::_check_gravatar_profile},
        {"openpgp", &EmailFootprintProvider::_check_openpgp_keyserver},
        {"exposure_hibp", &EmailFootprintProvider::_check_haveibeenpwned},
        {"heuristic_usernames", &EmailFootprintProvider::_check_heuristic_usernames},
    };
    // A step is skipped only when its key is present with the value false. No map, an empty map or
    // a missing key all mean enabled: {"gravatar": false} still runs the other five.
    const auto enabled = [&](const std::string& key) {
        if (!enabled_subchecks || enabled_subchecks->empty()) return true;
        const auto it = enabled_subchecks->find(key);
        return it == enabled_subchecks->end() || it->second;
    };

    const RunTimer timer;
    const std::string email = normalize_email(target_value);
    // Rejects a malformed address before any request is made. The split below relies on the
    // pattern having required an "@".
    if (!regex_matches(email_regex(), email)) {
        return make_failed_result(provider_id(), email,
                                  "Invalid email format: '" + email + "' does not adhere to RFC 5322.",
                                  timer);
    }
    try {
        const std::size_t at = email.rfind('@');
        const Subject subject{email, email.substr(0, at), normalize_domain(email.substr(at + 1)), case_id,
                              token};
        // Collects the output of all steps. If an exception reaches the handler below, everything
        // gathered so far is dropped in favour of a failed result.
        Gathered gathered;
        for (const auto& [key, subcheck] : subchecks) {
            if (!enabled(key)) continue;
            // Run between steps, so a token cancelled during one step keeps the next from
            // starting. The exception goes to the handler below and ends as a failed result.
            check_cancellation(token);
            (this->*subcheck)(subject, gathered);
        }
        // Success means the steps ran through, not that something was found; unlike the DNS
        // provider, this one does not test for an empty list of findings.
        return {.provider_id = provider_id(),
                .target = email,
                .success = true,
                .findings = std::move(gathered.findings),
                .relationships = std::move(gathered.relationships),
                .execution_time_seconds = timer.elapsed()};
    } catch (const std::exception& e) {
        logger.error("Email footprint provider error on " + email + ": " + e.what());
        return make_failed_result(provider_id(), email, e.what(), timer);
    }
}

// Builds the links from the address and its domain and stores them in one finding. It has no try
// block, so an exception here would end the whole run.
void EmailFootprintProvider::_generate_search_dorks(const Subject& subject, Gathered& out) const {
    // Only shown, never requested.
    const std::vector<SearchLink> search = exact_match_search_links(subject.email, subject.domain);
    json links = json::object();
    // Keyed by engine name, so two links with the same engine would leave only the later one.
    for (const SearchLink& link : search) links[link.engine] = link.url;
    // Chosen by position, not by name: exact_match_search_links must return at least two links
    // with DuckDuckGo second. Reordering that list changes the finding's source_url.
    const std::string duckduckgo = search[1].url;
    out.findings.push_back(make_finding({
        .case_id = subject.case_id,
        .target_value = subject.email,
        .category = "Public Web Mentions",
        .title = "Exact-Match Search Engine Query Links",
        .summary_value =
            "Exact-match public web queries generated for 6 search engines and archives. Use the 'Web "
            "Mentions' tab to launch queries or log discovered evidence URLs.",
        .raw_data = {{"search_links", links}},
        .provider = name(),
        .source_url = duckduckgo,
        .confidence = ConfidenceLevel::CONFIRMED,
        .verification_status = VerificationStatus::OBSERVED,
        .limitations =
            "Search engine queries reflect index status and do not guarantee active mailbox ownership.",
    }));
}

// Adds two findings, one on mail routing and one on SPF and DMARC, and an edge for each exchanger
// shown. The queries use the DNS timeouts and not the HTTP ones.
void EmailFootprintProvider::_check_domain_infrastructure(const Subject& subject, Gathered& out) const {
    const std::string& domain = subject.domain;
    // Built for this call from the provider's context, so its name servers are the context's own.
    const DnsResolver resolver(context_);

    std::vector<std::string> mx_records;
    const DnsAnswer mx = resolver.query(domain, "MX", timeouts_.dns_per_try, timeouts_.dns_lifetime);
    if (mx.ok()) {
        mx_records = mx.texts();
    } else if (mx.status != DnsStatus::NO_ANSWER) {
        logger.debug("MX query failed for " + domain + ": " + dns_failure_text(mx));
    }
    const std::string mx_source = "dns://" + domain + "/MX";
    if (!mx_records.empty()) {
        // Keeps at most three records, and std::min stops the end iterator from passing the end of
        // a shorter list. With five records the summary says (5) and names three, while the raw
        // data holds all five.
        const std::vector<std::string> shown(
            mx_records.begin(),
            mx_records.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(3, mx_records.size())));
        Finding finding = make_finding({
            .case_id = subject.case_id,
            .target_value = subject.email,
            .category = INFRA_CATEGORY,
            .title = "Domain Mail Exchanger (MX) Routing",
            .summary_value = "Mail Exchangers Configured (" + std::to_string(mx_records.size()) +
                             "): " + join(shown, ", "),
            .raw_data = {{"domain", domain}, {"mx_records", mx_records}},
            .provider = name(),
            .source_url = mx_source,
            .confidence = ConfidenceLevel::CONFIRMED,
            .verification_status = VerificationStatus::VERIFIED,
            .limitations =
                "Confirms domain receives email traffic. Does not confirm specific mailbox existence.",
        });
        // Edges follow the shortened list, so a fourth exchanger appears in the raw data but not
        // in the graph. The DNS provider, by contrast, makes an edge for each MX record.
        for (const std::string& record : shown) {
            out.relationships.push_back({.case_id = subject.case_id,
                                         .source_node = domain,
                                         .target_node = mx_exchange_host(record),
                                         .relationship_type = RelationshipType::ADVERTISES_MX,
                                         .evidence_finding_id = finding.id,
                                         .confidence = "Confirmed",
                                         .provenance_source = name()});
        }
        // Moved only after the loop has copied finding.id into the edges.
        out.findings.push_back(std::move(finding));
    } else {
        out.findings.push_back(make_finding({
            .case_id = subject.case_id,
            .target_value = subject.email,
            .category = INFRA_CATEGORY,
            .title = "Domain Mail Exchanger (MX) Routing",
            .summary_value = "No MX records found for domain. Inbound messages may fail or bounce.",
            .raw_data = {{"domain", domain}, {"mx_records", json::array()}},
            .provider = name(),
            .source_url = mx_source,
            .confidence = ConfidenceLevel::CONFIRMED,
            .verification_status = VerificationStatus::OBSERVED,
            .limitations = "Missing MX records indicates missing mail server or reliance on root A fallback.",
        }));
    }

    const std::string spf = policy_text(resolver, domain, "v=spf1", timeouts_);
    // DMARC policies are published under the "_dmarc" label, so example.com is asked as
    // "_dmarc.example.com", while SPF sits among the TXT records of the domain itself.
    const std::string dmarc = policy_text(resolver, "_dmarc." + domain, "v=DMARC1", timeouts_);
    // Added whether or not a policy was found. The summary shows the first 50 characters of each
    // text, and the raw data keeps both in full.
    out.findings.push_back(make_finding({
        .case_id = subject.case_id,
        .target_value = subject.email,
        .category = INFRA_CATEGORY,
        .title = "SPF & DMARC Domain Authentication",
        .summary_value = "SPF: " + cp_left(spf, 50) + "... | DMARC: " + cp_left(dmarc, 50) + "...",
        .raw_data = {{"spf", spf}, {"dmarc", dmarc}},
        .provider = name(),
        .source_url = "dns://" + domain + "/TXT",
        .confidence = ConfidenceLevel::CONFIRMED,
        .verification_status = VerificationStatus::VERIFIED,
        .limitations = "Evaluates domain-level spoofing protection policies.",
    }));
}

// Asks for the profile by the hash of the address. A 200 gives a profile finding and an edge, a
// 404 a "not published" finding, and another status a failed one. An exception adds nothing and is
// only logged.
void EmailFootprintProvider::_check_gravatar_profile(const Subject& subject, Gathered& out) const {
    try {
        // The service hashes the trimmed, lower-case address. One differing letter case or space
        // would give another digest and so a false miss.
        const std::string address = to_lower(strip(subject.email));
        const std::string md5 = hex_digest(address, QCryptographicHash::Md5);
        // Recorded in the raw data of a match; the request itself uses the MD5 digest.
        const std::string sha256 = hex_digest(address, QCryptographicHash::Sha256);
        const std::string request_url = endpoints_.gravatar_api + "/" + md5 + ".json";
        // The final true makes an answer over the cap fail, because JSON cut in the middle could
        // not be parsed.
        const HttpResponse answer = get_once(context_, request_url, {{"Accept", "application/json"}},
                                             timeouts_.gravatar, subject.token, GRAVATAR_BODY_CAP, true);
        // Turning the error into an exception sends failed requests and unusable answers through
        // the same handler below.
        if (!answer.ok()) throw std::runtime_error(answer.error);

        if (answer.status == 200) {
            static constexpr char SOURCE[] = "Gravatar";
            const json body = parse_answer(answer.body, SOURCE);
            // Called for its check alone, as the result is unused: the search for "entry" below
            // needs an object.
            object_value(body, SOURCE, "the answer");
            // Starts as an empty object, so an answer without "entry" leads to the fallback texts
            // below.
            json entry = json::object();
            if (const auto list = body.find("entry"); list != body.end()) {
                // The emptiness test has to precede front(), which needs at least one element.
                if (list_value(*list, SOURCE, "'entry'").empty())
                    unexpected_answer(SOURCE, "'entry' is empty");
                entry = object_value(list->front(), SOURCE, "the profile entry");
            }
            // Captures entry by reference, so it reads whatever was stored above, and the lambda
            // must not outlive entry.
            const auto text = [&entry](const char* key, const std::string& fallback) {
                return answer_text(entry, key, fallback, SOURCE);
            };
            const std::string display_name = text("displayName", "N/A");
            const std::string username = text("preferredUsername", "N/A");
            const std::string about = text("aboutMe", "N/A");
            // Read after username because the fallback is built from it: without a "profileUrl",
            // the user name "jdoe" gives the site address followed by "/jdoe".
            const std::string profile_url = text("profileUrl", endpoints_.gravatar_site + "/" + username);
            Finding finding = make_finding({
                .case_id = subject.case_id,
                .target_value = subject.email,
                .category = PROFILE_CATEGORY,
                .title = "Gravatar Public Profile (Direct Evidence)",
                .summary_value = "Direct Profile Match Found: Display Name: " + display_name +
                                 " | Username: " + username + " | Profile: " + profile_url,
                .raw_data = {{"display_name", display_name},
                             {"preferred_username", username},
                             {"profile_url", profile_url},
                             {"about", about},
                             {"md5_hash", md5},
                             {"sha256_hash", sha256}},
                .provider = GRAVATAR_PROVIDER,
                .source_url = profile_url,
                .confidence = ConfidenceLevel::CONFIRMED,
                .verification_status = VerificationStatus::VERIFIED,
                .limitations = "Directly cryptographically bound to the target email address by Gravatar "
                               "account holder.",
            });
            // An empty address would make a graph node without a name, so the finding then stands
            // without an edge.
            if (!profile_url.empty()) {
                out.relationships.push_back({.case_id = subject.case_id,
                                             .source_node = subject.email,
                                             .target_node = profile_url,
                                             .relationship_type = RelationshipType::OBSERVED_PROFILE,
                                             .evidence_finding_id = finding.id,
                                             .confidence = "Confirmed",
                                             .provenance_source = "Gravatar"});
            }
            // Comes last because the edge above takes its evidence id from the finding.
            out.findings.push_back(std::move(finding));
        } else if (answer.status == 404) {
            // Absence is reported as a finding of its own, so a reader can tell "looked and found
            // nothing" from "could not look". There is no profile page to cite, so source_url is
            // the request address.
            out.findings.push_back(make_finding({
                .case_id = subject.case_id,
                .target_value = subject.email,
                .category = PROFILE_CATEGORY,
                .title = "Gravatar Profile Lookup",
                .summary_value = "No public Gravatar profile published for this email hash (404 Not Found).",
                .raw_data = {{"md5_hash", md5}, {"status", "not_found"}},
                .provider = GRAVATAR_PROVIDER,
                .source_url = request_url,
                .confidence = ConfidenceLevel::HIGH,
                .verification_status = VerificationStatus::OBSERVED,
                .limitations =
                    "Absence of profile only indicates no public profile is published under this hash.",
            }));
        } else {
            // Covers the remaining statuses, such as 429 or 500, and also redirects, since
            // get_once does not follow them. FAILED marks that the lookup settled nothing either
            // way.
            out.findings.push_back(make_finding({
                .case_id = subject.case_id,
                .target_value = subject.email,
                .category = PROFILE_CATEGORY,
                .title = "Gravatar Profile Lookup",
                .summary_value = "Service responded with HTTP " + std::to_string(answer.status),
                .raw_data = {{"status_code", answer.status}},
                .provider = GRAVATAR_PROVIDER,
                .confidence = ConfidenceLevel::MEDIUM,
                .verification_status = VerificationStatus::FAILED,
            }));
        }
    } catch (const std::exception& e) {
        logger.debug(std::string("Gravatar lookup error: ") + e.what());
    }
}

// Looks the address up by its status code alone: 200 and 404 each give a finding, and other
// statuses add none. No edge is made in either case.
void EmailFootprintProvider::_check_openpgp_keyserver(const Subject& subject, Gathered& out) const {
    try {
        // Used only for display, in the provider name and the texts; an endpoint without a host
        // name gives an empty string here.
        const std::string keyserver = url_split(endpoints_.openpgp).hostname().value_or("");
        const std::string request_url =
            endpoints_.openpgp + "/vks/v1/by-email/" + encode_address(subject.email);
        // Stored as the findings' source for a person to open; the code itself requests
        // request_url. In both, the "@" of the address is written as "%40".
        const std::string search_url = endpoints_.openpgp + "/search?q=" + encode_address(subject.email);
        // The final false lets a body longer than the cap pass, because only the status is used.
        const HttpResponse answer = get_once(context_, request_url, {{"Accept", "application/json"}},
                                             timeouts_.openpgp, subject.token, OPENPGP_BODY_CAP, false);
        if (!answer.ok()) throw std::runtime_error(answer.error);

        if (answer.status == 200) {
            out.findings.push_back(make_finding({
                .case_id = subject.case_id,
                .target_value = subject.email,
                .category = PGP_CATEGORY,
                .title = "OpenPGP Public Key (Direct Evidence)",
                .summary_value =
                    "Cryptographic Public Key Observed: Target email is verified and registered in OpenPGP "
                    "keyserver directory.",
                .raw_data = {{"keyserver", keyserver}, {"endpoint", request_url}, {"verified", true}},
                .provider = keyserver + " Registry",
                .source_url = search_url,
                .confidence = ConfidenceLevel::CONFIRMED,
                .verification_status = VerificationStatus::VERIFIED,
                .limitations = "Cryptographic PGP public keys are uploaded and email-verified by key owners.",
            }));
        } else if (answer.status == 404) {
            out.findings.push_back(make_finding({
                .case_id = subject.case_id,
                .target_value = subject.email,
                .category = PGP_CATEGORY,
                .title = "OpenPGP Public Key Search",
                .summary_value = "No cryptographic PGP key registered for this email on " + keyserver + ".",
                .raw_data = {{"verified", false}, {"status", "not_found"}},
                .provider = keyserver + " Registry",
                .source_url = search_url,
                .confidence = ConfidenceLevel::HIGH,
                .verification_status = VerificationStatus::OBSERVED,
            }));
        }
    } catch (const std::exception& e) {
        // A network failure ends here without a finding, so a missing OpenPGP finding does not
        // mean that no key exists.
        logger.debug(std::string("OpenPGP lookup error: ") + e.what());
    }
}

// Needs a key before it contacts the service. The key source is called outside the try block, so
// an exception from it reaches run's handler and fails the whole run.
void EmailFootprintProvider::_check_haveibeenpwned(const Subject& subject, Gathered& out) const {
    const std::optional<std::string> stored = hibp_key_();
    // Trimming makes a key of blanks count as no key, and removes stray spaces or line ends that
    // would otherwise go into the header.
    const std::string key = stored ? strip(*stored) : std::string();
    if (key.empty()) {
        out.findings.push_back(make_finding({
            .case_id = subject.case_id,
            .target_value = subject.email,
            .category = BREACH_CATEGORY,
            .title = "Authorized Breach Exposure Checks",
            .summary_value = "Feature Inactive (Requires Authorized HIBP Commercial API Key in Settings).",
            .raw_data = {{"status", "api_key_required"}},
            .provider = "Authorized Exposure Registry",
            .confidence = ConfidenceLevel::HIGH,
            .verification_status = VerificationStatus::OBSERVED,
            .limitations =
                "In compliance with security standards, breach checks require an authorized commercial API "
                "key (Settings -> Optional Provider Keys). No fabricated data is presented.",
        }));
        // Leaves before any request is built. It also means that key is not empty from here on,
        // which the replacement in the handler below depends on.
        return;
    }
    try {
        // The key travels only in its own header, to this service only: the
        // request follows no redirect.
        const std::string request_url = endpoints_.breach_api + "/api/v3/breachedaccount/" +
                                        encode_address(subject.email) + "?truncateResponse=false";
        // The answer is parsed whole, so one over the cap fails. The query asks for untruncated
        // entries, which are longer than bare names and need the room.
        const HttpResponse answer = get_once(context_, request_url, {{"hibp-api-key", key}}, timeouts_.breach,
                                             subject.token, BREACH_ANSWER_CAP, true);
        if (!answer.ok()) throw std::runtime_error(answer.error);

        if (answer.status == 200) {
            const std::vector<std::string> names = breach_names(answer.body);
            // Shows at most five names while the counts use the full list: eight incidents give
            // "(8)" in the title, five names in the summary and all eight in the raw data.
            const std::vector<std::string> shown(
                names.begin(),
                names.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(5, names.size())));
            out.findings.push_back(make_finding({
                .case_id = subject.case_id,
                .target_value = subject.email,
                .category = BREACH_CATEGORY,
                .title = "Breach Exposure Incidents (" + std::to_string(names.size()) + ")",
                .summary_value = "Exposure Observed: " + std::to_string(names.size()) +
                                 " public incident(s) recorded: " + join(shown, ", "),
                .raw_data = {{"breaches", names}},
                .provider = BREACH_PROVIDER,
                .source_url = endpoints_.breach_site,
                .confidence = ConfidenceLevel::HIGH,
                .verification_status = VerificationStatus::VERIFIED,
                .limitations =
                    "Only incident titles and metadata are referenced. Passwords/hashes are NEVER stored.",
            }));
        } else if (answer.status == 404) {
            // The service answers 404 for an address found in no breach, so this is a real result:
            // VERIFIED, with an empty list.
            out.findings.push_back(make_finding({
                .case_id = subject.case_id,
                .target_value = subject.email,
                .category = BREACH_CATEGORY,
                .title = "Breach Exposure Incidents",
                .summary_value =
                    "No exposure records observed across monitored public breaches (404 Not Found).",
                .raw_data = {{"breaches", json::array()}},
                .provider = BREACH_PROVIDER,
                .source_url = endpoints_.breach_site,
                .confidence = ConfidenceLevel::HIGH,
                .verification_status = VerificationStatus::VERIFIED,
            }));
        } else {
            // Reached, for example, with 401 for a rejected key or 429 for too many requests. The
            // finding records the status, so the step does not look like a clean result.
            out.findings.push_back(make_finding({
                .case_id = subject.case_id,
                .target_value = subject.email,
                .category = BREACH_CATEGORY,
                .title = "Breach Exposure Incidents",
                .summary_value = "Service responded with HTTP " + std::to_string(answer.status),
                .raw_data = {{"status_code", answer.status}},
                .provider = BREACH_PROVIDER,
                .confidence = ConfidenceLevel::MEDIUM,
                .verification_status = VerificationStatus::FAILED,
            }));
        }
    } catch (const std::exception& e) {
        // An error text could quote what the service sent back: keep the key out.
        logger.debug("HIBP query error: " + replace_all(e.what(), key, "[REDACTED]"));
    }
}

// Derives a handle from the local part and asks four sites whether a page exists for it. Matches
// go into one finding marked ESTIMATED; with no match, no finding is added.
void EmailFootprintProvider::_check_heuristic_usernames(const Subject& subject, Gathered& out) const {
    // The local part without anything but letters, digits, "_" and "-" (so
    // nothing is left to trim).
    std::string handle;
    // Turns "jane.doe+news" into "janedoenews". The cast matters because isalnum is undefined for
    // negative values, which a plain char can hold for bytes above 127.
    for (const char c : subject.local_part) {
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-') handle += c;
    }
    // Handles outside 3 to 32 characters are not probed: "a.b" shrinks to "ab" and ends here
    // without a request or a finding.
    if (handle.size() < 3 || handle.size() > 32) return;

    // Keeps the address to request apart from the one to show. They differ only for Reddit, where
    // the JSON address is requested and the ordinary user page is listed.
    struct Probe {
        std::string platform;
        std::string request_url;
        std::string profile_url;
    };
    const std::string segment = percent_encode(handle);
    // The platform text is also compared in the loop below, so renaming "HackerNews" here alone
    // would switch off its extra test.
    const std::vector<Probe> probes = {
        {"GitHub", endpoints_.github + "/" + segment, endpoints_.github + "/" + segment},
        {"GitLab", endpoints_.gitlab + "/" + segment, endpoints_.gitlab + "/" + segment},
        {"HackerNews", endpoints_.hackernews + "/user?id=" + segment,
         endpoints_.hackernews + "/user?id=" + segment},
        {"Reddit", endpoints_.reddit + "/user/" + segment + "/about.json",
         endpoints_.reddit + "/user/" + segment},
    };

    HttpClientOptions options;
    options.connect_timeout = timeouts_.profiles;
    options.read_timeout = timeouts_.profiles;
    options.default_headers = {{"Accept", "text/html,application/json"}};
    // One client serves all four probes, with the same timeouts and Accept header. It follows
    // redirects through follow_redirects, unlike the clients made in get_once.
    const HttpClient client(context_, options);
    // Filled in probe order, which becomes the order of the accounts in the finding.
    std::vector<std::pair<std::string, std::string>> matches;
    try {
        for (const Probe& probe : probes) {
            // Looks at the token before each site, so a cancelled run does not go on to the
            // remaining ones.
            check_cancellation(subject.token);
            // Each redirect target passes the guard before it is requested.
            HttpRequest request = HttpRequest::get(probe.request_url);
            request.max_body_bytes = PROFILE_PAGE_CAP;
            request.cancellation = subject.token.get();
            const HttpResponse answer = client.follow_redirects(request, PROFILE_MAX_REDIRECTS);
            // A site that can't be reached or answers with another status is passed over, and the
            // next one is still asked.
            if (!answer.ok() || answer.status != 200) continue;
            // Hacker News answers 200 even for an unknown name and says so in the page text, so
            // the status alone would report a match for nearly any handle.
            if (probe.platform == "HackerNews" && answer.body.find("No such user") != std::string::npos)
                continue;
            matches.emplace_back(probe.platform, probe.profile_url);
        }
    } catch (const std::exception& e) {
        logger.debug(std::string("Heuristic username check error: ") + e.what());
        // Leaves before the finding is built, so matches gathered before the exception are
        // dropped. A failed answer inside the loop, by contrast, costs just its own site.
        return;
    }
    if (matches.empty()) return;

    // The matches are written twice: as "GitHub (address)" texts for the summary, and as
    // two-element arrays of platform and address for the raw data.
    std::vector<std::string> listed;
    json accounts = json::array();
    for (const auto& [platform, url] : matches) {
        listed.push_back(platform + " (" + url + ")");
        accounts.push_back(json::array({platform, url}));
    }
    const std::string count = std::to_string(matches.size());
    // Adds no relationship, unlike the Gravatar step: an account found by a guessed name stays out
    // of the graph and appears only as an estimate.
    out.findings.push_back(make_finding({
        .case_id = subject.case_id,
        .target_value = subject.email,
        .category = "Possible Username Matches",
        .title = "Possible Username Matches for '" + handle + "' (" + count + ")",
        .summary_value = "Observed matching username '" + handle + "' on " + count +
                         " platform(s): " + join(listed, ", ") +
                         ". ETHICAL WARNING: This is a heuristic match, NOT proof of shared identity.",
        .raw_data = {{"derived_username", handle}, {"accounts", accounts}},
        .provider = "Public Social & Developer Profiles",
        .confidence = ConfidenceLevel::ESTIMATED,
        .verification_status = VerificationStatus::ESTIMATED,
        .limitations =
            "CRITICAL NON-ATTRIBUTION RULE: A matching username derived from an email prefix is only a "
            "possible correlation. Common handles belong to different, unrelated individuals.",
    }));
}

}  // namespace tz
