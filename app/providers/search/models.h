#pragma once
// The records that carry one keyword query and its hits from the search
// sources through the sweep to the advanced search page. None of them is
// stored as such: a hit that the analyst keeps becomes a Finding.
#include <memory>
#include <string>
#include <vector>

#include "app/core/json_text.h"
#include "app/core/time_utils.h"
#include "app/models/enum_text.h"

namespace tz {

// The kind of thing sought. The scope selector and saved templates use the
// member name ("ALL"), the sweep log the value ("all").
enum class SearchScope { ALL, KEYWORD, USERNAME, EMAIL, DOMAIN, ORGANIZATION, REPOSITORY, INDICATOR };

template <>
struct EnumText<SearchScope> {
    static constexpr std::string_view type_name = "SearchScope";
    static const std::vector<EnumEntry<SearchScope>>& entries();
};

// One keyword query, as the analyst composed it.
struct SearchQuery {
    std::string raw_query;
    std::vector<std::string> exact_phrases{};
    std::vector<std::string> include_terms{};
    std::vector<std::string> exclude_terms{};
    SearchScope scope = SearchScope::ALL;
    int limit = 25;

    // The one text a source sends unless it translates the query itself: the
    // trimmed raw query, each phrase in double quotes (as written), "+term"
    // for each include term and "-term" for each exclude term, joined by
    // blanks and trimmed.
    std::string full_query_text() const;
};

// One normalised hit of one source. Built by the source on a pool thread and
// never changed afterwards; the sweep, the page's rows, its inspector and its
// exports share it read-only (SearchResultPtr).
struct SearchResult {
    std::string id = new_uuid4();
    std::string provider_id{};
    std::string provider_name{};
    std::string title{};
    std::string result_type = "observation";
    std::vector<std::string> matched_keywords{};
    std::string snippet{};
    std::string source_url{};
    std::string timestamp_utc = utc_now_iso();
    double confidence_score = 0.8;
    std::string confidence_rationale = "Verified open-source intelligence finding.";
    json raw_metadata = json::object();
    std::string status = "FOUND";

    // The thirteen fields in declaration order (numbers as numbers).
    json to_json() const;
};

using SearchResultPtr = std::shared_ptr<const SearchResult>;
using SearchResultList = std::vector<SearchResultPtr>;

}  // namespace tz
