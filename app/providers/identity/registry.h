#pragma once
// The platform adapters of the identity checks, in their fixed order (the
// order in which checks are submitted and the rows of the platform
// directory). Filled in the constructor and only read afterwards.
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/providers/identity/base_adapter.h"
#include "app/providers/identity/endpoints.h"

namespace tz {

using AdapterPtr = std::shared_ptr<const BasePlatformAdapter>;

class PlatformRegistry {
public:
    // The 25 default adapters, in registration order, on these endpoints; the
    // login-walled ones read their cookies from `cookies`.
    explicit PlatformRegistry(const IdentityEndpoints& endpoints = {}, CookieSource cookies = stored_session_cookie);

    // Stores the adapter under its platform id: an id already present is
    // replaced in its position, a new one is appended.
    void register_adapter(AdapterPtr adapter);
    // The adapter, or null.
    AdapterPtr get_adapter(std::string_view platform_id) const;
    // In registration order.
    const std::vector<AdapterPtr>& get_all_adapters() const { return adapters_; }
    // Adapters whose category (tier) value text equals the member's value or
    // the text, in registration order.
    std::vector<AdapterPtr> get_adapters_by_category(PlatformCategory category) const;
    std::vector<AdapterPtr> get_adapters_by_category(std::string_view category) const;
    std::vector<AdapterPtr> get_adapters_by_tier(OperationalTier tier) const;
    std::vector<AdapterPtr> get_adapters_by_tier(std::string_view tier) const;
    std::size_t count() const { return adapters_.size(); }
    // Tier value text -> number of adapters: the three tiers first, in their
    // declared order (0 when a tier has none), then any other tier text.
    std::vector<std::pair<std::string, int>> counts_by_tier() const;

private:
    std::vector<AdapterPtr> adapters_;
};

}  // namespace tz
