/*
 * Builds a list of shared adapters and looks entries up by platform id, category or tier. The
 * constructor passes its built-in adapters one by one through register_adapter, which keeps nulls
 * and repeated ids out of the list. The lookups rely on both: they call through the entries
 * unchecked, and get_adapter stops at its first match. Results follow the order of adapters_, and
 * nothing here locks it, so registration must not overlap with reads from another thread.
 */
#include "app/providers/identity/registry.h"

#include <algorithm>

#include "app/providers/identity/adapters/ai_data.h"
#include "app/providers/identity/adapters/community.h"
#include "app/providers/identity/adapters/developer.h"
#include "app/providers/identity/adapters/media.h"
#include "app/providers/identity/adapters/packages.h"
#include "app/providers/identity/adapters/restricted.h"

namespace tz {

PlatformRegistry::PlatformRegistry(const IdentityEndpoints& endpoints, CookieSource cookies) {
    const IdentityEndpoints& e = endpoints;
    // The order of this list becomes the registry's order, since register_adapter appends each new
    // id. The loop variable is a copy of the list's pointer, so the move below empties only that
    // copy.
    for (AdapterPtr adapter : std::vector<AdapterPtr>{
             std::make_shared<GitHubAdapter>(e),
             std::make_shared<GitLabAdapter>(e),
             std::make_shared<BitbucketAdapter>(e),
             std::make_shared<DevToAdapter>(e),
             std::make_shared<StackOverflowAdapter>(e),
             std::make_shared<DockerHubAdapter>(e),
             std::make_shared<NpmAdapter>(e),
             std::make_shared<PyPIAdapter>(e),
             std::make_shared<HuggingFaceAdapter>(e),
             std::make_shared<KaggleAdapter>(e),
             std::make_shared<RedditAdapter>(e),
             std::make_shared<HackerNewsAdapter>(e),
             std::make_shared<BlueskyAdapter>(e),
             std::make_shared<MastodonAdapter>(e),
             std::make_shared<KeybaseAdapter>(e),
             std::make_shared<YouTubeAdapter>(e),
             std::make_shared<PinterestAdapter>(e),
             std::make_shared<TumblrAdapter>(e),
             std::make_shared<MediumAdapter>(e),
             std::make_shared<TwitchAdapter>(e),
             std::make_shared<WikipediaAdapter>(e),
             std::make_shared<TelegramAdapter>(e),
             std::make_shared<LinkedInAdapter>(e, cookies),
             std::make_shared<InstagramAdapter>(e, cookies),
             std::make_shared<FacebookAdapter>(e, cookies),
         }) {
        register_adapter(std::move(adapter));
    }
}

// Null is dropped here because the id comparison and the lookups call through stored pointers
// without a check.
void PlatformRegistry::register_adapter(AdapterPtr adapter) {
    if (!adapter) return;
    for (AdapterPtr& present : adapters_) {
        if (present->platform_id() == adapter->platform_id()) {
            // The return has to follow the move: adapter is empty afterwards, and the next
            // comparison would dereference it.
            present = std::move(adapter);
            return;
        }
    }
    adapters_.push_back(std::move(adapter));
}

// The returned pointer shares ownership, so a holder can go on using an adapter that
// register_adapter has since replaced.
AdapterPtr PlatformRegistry::get_adapter(std::string_view platform_id) const {
    for (const AdapterPtr& adapter : adapters_) {
        if (adapter->platform_id() == platform_id) return adapter;
    }
    return nullptr;
}

std::vector<AdapterPtr> PlatformRegistry::get_adapters_by_category(PlatformCategory category) const {
    return get_adapters_by_category(to_value(category));
}

std::vector<AdapterPtr> PlatformRegistry::get_adapters_by_category(std::string_view category) const {
    std::vector<AdapterPtr> out;
    std::copy_if(adapters_.begin(), adapters_.end(), std::back_inserter(out),
                 [&](const AdapterPtr& a) { return a->category() == category; });
    return out;
}

std::vector<AdapterPtr> PlatformRegistry::get_adapters_by_tier(OperationalTier tier) const {
    return get_adapters_by_tier(to_value(tier));
}

std::vector<AdapterPtr> PlatformRegistry::get_adapters_by_tier(std::string_view tier) const {
    std::vector<AdapterPtr> out;
    std::copy_if(adapters_.begin(), adapters_.end(), std::back_inserter(out),
                 [&](const AdapterPtr& a) { return a->tier() == tier; });
    return out;
}

// A vector keeps the rows in insertion order, which a sorted map would lose. With declared tiers
// A, B, C and adapters of tiers B, X, B the rows end as A 0, B 2, C 0, X 1.
std::vector<std::pair<std::string, int>> PlatformRegistry::counts_by_tier() const {
    std::vector<std::pair<std::string, int>> counts;
    for (const auto& entry : EnumText<OperationalTier>::entries()) counts.emplace_back(entry.value, 0);
    for (const AdapterPtr& adapter : adapters_) {
        auto it = std::find_if(counts.begin(), counts.end(), [&](const auto& c) { return c.first == adapter->tier(); });
        if (it == counts.end()) {
            counts.emplace_back(adapter->tier(), 1);
        } else {
            ++it->second;
        }
    }
    return counts;
}

}  // namespace tz
