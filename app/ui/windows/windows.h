#pragma once
// The application's windows.
#include "app/ui/windows/main_window.h"
