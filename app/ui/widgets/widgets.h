#pragma once
// The shared widgets that pages are built from, and the seams they take.
#include "app/ui/widgets/empty_state.h"
#include "app/ui/widgets/finding_table.h"
#include "app/ui/widgets/notifier.h"
#include "app/ui/widgets/page_header.h"
#include "app/ui/widgets/stat_card.h"
#include "app/ui/widgets/status_badge.h"
#include "app/ui/widgets/ui_safety.h"
#include "app/ui/widgets/ui_seams.h"
