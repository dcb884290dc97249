#pragma once
// The investigation engine's fixed roster of collection providers.
#include <memory>
#include <vector>

#include "app/providers/base.h"

namespace tz {

// One object of each collection provider, in roster order, with its default
// settings.
std::vector<std::shared_ptr<const BaseProvider>> default_roster();

}  // namespace tz
