#pragma once
// The left column of the main window: the brand block and one navigation
// button per page, grouped under headings. NAV_ITEMS is the table of the
// pages; a row's index is the page's position in the main window's stack and
// the number that every navigation request carries.
#include <QFrame>
#include <array>
#include <string>
#include <vector>

#include "app/config/paths.h"

class QLabel;
class QPushButton;

namespace tz {

struct NavItem {
    int index;
    const char* label;
    const char* group;
};

inline constexpr int NAV_PAGE_COUNT = 23;

inline constexpr std::array<NavItem, NAV_PAGE_COUNT> NAV_ITEMS{{
    {0, "Dashboard", "// OVERVIEW"},
    {1, "New Investigation", "// OVERVIEW"},
    {2, "Identity Intelligence", "// INTELLIGENCE"},
    {3, "Advanced Search", "// INTELLIGENCE"},
    {4, "GitHub Intelligence", "// INTELLIGENCE"},
    {5, "Domain Intelligence", "// INTELLIGENCE"},
    {6, "IP & Network Intel", "// INTELLIGENCE"},
    {7, "DNS Explorer", "// INTELLIGENCE"},
    {8, "Certificate Intelligence", "// INTELLIGENCE"},
    {9, "Website Inspector", "// INTELLIGENCE"},
    {10, "Subdomain Discovery", "// INTELLIGENCE"},
    {11, "Investigation Graph", "// ANALYSIS"},
    {12, "Entity Resolution (EERE)", "// ANALYSIS"},
    {13, "Document Extractor (UDEE)", "// ANALYSIS"},
    {14, "Temporal Diff (TICE)", "// ANALYSIS"},
    {15, "Saved Cases", "// WORKSPACE"},
    {16, "Findings & Evidence", "// WORKSPACE"},
    {17, "Report Builder", "// WORKSPACE"},
    {18, "Saved Searches", "// WORKSPACE"},
    {19, "Data Sources", "// SYSTEM OPS"},
    {20, "Settings", "// SYSTEM OPS"},
    {21, "Diagnostics", "// SYSTEM OPS"},
    {22, "About TALVEK", "// SYSTEM OPS"},
}};

class Sidebar : public QFrame {
    Q_OBJECT
public:
    // `assets_dir` holds icon.png, the brand logo (the shield glyph stands in
    // when it is missing).
    explicit Sidebar(QWidget* parent = nullptr, const std::string& assets_dir = get_assets_dir());

    // Checks the button of `index` (unchecking the one checked before) when
    // 0 <= index < NAV_PAGE_COUNT; any other index changes nothing. Emits
    // nothing.
    void set_active_page(int index);

    // The navigation buttons in NAV_ITEMS order, and the group headings in
    // the order shown.
    const std::vector<QPushButton*>& nav_buttons() const { return buttons_; }
    const std::vector<QLabel*>& group_labels() const { return groups_; }
    QLabel* logo_label() const { return logo_; }

signals:
    // On every click of a navigation button, also of the page already shown.
    void page_selected(int index);

private:
    QWidget* build_brand(const std::string& assets_dir);
    QWidget* build_navigation();

    std::vector<QPushButton*> buttons_;
    std::vector<QLabel*> groups_;
    QLabel* logo_ = nullptr;
};

}  // namespace tz
