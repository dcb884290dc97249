/*
 * Converts graph edges and nodes to JSON and back, with a table that gives each edge type its
 * stored text. from_json fills a default record through RecordReader and throws ValidationError on
 * an absent required key; to_json writes the same keys.
 */
#include "app/models/relationship.h"

#include "app/models/record_json.h"

namespace tz {

// The stored text is not always the lower-case name: LISTED_IN_CERTIFICATE is "listed_in_cert", so
// the text cannot be derived from the enumerator.
const std::vector<EnumEntry<RelationshipType>>& EnumText<RelationshipType>::entries() {
    static const std::vector<EnumEntry<RelationshipType>> list{
        {RelationshipType::RESOLVES_TO, "RESOLVES_TO", "resolves_to"},
        {RelationshipType::USES_NAMESERVER, "USES_NAMESERVER", "uses_nameserver"},
        {RelationshipType::ADVERTISES_MX, "ADVERTISES_MX", "advertises_mx"},
        {RelationshipType::LISTED_IN_CERTIFICATE, "LISTED_IN_CERTIFICATE", "listed_in_cert"},
        {RelationshipType::SUBDOMAIN_OF, "SUBDOMAIN_OF", "subdomain_of"},
        {RelationshipType::HOSTED_ON_ASN, "HOSTED_ON_ASN", "hosted_on_asn"},
        {RelationshipType::OBSERVED_PROFILE, "OBSERVED_PROFILE", "observed_profile"},
        {RelationshipType::ASSOCIATED_DOMAIN, "ASSOCIATED_DOMAIN", "associated_domain"},
        {RelationshipType::HISTORICAL_LINK, "HISTORICAL_LINK", "historical_link"},
        {RelationshipType::CORRELATED_WITH, "CORRELATED_WITH", "correlated_with"},
    };
    return list;
}

Relationship Relationship::from_json(const json& values) {
    const RecordReader in(values, "Relationship");
    Relationship r;
    in.read("id", r.id);
    in.read("case_id", r.case_id);
    in.require("source_node", r.source_node);
    in.require("target_node", r.target_node);
    // Required because the member starts as RESOLVES_TO, the zero value; a plain read would pass
    // off an edge without a type as that one.
    in.require("relationship_type", r.relationship_type);
    in.read("evidence_finding_id", r.evidence_finding_id);
    // Free text that stays "High" when absent; it is not checked against ConfidenceLevel.
    in.read("confidence", r.confidence);
    in.read("provenance_source", r.provenance_source);
    return r;
}

json Relationship::to_json() const {
    return json{
        {"id", id},
        {"case_id", optional_json(case_id)},
        {"source_node", source_node},
        {"target_node", target_node},
        {"relationship_type", tz::to_value(relationship_type)},
        {"evidence_finding_id", optional_json(evidence_finding_id)},
        {"confidence", confidence},
        {"provenance_source", provenance_source},
    };
}

// Unlike an edge, a node gets no generated id: an absent one is an error.
GraphNode GraphNode::from_json(const json& values) {
    const RecordReader in(values, "GraphNode");
    GraphNode n;
    in.require("id", n.id);
    in.require("label", n.label);
    in.require("node_type", n.node_type);
    // Must be an object when present, so null fails; when absent it stays {}.
    in.read("metadata", n.metadata);
    return n;
}

json GraphNode::to_json() const {
    return json{{"id", id}, {"label", label}, {"node_type", node_type}, {"metadata", metadata}};
}

}  // namespace tz
