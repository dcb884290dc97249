// STIX 2.1 bundles: schema validity, observables shared by value, certificate
// objects, relationship verbs, identifiers and the one timestamp.
#include <gtest/gtest.h>

#include <QRegularExpression>
#include <set>

#include "app/config/constants.h"
#include "app/core/text_utils.h"
#include "app/core/time_utils.h"
#include "app/services/stix_service.h"
#include "tests/services/stix_validation.h"

namespace tz {
namespace {

using test::is_valid_stix;

// Builds a finding through make_finding without declaring a target type, so the service has to
// classify the target and the value by their text. Tests that want a declared type set target_type
// on the returned copy. The default category is not a certificate one; cases that need a
// certificate pass their own category or title.
Finding stored(const std::string& target, const std::string& title, const std::string& summary,
               const std::string& category = "DNS Intelligence") {
    Finding f;
    f.target_value = target;
    f.title = title;
    f.summary_value = summary;
    f.category = category;
    return make_finding(std::move(f));
}

// The endpoints are plain texts that the service must match to observables itself. Confidence and
// provenance are fixed because the relationship test expects exactly "Confidence: High.
// Provenance: dns_provider" as the description; changing either value here breaks it.
Relationship edge(const std::string& from, const std::string& to, RelationshipType type) {
    Relationship r;
    r.source_node = from;
    r.target_node = to;
    r.relationship_type = type;
    r.confidence = "High";
    r.provenance_source = "dns_provider";
    return r;
}

// Thirty-two byte pairs joined by colons: 95 characters as written, and 64 hexadecimal digits once
// the colons are gone, which is the length of a SHA-256 digest.
const std::string FINGERPRINT =
    "AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89:AB:CD:EF:01:23:45:67:89";

// A case that holds every observable kind and every edge type.
struct FullCase {
    // Order matters to the tests: the first finding decides which objects follow the identity, and
    // the last one is picked with back() to test non-ASCII output.
    std::vector<Finding> findings;
    std::vector<Relationship> relationships;

    // The same things are spelled in different ways on purpose, such as "shop.test" and
    // "Shop.Test", so that a missing normalization shows up as a second object for one value.
    FullCase() {
        findings = {
            stored("shop.test", "A Records", "203.0.113.7"),
            stored("Shop.Test", "AAAA Records", "2001:DB8:0:0:0:0:0:1"),
            stored("shop.test", "Mapped Address", "::ffff:1.2.3.4"),
            stored("shop.test", "SHA-256 Fingerprint", FINGERPRINT, "Certificate Intelligence"),
            stored("shop.test", "Certificate Subject", "Issued to shop.test by Example CA", "Certificate Intelligence"),
            stored("admin@Shop.Test", "Login Page", "https://shop.test/login?x=1"),
            stored("octocat", "GitHub Profile", "", "Public Profiles"),
            stored("shop.test", "Server Header", "Apache/2.4.1 (Ubuntu)", "Website Metadata"),
            stored("shop.test", "IDN Alias", "xn--bcher-kva.test"),
            stored("shop.test", "MX Records", "Mail.Shop.Test"),
        };
        // The name holds the two UTF-8 bytes of an o with diaeresis. Its type is declared as
        // "username", so the account does not depend on how the service reads the text. Keep this
        // finding last, since the JSON text test takes it with back().
        Finding declared = stored("j\xC3\xB6rg", "Profile", "");
        declared.target_type = "username";
        findings.push_back(declared);

        // Twelve edges, of which eleven become relationships: "two words" is no observable, so the
        // last edge lacks an endpoint and is dropped. "AS123" and "as123" must meet in one
        // autonomous system, and the long IPv6 form must meet the address already made from the
        // findings.
        relationships = {
            edge("shop.test", "203.0.113.7", RelationshipType::RESOLVES_TO),
            edge("mail.shop.test", "shop.test", RelationshipType::SUBDOMAIN_OF),
            edge("xn--bcher-kva.test", "shop.test", RelationshipType::ASSOCIATED_DOMAIN),
            edge("shop.test", "ns1.shop.test", RelationshipType::USES_NAMESERVER),
            edge("shop.test", "Mail.Shop.Test", RelationshipType::ADVERTISES_MX),
            edge("203.0.113.7", "AS123", RelationshipType::HOSTED_ON_ASN),
            edge("2001:db8:0:0:0:0:0:1", "as123", RelationshipType::HOSTED_ON_ASN),
            edge("admin@shop.test", "octocat", RelationshipType::CORRELATED_WITH),
            edge("shop.test", "www.shop.test", RelationshipType::LISTED_IN_CERTIFICATE),
            edge("octocat", "https://github.com/octocat", RelationshipType::OBSERVED_PROFILE),
            edge("shop.test", "https://web.archive.org/web/2020/https://shop.test/", RelationshipType::HISTORICAL_LINK),
            edge("shop.test", "two words", RelationshipType::HISTORICAL_LINK),
        };
    }
};

// Returns copies in bundle order, so tests may index the result to follow the order of the input.
// The bundle is const, and reading a missing key of a const JSON object is undefined, so "objects"
// and each object's "type" must be present.
std::vector<json> of_type(const json& bundle, const std::string& type) {
    std::vector<json> out;
    for (const json& o : bundle["objects"]) {
        if (o["type"] == type) out.push_back(o);
    }
    return out;
}

// The id of the one object of `type` whose `property` is `value`.
std::string id_of(const json& bundle, const std::string& type, const std::string& property, const json& value) {
    // Collects every match rather than stopping at the first, because a second object with the
    // same value is just the failure that sharing by value must rule out.
    std::vector<std::string> ids;
    for (const json& o : of_type(bundle, type)) {
        // The contains() check comes first because o is const and may lack the property;
        // operator[] would not add it but run into undefined behaviour.
        if (o.contains(property) && o[property] == value) ids.push_back(o["id"]);
    }
    // Makes each call an assertion as well, so tests also call this helper and drop the result. It
    // has to be EXPECT, since the ASSERT macros need a function that returns void.
    EXPECT_EQ(ids.size(), 1u) << type << " " << value.dump();
    // With no match the test has already failed; the empty string only avoids indexing an empty
    // vector.
    return ids.empty() ? std::string() : ids[0];
}

class StixBundleTest : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so changes to the service or the case do not
    // carry over.
    STIXBundleService service;
    FullCase full;
};

TEST_F(StixBundleTest, FullCaseValidatesAgainstTheSchemas) {
    EXPECT_EQ(service.spec_version(), "2.1");
    const std::string text = service.export_bundle_to_json(std::nullopt, full.findings, full.relationships);
    EXPECT_TRUE(is_valid_stix(text));
    // With no arguments at all the export must still be a valid bundle, not an empty text or a
    // bundle without objects.
    EXPECT_TRUE(is_valid_stix(service.export_bundle_to_json()));
}

TEST_F(StixBundleTest, BundleShapeIdentityFirstAndOneTimestamp) {
    const json b = service.export_case_to_stix_bundle(std::nullopt, full.findings, full.relationships);
    EXPECT_EQ(b["type"], "bundle");
    // STIX 2.1 moved the version from the bundle to the single objects, so the property must not
    // appear at this level.
    EXPECT_FALSE(b.contains("spec_version"));
    // A type prefix, two hyphens and a random UUID: the third group starts with the version digit
    // 4 and the fourth with 8, 9, a or b for the variant. The same pattern is applied to every
    // object below.
    const QRegularExpression id_form("^[a-z0-9-]+--[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$");
    EXPECT_TRUE(id_form.match(QString::fromStdString(b["id"])).hasMatch());
    EXPECT_TRUE(std::string(b["id"]).starts_with("bundle--"));

    const json& identity = b["objects"][0];
    // Compares the whole object, so an extra property fails just like a missing one. The id and
    // the creation time vary per export and are copied from the object itself; they are checked by
    // pattern further down, while "modified" is really compared with "created".
    EXPECT_EQ(identity, (json{{"type", "identity"},
                              {"spec_version", "2.1"},
                              {"id", identity["id"]},
                              {"created", identity["created"]},
                              {"modified", identity["created"]},
                              {"name", "TALVEK OSINT Intelligence Engine"},
                              {"identity_class", "system"},
                              {"sectors", {"technology", "defense"}},
                              {"contact_information", WEBSITE_URL}}));
    const std::string stamp = identity["created"];
    // The time has whole seconds with a fixed ".000" and the letter Z, so later comparisons can be
    // plain string comparisons.
    EXPECT_TRUE(QRegularExpression(R"(^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.000Z$)").match(QString::fromStdString(stamp)).hasMatch());
    std::set<std::string> ids;
    for (const json& o : b["objects"]) {
        EXPECT_TRUE(id_form.match(QString::fromStdString(o["id"])).hasMatch()) << o.dump();
        // insert() reports false for an id already in the set, which makes this the check that no
        // two objects share an id.
        EXPECT_TRUE(ids.insert(o["id"]).second);
        // Observables carry no creation time in STIX, so only objects that have one are compared.
        // All of them must show the identity's stamp, which a clock read per object could break
        // when the second changes during an export.
        if (o.contains("created")) {
            EXPECT_EQ(o["created"], stamp);
            EXPECT_EQ(o["modified"], stamp);
        }
    }
    EXPECT_EQ(of_type(service.export_case_to_stix_bundle(), "identity").size(), 1u);
    // Without findings or edges the identity is the only object left.
    EXPECT_EQ(service.export_case_to_stix_bundle()["objects"].size(), 1u);
}

TEST_F(StixBundleTest, ObservablesAreSharedByValueAndClassified) {
    const json b = service.export_case_to_stix_bundle(std::nullopt, full.findings, full.relationships);
    const std::string domain = id_of(b, "domain-name", "value", "shop.test");
    const std::string ipv4 = id_of(b, "ipv4-addr", "value", "203.0.113.7");
    // The finding gives this address in upper case with all zero groups and an edge gives it in
    // lower case; both must end in the one compressed form.
    id_of(b, "ipv6-addr", "value", "2001:db8::1");
    id_of(b, "ipv6-addr", "value", "::ffff:102:304");
    id_of(b, "email-addr", "value", "admin@shop.test");
    id_of(b, "url", "value", "https://shop.test/login?x=1");
    id_of(b, "user-account", "account_login", "octocat");
    id_of(b, "user-account", "account_login", "j\xC3\xB6rg");
    id_of(b, "domain-name", "value", "xn--bcher-kva.test");
    id_of(b, "domain-name", "value", "mail.shop.test");
    // The number is compared as an integer, without the "AS" prefix. Both spellings in the edges
    // lead to this one object.
    const std::string asn = id_of(b, "autonomous-system", "number", 123);
    EXPECT_EQ(of_type(b, "autonomous-system").size(), 1u);
    EXPECT_EQ(of_type(b, "ipv4-addr").size(), 1u);

    // Order of first sight: the first finding's target, then its value.
    EXPECT_EQ(b["objects"][1]["id"], domain);
    EXPECT_EQ(b["objects"][2]["id"], ipv4);

    // Texts that are no observable make nothing: the banner (dotted, but no
    // host name), the certificate sentence, a node with a blank.
    for (const json& o : b["objects"]) {
        const std::string dumped = o.dump();
        EXPECT_EQ(dumped.find("Apache"), std::string::npos) << dumped;
        EXPECT_EQ(dumped.find("Issued to"), std::string::npos) << dumped;
        EXPECT_EQ(dumped.find("two words"), std::string::npos) << dumped;
    }

    // The checks in the loop run only when a matching relationship turns up. These flags make the
    // test fail if none does.
    bool resolves = false, hosted = false;
    for (const json& r : of_type(b, "relationship")) {
        if (r["relationship_type"] == "resolves-to") {
            resolves = true;
            EXPECT_EQ(r["source_ref"], domain);
            EXPECT_EQ(r["target_ref"], ipv4);
            EXPECT_EQ(r["description"], "Confidence: High. Provenance: dns_provider");
        }
        // Two edges have this verb, one from the IPv4 and one from the IPv6 address, so the source
        // has to be part of the condition.
        if (r["relationship_type"] == "hosted-by" && r["source_ref"] == ipv4) {
            hosted = true;
            EXPECT_EQ(r["target_ref"], asn);
        }
    }
    EXPECT_TRUE(resolves);
    EXPECT_TRUE(hosted);
    // Eleven edges with two observables each, and one "related-to" per certificate.
    EXPECT_EQ(of_type(b, "relationship").size(), 11u + 2u);
}

TEST_F(StixBundleTest, CertificatesCarryAHashOnlyForASha256Value) {
    const json b = service.export_case_to_stix_bundle(std::nullopt, full.findings, full.relationships);
    const std::vector<json> certs = of_type(b, "x509-certificate");
    // ASSERT stops the test here, because the lines below index both certificates. They come in
    // the order of the findings: first the fingerprint, then the subject sentence.
    ASSERT_EQ(certs.size(), 2u);
    // The hash keeps its upper case and loses only the colons. The subject is the finding's
    // target, not the fingerprint text.
    EXPECT_EQ(certs[0], (json{{"type", "x509-certificate"},
                              {"spec_version", "2.1"},
                              {"id", certs[0]["id"]},
                              {"subject", "shop.test"},
                              {"hashes", {{"SHA-256", replace_all(FINGERPRINT, ":", "")}}}}));
    EXPECT_FALSE(certs[1].contains("hashes"));
    const std::string domain = id_of(b, "domain-name", "value", "shop.test");
    int links = 0;
    for (const json& r : of_type(b, "relationship")) {
        // Other edges also become "related-to", so the links are picked out by their target, not
        // by their verb. Unlike edges, these links come from the finding itself and carry no
        // description.
        if (r["target_ref"] == certs[0]["id"] || r["target_ref"] == certs[1]["id"]) {
            ++links;
            EXPECT_EQ(r["relationship_type"], "related-to");
            EXPECT_EQ(r["source_ref"], domain);
            EXPECT_FALSE(r.contains("description"));
        }
    }
    EXPECT_EQ(links, 2);

    // A key name with "fingerprint" also makes one, and 64 characters that are
    // not hexadecimal give no hash.
    Finding odd = stored("", "Key Fingerprint", std::string(64, 'z'), "Website Metadata");
    const json b2 = service.export_case_to_stix_bundle(std::nullopt, {odd});
    ASSERT_EQ(of_type(b2, "x509-certificate").size(), 1u);
    EXPECT_FALSE(of_type(b2, "x509-certificate")[0].contains("hashes"));
    EXPECT_TRUE(of_type(b2, "relationship").empty());
    EXPECT_TRUE(is_valid_stix(dump_json(b2, 2, false)));
}

TEST_F(StixBundleTest, EveryEdgeTypeHasItsVerb) {
    const std::vector<std::pair<RelationshipType, std::string>> verbs = {
        {RelationshipType::RESOLVES_TO, "resolves-to"},
        {RelationshipType::SUBDOMAIN_OF, "subdomain-of"},
        {RelationshipType::ASSOCIATED_DOMAIN, "subdomain-of"},
        {RelationshipType::USES_NAMESERVER, "uses"},
        {RelationshipType::ADVERTISES_MX, "uses"},
        {RelationshipType::HOSTED_ON_ASN, "hosted-by"},
        {RelationshipType::CORRELATED_WITH, "correlated-with"},
        {RelationshipType::LISTED_IN_CERTIFICATE, "related-to"},
        {RelationshipType::OBSERVED_PROFILE, "related-to"},
        {RelationshipType::HISTORICAL_LINK, "related-to"},
    };
    // A new enum value without a row in the table fails here, before the loop could silently leave
    // it out.
    ASSERT_EQ(verbs.size(), enum_values<RelationshipType>().size());
    for (const auto& [type, verb] : verbs) {
        // Both endpoints are plain host names, so each type gets its two observables and exactly
        // one relationship, and only the verb differs.
        const json b = service.export_case_to_stix_bundle(std::nullopt, {}, {edge("a.test", "b.test", type)});
        ASSERT_EQ(of_type(b, "relationship").size(), 1u);
        EXPECT_EQ(of_type(b, "relationship")[0]["relationship_type"], verb) << to_value(type);
    }
}

TEST_F(StixBundleTest, IdentifiersAreFreshForEveryExport) {
    const json a = service.export_case_to_stix_bundle(std::nullopt, full.findings, full.relationships);
    const json b = service.export_case_to_stix_bundle(std::nullopt, full.findings, full.relationships);
    // Equal counts show that both exports hold the same amount of content, so differing ids cannot
    // come from objects being left out.
    ASSERT_EQ(a["objects"].size(), b["objects"].size());
    std::set<std::string> first;
    for (const json& o : a["objects"]) first.insert(o["id"]);
    EXPECT_FALSE(first.count(b["id"]));
    for (const json& o : b["objects"]) EXPECT_FALSE(first.count(o["id"]));
}

TEST_F(StixBundleTest, DeclaredTypesDecideBeforeTheText) {
    // The text alone would give a domain name. Declared as "ipv4" it fits no address, and the
    // service must make nothing instead of falling back to the text.
    Finding not_an_address = stored("shop.test", "x", "");
    not_an_address.target_type = "ipv4";
    // The reverse case: the text reads like an autonomous system number, yet the declared type
    // makes it an account, with its upper case kept.
    Finding login = stored("AS64500", "x", "");
    login.target_type = "username";
    const json b = service.export_case_to_stix_bundle(std::nullopt, {not_an_address, login});
    EXPECT_EQ(b["objects"].size(), 2u);  // the identity and one user account
    id_of(b, "user-account", "account_login", "AS64500");
    EXPECT_TRUE(of_type(b, "domain-name").empty());
}

TEST_F(StixBundleTest, AddressesAndUrlsAreMadeOnlyOfWellFormedTexts) {
    // Collected texts that hold "@" or begin like a web address but are no
    // e-mail address or URL give no object: STIX takes one address per
    // email-addr and an RFC 3986 URI per url.
    const std::vector<std::pair<std::string, std::string>> values = {
        {"Registrant email: admin@example.com", ""},
        {"@", ""},
        {"user@", ""},
        {"<script>@x", ""},
        {"https://x.com is up", ""},
        {"http://", ""},
        {"https://[::1", ""},
        {"Admin@Example.COM", "email-addr"},
        {"https://example.com/a?b=c#d", "url"},
    };
    for (const auto& [value, type] : values) {
        // The target is empty, so only the value can add an object: one object means the identity
        // alone, two mean that the value was accepted.
        const json b = service.export_case_to_stix_bundle(std::nullopt, {stored("", "x", value)});
        if (type.empty()) {
            EXPECT_EQ(b["objects"].size(), 1u) << value << ": " << b.dump();
        } else {
            ASSERT_EQ(b["objects"].size(), 2u) << value;
            EXPECT_EQ(b["objects"][1]["type"], type) << value;
        }
    }
    // A declared type does not replace the check of the form; a text that is no address gives no
    // object even when called "email".
    Finding declared = stored("not an address", "x", "");
    declared.target_type = "email";
    EXPECT_EQ(service.export_case_to_stix_bundle(std::nullopt, {declared})["objects"].size(), 1u);
}

TEST_F(StixBundleTest, JsonTextIndentsKeepsNonAsciiAndEndsAtTheBrace) {
    const std::string text = service.export_bundle_to_json(std::nullopt, {full.findings.back()});
    // The default indent is two blanks, and "type" comes before "id", so the order of the keys is
    // part of what is tested.
    EXPECT_TRUE(text.starts_with("{\n  \"type\": \"bundle\",\n  \"id\": \"bundle--"));
    EXPECT_NE(text.find("\"account_login\": \"j\xC3\xB6rg\""), std::string::npos);
    EXPECT_TRUE(text.ends_with("\n}"));
    // With an indent of 4, the keys of an object inside the "objects" array sit three levels deep,
    // hence the 12 blanks.
    EXPECT_NE(service.export_bundle_to_json(std::nullopt, {}, {}, 4).find("\n            \"type\": \"identity\""),
              std::string::npos);
}

TEST(StixHostName, AcceptsWhatTheSchemaAccepts) {
    struct Name {
        std::string text;
        bool host;
    };
    // The last two rows test the total length: 63 + 63 + 63 + 61 characters and three dots make
    // 253, which passes, and one more makes 254, which does not. A single label may have 63
    // characters but not 64. Two hyphens in third and fourth place are refused in "ab--cd", and
    // the "xn--" prefix alone does not make a label valid.
    const std::vector<Name> names = {
        {"shop.test", true},          {"a.b-c.test", true},          {"123.456", true},
        {"shop.test.", true},         {"xn--bcher-kva.test", true},  {"xn--fiqs8s.test", true},
        {"ab--cd.test", false},       {"a_b.shop.test", false},      {"-a.test", false},
        {"a-.test", false},           {"a..test", false},            {".test", false},
        {"xn--zz.test", false},       {"xn--.test", false},          {"apache/2.4 (ubuntu)", false},
        {std::string(64, 'a') + ".test", false},
        {std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." + std::string(61, 'd'), true},
        {std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." + std::string(62, 'd'), false},
    };
    json objects = json::array();
    for (const Name& n : names) {
        EXPECT_EQ(is_stix_host_name(n.text), n.host) << n.text;
        if (n.host) {
            // Accepted names also go into a bundle, so the schema validation after the loop
            // confirms that the function is not more generous than the schema. The refused names
            // are checked against the function only.
            objects.push_back({{"type", "domain-name"}, {"spec_version", "2.1"}, {"id", "domain-name--" + new_uuid4()}, {"value", n.text}});
        }
    }
    EXPECT_TRUE(is_valid_stix(dump_json(json{{"type", "bundle"}, {"id", "bundle--" + new_uuid4()}, {"objects", objects}}, 2, false)));
}

}  // namespace
}  // namespace tz
