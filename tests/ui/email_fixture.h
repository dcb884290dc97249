#pragma once
// The services of the e-mail footprint provider for the e-mail tab and page
// tests: one loopback HTTPS fixture under every service host name, the
// process's nsd for the domain checks, and a provider on them. The address
// j.doe+news@example.test has a Gravatar profile (a recorded answer), mail
// exchangers and SPF / DMARC in the example.test zone, and its derived handle
// "jdoenews" a GitHub page; every other request answers 404.
#include <memory>
#include <string>
#include <vector>

#include "app/providers/email_footprint_provider.h"
#include "tests/providers/provider_test_env.h"
#include "tests/support/fixture_http_server.h"
#include "tests/support/fixture_network.h"
#include "tests/support/test_support.h"

namespace tz::test {

inline constexpr char FOOTPRINT_ADDRESS[] = "j.doe+news@example.test";
inline constexpr char FOOTPRINT_MD5[] = "8499df527b09f6afb40359253b5536d9";

class EmailServices {
public:
    static inline const std::vector<std::string> HOSTS = {"gravatar.test", "keys.openpgp.test", "hibp.test",
                                                          "github.test",   "gitlab.test",       "hn.test",
                                                          "reddit.test"};

    EmailServices() : server_(options()) {
        for (const std::string& host : HOSTS) net_.host(host, server_.address());
        net_.trust_test_ca();
        if (provider_dns_server()) net_.dns(provider_dns_server()->server());
    }

    // The provider on these services; `hibp_key` is the breach key source
    // (none stored by default).
    std::shared_ptr<const EmailFootprintProvider> provider(BreachKeySource hibp_key = nullptr) const {
        if (!hibp_key) hibp_key = [] { return std::optional<std::string>(); };
        return std::make_shared<const EmailFootprintProvider>(net_.context(), endpoints(), std::move(hibp_key));
    }

    EmailFootprintEndpoints endpoints() const {
        return {.gravatar_api = base("gravatar.test"),
                .gravatar_site = "https://gravatar.test",
                .openpgp = base("keys.openpgp.test"),
                .breach_api = base("hibp.test"),
                .breach_site = "https://hibp.test",
                .github = base("github.test"),
                .gitlab = base("gitlab.test"),
                .hackernews = base("hn.test"),
                .reddit = base("reddit.test")};
    }

    // The Gravatar profile of FOOTPRINT_ADDRESS and the GitHub page of its handle.
    void serve_profiles() {
        server_.route("GET", std::string("/") + FOOTPRINT_MD5 + ".json",
                      FixtureResponse::json(read_file(real_fixture("gravatar-profile-entry.json"))));
        const std::string github = host_with_port("github.test");
        server_.route("GET", "/jdoenews", [github](const RecordedRequest& r) {
            return r.header("Host") == github ? FixtureResponse::text("<html>jdoenews</html>")
                                              : FixtureResponse::text("not here", 404);
        });
    }

    // "host/path" of every request, in arrival order.
    std::vector<std::string> paths() const {
        std::vector<std::string> out;
        for (const RecordedRequest& r : server_.requests()) {
            const std::string host = r.header("Host");
            out.push_back(host.substr(0, host.rfind(':')) + r.path);
        }
        return out;
    }

    FixtureHttpServer& server() { return server_; }
    std::string base(const std::string& host) const { return server_.url("", host); }

private:
    static FixtureServerOptions options() {
        FixtureServerOptions o;
        o.tls = true;
        o.dns_names = HOSTS;
        return o;
    }
    std::string host_with_port(const std::string& host) const { return host + ":" + std::to_string(server_.port()); }

    FixtureHttpServer server_;
    TestNetwork net_;
};

}  // namespace tz::test
