/*
 * Turns one URL or domain into up to three findings: page metadata, a security header score and a
 * robots.txt summary. run() normalizes the target, has the guard vet it, fetches the page through
 * its redirects and builds the first two findings from that single answer. robots_finding() then
 * asks the host that finally answered, with a client and timeouts of its own. A failure while
 * fetching the page gives a failed result, whereas a robots.txt failure merely leaves out the
 * third finding. The cancellation token is checked between steps and also handed to each request.
 */
#include "app/providers/website_provider.h"

#include <QRegularExpression>
#include <QString>
#include <algorithm>
#include <stdexcept>

#include "app/core/logging.h"
#include "app/core/normalizer.h"
#include "app/core/text_utils.h"
#include "app/core/url_parser.h"
#include "app/providers/body_text.h"
#include "app/providers/net/http_client.h"

namespace tz {
namespace {

const Logger logger("app.providers.website_provider");

constexpr char CATEGORY[] = "Web Headers & Metadata";
constexpr char ACCEPT_HTML[] = "text/html,application/xhtml+xml,application/xml;q=0.9,*/*;q=0.8";
constexpr char NO_TITLE[] = "No <title> found";
constexpr std::size_t ROBOTS_RULES_KEPT = 20;
constexpr std::size_t ROBOTS_SAMPLE_CHARS = 1000;
// Four bytes per character is the widest encoding of any charset we decode.
constexpr std::size_t ROBOTS_BYTE_CAP = WebsiteProvider::ROBOTS_ANALYSED_CHARS * 4;

// The text between the first opening title tag and the next closing one.
const QRegularExpression& title_regex() {
    // Built once, on the first call, and shared afterwards. The dot also matches line breaks, so a
    // title may span several lines, and the lazy group stops at the first closing tag:
    // "<title>A</title><title>B</title>" yields "A".
    static const QRegularExpression re(
        R"(<title[^>]*>(.*?)</title>)",
        QRegularExpression::CaseInsensitiveOption | QRegularExpression::DotMatchesEverythingOption);
    return re;
}

// The first meta description on one line; the value runs to the next quote.
const QRegularExpression& meta_description_regex() {
    // Here the dot stops at a line break, and name has to come before content for a match.
    static const QRegularExpression re(R"(<meta.+?name=["']description["'].+?content=["'](.*?)["'])",
                                       QRegularExpression::CaseInsensitiveOption);
    return re;
}

// Gives the first group of the first match. No match is nullopt, which callers can tell from an
// empty capture: "<title></title>" yields an empty string.
std::optional<std::string> first_capture(const QRegularExpression& re, const QString& text) {
    const QRegularExpressionMatch m = re.match(text);
    if (!m.hasMatch()) return std::nullopt;
    return m.captured(1).toStdString();
}

// The text after the first colon of lines that start with `keyword`
// (any letter case, leading blanks ignored), trimmed.
std::vector<std::string> directive_values(const std::vector<std::string>& lines, std::string_view keyword) {
    // `keyword` must be in lower case and end with its colon: only the line is folded before the
    // comparison, and the value is taken from behind the first colon.
    std::vector<std::string> values;
    for (const std::string& line : lines) {
        const std::string text = strip(line);
        // A line shorter than the keyword gives a shorter substr, which simply compares unequal.
        if (ascii_lower(text.substr(0, keyword.size())) != keyword) continue;
        values.push_back(strip(text.substr(text.find(':') + 1)));
    }
    return values;
}

}  // namespace

const SourceMetadata WebsiteProvider::METADATA = {
    .id = "website_inspector",
    .name = "Safe Website Metadata & Security Header Inspector",
    .category = SourceCategory::WEBSITE,
    .official_url = "https://owasp.org/www-project-secure-headers/",
    .access_method = "SSRF-Guarded HTTP/HTTPS GET",
    .usage_terms = "Lawful inspection of public HTTP response headers and public metadata.",
    .rate_limits = "Bounded 2MB payload cap, max 5 redirects, strict timeout.",
    .description =
        "Inspects public HTTP status, redirect chains, security headers (HSTS, CSP, XFO), and robots.txt.",
};

// The first text of a pair is both the header name looked up in the answer and the key in the
// finding's raw data. The size of this list is the denominator of the score.
const std::vector<std::pair<std::string, std::string>> WebsiteProvider::SECURITY_HEADERS = {
    {"Strict-Transport-Security", "HSTS (Enforces HTTPS)"},
    {"Content-Security-Policy", "CSP (Mitigates XSS / Injections)"},
    {"X-Frame-Options", "Clickjacking Protection"},
    {"X-Content-Type-Options", "MIME-Sniffing Prevention"},
    {"Referrer-Policy", "Privacy & Referrer Control"},
    {"Permissions-Policy", "Browser Feature Permissions"},
};

// A null context is replaced by the production one, so the methods use context_ without testing
// it.
WebsiteProvider::WebsiteProvider(std::shared_ptr<const NetworkContext> context, WebsiteTimeouts timeouts)
    : BaseProvider(METADATA),
      context_(context ? std::move(context) : NetworkContext::production()),
      timeouts_(timeouts) {}

bool WebsiteProvider::is_target_supported(const std::string& target_type) const {
    return target_type == "url" || target_type == "domain";
}

// Reports failures derived from std::exception as a failed result instead of letting them out. The
// target type is not read here, so a caller that cares has to ask is_target_supported() first.
ProviderResult WebsiteProvider::run(const std::string& target_value, const std::string&,
                                    const std::optional<std::string>& case_id,
                                    CancellationTokenPtr token) const {
    // Started before anything can fail, so that failed results carry their elapsed time as well.
    const RunTimer timer;
    std::string url;
    // Kept apart from the main try block because its handler reports the normalized URL, which
    // does not exist yet when normalizing throws. The stripped input names the target instead.
    try {
        url = normalize_url(target_value);
    } catch (const std::exception& e) {
        // A target with a malformed port or host part: nothing to fetch.
        const std::string target = strip(target_value);
        logger.error("Website inspector error on " + target + ": " + e.what());
        return make_failed_result(provider_id(), target, e.what(), timer);
    }

    try {
        check_cancellation(token);
        // Caught separately so that a refused target gets its own message prefix and returns
        // without the error log entry of the outer handler.
        try {
            (void)context_->guard().validate_url_for_inspection(url);
        } catch (const SSRFSecurityError& e) {
            return make_failed_result(provider_id(), url, std::string("SSRF Security Violation: ") + e.what(),
                                      timer);
        }

        HttpClientOptions options;
        options.connect_timeout = timeouts_.page_connect;
        options.read_timeout = timeouts_.page_read;
        options.default_headers = {{"Accept", ACCEPT_HTML}};
        const HttpClient client(context_, options);

        // At most DEFAULT_MAX_REDIRECTS requests per chain, each hop vetted by the
        // guard before it is requested; redirect bodies are left unread.
        HttpRequest request = HttpRequest::get(url);
        request.max_body_bytes = DEFAULT_MAX_RESPONSE_BYTES;
        // Only a bare pointer is passed on; the `token` parameter keeps the object alive for as
        // long as the request runs.
        request.cancellation = token.get();
        check_cancellation(token);
        // The limit counts requests while this argument counts redirects, hence the minus one: a
        // limit of 5 allows the first request and 4 redirects.
        const HttpResponse page = client.follow_redirects(request, DEFAULT_MAX_REDIRECTS - 1);
        // Tested ahead of ok() so that an overlong chain is reported in its own words rather than
        // with the general error text.
        if (page.error_kind == HttpErrorKind::TooManyRedirects) {
            return make_failed_result(provider_id(), url,
                                      "Exceeded maximum allowed redirects or failed to establish connection.",
                                      timer);
        }
        // Joins the other failures in the handler below, which logs the text and returns it in the
        // result.
        if (!page.ok()) throw std::runtime_error(page.error);

        json redirect_chain = json::array();
        for (const HttpHop& hop : page.hops)
            redirect_chain.push_back(hop.url + " [" + std::to_string(hop.status) + "]");
        // The findings name this address as their source, while their target stays the URL that
        // was asked for. It refers into `page`, which must therefore outlive it.
        const std::string& final_url = page.url;

        // Bytes that are not valid UTF-8 become replacement characters instead of an error, so the
        // patterns still run on a page in another charset.
        const QString html = QString::fromUtf8(page.body.data(), static_cast<qsizetype>(page.body.size()));
        const std::optional<std::string> title_text = first_capture(title_regex(), html);
        // The placeholder stands for a missing title element only; an element without text gives
        // an empty title.
        const std::string title = title_text ? strip(*title_text) : std::string(NO_TITLE);
        const std::string meta_description =
            strip(first_capture(meta_description_regex(), html).value_or(""));
        const std::string server = page.header("server").value_or("Hidden / Not Disclosed");
        const std::string powered_by = page.header("x-powered-by").value_or("");

        std::vector<Finding> findings;
        findings.push_back(make_finding({
            .case_id = case_id,
            .target_value = url,
            .category = CATEGORY,
            .title = "Website HTTP Response & Metadata",
            .summary_value =
                "Status: " + std::to_string(page.status) + " | Title: " + title + " | Server: " + server,
            .raw_data = {{"status_code", page.status},
                         {"title", title},
                         {"meta_description", meta_description},
                         {"server", server},
                         {"x_powered_by", powered_by},
                         {"redirect_chain", redirect_chain},
                         {"final_url", final_url}},
            .provider = name(),
            .source_url = final_url,
            .confidence = ConfidenceLevel::CONFIRMED,
            .verification_status = VerificationStatus::VERIFIED,
            .limitations = "Reflects public landing page at query timestamp.",
        }));

        json details = json::object();
        std::vector<std::string> present;
        std::vector<std::string> missing;
        for (const auto& [header, description] : SECURITY_HEADERS) {
            const std::optional<std::string> value = page.header(header);
            // A header sent with an empty value counts as missing. The details still tell the two
            // cases apart: the value is "" when it was sent empty and null when it was not sent.
            const bool is_present = value && !value->empty();
            (is_present ? present : missing).push_back(header);
            details[header] = {{"status", is_present ? "Present" : "Missing"},
                               {"value", value ? json(*value) : json(nullptr)},
                               {"description", description}};
        }
        // With four of the six headers set this reads "4/6 Present".
        const std::string score =
            std::to_string(present.size()) + "/" + std::to_string(SECURITY_HEADERS.size()) + " Present";
        findings.push_back(make_finding({
            .case_id = case_id,
            .target_value = url,
            .category = CATEGORY,
            .title = "HTTP Security Headers (" + score + ")",
            .summary_value = "Configured: " + (present.empty() ? std::string("None") : join(present, ", ")) +
                             " | Missing: " + join(missing, ", "),
            .raw_data = details,
            .provider = name(),
            .source_url = final_url,
            .confidence = ConfidenceLevel::CONFIRMED,
            .verification_status = VerificationStatus::VERIFIED,
            .limitations = "Evaluates standard OWASP baseline defensive headers.",
        }));

        // An exception here drops the two findings already built, since the handler below returns
        // a failed result.
        check_cancellation(token);
        // No robots finding is not a failure: the result stays successful with the two page
        // findings.
        if (auto robots = robots_finding(final_url, case_id, url, token))
            findings.push_back(std::move(*robots));

        return {.provider_id = provider_id(),
                .target = url,
                .success = true,
                .findings = std::move(findings),
                .execution_time_seconds = timer.elapsed()};
    } catch (const std::exception& e) {
        logger.error("Website inspector error on " + url + ": " + e.what());
        return make_failed_result(provider_id(), url, e.what(), timer);
    }
}

// Looks for robots.txt at the root of the host in `final_url`. Exceptions and any status other
// than 200 both end as nullopt, so the caller needs no handling of its own.
std::optional<Finding> WebsiteProvider::robots_finding(const std::string& final_url,
                                                       const std::optional<std::string>& case_id,
                                                       const std::string& target,
                                                       const CancellationTokenPtr& token) const {
    try {
        const SplitUrl parts = url_split(final_url);
        // The address is rebuilt from scheme, host and port, which drops the path and query of the
        // page.
        std::string host = parts.hostname().value_or("");
        // A colon within the host means an IPv6 address, which needs its brackets back before a
        // port can follow: "::1" with port 8080 becomes "[::1]:8080".
        if (host.find(':') != std::string::npos) host = "[" + host + "]";
        if (const auto port = parts.port()) host += ":" + std::to_string(*port);
        const std::string robots_url = parts.scheme + "://" + host + "/robots.txt";

        // This address was composed here and differs from the ones checked for the page, so it
        // needs its own check. The request is then sent with the result of that check.
        const VettedUrl vetted = context_->guard().validate_url_for_inspection(robots_url);
        HttpClientOptions options;
        options.connect_timeout = timeouts_.robots_connect;
        options.read_timeout = timeouts_.robots_read;
        options.default_headers = {{"Accept", ACCEPT_HTML}};
        const HttpClient client(context_, options);
        // Only the analysed part of the file is read, never the whole of it.
        HttpRequest request = HttpRequest::get(robots_url);
        // 4096 characters at four bytes each make 16384 bytes.
        request.max_body_bytes = ROBOTS_BYTE_CAP;
        request.cancellation = token.get();
        const HttpResponse answer = client.send_vetted(vetted, request);
        if (!answer.ok()) throw std::runtime_error(answer.error);
        if (answer.status != 200) return std::nullopt;

        // Decoding comes before the cut because the limit counts characters; cutting the bytes
        // first could split a character in two.
        const std::string text =
            cp_left(decode_text(answer.body, declared_charset(answer.header("content-type"))).toStdString(),
                    ROBOTS_ANALYSED_CHARS);
        const std::vector<std::string> lines = split_lines(text);
        // User-agent lines are not looked at, so the rules of all groups in the text are counted
        // together.
        const std::vector<std::string> rules = directive_values(lines, "disallow:");
        const std::vector<std::string> sitemaps = directive_values(lines, "sitemap:");
        // The minimum keeps the end iterator inside the vector. The summary still counts every
        // rule found: with 35 rules it says 35 while this list holds the first 20.
        const std::vector<std::string> kept_rules(
            rules.begin(),
            rules.begin() + static_cast<std::ptrdiff_t>(std::min(rules.size(), ROBOTS_RULES_KEPT)));
        return make_finding({
            .case_id = case_id,
            .target_value = target,
            .category = CATEGORY,
            .title = "Robots.txt Analysis",
            .summary_value = "Found (200 OK) | Disallow rules: " + std::to_string(rules.size()) +
                             " | Sitemaps: " + std::to_string(sitemaps.size()),
            .raw_data = {{"disallowed_paths", kept_rules},
                         {"sitemaps", sitemaps},
                         {"raw_sample", cp_left(text, ROBOTS_SAMPLE_CHARS)}},
            .provider = name(),
            .source_url = robots_url,
            .confidence = ConfidenceLevel::CONFIRMED,
            .verification_status = VerificationStatus::VERIFIED,
            .limitations = "Robots.txt represents crawler advisory directives.",
        });
    } catch (const std::exception& e) {
        // Logged at debug level only, as the page findings stand without this one.
        logger.debug(std::string("Robots.txt fetch error: ") + e.what());
        return std::nullopt;
    }
}

}  // namespace tz
