#pragma once
// The static catalogue of documented public sources (shown on the
// data-sources page) and the offline table of sample corporate records
// (searched by the corporate keyword source). Nothing here is queried over
// the network.
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "app/models/source.h"

namespace tz {

// The national sources and the regional internet registry (five), then the
// international directories (two); catalogue order.
extern const std::vector<SourceMetadata> PAKISTAN_SOURCES;
extern const std::vector<SourceMetadata> INTERNATIONAL_SOURCES;

struct CorporateRecord {
    std::string name;
    std::string symbol;
    std::string sector;
    std::string status;
    std::string registration_date;
    std::string portal_url;  // the securities regulator's e-services portal
};

// Registration key -> record (five sample companies).
extern const std::map<std::string, CorporateRecord> PAKISTAN_CORPORATE_REGISTRY;

// Class-level access to the catalogue; never instantiated.
class SourceRegistry {
public:
    SourceRegistry() = delete;

    // The seven sources: PAKISTAN_SOURCES then INTERNATIONAL_SOURCES.
    static const std::vector<SourceMetadata>& get_all_sources();
    static std::optional<SourceMetadata> get_source_by_id(const std::string& source_id);
    // The sources of category PAKISTAN (four).
    static std::vector<SourceMetadata> get_pakistan_sources();
};

}  // namespace tz
