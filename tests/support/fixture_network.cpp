/*
 * Answers host lookups from a mutex-guarded table and assembles network contexts around it. The
 * TestNetwork setters change either the resolver or the pending overrides and return the object,
 * so calls chain; context() comes last and copies the overrides. The resolver goes along as a
 * shared pointer, so calls() can still be read through the TestNetwork afterwards.
 */
#include "tests/support/fixture_network.h"

#include <algorithm>

#include "tests/support/fixture_http_server.h"

namespace tz::test {

TableResolver::TableResolver(std::map<std::string, std::vector<std::string>> table) {
    // A name's addresses become one answer: {"a", "b"} is a single list of two, not two answers in
    // turn.
    for (auto& [name, addresses] : table) answers_[name] = {std::move(addresses)};
}

void TableResolver::set(const std::string& name, std::vector<std::string> addresses) {
    std::lock_guard lock(mutex_);
    answers_[name] = {std::move(addresses)};
}

void TableResolver::set_sequence(const std::string& name, std::vector<std::vector<std::string>> answers) {
    std::lock_guard lock(mutex_);
    answers_[name] = std::move(answers);
}

std::vector<std::string> TableResolver::resolve(const std::string& host) const {
    std::lock_guard lock(mutex_);
    // Counted before the lookup, so unknown names count too. Setting new answers does not reset
    // the count: a sequence set after two calls starts at its third answer.
    const int call = calls_[host]++;
    auto it = answers_.find(host);
    // The check for an empty sequence also keeps size() - 1 below from wrapping around.
    if (it == answers_.end() || it->second.empty()) throw ResolveError("Name or service not known");
    const auto& answers = it->second;
    // With two answers, calls 0, 1 and 2 give answers 0, 1 and 1.
    return answers[std::min<std::size_t>(static_cast<std::size_t>(call), answers.size() - 1)];
}

int TableResolver::calls(const std::string& name) const {
    std::lock_guard lock(mutex_);
    auto it = calls_.find(name);
    return it == calls_.end() ? 0 : it->second;
}

TestNetwork& TestNetwork::host(const std::string& name, const std::string& address) {
    resolver->set(name, {address});
    return allow(address);
}

TestNetwork& TestNetwork::allow(const std::string& address) {
    overrides.policy.allowed_addresses.insert(address);
    return *this;
}

TestNetwork& TestNetwork::trust_test_ca() {
    overrides.ca_file = FixtureHttpServer::test_ca_file();
    return *this;
}

TestNetwork& TestNetwork::dns(const DnsServerAddress& server) {
    overrides.dns_servers.push_back(server);
    return *this;
}

TestNetwork& TestNetwork::endpoint(const std::string& role, const std::string& url) {
    overrides.endpoints[role] = url;
    return *this;
}

std::shared_ptr<const NetworkContext> TestNetwork::context() const {
    NetworkOverrides o = overrides;
    o.resolver = resolver;
    return std::make_shared<const NetworkContext>(std::move(o));
}

}  // namespace tz::test
