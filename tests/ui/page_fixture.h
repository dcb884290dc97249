#pragma once
// A fixture for page tests: a case database of its own in a temporary
// directory, HOME pointed into it (so the reports directory lies there too),
// and the recording desktop fakes.
#include <gtest/gtest.h>

#include <QString>
#include <QTemporaryDir>
#include <ostream>
#include <string>
#include <vector>

#include "app/models/finding.h"
#include "app/services/case_service.h"
#include "app/storage/database.h"
#include "app/ui/dialogs/file_chooser.h"
#include "tests/ui/ui_fakes.h"

// Readable QString values in test failure messages.
inline void PrintTo(const QString& text, std::ostream* os) { *os << '"' << text.toStdString() << '"'; }

namespace tz::test {

// Records each save-file request and answers with the next of `answers`
// (an empty text, i.e. cancelled, when none is left); open-file requests
// likewise with `open_requests` and `open_answers`.
class RecordingFileChooser : public FileChooser {
public:
    struct Request {
        QString caption, start, filter;
    };
    std::vector<Request> requests;
    QStringList answers;
    std::vector<Request> open_requests;
    QStringList open_answers;
    QString save_file_name(QWidget*, const QString& caption, const QString& start,
                           const QString& filter) override {
        return answer(requests, answers, {caption, start, filter});
    }
    QString open_file_name(QWidget*, const QString& caption, const QString& start,
                           const QString& filter) override {
        return answer(open_requests, open_answers, {caption, start, filter});
    }

private:
    static QString answer(std::vector<Request>& asked, QStringList& given, Request request) {
        asked.push_back(std::move(request));
        return given.isEmpty() ? QString() : given.takeFirst();
    }
};

class PageTest : public ::testing::Test {
protected:
    PageTest() : saved_home_(qgetenv("HOME")) { qputenv("HOME", dir_.path().toUtf8()); }
    ~PageTest() override { qputenv("HOME", saved_home_); }

    // A stored case last updated at `updated_at`, with `findings` findings.
    Case stored_case(const std::string& title, const std::string& updated_at, int findings = 0,
                     std::vector<std::string> tags = {}) {
        Case c = service_.create_case(title, "", tags);
        std::vector<Finding> batch;
        for (int i = 0; i < findings; ++i) {
            Finding f;
            f.target_value = title + ".example";
            f.category = "DNS Infrastructure";
            f.title = title + " finding " + std::to_string(i);
            f.summary_value = "value " + std::to_string(i);
            f.timestamp_utc = "2026-01-01T00:00:0" + std::to_string(i % 10) + "+00:00";
            batch.push_back(f);
        }
        if (!batch.empty()) {
            EXPECT_EQ(service_.add_findings_to_case(c.id, batch), findings);
        }
        c.updated_at = updated_at;
        EXPECT_TRUE(db_.update_case(c));
        c.findings_count = findings;
        return c;
    }

    QByteArray saved_home_;
    QTemporaryDir dir_;
    DatabaseManager db_{dir_.path().toStdString() + "/cases.db"};
    CaseService service_{&db_};
    FakeDesktop desktop_;
};

}  // namespace tz::test
