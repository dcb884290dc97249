#pragma once
// Test network contexts: a resolver that answers from a table (counting its
// calls) and a helper that builds a NetworkContext pointing names at loopback
// fixtures, allowing their addresses, trusting the test CA and using a fixture
// DNS server.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/providers/net/network_context.h"

namespace tz::test {

// name -> addresses; a name given several answers hands them out in turn (the
// last one repeats). Unknown names throw ResolveError "Name or service not known".
class TableResolver final : public HostResolver {
public:
    TableResolver() = default;
    TableResolver(std::map<std::string, std::vector<std::string>> table);
    void set(const std::string& name, std::vector<std::string> addresses);
    // Successive answers for one name.
    void set_sequence(const std::string& name, std::vector<std::vector<std::string>> answers);
    std::vector<std::string> resolve(const std::string& host) const override;
    int calls(const std::string& name) const;

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::vector<std::vector<std::string>>> answers_;
    mutable std::map<std::string, int> calls_;
};

struct TestNetwork {
    std::shared_ptr<TableResolver> resolver = std::make_shared<TableResolver>();
    NetworkOverrides overrides;  // resolver is filled in by context()

    // Resolve `name` to `address` and allow the address.
    TestNetwork& host(const std::string& name, const std::string& address);
    TestNetwork& allow(const std::string& address);
    TestNetwork& trust_test_ca();  // FixtureHttpServer::test_ca_file()
    TestNetwork& dns(const DnsServerAddress& server);
    TestNetwork& endpoint(const std::string& role, const std::string& url);
    std::shared_ptr<const NetworkContext> context() const;
};

}  // namespace tz::test
