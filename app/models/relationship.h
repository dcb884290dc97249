#pragma once
// A directed edge between two observed entity values, and the (unused) graph
// node record.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/core/json_text.h"
#include "app/core/time_utils.h"
#include "app/models/enum_text.h"

namespace tz {

enum class RelationshipType {
    RESOLVES_TO,
    USES_NAMESERVER,
    ADVERTISES_MX,
    LISTED_IN_CERTIFICATE,  // stored as "listed_in_cert"
    SUBDOMAIN_OF,
    HOSTED_ON_ASN,
    OBSERVED_PROFILE,
    ASSOCIATED_DOMAIN,
    HISTORICAL_LINK,
    CORRELATED_WITH,
};

template <>
struct EnumText<RelationshipType> {
    static constexpr std::string_view type_name = "RelationshipType";
    static const std::vector<EnumEntry<RelationshipType>>& entries();
};

inline RelationshipType parse_relationship_type(std::string_view value) {
    return parse_enum<RelationshipType>(value);
}

struct Relationship {
    std::string id = new_uuid4();
    std::optional<std::string> case_id{};
    std::string source_node{};              // required
    std::string target_node{};              // required
    RelationshipType relationship_type{};  // required
    std::optional<std::string> evidence_finding_id{};
    std::string confidence = "High";
    std::string provenance_source{};

    static Relationship from_json(const json& values);
    json to_json() const;
    friend bool operator==(const Relationship&, const Relationship&) = default;
};

// Declared for completeness; nothing builds, stores or reads it.
struct GraphNode {
    std::string id{};         // required
    std::string label{};      // required
    std::string node_type{};  // required
    json metadata = json::object();

    static GraphNode from_json(const json& values);
    json to_json() const;
    friend bool operator==(const GraphNode&, const GraphNode&) = default;
};

}  // namespace tz
