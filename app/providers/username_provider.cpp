/*
 * Looks for a handle on a fixed table of public sites by requesting a page on each and judging the
 * answer by its status and, for some sites, its text. Requests go out one after another through a
 * shared client, and a site that cannot be reached is skipped without failing the run. Each hit
 * adds a finding and an edge that refers to it, and a summary finding is put in front at the end.
 * Adding a site with the same kind of check takes only a new table row and its endpoint.
 */
#include "app/providers/username_provider.h"

#include "app/config/constants.h"
#include "app/core/logging.h"
#include "app/core/normalizer.h"
#include "app/core/text_utils.h"
#include "app/providers/net/http_client.h"

namespace tz {

namespace {

const Logger logger("app.providers.username_provider");

constexpr char kCategory[] = "Public Social & Developer Profiles";
constexpr int kMaxRedirects = 20;

// An empty handle, or one of dots only, would not stay one path segment: the
// client and the servers collapse "." and ".." (and an empty segment names
// the site itself), so the answer would be about some other page.
bool names_no_profile(const std::string& handle) {
    // The search gives npos for an empty string too, so one test covers both cases: "" and ".."
    // are rejected, ".a" is accepted.
    return handle.find_first_not_of('.') == std::string::npos;
}

}  // namespace

// Built by a lambda called on the spot, so the fields can be assigned one by one while the object
// itself stays const.
const SourceMetadata UsernameProvider::METADATA = [] {
    SourceMetadata m;
    m.id = "username_discovery";
    m.name = "Public Developer & Social Profile Discovery";
    m.category = SourceCategory::USERNAME;
    m.official_url = std::string(WEBSITE_URL) + "/sources/username-discovery";
    m.access_method = "Public HTTP HEAD/GET";
    m.usage_terms = "Lawful inspection of public, non-authenticated profile URLs.";
    m.rate_limits = "Sequential requests with polite delay; no mass enumeration.";
    m.description =
        "Inspects presence of public profile handles across open developer and social ecosystems.";
    return m;
}();

// Each row gives the name, the endpoint member holding the site's base, the path to request, the
// path to report, the category and a text that marks a missing profile. An empty report path means
// the requested address is reported, and an empty marker means the status alone decides. Row order
// is also the order of requests and of the profile findings.
const std::vector<ProfilePlatform> UsernameProvider::PROFILE_PLATFORMS = {
    {"GitHub", &UsernameEndpoints::github, "/{username}", "", "Developer Ecosystem", ""},
    {"GitLab", &UsernameEndpoints::gitlab, "/{username}", "", "Developer Ecosystem", ""},
    {"HackerNews", &UsernameEndpoints::hackernews, "/user?id={username}", "", "Tech Community",
     "No such user"},
    {"Reddit", &UsernameEndpoints::reddit, "/user/{username}/about.json", "/user/{username}",
     "Community Discussion", ""},
    {"Docker Hub", &UsernameEndpoints::docker_hub, "/v2/users/{username}/", "/u/{username}",
     "Developer Containers", ""},
    {"Wikipedia", &UsernameEndpoints::wikipedia, "/wiki/User:{username}", "", "Open Knowledge",
     "does not have a user page"},
    {"Fosstodon (Mastodon)", &UsernameEndpoints::fosstodon, "/@{username}", "", "Fediverse", ""},
    {"Keybase", &UsernameEndpoints::keybase, "/{username}", "", "Cryptographic Identity", ""},
};

// A null context falls back to the production one, so the client in run is always given a context.
UsernameProvider::UsernameProvider(std::shared_ptr<const NetworkContext> context, UsernameEndpoints endpoints,
                                   double timeout_seconds)
    : BaseProvider(METADATA),
      context_(context ? std::move(context) : NetworkContext::production()),
      endpoints_(std::move(endpoints)),
      timeout_seconds_(timeout_seconds) {}

bool UsernameProvider::is_target_supported(const std::string& target_type) const {
    return target_type == "username";
}

ProviderResult UsernameProvider::run(const std::string& target_value, const std::string& /*target_type*/,
                                     const std::optional<std::string>& case_id,
                                     CancellationTokenPtr token) const {
    const RunTimer timer;
    // Kept outside the try block so that the handler at the end can name the handle in its log
    // line and result.
    const std::string handle = normalize_username(target_value);
    try {
        HttpClientOptions options;
        // The same limit is set for connecting and for reading, so it is not a bound on the whole
        // run over all platforms.
        options.connect_timeout = timeout_seconds_;
        options.read_timeout = timeout_seconds_;
        options.default_headers.set("User-Agent", DEFAULT_USER_AGENT);
        options.default_headers.set("Accept", "text/html,application/json,*/*");
        const HttpClient client(context_, std::move(options));

        // Encoding keeps special characters from changing the address: "a b" is sent as "a%20b".
        // Findings and edges keep the unencoded handle as their subject.
        const std::string encoded = percent_encode(handle);
        const bool requestable = !names_no_profile(handle);
        std::vector<Finding> findings;
        std::vector<Relationship> edges;
        json found = json::array();
        std::vector<std::string> found_names;
        int searched = 0;

        for (const ProfilePlatform& platform : PROFILE_PLATFORMS) {
            check_cancellation(token);
            // Counts platforms visited, not answers received. Sites that time out are included,
            // and so are those passed over for a handle that cannot be requested: for ".." the
            // summary says 8 searched and 0 found.
            ++searched;
            if (!requestable) continue;

            // The table stores a pointer to a member, resolved here against this object's
            // endpoints, so the bases passed to the constructor apply to the shared static table.
            const std::string& site = endpoints_.*platform.site;
            const std::string request_url = site + replace_all(platform.request_path, "{username}", encoded);
            // The address checked can differ from the one shown to people. For "alice" on Reddit
            // the request goes to /user/alice/about.json, while the finding and the edge carry
            // /user/alice.
            const std::string profile_url =
                platform.profile_path.empty()
                    ? request_url
                    : site + replace_all(platform.profile_path, "{username}", encoded);

            HttpRequest request = HttpRequest::get(request_url);
            request.max_body_bytes = DEFAULT_MAX_RESPONSE_BYTES;  // the absence marker is near the top
            request.cancellation = token.get();
            // Redirects are followed, so the status and body tested below belong to the last
            // answer in the chain, not to the first.
            const HttpResponse response = client.follow_redirects(request, kMaxRedirects);
            // One unreachable site must not end the search, so the failure is only logged at debug
            // level. The results do not tell such a site apart from one without the profile.
            if (!response.ok()) {
                if (response.timed_out()) {
                    logger.debug("Timeout checking " + handle + " on " + platform.name);
                } else {
                    logger.debug("Error checking " + handle + " on " + platform.name + ": " + response.error);
                }
                continue;
            }
            if (response.status != 200) continue;
            // Some sites answer 200 even for an unknown user, so their page text is searched for
            // the marker, with case respected. The check for an empty marker is essential:
            // searching for an empty string succeeds at position 0, which would discard every hit
            // on sites without one.
            if (!platform.absent_marker.empty() &&
                response.body.find(platform.absent_marker) != std::string::npos) {
                continue;
            }

            // A hit is recorded in four places that must stay in step: this list for the summary's
            // raw data, the names for its text, the finding and the edge.
            found.push_back(json{{"platform", platform.name},
                                 {"category", platform.category},
                                 {"url", profile_url},
                                 {"status", "Confirmed Public Profile"}});
            found_names.push_back(platform.name);
            Finding finding = make_finding({
                .case_id = case_id,
                .target_value = handle,
                .category = kCategory,
                .title = "Public Profile: " + platform.name,
                .summary_value = "Observed handle on " + platform.name + ": " + profile_url,
                .raw_data = json{{"platform", platform.name}, {"url", profile_url}, {"http_status", 200}},
                .provider = name(),
                .source_url = profile_url,
                .confidence = ConfidenceLevel::HIGH,
                .verification_status = VerificationStatus::OBSERVED,
                .limitations =
                    "IMPORTANT: The presence of this username only proves the account exists. It DOES "
                    "NOT prove that this account belongs to any particular individual.",
            });
            // The edge copies the finding's id, so it has to be built before the finding is moved
            // into the vector below.
            edges.push_back({.case_id = case_id,
                             .source_node = handle,
                             .target_node = profile_url,
                             .relationship_type = RelationshipType::OBSERVED_PROFILE,
                             .evidence_finding_id = finding.id,
                             .confidence = "High",
                             .provenance_source = name()});
            findings.push_back(std::move(finding));
        }

        // Taken from the names because the found array is moved into the summary's raw data below.
        const std::size_t found_count = found_names.size();
        // The summary can be written only after the loop, yet it belongs first, so it is inserted
        // at the front. Edges refer to findings by id and not by position, so the shift does not
        // affect them.
        findings.insert(
            findings.begin(),
            make_finding({
                .case_id = case_id,
                .target_value = handle,
                .category = kCategory,
                .title = "Public Profile Discovery Summary",
                .summary_value = "Searched " + std::to_string(searched) + " platforms: Found " +
                                 std::to_string(found_count) + " active profile(s). Platforms: " +
                                 (found_names.empty() ? std::string("None") : join(found_names, ", ")),
                .raw_data = json{{"total_checked", searched}, {"found", std::move(found)}},
                .provider = name(),
                .confidence = ConfidenceLevel::HIGH,
                .verification_status = VerificationStatus::VERIFIED,
                .limitations = "Shared or generic usernames frequently belong to different unrelated "
                               "persons across different online services.",
            }));
        // The run counts as successful even when no profile was found; the result then holds the
        // summary alone and no edges.
        return {.provider_id = provider_id(),
                .target = handle,
                .success = true,
                .findings = std::move(findings),
                .relationships = std::move(edges),
                .execution_time_seconds = timer.elapsed()};
    } catch (const std::exception& e) {
        // Reached by exceptions, not by failed responses, which the loop skips. Profiles already
        // collected are dropped, and the failed result carries only the error text.
        logger.error("Username Provider error on " + handle + ": " + e.what());
        return make_failed_result(provider_id(), handle, std::string(e.what()), timer);
    }
}

}  // namespace tz
