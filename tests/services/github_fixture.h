#pragma once
// A loopback GitHub API for the GitHub service and page tests: an HTTPS
// fixture server answering as "api.github.test" (and "elsewhere.test", a
// second host that must never be asked), a network context whose GitHub API
// root points at it, and settings of their own with a token in a memory
// secret store. Answers are the recorded ones of tests/fixtures/github.
#include <QTemporaryDir>
#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/config/settings.h"
#include "app/services/github_service.h"
#include "tests/support/fixture_http_server.h"
#include "tests/support/fixture_network.h"
#include "tests/support/test_support.h"

namespace tz::test {

inline constexpr char GITHUB_TEST_HOST[] = "api.github.test";
inline constexpr char OTHER_TEST_HOST[] = "elsewhere.test";
inline constexpr char GITHUB_TEST_TOKEN[] = "ghp_Fixture0Token1Value2Never3Shown";

inline std::string github_fixture(const std::string& name) {
    return read_file(test_fixture("github/" + name));
}

// The quota headers GitHub sends with every answer.
inline HeaderList quota_headers(int limit = 30, int remaining = 29, long long reset = 0, int used = 1) {
    return {{"x-ratelimit-limit", std::to_string(limit)},
            {"x-ratelimit-remaining", std::to_string(remaining)},
            {"x-ratelimit-reset", std::to_string(reset)},
            {"x-ratelimit-used", std::to_string(used)}};
}

inline FixtureResponse github_answer(std::string body, int status = 200, HeaderList headers = quota_headers()) {
    FixtureResponse r = FixtureResponse::json(std::move(body), status);
    for (auto& h : headers) r.headers.push_back(std::move(h));
    return r;
}

// The decoded value of `key` in a form-encoded query ("+" is a blank).
inline std::optional<std::string> query_value(const std::string& query, const std::string& key) {
    auto decode = [](const std::string& s) {
        std::string out;
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (s[i] == '+') {
                out += ' ';
            } else if (s[i] == '%' && i + 2 < s.size()) {
                out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                out += s[i];
            }
        }
        return out;
    };
    std::size_t start = 0;
    while (start <= query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string pair = query.substr(start, end - start);
        const std::size_t eq = pair.find('=');
        if (decode(pair.substr(0, eq)) == key) return eq == std::string::npos ? "" : decode(pair.substr(eq + 1));
        start = end + 1;
    }
    return std::nullopt;
}

// Keys of a form-encoded query, in order.
inline std::vector<std::string> query_keys(const std::string& query) {
    std::vector<std::string> keys;
    std::size_t start = 0;
    while (start < query.size()) {
        std::size_t end = query.find('&', start);
        if (end == std::string::npos) end = query.size();
        const std::string pair = query.substr(start, end - start);
        keys.push_back(pair.substr(0, pair.find('=')));
        start = end + 1;
    }
    return keys;
}

// Holds answers until released: an answer handler calls hold(); the test
// waits for `entered`, acts, then releases.
struct Latch {
    std::mutex mutex;
    std::condition_variable changed;
    bool open = false;
    std::atomic<bool> entered{false};
    void release() {
        std::lock_guard lock(mutex);
        open = true;
        changed.notify_all();
    }
    void hold() {
        entered = true;
        std::unique_lock lock(mutex);
        changed.wait(lock, [this] { return open; });
    }
};

// Releases the latch when it goes: declare it after the worker or page that
// waits on a held answer, so it is released before they are destroyed.
struct ReleaseOnExit {
    Latch& latch;
    ~ReleaseOnExit() { latch.release(); }
};

class GitHubApiFixture {
public:
    GitHubApiFixture() : server_(options()) {
        net_.host(GITHUB_TEST_HOST, server_.address()).host(OTHER_TEST_HOST, server_.address()).trust_test_ca();
        net_.endpoint(GITHUB_API_ROLE, server_.url("", GITHUB_TEST_HOST));
        settings_.set_github_token(GITHUB_TEST_TOKEN);
    }

    static FixtureServerOptions options() {
        FixtureServerOptions o;
        o.tls = true;
        o.dns_names = {GITHUB_TEST_HOST, OTHER_TEST_HOST};
        return o;
    }

    // A service on the fixture's settings (token override when given).
    std::shared_ptr<GitHubService> service(std::optional<std::string> token_override = std::nullopt) {
        return std::make_shared<GitHubService>(&settings_, std::move(token_override), net_.context());
    }
    std::string other_url(const std::string& path) const { return server_.url(path, OTHER_TEST_HOST); }

    // Requests that reached the server for `path`.
    std::vector<RecordedRequest> requests_for(const std::string& path) const {
        std::vector<RecordedRequest> out;
        for (auto& r : server_.requests()) {
            if (r.path == path) out.push_back(r);
        }
        return out;
    }

    QTemporaryDir settings_dir_;
    std::shared_ptr<MemorySecretStore> store_ = std::make_shared<MemorySecretStore>();
    SettingsManager settings_{settings_dir_.filePath("settings.json").toStdString(), store_};
    FixtureHttpServer server_;
    TestNetwork net_;
};

}  // namespace tz::test
