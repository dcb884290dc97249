#pragma once
// STIX 2.1 bundle of a case's findings and relationships: an identity for
// this system, one observable per distinct value (IP addresses, domain names,
// e-mail addresses, URLs, autonomous systems, user accounts), certificate
// objects and relationships. Identifiers are fresh random UUIDs; every object
// of one bundle carries the same timestamp.
#include <optional>
#include <string>
#include <vector>

#include "app/core/json_text.h"
#include "app/models/case.h"
#include "app/models/finding.h"
#include "app/models/relationship.h"

namespace tz {

class STIXBundleService {
public:
    STIXBundleService() = default;

    const std::string& spec_version() const { return spec_version_; }

    // The bundle object (keys in STIX order). The case contributes nothing;
    // it is accepted so that callers pass what they export.
    json export_case_to_stix_bundle(const std::optional<Case>& case_record = std::nullopt,
                                    const std::vector<Finding>& findings = {},
                                    const std::vector<Relationship>& relationships = {}) const;

    // The bundle as JSON text: `indent` blanks per level, non-ASCII kept, no
    // final line end.
    std::string export_bundle_to_json(const std::optional<Case>& case_record = std::nullopt,
                                      const std::vector<Finding>& findings = {},
                                      const std::vector<Relationship>& relationships = {}, int indent = 2) const;

private:
    std::string spec_version_ = "2.1";
};

// The STIX relationship verb of an edge type ("resolves-to", "uses", ...).
const char* stix_relationship_verb(RelationshipType type);

// True when `name` is a host name that STIX accepts as a domain-name value:
// letter-digit-hyphen labels of 1 to 63 characters (no hyphen at either end,
// none in the third and fourth place except the "xn--" of a well-formed
// internationalised label), at most 253 characters, one final dot allowed.
bool is_stix_host_name(std::string_view name);

}  // namespace tz
