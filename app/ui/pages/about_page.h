#pragma once
// Product identity (logo, name, tagline, version, publisher and website) and
// the ethics and privacy statement. The website link goes to the browser
// through the page's LinkOpener.
#include <QWidget>
#include <string>

#include "app/config/paths.h"
#include "app/ui/widgets/ui_seams.h"

class QLabel;

namespace tz {

class AboutPage : public QWidget {
    Q_OBJECT
public:
    // The logo is icon.png of `assets_dir`; the shield emoji stands in when
    // that file is missing or unreadable.
    explicit AboutPage(QWidget* parent = nullptr, UiSeams seams = {},
                       const std::string& assets_dir = get_assets_dir());

    QLabel* logo_label() const { return logo_; }
    QLabel* website_label() const { return website_; }
    QLabel* statement_label() const { return statement_; }

private:
    UiSeams seams_;
    QLabel* logo_ = nullptr;
    QLabel* website_ = nullptr;
    QLabel* statement_ = nullptr;
};

}  // namespace tz
