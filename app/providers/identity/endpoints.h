#pragma once
// Where the platform checks send their requests: the base URL (scheme, host,
// optional port) of every platform service, by its role. The adapters append
// the fixed paths and query keys. Only test code passes other values.
#include <functional>
#include <optional>
#include <string>

namespace tz {

struct IdentityEndpoints {
    // Developer platforms.
    std::string github_web = "https://github.com";
    std::string github_api = "https://api.github.com";
    std::string gitlab = "https://gitlab.com";
    std::string bitbucket_web = "https://bitbucket.org";
    std::string bitbucket_api = "https://api.bitbucket.org";
    std::string devto = "https://dev.to";
    std::string stackoverflow_web = "https://stackoverflow.com";
    std::string stackexchange_api = "https://api.stackexchange.com";
    std::string dockerhub = "https://hub.docker.com";
    // Package registries.
    std::string npm_web = "https://www.npmjs.com";
    std::string npm_registry = "https://registry.npmjs.org";
    std::string pypi = "https://pypi.org";
    // AI and data science.
    std::string huggingface = "https://huggingface.co";
    std::string kaggle = "https://www.kaggle.com";
    // Community.
    std::string reddit = "https://www.reddit.com";
    std::string hackernews_web = "https://news.ycombinator.com";
    std::string hackernews_api = "https://hacker-news.firebaseio.com";
    std::string bluesky_web = "https://bsky.app";
    std::string bluesky_api = "https://public.api.bsky.app";
    std::string bluesky_handle_domain = "bsky.social";  // appended to every handle
    std::string mastodon = "https://fosstodon.org";
    std::string keybase = "https://keybase.io";
    // Public web pages.
    std::string youtube = "https://www.youtube.com";
    std::string pinterest = "https://www.pinterest.com";
    // Blogs live at "{handle}.<this host>".
    std::string tumblr_blogs = "https://tumblr.com";
    std::string medium = "https://medium.com";
    std::string twitch = "https://www.twitch.tv";
    std::string wikipedia = "https://en.wikipedia.org";
    std::string telegram = "https://t.me";
    // Login-walled platforms.
    std::string linkedin = "https://www.linkedin.com";
    std::string instagram = "https://www.instagram.com";
    std::string facebook = "https://www.facebook.com";
};

// The analyst's session cookie stored under a settings key ("linkedin_cookie",
// ...), read at every check; nothing when none is configured.
using CookieSource = std::function<std::optional<std::string>(const std::string& settings_key)>;

// Reads the key from the process-wide settings.
std::optional<std::string> stored_session_cookie(const std::string& settings_key);

}  // namespace tz
