#pragma once
// The keyword-search part of the screenshot tool: an advanced search page on
// scripted sources (no network) that has run one sweep, in place of the
// window's own page, and saved templates for the saved searches page.

namespace tz {
class MainWindow;

void stage_keyword_search_demo(MainWindow& window);
}  // namespace tz
