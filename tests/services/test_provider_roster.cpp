// The engine's default roster: the ten collection providers in their fixed
// order, and which of them each target type selects.
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <memory>
#include <string>
#include <vector>

#include "app/providers/subdomain_provider.h"
#include "app/services/investigation_service.h"
#include "app/services/provider_roster.h"
#include "app/storage/database.h"

namespace tz {
namespace {

using Roster = std::vector<std::shared_ptr<const BaseProvider>>;

// Keeps the providers' order, so comparing the returned ids checks membership and sequence at
// once.
std::vector<std::string> ids(const Roster& providers) {
    std::vector<std::string> out;
    for (const auto& p : providers) out.push_back(p->provider_id());
    return out;
}

TEST(ProviderRoster, HoldsTheTenProvidersInRosterOrder) {
    const Roster roster = default_roster();
    EXPECT_EQ(ids(roster), (std::vector<std::string>{"dns_explorer", "rdap_registration", "ip_intelligence",
                                                     "tls_certificates", "website_inspector",
                                                     "subdomain_discovery", "username_discovery",
                                                     "email_checks", "email_footprint", "wayback_cdx"}));
    // Must hold before roster[5] is read, since indexing past the end of a vector is undefined.
    ASSERT_EQ(roster.size(), 10u);
    // Index 5 is "subdomain_discovery" in the list above. The cast reaches settings of the
    // concrete class, and a null result means another type took that slot.
    const auto* subdomains = dynamic_cast<const SubdomainProvider*>(roster[5].get());
    ASSERT_NE(subdomains, nullptr);
    EXPECT_TRUE(subdomains->verify_dns());
    EXPECT_EQ(subdomains->max_verify(), 25u);
}

TEST(ProviderRoster, EachTargetTypeSelectsItsProvidersInRosterOrder) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Declared after dir, so the database is destroyed before the temporary directory that holds
    // its file.
    DatabaseManager db(dir.filePath("cases.db").toStdString());
    const InvestigationService engine(&db, default_roster(), 4);

    const std::vector<std::string> web = {"dns_explorer",      "rdap_registration",   "tls_certificates",
                                          "website_inspector", "subdomain_discovery", "wayback_cdx"};
    const std::vector<std::string> address = {"rdap_registration", "ip_intelligence"};
    // Domains and URLs share one selection and both IP versions share another, while UNKNOWN must
    // select nothing.
    const struct {
        TargetType type;
        std::vector<std::string> expected;
    } cases[] = {
        {TargetType::DOMAIN, web},
        {TargetType::URL, web},
        {TargetType::IPV4, address},
        {TargetType::IPV6, address},
        {TargetType::USERNAME, {"username_discovery"}},
        {TargetType::EMAIL, {"email_checks", "email_footprint"}},
        {TargetType::UNKNOWN, {}},
    };
    for (const auto& c : cases) {
        // Both overloads are checked against the same list: the enum value and its text form must
        // select alike.
        const std::string value = to_value(c.type);
        EXPECT_EQ(ids(engine.select_providers(c.type)), c.expected) << value;
        EXPECT_EQ(ids(engine.select_providers(value)), c.expected) << value;
    }
    // The text form is matched exactly, so a capitalised "Domain" finds no provider and gives an
    // empty roster, not an exception.
    EXPECT_TRUE(engine.select_providers("Domain").empty());
}

}  // namespace
}  // namespace tz
