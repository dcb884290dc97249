/*
 * Builds a new set of provider objects on each call and hands them out as shared pointers to
 * const, so a service and its worker threads can use the same objects without copying or changing
 * them.
 */
#include "app/services/provider_roster.h"

#include "app/providers/dns_provider.h"
#include "app/providers/email_footprint_provider.h"
#include "app/providers/email_provider.h"
#include "app/providers/historical_provider.h"
#include "app/providers/ip_provider.h"
#include "app/providers/rdap_provider.h"
#include "app/providers/subdomain_provider.h"
#include "app/providers/tls_provider.h"
#include "app/providers/username_provider.h"
#include "app/providers/website_provider.h"

namespace tz {

std::vector<std::shared_ptr<const BaseProvider>> default_roster() {
    // The engine's fixed roster, in this order.
    std::vector<std::shared_ptr<const BaseProvider>> roster;
    // This order shows outside: provider selection filters the list without sorting it. A new
    // provider needs its include above and a line here, at the position it should take.
    roster.push_back(std::make_shared<const DNSProvider>());
    roster.push_back(std::make_shared<const RDAPProvider>());
    roster.push_back(std::make_shared<const IPProvider>());
    roster.push_back(std::make_shared<const TLSProvider>());
    roster.push_back(std::make_shared<const WebsiteProvider>());
    roster.push_back(std::make_shared<const SubdomainProvider>(true));
    roster.push_back(std::make_shared<const UsernameProvider>());
    roster.push_back(std::make_shared<const EmailProvider>());
    roster.push_back(std::make_shared<const EmailFootprintProvider>());
    roster.push_back(std::make_shared<const HistoricalProvider>());
    return roster;
}

}  // namespace tz
