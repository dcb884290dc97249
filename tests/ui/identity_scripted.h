#pragma once
// Scripted identity searches for the username tab's tests, its benchmark and
// the screenshot tool: platform adapters whose whole check answers a scripted
// result (no request, no name look-up), run by the real identity worker, and
// a worker factory over them that records what the tab asked for.
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/providers/identity/registry.h"
#include "app/services/identity_service.h"
#include "app/ui/widgets/identity_username_tab.h"

namespace tz::test {

// A gate that scripted checks wait at until it opens or their run is
// cancelled. Its state is shared with the tokens' callbacks, so a token
// cancelled after the gate is gone touches nothing freed.
class CheckGate {
public:
    void open() { state_->open(); }
    void pass(const CancellationTokenPtr& token) {
        if (token) token->on_cancel([state = state_] { state->open(); });
        std::unique_lock lock(state_->mutex);
        state_->cv.wait(lock, [&] { return state_->is_open || (token && token->is_cancelled()); });
    }

private:
    struct State {
        std::mutex mutex;
        std::condition_variable cv;
        bool is_open = false;
        void open() {
            {
                std::lock_guard lock(mutex);
                is_open = true;
            }
            cv.notify_all();
        }
    };
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

struct ScriptedAnswer {
    CheckStatus status = CheckStatus::NOT_FOUND;
    std::string evidence{};
    long long latency_ms = 0;
    std::optional<std::string> profile_url{};  // the spec's filled profile URL when absent
    CheckGate* gate = nullptr;                 // waited at before answering
    std::function<void()> on_answer{};         // called on the check's thread as it answers
};

class ScriptedAdapter final : public BasePlatformAdapter {
public:
    ScriptedAdapter(PlatformSpec spec, ScriptedAnswer answer)
        : BasePlatformAdapter(std::move(spec)), answer_(std::move(answer)) {}

    IdentityResult check(const HttpClient&, const std::string& identifier, const std::string& identifier_type,
                         const CancellationTokenPtr& token) const override {
        if (answer_.gate) answer_.gate->pass(token);
        IdentityResult r = make_result(answer_.status, identifier, identifier_type,
                                       answer_.profile_url.value_or(spec.get_profile_url(identifier)));
        if (answer_.status == CheckStatus::FOUND || answer_.status == CheckStatus::NOT_FOUND) {
            r.http_status = answer_.status == CheckStatus::FOUND ? 200 : 404;
        }
        std::string evidence = answer_.evidence;
        if (const auto at = evidence.find("{handle}"); at != std::string::npos) evidence.replace(at, 8, identifier);
        r.evidence_text = evidence;
        r.response_time_ms = answer_.latency_ms;
        if (answer_.on_answer) answer_.on_answer();
        return r;
    }

protected:
    IdentityResult _execute_check(const HttpClient&, const std::string&, const std::string&, const std::string&,
                                  const std::string&, const CancellationToken*) const override {
        return {};
    }

private:
    ScriptedAnswer answer_;
};

inline PlatformSpec scripted_spec(const std::string& id, const std::string& name,
                                  PlatformCategory category = PlatformCategory::DEVELOPER,
                                  OperationalTier tier = OperationalTier::DOCUMENTED_API) {
    return PlatformSpec{.platform_id = id,
                        .name = name,
                        .category = category,
                        .tier = tier,
                        .url_template = "https://" + id + ".example/{username}"};
}

inline AdapterPtr scripted(PlatformSpec spec, ScriptedAnswer answer) {
    return std::make_shared<ScriptedAdapter>(std::move(spec), std::move(answer));
}

// The 25 platforms of the standard registry, each answering the status that
// `statuses` gives its id (NOT_FOUND when none), with evidence texts of the
// kind the real checks write; each waits at `gate` and calls `on_answer`
// when given.
inline std::vector<AdapterPtr> scripted_registry(const std::map<std::string, CheckStatus>& statuses,
                                                 CheckGate* gate = nullptr, std::function<void()> on_answer = {}) {
    std::vector<AdapterPtr> out;
    long long latency = 140;
    const PlatformRegistry registry;
    for (const AdapterPtr& real : registry.get_all_adapters()) {
        const auto it = statuses.find(real->platform_id());
        ScriptedAnswer answer{.status = it == statuses.end() ? CheckStatus::NOT_FOUND : it->second,
                              .latency_ms = latency,
                              .gate = gate,
                              .on_answer = on_answer};
        switch (answer.status) {
            case CheckStatus::FOUND:
                answer.evidence = "Public profile of '{handle}' answered 200 with a matching account name.";
                break;
            case CheckStatus::NOT_FOUND: answer.evidence = "The platform answered 404 for this handle."; break;
            case CheckStatus::AUTH_REQUIRED:
                answer.evidence = "Login wall: no session cookie configured for this platform.";
                answer.latency_ms = 0;
                break;
            case CheckStatus::RATE_LIMITED: answer.evidence = "HTTP 429: the platform throttles this client."; break;
            default: answer.evidence = "Answer did not decide either way."; break;
        }
        latency = 90 + (latency * 37) % 610;
        out.push_back(scripted(real->spec, std::move(answer)));
    }
    return out;
}

// A worker factory over `adapters` (a category keeps those whose category
// value text equals it, as the identity service does); records every call.
class ScriptedSearches {
public:
    struct Call {
        std::string handle;
        std::optional<std::string> category;
        std::optional<std::string> case_id;
    };

    explicit ScriptedSearches(std::vector<AdapterPtr> adapters = {}) : adapters(std::move(adapters)) {}

    std::vector<AdapterPtr> adapters;
    std::vector<Call> calls;

    IdentityWorkerFactory factory() {
        return [this](const std::string& handle, const std::optional<std::string>& category,
                      const std::optional<std::string>& case_id) {
            calls.push_back({handle, category, case_id});
            std::vector<AdapterPtr> chosen;
            for (const AdapterPtr& a : adapters) {
                if (!category || a->category() == *category) chosen.push_back(a);
            }
            return std::make_unique<IdentityInvestigationWorker>(handle, "username", chosen, nullptr, 5, case_id);
        };
    }
};

}  // namespace tz::test
