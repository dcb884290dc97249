#pragma once
// Investigations with fake providers for the shell and new-investigation
// page tests: runners on a test database whose roster each test chooses.
#include <QString>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/providers/base.h"
#include "app/services/investigation_service.h"
#include "app/ui/pages/new_investigation_page.h"
#include "app/workers/investigation_worker.h"
#include "tests/services/fake_provider.h"

namespace tz::test {

using Roster = std::vector<std::shared_ptr<const BaseProvider>>;

// A domain provider that succeeds with one finding per title; with an edge
// (target -> "mail.{target}") whose evidence is the first finding.
inline std::shared_ptr<FakeProvider> finding_provider(const std::string& name,
                                                      std::vector<std::string> titles, bool with_edge) {
    return std::make_shared<FakeProvider>(
        "id_" + name, name, std::set<std::string>{"domain"},
        [titles, with_edge](const FakeProvider& self, const std::string& target, const auto&, const auto&) {
            std::vector<Relationship> edges;
            if (with_edge) edges.push_back(edge(target, "mail." + target, RelationshipType::ADVERTISES_MX));
            ProviderResult result = self.success(target, titles, edges);
            if (with_edge) result.relationships.front().evidence_finding_id = result.findings.front().id;
            return result;
        });
}

// A domain provider that fails with `message`.
inline std::shared_ptr<FakeProvider> failing_provider(const std::string& name, const std::string& message) {
    return std::make_shared<FakeProvider>(
        "id_" + name, name, std::set<std::string>{"domain"},
        [message](const FakeProvider& self, const std::string& target, const auto&, const auto&) {
            return make_failed_result(self.provider_id(), target, message, RunTimer());
        });
}

// Holds a provider call until the test opens it (or, for a provider that
// honours cancellation, until the run is cancelled).
struct Gate {
    std::atomic<bool> open{false};
    std::atomic<bool> entered{false};
};

inline std::shared_ptr<FakeProvider> gated_provider(Gate& gate, bool honours_cancel) {
    return std::make_shared<FakeProvider>(
        "id_gated", "Gated", std::set<std::string>{"domain"},
        [&gate, honours_cancel](const FakeProvider& self, const std::string& target, const auto&,
                                const CancellationTokenPtr& token) {
            gate.entered = true;
            wait_until([&] { return gate.open || (honours_cancel && token->is_cancelled()); },
                       std::chrono::milliseconds(20000));
            return make_failed_result(self.provider_id(), target, "gate closed", RunTimer());
        });
}

// Runners on `db` with the roster that `roster` gives at each start.
inline NewInvestigationPage::RunnerFactory fake_runners(DatabaseManager* db, std::function<Roster()> roster) {
    return [db, roster](const std::string& target, const std::optional<std::string>& case_id) {
        return std::make_unique<InvestigationTaskRunner>(
            target, case_id, nullptr, std::make_unique<InvestigationService>(db, roster(), 4));
    };
}

}  // namespace tz::test
