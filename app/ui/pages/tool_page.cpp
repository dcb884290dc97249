/*
 * Runs a tool page's look-up on a background thread and shows its findings or a warning.
 * start_run() normalises the input and starts a thread that calls run_providers() and posts the
 * outcome to the run's signals object; on_finished() or on_error() receives it on the GUI thread
 * and calls end_run() before anything else. A joinable worker_ is what marks a run as active, so
 * worker_, run_signals_ and run_token_ are set together in start_run() and cleared together in
 * end_run().
 */
#include "app/ui/pages/tool_page.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>
#include <exception>
#include <optional>
#include <stdexcept>
#include <system_error>

#include "app/ui/widgets/finding_table.h"
#include "app/ui/widgets/page_header.h"

namespace tz {

namespace {

// When error is set, findings is empty and the page shows a warning; otherwise the run counts as
// finished, even with no findings at all.
struct RunOutcome {
    std::vector<Finding> findings;
    std::optional<QString> error;
};

// The body of a run (on its own thread).
RunOutcome run_providers(const ToolProviders& providers, const std::string& value, const std::string& type,
                         ToolResultRule rule, const QString& fallback_error,
                         const CancellationTokenPtr& token) {
    RunOutcome outcome;
    try {
        // front() on an empty vector is undefined behaviour, so an empty list is turned into an
        // exception, whose text becomes the run's error below.
        if (providers.empty()) throw std::logic_error("No provider is configured for this page.");
        switch (rule) {
            case ToolResultRule::SuccessCheck: {
                ProviderResult result = providers.front()->run(value, type, std::nullopt, token);
                if (result.success)
                    outcome.findings = std::move(result.findings);
                else if (result.error_message && !result.error_message->empty())
                    outcome.error = QString::fromStdString(*result.error_message);
                else
                    outcome.error = fallback_error;
                break;
            }
            case ToolResultRule::AnyOutcome:
                outcome.findings = providers.front()->run(value, type, std::nullopt, token).findings;
                break;
            case ToolResultRule::JoinSuccessful:
                // A failed result is skipped, so if all of them fail the run still finishes, with
                // an empty list. An exception is different: if the second of two providers throws,
                // the findings already taken from the first are cleared and the run ends in an
                // error.
                for (const auto& provider : providers) {
                    ProviderResult result = provider->run(value, type, std::nullopt, token);
                    if (!result.success) continue;
                    for (Finding& finding : result.findings) outcome.findings.push_back(std::move(finding));
                }
                break;
        }
    } catch (const std::exception& e) {
        outcome.findings.clear();
        outcome.error = QString::fromUtf8(e.what());
    } catch (...) {
        // An exception that left the thread's function would end the process, so those not derived
        // from std::exception are caught as well.
        outcome.findings.clear();
        outcome.error = QStringLiteral("Unknown error");
    }
    return outcome;
}

QFrame* notice_frame(const QString& html, QLabel** label_out, QWidget* parent) {
    auto* frame = new QFrame(parent);
    frame->setObjectName(QStringLiteral("toolNotice"));
    frame->setStyleSheet(QStringLiteral(
        "QFrame#toolNotice { background-color: #161b22; border: 1px solid #30363d; border-radius: 6px; "
        "padding: 8px; }"));
    auto* layout = new QVBoxLayout(frame);
    auto* label = new QLabel(frame);
    label->setTextFormat(Qt::RichText);  // fixed text of the page, never outside data
    label->setText(html);
    label->setWordWrap(true);
    label->setStyleSheet(QStringLiteral("color: #d29922; font-size: 11px;"));
    layout->addWidget(label);
    *label_out = label;
    return frame;
}

}  // namespace

// The config is moved into config_, so the body must read the texts from there and not from the
// parameter.
ToolPage::ToolPage(ToolPageConfig config, const ToolProviderFactory& make_providers, UiSeams seams,
                   QWidget* parent)
    : QWidget(parent), config_(std::move(config)), seams_(seams), providers_(make_providers()) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 24, 28, 24);
    layout->setSpacing(16);

    const ToolPageTexts& texts = config_.texts;
    header_ = new PageHeader(texts.title, texts.description, {}, {}, texts.badge, this);
    layout->addWidget(header_);

    auto* input_card = new QFrame(this);
    input_card->setProperty("class", "card");
    auto* input_row = new QHBoxLayout(input_card);
    input_row->setSpacing(12);
    input_ = new QLineEdit(input_card);
    input_->setPlaceholderText(texts.placeholder);
    button_ = new QPushButton(texts.button, input_card);
    button_->setProperty("class", "primaryBtn");
    button_->setCursor(Qt::PointingHandCursor);
    input_row->addWidget(input_, 4);
    input_row->addWidget(button_, 1);
    layout->addWidget(input_card);

    // Without notice text no frame is made and notice_ stays null.
    if (!texts.notice_html.isEmpty()) layout->addWidget(notice_frame(texts.notice_html, &notice_, this));

    progress_ = new QProgressBar(this);
    progress_->setFixedHeight(8);
    // An empty range makes Qt show a busy indicator, since a run reports no progress until it
    // ends.
    progress_->setRange(0, 0);
    progress_->setTextVisible(false);
    progress_->hide();
    layout->addWidget(progress_);

    table_ = new FindingTableWidget(this, seams_);
    layout->addWidget(table_, 1);

    connect(button_, &QPushButton::clicked, this, &ToolPage::start_run);
    connect(input_, &QLineEdit::returnPressed, this, &ToolPage::start_run);
}

ToolPage::~ToolPage() {
    if (worker_.joinable()) {
        // The outcome has nowhere to go any more: stop the providers and wait
        // for them to return.
        run_token_->cancel();
        disconnect(run_signals_, nullptr, this, nullptr);
        // Must come before the delete below, because the thread uses the signals object until it
        // returns; destroying a joinable std::thread would also end the process.
        worker_.join();
    }
    delete run_signals_;  // also drops an outcome posted to it and not yet emitted
}

void ToolPage::set_target(const QString& text) {
    input_->setText(text);
    start_run();
}

void ToolPage::start_run() {
    if (worker_.joinable()) return;  // one run at a time
    const QString raw = input_->text().trimmed();
    if (raw.isEmpty()) return;

    std::string value;
    try {
        // Runs before any state changes, so after a rejected input the page is still idle and the
        // text can be corrected.
        value = config_.normalizer(raw.toStdString());
    } catch (const std::exception& e) {
        seams_.notifier->warning(this, config_.texts.warning_title, QString::fromUtf8(e.what()));
        return;
    }

    // Held in a local until the thread exists, and connected before it starts so that its outcome
    // always has a receiver.
    auto* run_signals = new ToolRunSignals();
    connect(run_signals, &ToolRunSignals::finished, this, &ToolPage::on_finished);
    connect(run_signals, &ToolRunSignals::error, this, &ToolPage::on_error);
    auto token = std::make_shared<CancellationToken>();
    try {
        // The thread works on copies of the page's settings and shared pointers to its providers;
        // it gets no pointer to the page and touches no widget.
        worker_ = std::thread([run_signals, providers = providers_, value, type = config_.target_type,
                               rule = config_.rule, fallback = config_.texts.fallback_error, token] {
            RunOutcome outcome = run_providers(providers, value, type, rule, fallback, token);
            // Emitted on the GUI thread, where the signals object lives; the
            // page keeps the object alive until it has joined this thread.
            QMetaObject::invokeMethod(
                run_signals,
                [run_signals, outcome = std::move(outcome)] {
                    if (outcome.error)
                        emit run_signals->error(*outcome.error);
                    else
                        emit run_signals->finished(outcome.findings);
                },
                Qt::QueuedConnection);
        });
    } catch (const std::system_error& e) {
        // No thread was started, so nothing else uses the object, and the members still describe
        // an idle page.
        delete run_signals;
        seams_.notifier->warning(this, config_.texts.warning_title, QString::fromUtf8(e.what()));
        return;
    }
    // Setting these after the thread has started is early enough: the outcome is queued for the
    // GUI thread, which cannot deliver it before this function returns, however quick the run was.
    run_signals_ = run_signals;
    run_token_ = std::move(token);
    button_->setEnabled(false);
    input_->setEnabled(false);
    progress_->show();
}

void ToolPage::end_run() {
    worker_.join();  // it has posted its outcome and is returning
    // Deleted later rather than at once, because end_run() is called from a slot while this object
    // is still emitting its signal.
    run_signals_->deleteLater();
    run_signals_ = nullptr;
    run_token_.reset();
    button_->setEnabled(true);
    input_->setEnabled(true);
    progress_->hide();
}

void ToolPage::on_finished(const std::vector<Finding>& findings) {
    end_run();
    table_->set_findings(findings);
}

void ToolPage::on_error(const QString& message) {
    // Ends the run first, so the controls are already enabled again while the warning is on
    // screen.
    end_run();
    seams_.notifier->warning(this, config_.texts.warning_title, message);
}

}  // namespace tz
