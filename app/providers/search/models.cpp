/*
 * Gives the search records their text forms: the names and values of the scopes, the query string
 * that sources send, and the JSON object of a hit. Nothing here changes a record.
 */
#include "app/providers/search/models.h"

#include "app/core/text_utils.h"

namespace tz {

const std::vector<EnumEntry<SearchScope>>& EnumText<SearchScope>::entries() {
    // Built at the first call and shared afterwards; C++ makes this initialisation happen once
    // even when several threads arrive together.
    static const std::vector<EnumEntry<SearchScope>> list{
        {SearchScope::ALL, "ALL", "all"},
        {SearchScope::KEYWORD, "KEYWORD", "keyword"},
        {SearchScope::USERNAME, "USERNAME", "username"},
        {SearchScope::EMAIL, "EMAIL", "email"},
        {SearchScope::DOMAIN, "DOMAIN", "domain"},
        {SearchScope::ORGANIZATION, "ORGANIZATION", "organization"},
        {SearchScope::REPOSITORY, "REPOSITORY", "repository"},
        {SearchScope::INDICATOR, "INDICATOR", "indicator"},
    };
    return list;
}

// Raw query " acme ", phrase "data leak", include term "pk" and exclude term "jobs" give: acme
// "data leak" +pk -jobs. With no parts at all the result is empty, which the sources take as
// nothing to ask.
std::string SearchQuery::full_query_text() const {
    std::vector<std::string> parts;
    if (!is_blank(raw_query)) parts.push_back(strip(raw_query));
    for (const auto& phrase : exact_phrases) parts.push_back("\"" + phrase + "\"");
    for (const auto& term : include_terms) parts.push_back("+" + term);
    for (const auto& term : exclude_terms) parts.push_back("-" + term);
    return strip(join(parts, " "));
}

json SearchResult::to_json() const {
    json keywords = json::array();
    // An empty keyword list still yields an array, never null.
    for (const auto& k : matched_keywords) keywords.push_back(k);
    return json{{"id", id},
                {"provider_id", provider_id},
                {"provider_name", provider_name},
                {"title", title},
                {"result_type", result_type},
                {"matched_keywords", std::move(keywords)},
                {"snippet", snippet},
                {"source_url", source_url},
                {"timestamp_utc", timestamp_utc},
                {"confidence_score", confidence_score},
                {"confidence_rationale", confidence_rationale},
                {"raw_metadata", raw_metadata},
                {"status", status}};
}

}  // namespace tz
