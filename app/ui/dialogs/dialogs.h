#pragma once
// The case and export dialogs.
#include "app/ui/dialogs/case_dialog.h"
#include "app/ui/dialogs/export_dialog.h"
#include "app/ui/dialogs/file_chooser.h"
