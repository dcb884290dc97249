#include "app/services/provider_roster.h"

namespace tz {

std::vector<std::shared_ptr<const BaseProvider>> default_roster() {
    // One line per provider, kept in this order:
    //   DNSProvider, RDAPProvider, IPProvider, TLSProvider, WebsiteProvider,
    //   SubdomainProvider (verify_dns true), UsernameProvider, EmailProvider,
    //   EmailFootprintProvider (all six sub-checks on), HistoricalProvider;
    // e.g. roster.push_back(std::make_shared<const DNSProvider>());
    std::vector<std::shared_ptr<const BaseProvider>> roster;
    return roster;
}

}  // namespace tz
