/*
 * Builds a private network for the identity tests in which many host names lead to a single TLS
 * server. One host table supplies the certificate names, the name resolution and the endpoint URLs
 * when PlatformSites is constructed. A test then registers answers with serve() and sends requests
 * through client(); the answer is looked up when the request arrives, in a map guarded by a mutex.
 * Call reset() before the next case, so that old answers and logged requests do not carry over.
 */
#pragma once
// One loopback HTTPS server standing in for every platform of the identity
// checks: each platform host resolves to it, and answers are chosen by the
// Host header and the request target. Used by the adapter tests, the
// identity service tests and the worker benchmark.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "app/providers/identity/endpoints.h"
#include "app/providers/net/http_client.h"
#include "tests/support/fixture_http_server.h"
#include "tests/support/fixture_network.h"
#include "tests/support/test_support.h"

namespace tz::test {

// Ties a host name to the IdentityEndpoints field that gets its URL. The member pointer lets one
// loop fill fields of different names.
struct PlatformHost {
    std::string host;
    std::string IdentityEndpoints::*endpoint;
};

// Every service host of the identity adapters, by the endpoint it fills.
inline const std::vector<PlatformHost>& platform_hosts() {
    static const std::vector<PlatformHost> hosts = {
        {"github.test", &IdentityEndpoints::github_web},
        {"api.github.test", &IdentityEndpoints::github_api},
        {"gitlab.test", &IdentityEndpoints::gitlab},
        {"bitbucket.test", &IdentityEndpoints::bitbucket_web},
        {"api.bitbucket.test", &IdentityEndpoints::bitbucket_api},
        {"devto.test", &IdentityEndpoints::devto},
        {"stackoverflow.test", &IdentityEndpoints::stackoverflow_web},
        {"api.stackexchange.test", &IdentityEndpoints::stackexchange_api},
        {"hub.docker.test", &IdentityEndpoints::dockerhub},
        {"npmjs.test", &IdentityEndpoints::npm_web},
        {"registry.npmjs.test", &IdentityEndpoints::npm_registry},
        {"pypi.test", &IdentityEndpoints::pypi},
        {"huggingface.test", &IdentityEndpoints::huggingface},
        {"kaggle.test", &IdentityEndpoints::kaggle},
        {"reddit.test", &IdentityEndpoints::reddit},
        {"news.hn.test", &IdentityEndpoints::hackernews_web},
        {"firebase.hn.test", &IdentityEndpoints::hackernews_api},
        {"bsky.test", &IdentityEndpoints::bluesky_web},
        {"api.bsky.test", &IdentityEndpoints::bluesky_api},
        {"fosstodon.test", &IdentityEndpoints::mastodon},
        {"keybase.test", &IdentityEndpoints::keybase},
        {"youtube.test", &IdentityEndpoints::youtube},
        {"pinterest.test", &IdentityEndpoints::pinterest},
        {"tumblr.test", &IdentityEndpoints::tumblr_blogs},
        {"medium.test", &IdentityEndpoints::medium},
        {"twitch.test", &IdentityEndpoints::twitch},
        {"wikipedia.test", &IdentityEndpoints::wikipedia},
        {"telegram.test", &IdentityEndpoints::telegram},
        {"linkedin.test", &IdentityEndpoints::linkedin},
        {"instagram.test", &IdentityEndpoints::instagram},
        {"facebook.test", &IdentityEndpoints::facebook},
    };
    return hosts;
}

// A real recorded platform answer (tests/fixtures/real).
inline std::string identity_fixture(const std::string& name) { return read_file(real_fixture(name)); }

// Route handlers capture this, so the object must stay where it was built; the mutex member
// already rules out copying and moving.
class PlatformSites {
public:
    // Extra host names the certificate covers (blog hosts, redirect targets).
    explicit PlatformSites(std::vector<std::string> extra_hosts = {}) : server_(options(extra_hosts)) {
        network_.trust_test_ca();
        for (const auto& h : platform_hosts()) {
            network_.host(h.host, server_.address());
            endpoints_.*h.endpoint = base(h.host);
        }
        for (const auto& h : extra_hosts) {
            // A wildcard name is no single host to resolve, so it only goes into the certificate
            // names, through options().
            if (h.find('*') == std::string::npos) network_.host(h, server_.address());
        }
    }

    std::string base(const std::string& host) const { return "https://" + host + ":" + std::to_string(server_.port()); }
    const IdentityEndpoints& endpoints() const { return endpoints_; }
    std::shared_ptr<const NetworkContext> context() const { return network_.context(); }
    TestNetwork& network() { return network_; }
    FixtureHttpServer& server() { return server_; }

    // A client as the identity worker makes one (connect 4 s, read 6 s).
    std::unique_ptr<HttpClient> client(double connect_timeout = 4.0, double read_timeout = 6.0) const {
        HttpClientOptions options;
        options.connect_timeout = connect_timeout;
        options.read_timeout = read_timeout;
        return std::make_unique<HttpClient>(context(), std::move(options));
    }

    // Answers GET `target` (path and query as sent) on `host`.
    void serve(const std::string& host, const std::string& target, FixtureResponse response) {
        // The response is captured by value, so repeated requests for this target get the same
        // answer.
        serve(host, target, [response](const RecordedRequest&) { return response; });
    }
    void serve(const std::string& host, const std::string& target, FixtureHandler handler) {
        {
            std::lock_guard lock(mutex_);
            answers_[{host, target}] = std::move(handler);
        }
        // Routes go by path alone: /user?id=1 is registered as /user. Without a query, find gives
        // npos and substr keeps the whole target.
        const std::string path = target.substr(0, target.find('?'));
        // Hosts and queries that share a path end in the same lookup, so it does not matter which
        // serve() call registered the route.
        server_.route("GET", path, [this](const RecordedRequest& request) {
            FixtureHandler handler;
            {
                // The handler is copied out and run after the lock ends, so a slow one does not
                // hold up other lookups and one that calls serve() does not lock the mutex twice.
                std::lock_guard lock(mutex_);
                auto it = answers_.find({host_of(request), request.target});
                if (it != answers_.end()) handler = it->second;
            }
            return handler ? handler(request) : FixtureResponse::text("not found", 404);
        });
    }
    // Forgets every answer and the request log.
    void reset() {
        {
            // Routes stay registered; with the map empty they answer 404 until serve() is called
            // again.
            std::lock_guard lock(mutex_);
            answers_.clear();
        }
        server_.clear_requests();
    }

    // "host/target" of every request, in arrival order.
    std::vector<std::string> request_targets() const {
        std::vector<std::string> out;
        for (const auto& r : server_.requests()) out.push_back(host_of(r) + r.target);
        return out;
    }

    static std::string host_of(const RecordedRequest& request) {
        const std::string host = request.header("Host");
        // Cuts the port, so github.test:40123 becomes github.test, the form used in the answer
        // keys. A header without a colon is kept whole.
        return host.substr(0, host.rfind(':'));
    }

private:
    // Static because it runs while server_ is being initialised, before the other members exist.
    static FixtureServerOptions options(const std::vector<std::string>& extra_hosts) {
        FixtureServerOptions o;
        o.tls = true;
        o.dns_names.clear();
        for (const auto& h : platform_hosts()) o.dns_names.push_back(h.host);
        for (const auto& h : extra_hosts) o.dns_names.push_back(h);
        return o;
    }

    FixtureHttpServer server_;
    TestNetwork network_;
    IdentityEndpoints endpoints_;
    std::mutex mutex_;
    // Keyed by host without port and by target with its query; guarded by mutex_.
    std::map<std::pair<std::string, std::string>, FixtureHandler> answers_;
};

}  // namespace tz::test
