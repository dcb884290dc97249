/*
 * Fills a database with a linked set of sample audit data and writes one PDF report from it. A
 * table of seeder functions runs in order on one shared DemoContent, where each leaves what later
 * ones need: the cases give the ids to attach to, and the main case's findings feed the
 * relationships, the runs and the report. Checked steps go through a helper that throws, so
 * seeding stops at the first failure and nothing here undoes the steps before it. Once all seeders
 * are done, the cases are reloaded and given staggered update times.
 */
#include "tools/demo_case.h"

#include <chrono>
#include <filesystem>
#include <stdexcept>

#include "app/core/time_utils.h"
#include "app/models/investigation_run.h"
#include "app/services/export_service.h"
#include "app/services/temporal_service.h"
#include "app/storage/database.h"

namespace tz::demo {
namespace {

// The main case's target and its neighbours, in documentation ranges.
constexpr char DOMAIN[] = "harbor-logistics.example";
// Also the first address in the A record finding, so the IP findings and the graph edges refer to
// the same host as the DNS answer.
constexpr char ADDRESS[] = "203.0.113.24";
// Written without the trailing dot that the MX record text carries, as are the other host names
// used as graph nodes.
constexpr char MAIL_HOST[] = "mx1.harbor-logistics.example";

// A time `hours` before now, as stored.
std::string hours_ago(int hours) {
    // Counted from the clock at the moment of the call, so runs and cases look equally recent
    // whenever the content is seeded. The dates written inside findings and notes are fixed and do
    // not move along.
    return format_utc_iso(std::chrono::system_clock::now() - std::chrono::hours(hours));
}

// Turns a failed store into an exception. The second argument completes the sentence, for example
// "demo content: could not store an analyst note".
void require(bool ok, const std::string& what) {
    if (!ok) throw std::runtime_error("demo content: could not store " + what);
}

// ---- Cases ------------------------------------------------------------------

void seed_cases(DemoContent& c) {
    // Cases are created oldest first, with the main case last. Only the ids and titles matter to
    // the later steps; the update times are overwritten at the very end.
    Case archived = c.cases.create_case(
        "Legacy Vendor Portal Review", "Closed review of a decommissioned supplier portal.",
        std::vector<std::string>{"vendor", "archived"}, "Portal retired in 2025; kept for the audit trail.");
    Case mail = c.cases.create_case(
        "Mail Relay Exposure Review",
        "Public exposure of the group's outbound mail relays and their sender policies.",
        std::vector<std::string>{"email", "external"}, "Relays named in the engagement letter only; no authenticated checks.");
    c.main_case = c.cases.create_case(
        "Harbor Logistics External Audit",
        "Authorised external footprint assessment of Harbor Logistics' public infrastructure "
        "ahead of the annual penetration test.",
        std::vector<std::string>{"pk-infrastructure", "external", "priority"},
        "In scope: harbor-logistics.example and its subdomains, 203.0.113.0/24. Out of scope: "
        "employee accounts, third-party SaaS tenants.");
    // The order is relied on elsewhere: front() is the mail case, which receives its own findings
    // and note, and index 1 is the archived case, which gets the oldest update time.
    c.other_cases = {mail, archived};
}

// ---- Findings of several providers -----------------------------------------

Finding finding(const std::string& provider, const std::string& category, const std::string& title,
                const std::string& target, const std::string& summary, json raw, ConfidenceLevel confidence,
                VerificationStatus status, std::optional<std::string> source_url,
                std::optional<std::string> limitations) {
    // The designated initialisers tie each positional argument to its field, which keeps the long
    // tables below compact. The JSON and the optional texts are taken by value and moved on, so
    // they are not copied a second time.
    return make_finding({
        .target_value = target,
        .category = category,
        .title = title,
        .summary_value = summary,
        .raw_data = std::move(raw),
        .provider = provider,
        .source_url = std::move(source_url),
        .confidence = confidence,
        .verification_status = status,
        .limitations = std::move(limitations),
    });
}

// Both order and titles matter to other functions. seed_runs() takes the first six entries, the
// five DNS findings and the registration, as the earlier run. seed_relationships() finds its
// evidence by exact title, so changing a title such as "DNS A Records (2)" means changing it there
// too.
std::vector<Finding> main_case_findings() {
    // Some of these provider names are spelled out again in seed_relationships() as the source of
    // an edge, so a renamed provider has to be changed in both places.
    const std::string dns = "Authoritative & Recursive DNS Engine";
    const std::string rdap = "Authoritative RDAP Registration Service";
    const std::string ip = "IP & Network Routing Intelligence Engine";
    const std::string tls = "Live TLS Handshake & Certificate Inspector";
    const std::string web = "Safe Website Metadata & Security Header Inspector";
    const std::string ct = "Certificate Transparency Subdomain Discovery (crt.sh)";
    const std::string archive = "Wayback Machine CDX Public Archive";
    const std::string mail = "Email Infrastructure & Defensive Configuration Inspector";
    // Shared by the findings read from A, MX, NS and TXT records, including the DMARC policy,
    // which is itself a TXT record. The DNSSEC entry carries its own limitation instead.
    const std::string dns_limit = "DNS responses reflect resolver view at query time.";
    return {
        finding(dns, "DNS Infrastructure", "DNS A Records (2)", DOMAIN, "203.0.113.24, 203.0.113.25",
                {{"record_type", "A"}, {"records", {"203.0.113.24", "203.0.113.25"}}, {"ttl", 300}},
                ConfidenceLevel::CONFIRMED, VerificationStatus::VERIFIED,
                std::string("dns://") + DOMAIN + "/A", dns_limit),
        finding(dns, "DNS Infrastructure", "DNS MX Records (2)", DOMAIN,
                "10 mx1.harbor-logistics.example., 20 mx2.harbor-logistics.example.",
                {{"record_type", "MX"},
                 {"records", {"10 mx1.harbor-logistics.example.", "20 mx2.harbor-logistics.example."}},
                 {"ttl", 3600}},
                ConfidenceLevel::CONFIRMED, VerificationStatus::VERIFIED,
                std::string("dns://") + DOMAIN + "/MX", dns_limit),
        finding(dns, "DNS Infrastructure", "DNS NS Records (2)", DOMAIN,
                "ns1.dnsprovider.example., ns2.dnsprovider.example.",
                {{"record_type", "NS"},
                 {"records", {"ns1.dnsprovider.example.", "ns2.dnsprovider.example."}},
                 {"ttl", 86400}},
                ConfidenceLevel::CONFIRMED, VerificationStatus::VERIFIED,
                std::string("dns://") + DOMAIN + "/NS", dns_limit),
        finding(dns, "DNS Infrastructure", "DNS TXT Records (3)", DOMAIN,
                "\"v=spf1 ip4:203.0.113.0/24 include:_spf.mailhost.example -all\", "
                "\"google-site-verification=9Xb2kQ\", \"MS=ms48213379\"",
                {{"record_type", "TXT"},
                 {"records",
                  {"\"v=spf1 ip4:203.0.113.0/24 include:_spf.mailhost.example -all\"",
                   "\"google-site-verification=9Xb2kQ\"", "\"MS=ms48213379\""}},
                 {"ttl", 3600}},
                ConfidenceLevel::CONFIRMED, VerificationStatus::VERIFIED,
                std::string("dns://") + DOMAIN + "/TXT", dns_limit),
        finding(dns, "DNS Infrastructure", "DNSSEC Status", DOMAIN, "Not Configured / Inactive",
                {{"dnssec_enabled", false}}, ConfidenceLevel::CONFIRMED, VerificationStatus::VERIFIED,
                std::string("dns://") + DOMAIN + "/DNSKEY", "Absence of DNSKEY indicates standard unsigned zone."),
        finding(rdap, "Registration Data (RDAP)", "Domain Registration & Registrar", DOMAIN,
                "Registrar: Example Registrar, Inc. | Created: 2011-03-14 | Expires: 2027-03-14",
                {{"registrar", "Example Registrar, Inc."},
                 {"events",
                  {{{"eventAction", "registration"}, {"eventDate", "2011-03-14T09:21:07Z"}},
                   {{"eventAction", "expiration"}, {"eventDate", "2027-03-14T09:21:07Z"}}}},
                 {"status", {"client transfer prohibited"}}},
                ConfidenceLevel::HIGH, VerificationStatus::VERIFIED,
                std::string("https://rdap.example/domain/") + DOMAIN,
                "Registrant contact data is redacted by the registry."),
        finding(ip, "IP Intelligence & Routing", "ASN & Estimated Geolocation", ADDRESS,
                "AS64500 Example Transit Networks | Karachi, Sindh, PK",
                {{"as", "AS64500 Example Transit Networks"}, {"country", "Pakistan"}, {"city", "Karachi"},
                 {"isp", "Example Transit Networks"}, {"lat", 24.86}, {"lon", 67.01}},
                ConfidenceLevel::ESTIMATED, VerificationStatus::ESTIMATED,
                std::string("http://ip-api.example/json/") + ADDRESS,
                "Geolocation is statistical and may place the address at its operator's office."),
        finding(ip, "IP Intelligence & Routing", "Reverse DNS (PTR Record)", ADDRESS,
                "edge-24.harbor-logistics.example", {{"ptr", "edge-24.harbor-logistics.example"}},
                ConfidenceLevel::HIGH, VerificationStatus::OBSERVED, std::nullopt, std::nullopt),
        finding(tls, "Certificate Intelligence", "TLS Certificate Details", DOMAIN,
                "CN=harbor-logistics.example | Issuer: Example Issuing CA R3 | Valid until 2026-09-30",
                {{"subject", {{"commonName", DOMAIN}}},
                 {"issuer", {{"commonName", "Example Issuing CA R3"}, {"organizationName", "Example Trust"}}},
                 {"not_before", "2026-07-02T00:00:00Z"},
                 {"not_after", "2026-09-30T23:59:59Z"},
                 {"subject_alt_names", {DOMAIN, "www.harbor-logistics.example", "portal.harbor-logistics.example"}},
                 {"protocol", "TLSv1.3"},
                 {"cipher", "TLS_AES_256_GCM_SHA384"}},
                ConfidenceLevel::CONFIRMED, VerificationStatus::VERIFIED,
                std::string("https://") + DOMAIN + ":443", "Certificate read without chain validation."),
        finding(web, "Web Headers & Metadata", "HTTP Security Headers (3/6)", "https://harbor-logistics.example",
                "Missing: Content-Security-Policy, Permissions-Policy, Referrer-Policy",
                {{"present", {"Strict-Transport-Security", "X-Content-Type-Options", "X-Frame-Options"}},
                 {"missing", {"Content-Security-Policy", "Permissions-Policy", "Referrer-Policy"}}},
                ConfidenceLevel::HIGH, VerificationStatus::OBSERVED, "https://harbor-logistics.example/",
                "Headers of the landing page only."),
        finding(web, "Web Headers & Metadata", "Website HTTP Response & Metadata", "https://harbor-logistics.example",
                "200 OK | nginx/1.24.0 | Harbor Logistics - Freight & Port Services",
                {{"status_code", 200},
                 {"server", "nginx/1.24.0"},
                 {"title", "Harbor Logistics - Freight & Port Services"},
                 {"final_url", "https://harbor-logistics.example/"}},
                ConfidenceLevel::HIGH, VerificationStatus::OBSERVED, "https://harbor-logistics.example/",
                std::nullopt),
        finding(ct, "Passive Subdomain Enumeration", "Passive Subdomains Discovered (4)", DOMAIN,
                "portal.harbor-logistics.example, vpn.harbor-logistics.example, "
                "staging-api.harbor-logistics.example, www.harbor-logistics.example",
                {{"subdomains",
                  {"portal.harbor-logistics.example", "vpn.harbor-logistics.example",
                   "staging-api.harbor-logistics.example", "www.harbor-logistics.example"}}},
                ConfidenceLevel::HIGH, VerificationStatus::OBSERVED,
                std::string("https://crt.sh/?q=%25.") + DOMAIN + "&output=json",
                "Certificate logs list names ever certified, not names that resolve today."),
        finding(archive, "Historical Web Archive", "Archived Snapshots (38)", DOMAIN,
                "First capture 2012-05-03, last capture 2026-06-18",
                {{"snapshots", 38}, {"first", "20120503101512"}, {"last", "20260618070201"}},
                ConfidenceLevel::MEDIUM, VerificationStatus::OBSERVED,
                std::string("https://web.archive.org/cdx/search/cdx?url=") + DOMAIN + "/*&output=json",
                "Only pages the archive chose to capture."),
        finding(mail, "Email Infrastructure & Exposure", "DMARC Policy", DOMAIN, "p=quarantine; pct=100",
                {{"record", "v=DMARC1; p=quarantine; pct=100; rua=mailto:dmarc@harbor-logistics.example"}},
                ConfidenceLevel::CONFIRMED, VerificationStatus::VERIFIED,
                std::string("dns://_dmarc.") + DOMAIN + "/TXT", dns_limit),
    };
}

// Two findings about one relay: an SPF policy that exists and a DMARC policy that does not. The
// absence is stored as a JSON null next to the summary "Not Configured", and the analyst note on
// this case refers to it.
std::vector<Finding> mail_case_findings() {
    const std::string mail = "Email Infrastructure & Defensive Configuration Inspector";
    return {
        finding(mail, "Email Infrastructure & Exposure", "SPF Policy", "relay.mailhost.example",
                "v=spf1 ip4:198.51.100.0/26 ~all", {{"record", "v=spf1 ip4:198.51.100.0/26 ~all"}},
                ConfidenceLevel::CONFIRMED, VerificationStatus::VERIFIED, "dns://relay.mailhost.example/TXT",
                "DNS responses reflect resolver view at query time."),
        finding(mail, "Email Infrastructure & Exposure", "DMARC Policy", "relay.mailhost.example",
                "Not Configured", {{"record", nullptr}}, ConfidenceLevel::HIGH, VerificationStatus::OBSERVED,
                "dns://_dmarc.relay.mailhost.example/TXT", std::nullopt),
    };
}

void seed_findings(DemoContent& c) {
    std::vector<Finding> mail = mail_case_findings();
    // The call returns how many findings were stored. Comparing that with the size of the list
    // makes a partial store count as a failure too, not just an empty one.
    require(c.cases.add_findings_to_case(c.other_cases.front().id, mail) == static_cast<int>(mail.size()),
            "the mail case's findings");
    std::vector<Finding> findings = main_case_findings();
    require(c.cases.add_findings_to_case(c.main_case.id, findings) == static_cast<int>(findings.size()),
            "the main case's findings");
    // Only the main case's findings are kept for later steps. The relationships, runs and report
    // all belong to that case, so the mail case's findings must not be mixed in.
    c.findings = findings;
}

// ---- Relationships ------------------------------------------------------------

void seed_relationships(DemoContent& c) {
    // Returns the id of the first finding with exactly this title. Without a match it gives an
    // empty optional, so a misspelt title raises no error and merely leaves the edge without
    // evidence.
    const auto evidence = [&c](const std::string& title) -> std::optional<std::string> {
        for (const Finding& f : c.findings) {
            if (f.title == title) return f.id;
        }
        return std::nullopt;
    };
    // Builds one directed edge from source to target, backed by the finding with the given title.
    // Confidence is the same for each edge, while the provider is passed in by hand and is not
    // read from that finding.
    const auto edge = [&](const std::string& source, const std::string& target, RelationshipType type,
                          const std::string& title, const std::string& provider) {
        return Relationship{.source_node = source,
                            .target_node = target,
                            .relationship_type = type,
                            .evidence_finding_id = evidence(title),
                            .confidence = "Confirmed",
                            .provenance_source = provider};
    };
    const std::string dns = "Authoritative & Recursive DNS Engine";
    const std::string ct = "Certificate Transparency Subdomain Discovery (crt.sh)";
    // One finding can back several edges: the A record names two addresses and so gives two. The
    // reverse also occurs, as the portal host is linked to the domain twice, once as a subdomain
    // and once through the certificate, with different types and evidence. The list holds eight
    // edges, so the check below expects a count of eight.
    std::vector<Relationship> edges = {
        edge(DOMAIN, ADDRESS, RelationshipType::RESOLVES_TO, "DNS A Records (2)", dns),
        edge(DOMAIN, "203.0.113.25", RelationshipType::RESOLVES_TO, "DNS A Records (2)", dns),
        edge(DOMAIN, MAIL_HOST, RelationshipType::ADVERTISES_MX, "DNS MX Records (2)", dns),
        edge(DOMAIN, "ns1.dnsprovider.example", RelationshipType::USES_NAMESERVER, "DNS NS Records (2)", dns),
        edge("portal.harbor-logistics.example", DOMAIN, RelationshipType::SUBDOMAIN_OF,
             "Passive Subdomains Discovered (4)", ct),
        edge("vpn.harbor-logistics.example", DOMAIN, RelationshipType::SUBDOMAIN_OF,
             "Passive Subdomains Discovered (4)", ct),
        edge(ADDRESS, "AS64500", RelationshipType::HOSTED_ON_ASN, "ASN & Estimated Geolocation",
             "IP & Network Routing Intelligence Engine"),
        edge("portal.harbor-logistics.example", DOMAIN, RelationshipType::LISTED_IN_CERTIFICATE,
             "TLS Certificate Details", "Live TLS Handshake & Certificate Inspector"),
    };
    require(c.cases.add_relationships_to_case(c.main_case.id, edges) == static_cast<int>(edges.size()),
            "the relationships");
    // Kept for the report, which receives the edges directly from here.
    c.relationships = edges;
}

// ---- Analyst notes ------------------------------------------------------------

void seed_notes(DemoContent& c) {
    // Holds only what differs between the notes; the id, case and author are supplied in the loop.
    struct Note {
        const char* title;
        const char* body;
    };
    const Note notes[] = {
        {"Scope confirmed", "Engagement letter signed 2026-06-30; testing window 07-14 to 07-25."},
        {"Staging API exposed",
         "staging-api appears in CT logs only; no A record today. Ask the client whether it is retired."},
        {"Mail policy", "DMARC at quarantine, SPF hard-fails: spoofing risk low. Recheck after the relay move."},
    };
    for (const Note& note : notes) {
        // Each note gets a newly generated id, so the table needs no ids of its own and seeding
        // again adds new notes instead of reusing old ids.
        require(c.cases.add_analyst_note(new_uuid4(), c.main_case.id, note.title, note.body, "Analyst"),
                "an analyst note");
    }
    // This one goes to the mail case, first in other_cases, so that a case besides the main one
    // has a note as well.
    require(c.cases.add_analyst_note(new_uuid4(), c.other_cases.front().id, "Relay inventory",
                                     "Two relays listed by the client; one has no DMARC record.", "Analyst"),
            "an analyst note");
}

// ---- Investigation runs ------------------------------------------------------

void seed_runs(DemoContent& c) {
    TemporalService temporal(&c.db);
    // Builds a run of the main case that started the given number of hours ago. The total is only
    // a number here, so callers must pass the size of the same list they hand to
    // process_run_findings().
    const auto run_of = [&c](int total, const std::string& status, int hours) {
        InvestigationRun run;
        run.started_at = hours_ago(hours);
        // Copied from the start time and not computed again, so both stamps are identical and the
        // run has no duration.
        run.completed_at = run.started_at;
        run.case_id = c.main_case.id;
        run.target_raw = DOMAIN;
        run.target_normalized = DOMAIN;
        run.target_type = "domain";
        run.total_findings = total;
        run.status = status;
        return run;
    };
    // An earlier run that saw part of today's answers.
    std::vector<Finding> earlier(c.findings.begin(), c.findings.begin() + 6);
    // The slice above needs at least six findings; the main case has fourteen. This run is three
    // days old and marked "partial", matching the fact that it saw 6 of the 14.
    const InvestigationRun first = run_of(static_cast<int>(earlier.size()), "partial", 72);
    c.db.save_investigation_run(first);
    // Each run is saved before its findings are processed, and the older run goes first. The
    // second pass then brings the same six findings again plus eight that the first did not have,
    // which gives the case a history with a visible change.
    temporal.process_run_findings(first, earlier);
    const InvestigationRun latest = run_of(static_cast<int>(c.findings.size()), "completed", 1);
    c.db.save_investigation_run(latest);
    // Uses the complete list, whose size was also given to run_of() as the total, so the stored
    // count and the processed findings agree.
    temporal.process_run_findings(latest, c.findings);
}

// ---- A generated report --------------------------------------------------------

void seed_reports(DemoContent& c) {
    // Going through u8string makes the path class read the bytes as UTF-8 on each platform; a
    // plain char string would be read in the local code page on Windows. An existing directory is
    // fine, and a failure to create one throws.
    std::filesystem::create_directories(std::u8string(c.reports_dir.begin(), c.reports_dir.end()));
    ExportService exports(&c.db);
    // Reads the case back from the database, so the report is built from the stored record and not
    // from the copy made at creation. The check on the next line has to come before the
    // dereference in the export call.
    const auto stored = c.cases.get_case(c.main_case.id);
    require(stored.has_value(), "the report (case missing)");
    // The export returns an empty optional on failure, which require() turns into an exception.
    // The findings and relationships must already be filled in, which is why this seeder runs
    // last.
    require(exports
                .export_case(*stored, c.findings, "pdf",
                             c.reports_dir + "/TALVEK_HarborLogisticsExternalAudit_Dossier.pdf", c.relationships)
                .has_value(),
            "the PDF report");
}

// Run in this order; see demo_case.h for adding one.
using Seeder = void (*)(DemoContent&);
// The order follows the data: findings, notes and runs need the case ids, relationships need the
// findings' ids, and the report needs findings and relationships. Moving a seeder ahead of its
// source would make it work on empty lists or on a case that does not exist yet.
const Seeder SEEDERS[] = {
    seed_cases, seed_findings, seed_relationships, seed_notes, seed_runs, seed_reports,
};

}  // namespace

// Returns the filled content, so a caller can reach the created cases, findings and relationships
// without querying for them. Any exception from a seeder passes straight through to the caller.
DemoContent seed_demo_content(DatabaseManager& db, const std::string& reports_dir) {
    DemoContent content(db, reports_dir);
    for (Seeder seed : SEEDERS) seed(content);
    // Last updates spread over weeks, the main case the most recent.
    const auto settle = [&content](Case& c, int hours) {
        // The caller's copy dates from creation, so it is replaced by the stored record before
        // being written back. Otherwise the update could overwrite newer stored values with old
        // ones; this way only the update time differs.
        const auto stored = content.cases.get_case(c.id);
        require(stored.has_value(), "case " + c.title);
        c = *stored;
        c.updated_at = hours_ago(hours);
        require(content.db.update_case(c), "case " + c.title);
    };
    // Has to come after all seeders, so that these times are the last ones written. The mail case
    // ends up 50 hours old, a little over two days, and the archived one 24 * 40 = 960 hours,
    // which is forty days.
    settle(content.main_case, 0);
    settle(content.other_cases[0], 50);
    settle(content.other_cases[1], 24 * 40);
    return content;
}

}  // namespace tz::demo
