// The document extractor page ingesting a 10 MiB document of mixed log lines
// (the extractor bench's mix): from the ingest button's click to the entity
// table filled and painted in a shown window, with a case chosen, so the
// custody row is written as well. The extractor's own ingest of the same file
// is timed alone first; the difference is the page's share (labels, table
// model, layout and paint). Goal: under 1.5 s from click to painted table.
//
// Every figure is the best of three rounds, which keeps it steady on a
// shared machine.
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

#include "app/core/logging.h"
#include "app/services/case_service.h"
#include "app/services/document_extractor_service.h"
#include "app/storage/database.h"
#include "app/ui/pages/document_extractor_page.h"
#include "app/ui/theme/theme.h"
#include "bench/document_mix.h"

namespace {

constexpr std::size_t kMiB = 1048576;
constexpr int kRounds = 3;
constexpr double kGoalMs = 1500.0;

// Messages go nowhere: the success box would wait for a click.
class SilentNotifier final : public tz::Notifier {
public:
    int messages = 0;
    void information(QWidget*, const QString&, const QString&) override { ++messages; }
    void warning(QWidget*, const QString&, const QString&) override { ++messages; }
    void critical(QWidget*, const QString&, const QString&) override { ++messages; }
    bool question(QWidget*, const QString&, const QString&, bool) override { return false; }
};

double elapsed_ms(const std::function<void()>& step) {
    QElapsedTimer timer;
    timer.start();
    step();
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    tz::set_root_level(tz::LogLevel::Warning);
    QTemporaryDir dir;
    if (!dir.isValid()) return 1;
    tz::DatabaseManager db(dir.path().toStdString() + "/cases.db");
    const tz::Case target_case = tz::CaseService(&db).create_case("Bench case");

    const std::string path = dir.path().toStdString() + "/mixed.log";
    std::ofstream(path, std::ios::binary) << tz::bench::mixed_logs(10 * kMiB, 1);

    tz::DocumentExtractorService extractor(&db);
    SilentNotifier notifier;
    tz::UiSeams seams;
    seams.notifier = &notifier;
    QWidget window;
    window.setStyleSheet(tz::CYBER_DARK_STYLESHEET);
    window.resize(1280, 800);
    auto* page = new tz::DocumentExtractorPage(&window, &db, seams);
    page->resize(1280, 800);
    window.show();
    QApplication::processEvents();
    page->case_selector()->setCurrentIndex(
        page->case_selector()->findData(QString::fromStdString(target_case.id)));
    if (!page->choose_document(QString::fromStdString(path))) return 1;

    // The extractor alone and through the page, round by round, so that both
    // see the same state of the machine.
    std::size_t entities = 0;
    double service_ms = 1e12;
    double page_ms = 1e12;
    for (int round = 0; round < kRounds; ++round) {
        service_ms = std::min(service_ms, elapsed_ms([&] {
                                  entities = extractor.process_file(path, target_case.id).entities.size();
                              }));
        page_ms = std::min(page_ms, elapsed_ms([&] {
                               page->ingest_button()->click();
                               QApplication::processEvents();  // layout and paint of the filled table
                               page->entity_table()->viewport()->repaint();
                           }));
    }
    std::printf("extractor alone, 10 MiB mixed log lines: %8.1f ms (%zu entities)\n", service_ms, entities);
    const int rows = page->entity_table()->model()->rowCount();
    const bool met = page_ms < kGoalMs && rows == static_cast<int>(entities) && notifier.messages == kRounds;
    std::printf("page, click to painted table:            %8.1f ms (%d rows)  goal < %.0f ms: %s\n", page_ms,
                rows, kGoalMs, met ? "met" : "MISSED");
    std::printf("page's share beyond the extractor:       %8.1f ms\n", page_ms - service_ms);
    return met ? 0 : 1;
}
