#pragma once
// The desktop interface: the main window and the application style sheet.
#include "app/ui/theme/theme.h"
#include "app/ui/windows/main_window.h"
