#pragma once
// The identity adapter framework: CheckStatus, PlatformCategory,
// OperationalTier, PlatformSpec, IdentityResult, BasePlatformAdapter and
// PlatformRegistry.
#include "app/providers/identity/models.h"
#include "app/providers/identity/base_adapter.h"
#include "app/providers/identity/registry.h"
