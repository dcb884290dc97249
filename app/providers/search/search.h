#pragma once
// The keyword-search package: SearchQuery, SearchResult, SearchScope,
// BaseSearchProvider and SearchProviderRegistry (with the nine sources).
#include "app/providers/search/base_provider.h"
#include "app/providers/search/models.h"
#include "app/providers/search/registry.h"
