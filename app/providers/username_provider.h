#pragma once
// Whether a handle has a public profile on eight developer and community
// platforms: one plain GET per platform, a finding and an observed_profile
// edge for each profile found, and a summary finding in front.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/providers/base.h"
#include "app/providers/net/network_context.h"

namespace tz {

// Base URLs (scheme, host, optional port) of the platforms.
struct UsernameEndpoints {
    std::string github = "https://github.com";
    std::string gitlab = "https://gitlab.com";
    std::string hackernews = "https://news.ycombinator.com";
    std::string reddit = "https://www.reddit.com";
    std::string docker_hub = "https://hub.docker.com";
    std::string wikipedia = "https://en.wikipedia.org";
    std::string fosstodon = "https://fosstodon.org";
    std::string keybase = "https://keybase.io";
};

struct ProfilePlatform {
    std::string name;
    std::string UsernameEndpoints::*site;  // the platform's base URL
    std::string request_path;              // "{username}" stands for the encoded handle
    std::string profile_path;              // the address shown; empty: the request address
    std::string category;
    std::string absent_marker;  // a 200 answer whose body holds this text means no profile
};

class UsernameProvider final : public BaseProvider {
public:
    static const SourceMetadata METADATA;
    // In the order they are tried.
    static const std::vector<ProfilePlatform> PROFILE_PLATFORMS;

    // `timeout_seconds` bounds connecting and each wait for data.
    explicit UsernameProvider(std::shared_ptr<const NetworkContext> context = NetworkContext::production(),
                              UsernameEndpoints endpoints = {}, double timeout_seconds = 6.0);

    bool is_target_supported(const std::string& target_type) const override;
    ProviderResult run(const std::string& target_value, const std::string& target_type,
                       const std::optional<std::string>& case_id = std::nullopt,
                       CancellationTokenPtr token = nullptr) const override;

private:
    std::shared_ptr<const NetworkContext> context_;
    UsernameEndpoints endpoints_;
    double timeout_seconds_;
};

}  // namespace tz
