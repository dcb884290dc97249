#pragma once
// Everything of app/config: constants, paths, settings and credential storage.
#include "app/config/constants.h"
#include "app/config/paths.h"
#include "app/config/secret_store.h"
#include "app/config/settings.h"
