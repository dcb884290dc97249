#pragma once
// One loopback HTTPS fixture that stands in for every service the keyword
// sources ask: each service host name resolves to the fixture, which trusts
// the test CA, and the endpoints point there. Tests add one route per source.
#include <memory>
#include <string>
#include <vector>

#include "app/providers/net/http_client.h"
#include "app/providers/search/providers.h"
#include "app/providers/search/registry.h"
#include "tests/support/fixture_http_server.h"
#include "tests/support/fixture_network.h"
#include "tests/support/test_support.h"

namespace tz::test {

inline constexpr const char* GITHUB_HOST = "api.github.test";
inline constexpr const char* WIKIPEDIA_HOST = "en.wikipedia.test";
inline constexpr const char* HN_API_HOST = "hn.algolia.test";
inline constexpr const char* HN_SITE_HOST = "news.hn.test";
inline constexpr const char* NPM_HOST = "registry.npm.test";
inline constexpr const char* NPM_SITE_HOST = "www.npm.test";
inline constexpr const char* PYPI_HOST = "pypi.test";
inline constexpr const char* OPENPGP_HOST = "keys.openpgp.test";
inline constexpr const char* CRTSH_TEST_HOST = "crt.test";
inline constexpr const char* URLHAUS_API_HOST = "urlhaus-api.test";
inline constexpr const char* URLHAUS_SITE_HOST = "urlhaus.test";

// The request paths of the sources with a fixed path.
inline constexpr const char* GITHUB_PATH = "/search/repositories";
inline constexpr const char* WIKIPEDIA_PATH = "/w/api.php";
inline constexpr const char* HN_PATH = "/api/v1/search";
inline constexpr const char* NPM_PATH = "/-/v1/search";
inline constexpr const char* CRTSH_PATH = "/";
inline constexpr const char* URLHAUS_PATH = "/v1/host/";

// Answer bodies of tests/fixtures/search, and recorded answers that other
// areas use too, in tests/fixtures/real.
inline std::string search_fixture(const std::string& name) {
    return read_file(test_fixture("search/" + name));
}
inline std::string recorded_fixture(const std::string& name) { return read_file(real_fixture(name)); }

inline FixtureServerOptions search_server_options() {
    FixtureServerOptions options;
    options.tls = true;
    options.dns_names = {GITHUB_HOST, WIKIPEDIA_HOST, HN_API_HOST,     NPM_HOST,
                         PYPI_HOST,   OPENPGP_HOST,   CRTSH_TEST_HOST, URLHAUS_API_HOST};
    return options;
}

struct SearchFixture {
    FixtureHttpServer server{search_server_options()};
    TestNetwork net;
    std::shared_ptr<const NetworkContext> context;
    SearchEndpoints endpoints;

    SearchFixture() {
        for (const auto& host : search_server_options().dns_names) net.host(host, server.address());
        net.trust_test_ca();
        context = net.context();
        endpoints.github_api = base(GITHUB_HOST);
        endpoints.wikipedia = base(WIKIPEDIA_HOST);
        endpoints.hackernews_api = base(HN_API_HOST);
        endpoints.hackernews_site = "https://" + std::string(HN_SITE_HOST);
        endpoints.npm_registry = base(NPM_HOST);
        endpoints.npm_site = "https://" + std::string(NPM_SITE_HOST);
        endpoints.pypi = base(PYPI_HOST);
        endpoints.openpgp = base(OPENPGP_HOST);
        endpoints.crtsh = base(CRTSH_TEST_HOST);
        endpoints.urlhaus_api = base(URLHAUS_API_HOST);
        endpoints.urlhaus_site = "https://" + std::string(URLHAUS_SITE_HOST);
        endpoints.secp_portal = "https://secp.test/eServices/";
    }

    // "https://<host>:<port>"
    std::string base(const std::string& host) const { return server.url("", host); }

    // A client as the sweep makes it.
    std::unique_ptr<HttpClient> client() const {
        HttpClientOptions options;
        options.cookies = false;
        return std::make_unique<HttpClient>(context, options);
    }

    // The requests whose Host header names `host`.
    std::vector<RecordedRequest> requests_to(const std::string& host) const {
        std::vector<RecordedRequest> out;
        const std::string wanted = host + ":" + std::to_string(server.port());
        for (const auto& r : server.requests())
            if (r.header("Host") == wanted) out.push_back(r);
        return out;
    }
};

}  // namespace tz::test
