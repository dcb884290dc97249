/*
 * Holds fixed tables of public data sources and sample companies, built when the program starts.
 * The two source lists go through catalogue_entry, which fills in the values their entries share.
 * SourceRegistry joins the lists on first use and answers its lookups from that joined copy, so a
 * new entry in either list reaches its methods without further changes. The company table stands
 * apart and is read directly.
 */
#include "app/providers/pakistan_registry.h"

#include <algorithm>

#include "app/providers/base.h"

namespace tz {

namespace {

// Shared by the SECP catalogue entry and by the corporate records below, so a change here moves
// them all together.
constexpr char kSecpPortalUrl[] = "https://eservices.secp.gov.pk/eServices/";

// Nine of the ten parameters are strings, so two arguments in the wrong order still compile. Mind
// that the scope comes before the category and the access method before the URL, unlike the order
// of the assignments in the body.
SourceMetadata catalogue_entry(std::string id, std::string name, std::string scope, SourceCategory category,
                               std::string access_method, std::string official_url, std::string usage_terms,
                               std::string rate_limits, std::string known_limitations,
                               std::string description) {
    SourceMetadata source;
    source.id = std::move(id);
    source.name = std::move(name);
    source.geographic_scope = std::move(scope);
    source.category = category;
    source.official_url = std::move(official_url);
    source.access_method = std::move(access_method);
    // From here on some values are the same for each entry: no login, no key, one status and one
    // verification date. A source that differs needs a new parameter or a change after the call.
    source.requires_auth = false;
    source.requires_api_key = false;
    source.usage_terms = std::move(usage_terms);
    source.rate_limits = std::move(rate_limits);
    source.status = "Operational";
    source.last_verified = "2026-10-12";
    source.known_limitations = std::move(known_limitations);
    source.description = std::move(description);
    return source;
}

}  // namespace

// List order is catalogue order, as get_all_sources copies it unchanged. The category is set apart
// from list membership: the APNIC entry stands here but is marked INTERNATIONAL, so
// get_pakistan_sources leaves it out and returns four of these five.
const std::vector<SourceMetadata> PAKISTAN_SOURCES = {
    catalogue_entry(
        "pknic_cctld", "PKNIC .pk ccTLD Registry", "Pakistan (.pk)", SourceCategory::PAKISTAN,
        "Web & Port 43 WHOIS / Web Lookup", "https://pknic.net.pk/",
        "Lawful query of public .pk delegation records according to PKNIC policies.",
        "IP-level rate limiting applied by registry.",
        "PKNIC publishes delegation servers and administrative contacts; privacy controls apply.",
        "Official national registry for Pakistan (.pk) top-level and second-level domain name delegations."),
    catalogue_entry(
        "secp_public_registry", "Securities & Exchange Commission of Pakistan (SECP) Public Search", "Pakistan",
        SourceCategory::PAKISTAN, "Public Web Search Interface", kSecpPortalUrl,
        "Public corporate verification under Companies Act 2017.",
        "Standard web interface with CAPTCHA verification.",
        "Returns incorporation status and registered company names; financial and shareholder data requires "
        "formal fee-based inspection.",
        "Public corporate search for companies and entities registered in Pakistan."),
    catalogue_entry(
        "pta_regulatory", "Pakistan Telecommunication Authority (PTA) Public Directives", "Pakistan",
        SourceCategory::PAKISTAN, "Public Regulatory Portal", "https://www.pta.gov.pk/",
        "Public government and telecom compliance directives.", "Standard web server traffic limits.",
        "Contains public licensing guidelines, telecom operator lists, and regulatory announcements.",
        "Regulatory publications, licensed telecom operator directories, and cyber safety advisory notices."),
    catalogue_entry(
        "apnic_pk_allocations", "APNIC Pakistan Network Allocations (RIR)", "Pakistan / Asia-Pacific",
        SourceCategory::INTERNATIONAL, "REST RDAP & FTP Delegation Files", "https://www.apnic.net/",
        "Open public RIR daily allocation statistics and RDAP queries.",
        "Respectful polling of daily allocation records.",
        "Reflects assigned Autonomous Systems and IP prefix ranges allocated to Pakistani ISPs and enterprises.",
        "Authoritative Regional Internet Registry (RIR) delegations of IPv4, IPv6, and ASNs in Pakistan."),
    catalogue_entry(
        "sbp_regulated_entities", "State Bank of Pakistan (SBP) Regulated Entities Directory", "Pakistan",
        SourceCategory::PAKISTAN, "Public Directory & Gazette Notices", "https://www.sbp.org.pk/",
        "Public financial sector transparency data.", "Public web portal constraints.",
        "Lists authorized banks, electronic money institutions (EMIs), and financial operators.",
        "Authoritative register of licensed commercial banks, fintechs, and microfinance institutions."),
};

// CRTSH_HOST is joined into both the name and the URL, so the two stay in step when it changes.
// The leading std::string makes "+" join text, as two string literals or character pointers cannot
// be added.
const std::vector<SourceMetadata> INTERNATIONAL_SOURCES = {
    catalogue_entry("icann_rdap_bootstrap", "ICANN RDAP Bootstrap", "International", SourceCategory::RDAP,
                    "REST JSON", "https://data.iana.org/rdap/dns.json", "Open standard RFC 7484 bootstrap.",
                    "Client-side caching recommended.",
                    "Global directory pointing to authoritative ccTLD/gTLD RDAP servers.",
                    "Official IANA bootstrap directory for global domain registration servers."),
    catalogue_entry("crtsh_transparency", std::string("Sectigo ") + CRTSH_HOST + " Certificate Transparency",
                    "International", SourceCategory::CERTIFICATE, "Public REST JSON",
                    std::string("https://") + CRTSH_HOST + "/",
                    "Passive open public certificate transparency queries.",
                    "Polite request interval; subject to CT database load.",
                    "Covers certificates issued by publicly trusted Certificate Authorities.",
                    "Public repository of all certificates logged under Certificate Transparency standards."),
};

// Each record is filled by position: name, symbol, sector, status, registration date, portal URL.
// All six are strings, so swapped values compile. The map iterates in key order, whatever the
// order written here, and keeps only the first of two entries with the same key.
const std::map<std::string, CorporateRecord> PAKISTAN_CORPORATE_REGISTRY = {
    {"CUIN-0000001",
     {"Pakistan Telecommunication Company Limited", "PTCL", "Telecommunications", "Active",
      "1995-12-31T00:00:00Z", kSecpPortalUrl}},
    {"CUIN-0000042",
     {"Systems Limited", "SYS", "Information Technology", "Active", "1977-01-01T00:00:00Z", kSecpPortalUrl}},
    {"CUIN-0000108",
     {"Pakistan Mobile Communications Limited", "JAZZ", "Telecommunications", "Active", "1994-08-01T00:00:00Z",
      kSecpPortalUrl}},
    {"CUIN-0000215",
     {"Habib Bank Limited", "HBL", "Banking & Financial Services", "Active", "1947-08-25T00:00:00Z",
      kSecpPortalUrl}},
    {"CUIN-0000319",
     {"Meezan Bank Limited", "MEBL", "Islamic Banking", "Active", "1997-01-27T00:00:00Z", kSecpPortalUrl}},
};

// Returns a reference to one list that lives until the program ends, so callers may hold on to it.
// The language makes the first call's initialization thread-safe, and the list is const
// afterwards.
const std::vector<SourceMetadata>& SourceRegistry::get_all_sources() {
    // Filled once per process; identifiers are unique across both lists.
    static const std::vector<SourceMetadata> all = [] {
        // Copies both lists at the first call, so that call has to come after the globals above
        // are constructed, not from another global's initializer.
        std::vector<SourceMetadata> sources = PAKISTAN_SOURCES;
        sources.insert(sources.end(), INTERNATIONAL_SOURCES.begin(), INTERNATIONAL_SOURCES.end());
        return sources;
    }();
    return all;
}

// A linear search with an exact, case-sensitive match on the identifier. The caller gets a copy of
// the entry, or nullopt when none matches. Were an identifier used twice, the earlier entry would
// win and hide the later one.
std::optional<SourceMetadata> SourceRegistry::get_source_by_id(const std::string& source_id) {
    const auto& all = get_all_sources();
    const auto it = std::find_if(all.begin(), all.end(), [&](const SourceMetadata& s) { return s.id == source_id; });
    if (it == all.end()) return std::nullopt;
    return *it;
}

// Filters by category over both lists, not by the list an entry is written in. An entry added to
// the international list with category PAKISTAN would therefore show up here too. A new vector of
// copies is built at each call.
std::vector<SourceMetadata> SourceRegistry::get_pakistan_sources() {
    std::vector<SourceMetadata> sources;
    for (const auto& source : get_all_sources())
        if (source.category == SourceCategory::PAKISTAN) sources.push_back(source);
    return sources;
}

}  // namespace tz
