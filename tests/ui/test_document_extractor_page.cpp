// The document extractor page: the case selector, the size pre-check before
// any reading, ingest into the custody labels and the entity table, commit
// and queue with the case chosen now (enabled only with a case chosen at
// ingest), JSON export, and what the analyst sees when the store refuses.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QBrush>
#include <QComboBox>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableView>
#include <memory>
#include <set>

#include "app/core/json_text.h"
#include "app/services/document_extractor_service.h"
#include "app/ui/pages/document_extractor_page.h"
#include "tests/ui/page_fixture.h"

namespace tz {
namespace {

// One line of each kind the page colours differently, and one with text
// outside ASCII in its context.
const char* const kMixedDocument =
    "2024-05-01 login from 203.0.113.7 by analyst@corp-example.com\n"
    "\n"
    "beacon https://Evil.Example.COM/path?q=1 hash "
    "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855\n"
    "Exploit CVE-2021-44228 seen on AS13335 — résumé\n";

// Each test drives the page through its own widgets, then checks the outcome in three places: the
// widgets, the recorded messages and the database. The page and the test share one db_, which lets
// a test delete a case or break a table behind the page's back.
class DocumentExtractorPageTest : public test::PageTest {
protected:
    // Cases stored before this call are listed without a refresh(); those stored later need one.
    std::unique_ptr<DocumentExtractorPage> make_page() {
        return std::make_unique<DocumentExtractorPage>(nullptr, &db_, desktop_.seams(), chooser_);
    }
    // Writes the bytes and returns the full path. The file is closed when the local QFile goes out
    // of scope, so the content is on disk before the page opens it.
    QString write_file(const QString& name, const QByteArray& bytes) {
        const QString path = dir_.path() + "/" + name;
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
        return path;
    }
    // Selects the case by id in the page's selector (an empty id: the first entry).
    static void select_case(DocumentExtractorPage& page, const std::string& id) {
        QComboBox* selector = page.case_selector();
        // The first entry carries no case id and cannot be found by data, so an empty id maps to
        // index 0 directly. An unlisted id gives -1, which the next line rejects.
        const int index = id.empty() ? 0 : selector->findData(QString::fromStdString(id));
        ASSERT_GE(index, 0);
        selector->setCurrentIndex(index);
    }
    // Chooses and ingests `path`; the ingest's own message is checked by the caller.
    static void ingest(DocumentExtractorPage& page, const QString& path) {
        // A failed ASSERT here leaves this helper, not the calling test. It does keep the button
        // from ingesting an earlier choice.
        ASSERT_TRUE(page.choose_document(path));
        page.ingest_button()->click();
    }
    const test::RecordingNotifier::Message& last_message() {
        // Stands in when nothing was recorded, so the test fails on the expectation below instead
        // of calling back() on an empty container.
        static const test::RecordingNotifier::Message none{};
        EXPECT_FALSE(desktop_.notifier.messages.empty());
        return desktop_.notifier.messages.empty() ? none : desktop_.notifier.messages.back();
    }
    // Reads through the table's model, so the checks do not depend on painting or on the page
    // being shown. Rows and columns count from 0.
    QString cell(DocumentExtractorPage& page, int row, int column, int role = Qt::DisplayRole) {
        const QAbstractItemModel* model = page.entity_table()->model();
        return model->data(model->index(row, column), role).toString();
    }
    int rows(DocumentExtractorPage& page) { return page.entity_table()->model()->rowCount(); }
    // Reads the store rather than the page, to show what was really saved.
    std::vector<EvidenceDocument> custody_rows() { return db_.get_evidence_documents(); }
    // The enabled states in the fixed order commit, queue, export, so one comparison covers all
    // three buttons.
    static std::vector<bool> actions(DocumentExtractorPage& page) {
        return {page.commit_button()->isEnabled(), page.queue_button()->isEnabled(),
                page.export_button()->isEnabled()};
    }

    // Keeps save requests and open requests in separate lists, each with its own queue of answers.
    // A request without an answer acts as a cancel.
    test::RecordingFileChooser chooser_;
};

TEST_F(DocumentExtractorPageTest, CaseSelectorListsCasesAndKeepsTheChoiceWhileListed) {
    const Case older = stored_case("Older <b>case</b>", "2026-01-01T00:00:00+00:00");
    // Stored second but listed first: the entry with the later timestamp comes directly below the
    // prompt.
    stored_case("Newer case", "2026-02-01T00:00:00+00:00");
    auto page = make_page();
    QComboBox* selector = page->case_selector();
    // The prompt plus two cases.
    ASSERT_EQ(selector->count(), 3);
    EXPECT_EQ(selector->itemText(0), "Select an Active Case...");
    // Invalid item data is what sets the prompt apart from a real case.
    EXPECT_FALSE(selector->itemData(0).isValid());
    EXPECT_EQ(selector->itemText(1), "Newer case");
    EXPECT_EQ(selector->itemText(2), "Older <b>case</b>");
    EXPECT_EQ(selector->itemData(2).toString().toStdString(), older.id);
    EXPECT_EQ(selector->currentIndex(), 0);

    select_case(*page, older.id);
    // The new case goes in above the chosen one and moves it from index 2 to 3, so refresh() has
    // to restore the choice by id, not by position.
    stored_case("Newest case", "2026-03-01T00:00:00+00:00");
    page->refresh();
    EXPECT_EQ(selector->count(), 4);
    EXPECT_EQ(selector->currentData().toString().toStdString(), older.id);

    ASSERT_TRUE(db_.delete_case(older.id));
    page->refresh();
    // A chosen case that no longer exists falls back to the prompt instead of sliding to a
    // neighbouring case.
    EXPECT_EQ(selector->currentIndex(), 0);

    // A failed read reports and leaves the selector as it was.
    ASSERT_EQ(sqlite3_exec(db_.get_connection(), "ALTER TABLE cases RENAME TO cases_gone;", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    page->refresh();
    EXPECT_EQ(last_message().kind, "critical");
    EXPECT_EQ(last_message().title, "Database Error");
    // The prompt, "Newest case" and "Newer case", as left by the refresh after the deletion. An
    // implementation that cleared the list before reading would fail here.
    EXPECT_EQ(selector->count(), 3);
    EXPECT_EQ(selector->itemText(1), "Newest case");
}

TEST_F(DocumentExtractorPageTest, PreCheckRefusesFilesAboveTheLimitBeforeReadingThem) {
    auto page = make_page();
    // Nothing is chosen yet, so there is nothing to ingest.
    EXPECT_FALSE(page->ingest_button()->isEnabled());
    // A single "&" would be taken as a shortcut mark and not shown.
    EXPECT_EQ(page->ingest_button()->text(), QString::fromUtf8("⚡ Ingest && Extract"));
    EXPECT_EQ(page->file_label()->text(), "No document selected (Max 10 MB)");

    // The dialog's request; cancelling it changes nothing.
    page->choose_button()->click();
    ASSERT_EQ(chooser_.open_requests.size(), 1u);
    EXPECT_EQ(chooser_.open_requests[0].caption, "Select Untrusted Document for Entity Extraction");
    EXPECT_EQ(chooser_.open_requests[0].filter,
              "Supported Documents (*.txt *.log *.csv *.json);;All Files (*.*)");
    EXPECT_FALSE(page->chosen_path().has_value());
    EXPECT_FALSE(page->ingest_button()->isEnabled());

    // 2048 bytes divided by 1024 gives the "2.0 KB" expected below. The tags in the name test that
    // the label does not render them.
    const QString small = write_file("<b>report<br>.txt", QByteArray(2048, 'a'));
    chooser_.open_answers << small;
    page->choose_button()->click();
    EXPECT_EQ(page->chosen_path(), small);
    EXPECT_EQ(page->file_label()->text(), "<b>report<br>.txt (2.0 KB)");
    // Without the plain text format, QLabel could detect the tags as rich text and hide them from
    // the analyst.
    EXPECT_EQ(page->file_label()->textFormat(), Qt::PlainText);
    EXPECT_TRUE(page->ingest_button()->isEnabled());
    EXPECT_TRUE(desktop_.notifier.messages.empty());

    // Sparse files of exactly the limit and one byte more.
    const auto sized = [this](const QString& name, qint64 size) {
        const QString path = write_file(name, {});
        // Extends the empty file to the wanted size without writing ten megabytes of data.
        EXPECT_TRUE(QFile::resize(path, size));
        return path;
    };
    const QString at_limit = sized("at_limit.log", MAX_DOCUMENT_SIZE_BYTES);
    // The limit itself is allowed: 10 MB is 10485760 bytes, or 10240.0 KB.
    EXPECT_TRUE(page->choose_document(at_limit));
    EXPECT_EQ(page->file_label()->text(), "at_limit.log (10240.0 KB)");

    const QString over = sized("over.log", MAX_DOCUMENT_SIZE_BYTES + 1);
    EXPECT_FALSE(page->choose_document(over));
    EXPECT_EQ(last_message().kind, "critical");
    EXPECT_EQ(last_message().title, "File Too Large");
    // One byte over the limit still rounds to 10.00 MB, so the two figures in the message look
    // equal although the file was refused.
    EXPECT_EQ(last_message().text, "File size (10.00 MB) exceeds the maximum safety ceiling of 10.0 MB.");
    // A refused file does not replace the earlier valid choice, in either the stored path or the
    // label.
    EXPECT_EQ(page->chosen_path(), at_limit);
    EXPECT_EQ(page->file_label()->text(), "at_limit.log (10240.0 KB)");
    // Choosing a file records nothing; a custody row is written at ingest.
    EXPECT_TRUE(custody_rows().empty());
}

TEST_F(DocumentExtractorPageTest, IngestWithACaseFillsLabelsAndTableAndStoresCustody) {
    const Case c = stored_case("Operation", "2026-01-01T00:00:00+00:00");
    auto page = make_page();
    select_case(*page, c.id);
    const QString path = write_file("triage.log", kMixedDocument);
    ingest(*page, path);

    // Exactly one message in total, so building the page and choosing a file were both silent.
    ASSERT_EQ(desktop_.notifier.messages.size(), 1u);
    EXPECT_EQ(last_message().kind, "information");
    EXPECT_EQ(last_message().title, "Extraction Complete");
    const std::vector<ExtractedEntity>& entities = page->entities();
    EXPECT_EQ(last_message().text,
              QString("Successfully parsed 'triage.log' and extracted %1 structured observables.")
                  .arg(entities.size()));

    const std::vector<EvidenceDocument> stored = custody_rows();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].case_id, c.id);
    EXPECT_EQ(stored[0].provenance_notes, "Triage of triage.log");
    ASSERT_TRUE(page->document().has_value());
    // The page holds the same record that was stored, so the hash it shows belongs to that custody
    // row.
    EXPECT_EQ(page->document()->id, stored[0].id);
    EXPECT_EQ(page->hash_label()->text(), QString::fromStdString("SHA-256: " + stored[0].sha256_hash));
    // qstrlen counts UTF-8 bytes, not characters, which matches the file's size on disk. The type
    // in brackets goes with the .log extension.
    EXPECT_EQ(page->size_label()->text(),
              QString("Size: %1 KB (text/x-log)").arg(qstrlen(kMixedDocument) / 1024.0, 0, 'f', 1));
    EXPECT_EQ(page->count_label()->text(), QString("Extracted Observables: %1").arg(entities.size()));

    // One row per entity in extraction order, typed in capitals and coloured.
    struct Row {
        const char* type;
        const char* value;
        const char* colour;
    };
    // Lines are taken in order, but within a line the position in the text does not decide: the
    // email comes before the address that precedes it. The email and the URL each yield a second
    // DOMAIN row for their host. The URL keeps its capitals, while its host is lowercased. IPV4
    // and DOMAIN share one colour and the other kinds another.
    const std::vector<Row> expected = {
        {"EMAIL", "analyst@corp-example.com", "#58a6ff"},
        {"IPV4", "203.0.113.7", "#00ff66"},
        {"DOMAIN", "corp-example.com", "#00ff66"},
        {"URL", "https://Evil.Example.COM/path?q=1", "#58a6ff"},
        {"DOMAIN", "evil.example.com", "#00ff66"},
        {"SHA256", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855", "#58a6ff"},
        {"CVE", "CVE-2021-44228", "#58a6ff"},
        {"ASN", "AS13335", "#58a6ff"},
    };
    // Both sizes are asserted first because the loop indexes the expected rows and the entities by
    // table row.
    ASSERT_EQ(rows(*page), static_cast<int>(expected.size()));
    ASSERT_EQ(entities.size(), expected.size());
    const QAbstractItemModel* model = page->entity_table()->model();
    for (int row = 0; row < rows(*page); ++row) {
        const Row& want = expected[static_cast<std::size_t>(row)];
        // Adds the expected value to any failure inside the loop, which tells the otherwise
        // identical checks apart.
        SCOPED_TRACE(want.value);
        EXPECT_EQ(cell(*page, row, DocumentExtractorPage::ENTITY_TYPE), want.type);
        EXPECT_EQ(cell(*page, row, DocumentExtractorPage::EXTRACTED_VALUE), want.value);
        EXPECT_EQ(cell(*page, row, DocumentExtractorPage::LINE_CONTEXT),
                  QString::fromStdString(*entities[static_cast<std::size_t>(row)].context));
        EXPECT_EQ(cell(*page, row, DocumentExtractorPage::CONFIDENCE), "95%");
        const QModelIndex type_cell = model->index(row, DocumentExtractorPage::ENTITY_TYPE);
        // The colour is held by the model as a brush under the foreground role, so it can be
        // checked without rendering the table.
        EXPECT_EQ(model->data(type_cell, Qt::ForegroundRole).value<QBrush>().color(), QColor(want.colour));
        const QModelIndex confidence = model->index(row, DocumentExtractorPage::CONFIDENCE);
        EXPECT_EQ(model->data(confidence, Qt::TextAlignmentRole).value<Qt::Alignment>(), Qt::AlignCenter);
        // Read-only cells keep the table in step with the entities that commit, queue and export
        // work from.
        EXPECT_FALSE(model->flags(type_cell) & Qt::ItemIsEditable);
    }
    EXPECT_EQ(cell(*page, 6, DocumentExtractorPage::LINE_CONTEXT),
              QString::fromUtf8("Line 4: Exploit CVE-2021-44228 seen on AS13335 — résumé"));
    EXPECT_EQ(page->entity_table()->horizontalHeader()->sectionSize(DocumentExtractorPage::EXTRACTED_VALUE),
              260);
    EXPECT_EQ(actions(*page), (std::vector<bool>{true, true, true}));
}

TEST_F(DocumentExtractorPageTest, IngestWithoutACaseEnablesOnlyExport) {
    // A case exists but is not selected, so the page must not pick one by itself.
    stored_case("Unchosen", "2026-01-01T00:00:00+00:00");
    auto page = make_page();
    // The "%2" would be swallowed if the file name were inserted before a later numbered argument,
    // and the "<i>" must stay literal as well.
    ingest(*page, write_file("<i>%2 no_case.txt", kMixedDocument));
    EXPECT_EQ(last_message().title, "Extraction Complete");
    EXPECT_EQ(last_message().text,
              "Successfully parsed '<i>%2 no_case.txt' and extracted 8 structured observables.");
    const std::vector<EvidenceDocument> stored = custody_rows();
    ASSERT_EQ(stored.size(), 1u);
    // Custody is recorded even without a case; the row simply has no case id.
    EXPECT_FALSE(stored[0].case_id.has_value());
    EXPECT_EQ(rows(*page), 8);
    // Commit and queue need a case at ingest, while export needs just the extracted entities.
    EXPECT_EQ(actions(*page), (std::vector<bool>{false, false, true}));
}

TEST_F(DocumentExtractorPageTest, DocumentWithoutObservablesStillSucceedsAndDisablesActions) {
    const Case c = stored_case("Operation", "2026-01-01T00:00:00+00:00");
    auto page = make_page();
    select_case(*page, c.id);
    ingest(*page, write_file("first.txt", kMixedDocument));
    // Confirms that all three are enabled first, so the disabled state below is a change made by
    // the second ingest.
    ASSERT_EQ(actions(*page), (std::vector<bool>{true, true, true}));

    // 21 bytes come to 0.02 KB, which is shown as 0.0.
    ingest(*page, write_file("quiet.csv", "name,count\nwidgets,3\n"));
    EXPECT_EQ(last_message().title, "Extraction Complete");
    EXPECT_EQ(last_message().text, "Successfully parsed 'quiet.csv' and extracted 0 structured observables.");
    EXPECT_EQ(page->count_label()->text(), "Extracted Observables: 0");
    EXPECT_EQ(page->size_label()->text(), "Size: 0.0 KB (text/csv)");
    EXPECT_EQ(rows(*page), 0);
    // A selected case is not enough: with no entities even export is disabled.
    EXPECT_EQ(actions(*page), (std::vector<bool>{false, false, false}));
    // Both documents have a custody row, including the one that yielded nothing.
    EXPECT_EQ(custody_rows().size(), 2u);
}

// A custody row the store refuses is no complete extraction: the entities are
// shown, but the analyst is told that the chain of custody was not recorded.
TEST_F(DocumentExtractorPageTest, CustodyRowTheStoreRefusesIsReportedNotCalledComplete) {
    const Case c = stored_case("Operation", "2026-01-01T00:00:00+00:00");
    auto page = make_page();
    select_case(*page, c.id);
    // Removing just this table makes the custody insert fail while extraction and the rest of the
    // database keep working.
    ASSERT_EQ(sqlite3_exec(db_.get_connection(), "DROP TABLE evidence_documents;", nullptr, nullptr, nullptr),
              SQLITE_OK);
    // The "%1" in the name must appear unchanged in the message and not be taken for a
    // placeholder.
    ingest(*page, write_file("%1 triage.log", kMixedDocument));
    EXPECT_EQ(last_message().kind, "critical");
    EXPECT_EQ(last_message().title, "Custody Record Not Saved");
    EXPECT_EQ(last_message().text,
              "Extracted 8 structured observables from '%1 triage.log', but the case database did not store the "
              "document's chain-of-custody record (see the log). Ingest it again before relying on it as "
              "evidence.");
    // The entities stay on screen although their custody record was refused.
    EXPECT_EQ(rows(*page), 8);
}

TEST_F(DocumentExtractorPageTest, FailedOrImpossibleIngestLeavesThePageAsItWas) {
    auto page = make_page();
    ingest(*page, write_file("kept.txt", kMixedDocument));
    // The hash, the id and the message count are the baseline for both failures that follow.
    const QString hash = page->hash_label()->text();
    const std::string kept_id = page->document()->id;
    const std::size_t messages = desktop_.notifier.messages.size();

    // A file gone since it was chosen: nothing happens.
    const QString gone = write_file("gone.txt", "198.51.100.1\n");
    ASSERT_TRUE(page->choose_document(gone));
    // Removed after the choice was accepted, so the ingest click is the first to meet the missing
    // file.
    ASSERT_TRUE(QFile::remove(gone));
    page->ingest_button()->click();
    // Neither success nor error is reported, so the message count has to stay the same.
    EXPECT_EQ(desktop_.notifier.messages.size(), messages);

    // A file that grew past the limit after the pre-check: the extractor's
    // own read refuses it and nothing is stored.
    const QString grown = write_file("grown.log", "198.51.100.1\n");
    ASSERT_TRUE(page->choose_document(grown));
    // The choice was accepted at a few bytes. Growing the file afterwards means the check at
    // choosing time alone cannot catch it.
    ASSERT_TRUE(QFile::resize(grown, MAX_DOCUMENT_SIZE_BYTES + 1));
    page->ingest_button()->click();
    EXPECT_EQ(last_message().kind, "critical");
    EXPECT_EQ(last_message().title, "Extraction Failed");
    EXPECT_EQ(last_message().text,
              "Failed to parse document: File size 10.00 MB exceeds maximum allowed limit of 10.0 MB.");

    // Labels, document and table still describe kept.txt although two other files were chosen
    // since.
    EXPECT_EQ(page->hash_label()->text(), hash);
    EXPECT_EQ(page->document()->id, kept_id);
    EXPECT_EQ(rows(*page), 8);
    // The same states kept.txt left behind: it was ingested without a case, so export alone is
    // enabled.
    EXPECT_EQ(actions(*page), (std::vector<bool>{false, false, true}));
    // One row, from kept.txt; neither failed attempt added another.
    EXPECT_EQ(custody_rows().size(), 1u);
}

TEST_F(DocumentExtractorPageTest, CommitStoresFindingsInTheCaseChosenNow) {
    const Case at_ingest = stored_case("At ingest", "2026-01-01T00:00:00+00:00");
    const Case chosen_later = stored_case("Chosen later", "2026-01-02T00:00:00+00:00");
    auto page = make_page();
    select_case(*page, at_ingest.id);
    ingest(*page, write_file("triage.log", kMixedDocument));

    // Switching the case after the ingest separates the two possible targets: commit must follow
    // the selector, not the case stored with the document.
    select_case(*page, chosen_later.id);
    page->commit_button()->click();
    EXPECT_EQ(last_message().kind, "information");
    EXPECT_EQ(last_message().title, "Findings Saved");
    EXPECT_EQ(last_message().text, "Successfully added 8 extracted findings to case.");
    EXPECT_TRUE(db_.get_findings_for_case(at_ingest.id).empty());
    const std::vector<Finding> stored = db_.get_findings_for_case(chosen_later.id);
    ASSERT_EQ(stored.size(), 8u);
    // A set folds the two domain findings into one, so 8 findings give 7 categories.
    std::set<std::string> categories;
    for (const Finding& f : stored) {
        categories.insert(f.category);
        // Committing does not count as verification; findings enter the case unverified.
        EXPECT_EQ(f.verification_status, VerificationStatus::UNVERIFIED);
    }
    EXPECT_EQ(categories,
              (std::set<std::string>{"extracted_email", "extracted_ipv4", "extracted_domain", "extracted_url",
                                     "extracted_sha256", "extracted_cve", "extracted_asn"}));

    // Again: every finding a second time, under new identifiers.
    page->commit_button()->click();
    std::set<std::string> ids;
    for (const Finding& f : db_.get_findings_for_case(chosen_later.id)) ids.insert(f.id);
    // Two commits of 8 give 16 distinct ids, so the second neither overwrites nor skips the first.
    EXPECT_EQ(ids.size(), 16u);

    // The first entry chosen after the ingest: the button stays enabled and warns.
    select_case(*page, "");
    // The enabled state was settled at ingest and does not follow the selector, which is why the
    // click handler must check for a case itself.
    EXPECT_TRUE(page->commit_button()->isEnabled());
    page->commit_button()->click();
    EXPECT_EQ(last_message().kind, "warning");
    EXPECT_EQ(last_message().title, "Commit");
    EXPECT_EQ(last_message().text, "Please select an active case first.");
}

TEST_F(DocumentExtractorPageTest, CommitRefusedByTheStoreIsNoSuccess) {
    const Case c = stored_case("Deleted meanwhile", "2026-01-01T00:00:00+00:00");
    auto page = make_page();
    select_case(*page, c.id);
    ingest(*page, write_file("triage.log", kMixedDocument));
    // The page is not refreshed, so its selector still offers an id that the database no longer
    // has.
    ASSERT_TRUE(db_.delete_case(c.id));  // elsewhere, while the page still lists it

    page->commit_button()->click();
    EXPECT_EQ(last_message().kind, "critical");
    EXPECT_EQ(last_message().title, "Commit");
    // The message gives the number really stored next to the number attempted, so a refusal cannot
    // pass for success.
    EXPECT_EQ(last_message().text, "The case database stored 0 of 8 extracted findings.");

    // A store that cannot even read the case back.
    ASSERT_EQ(sqlite3_exec(db_.get_connection(), "ALTER TABLE cases RENAME TO cases_gone;", nullptr, nullptr,
                           nullptr),
              SQLITE_OK);
    page->commit_button()->click();
    EXPECT_EQ(last_message().kind, "critical");
    EXPECT_EQ(last_message().title, "Commit");
    // Just the fixed beginning is compared, because the rest carries the underlying error text.
    EXPECT_TRUE(last_message().text.startsWith("Failed to store extracted findings: "))
        << last_message().text.toStdString();
    // Goes through all recorded messages, so a success notice shown before an error would be
    // caught too.
    for (const auto& m : desktop_.notifier.messages) EXPECT_NE(m.title, "Findings Saved");
}

TEST_F(DocumentExtractorPageTest, QueueStoresActionableCandidatesOnly) {
    const Case c = stored_case("Operation", "2026-01-01T00:00:00+00:00");
    auto page = make_page();
    select_case(*page, c.id);
    ingest(*page, write_file("triage.log", kMixedDocument));
    page->queue_button()->click();
    EXPECT_EQ(last_message().kind, "information");
    EXPECT_EQ(last_message().title, "Pivots Queued");
    // Of the 8 entities, the email, the address, the URL and the two domains qualify. The hash,
    // the CVE and the ASN are left out.
    EXPECT_EQ(last_message().text, "Successfully queued 5 candidate pivots for recursive investigation.");
    // A multiset keeps both domain entries and makes the comparison independent of the order the
    // store returns.
    std::multiset<std::string> types;
    for (const PivotCandidate& p : db_.get_pivot_candidates(c.id)) {
        types.insert(p.candidate_type);
        // The parent names the source document, so a queued pivot can be traced back to the file
        // it came from.
        EXPECT_EQ(p.parent_target, "doc:triage.log");
    }
    // The candidate type for an address is "ip", although the extracted entity is typed IPV4.
    EXPECT_EQ(types, (std::multiset<std::string>{"email", "ip", "domain", "url", "domain"}));

    // Hashes and CVE identifiers only: nothing to queue, and the page says so.
    ingest(*page, write_file("hashes.txt", "d41d8cd98f00b204e9800998ecf8427e CVE-2014-0160\n"));
    // The button depends on having entities and a case, not on whether those entities can be
    // queued.
    ASSERT_TRUE(page->queue_button()->isEnabled());
    page->queue_button()->click();
    EXPECT_EQ(last_message().title, "Pivots Queued");
    // A batch of zero is reported as an ordinary result, not as an error.
    EXPECT_EQ(last_message().text, "Successfully queued 0 candidate pivots for recursive investigation.");

    select_case(*page, "");
    page->queue_button()->click();
    EXPECT_EQ(last_message().kind, "warning");
    EXPECT_EQ(last_message().title, "Pivots");
    EXPECT_EQ(last_message().text, "Please select an active case first.");

    // A store that refuses the batch.
    select_case(*page, c.id);
    // The page still holds the results of hashes.txt, which queue nothing. Ingesting again
    // provides 5 candidates for the store to refuse.
    ingest(*page, write_file("again.log", kMixedDocument));
    // Dropped after the ingest, so the failure comes from the queue step alone.
    ASSERT_EQ(sqlite3_exec(db_.get_connection(), "DROP TABLE pivot_candidates;", nullptr, nullptr, nullptr),
              SQLITE_OK);
    page->queue_button()->click();
    EXPECT_EQ(last_message().kind, "critical");
    EXPECT_EQ(last_message().title, "Pivots");
    EXPECT_EQ(last_message().text, "The case database stored 0 of 5 candidate pivots.");
}

TEST_F(DocumentExtractorPageTest, ExportWritesTheHeldEntitiesEvenAfterANewChoice) {
    auto page = make_page();
    // No case is selected, since export works without one.
    ingest(*page, write_file("triage.log", kMixedDocument));
    // A new file chosen but not ingested: the table and export keep the earlier results.
    ASSERT_TRUE(page->choose_document(write_file("next.txt", "192.0.2.1\n")));
    // Still the 8 rows of triage.log: choosing a file alone does not clear the table.
    EXPECT_EQ(rows(*page), 8);

    page->export_button()->click();  // cancelled
    ASSERT_EQ(chooser_.requests.size(), 1u);
    EXPECT_EQ(chooser_.requests[0].caption, "Export Extracted Entities");
    EXPECT_EQ(chooser_.requests[0].start, "extracted_entities.json");
    EXPECT_EQ(chooser_.requests[0].filter, "JSON Files (*.json)");
    // The last message is still the one from the ingest, so cancelling the save dialog reports
    // nothing.
    EXPECT_EQ(last_message().title, "Extraction Complete");

    const QString out = dir_.path() + "/entities.json";
    chooser_.answers << out;
    page->export_button()->click();
    EXPECT_EQ(last_message().kind, "information");
    EXPECT_EQ(last_message().title, "Exported");
    EXPECT_EQ(last_message().text, "Saved extracted entities to " + out);

    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const std::string text = file.readAll().toStdString();
    // Searched in the raw file text, because parsing would turn the escapes back into letters and
    // hide the difference.
    EXPECT_EQ(text.find("résumé"), std::string::npos);  // non-ASCII written as escapes
    EXPECT_NE(text.find("r\\u00e9sum\\u00e9"), std::string::npos);
    // The line break and two spaces before the key show that the output is indented.
    EXPECT_NE(text.find("\n  \"source_document\": \"triage.log\""), std::string::npos);
    const json report = parse_json(text);
    std::vector<std::string> keys;
    for (const auto& item : report.items()) keys.push_back(item.key());
    // Compared as a list, so the order of the keys counts too. It holds only if the json type
    // preserves insertion order; sorted keys would begin with "entities".
    EXPECT_EQ(keys, (std::vector<std::string>{"source_document", "sha256", "total_extracted", "entities"}));
    // The hash is that of the ingested document, not of next.txt, which is the current choice.
    EXPECT_EQ(report["sha256"], page->document()->sha256_hash);
    EXPECT_EQ(report["total_extracted"], 8);
    ASSERT_EQ(report["entities"].size(), 8u);
    keys.clear();
    for (const auto& item : report["entities"][0].items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"id", "entity_type", "raw_value", "normalized_value",
                                              "context_snippet", "line_number", "confidence", "selected",
                                              "value", "context"}));
    // Index 3 is the URL row. The raw value keeps the capitals of the source text, and its line
    // number counts the blank line before it.
    EXPECT_EQ(report["entities"][3]["raw_value"], "https://Evil.Example.COM/path?q=1");
    EXPECT_EQ(report["entities"][3]["line_number"], 3);

    // A destination that cannot be written.
    chooser_.answers << dir_.path() + "/missing/folder/entities.json";
    // The parent folders do not exist, so opening the destination fails and the page must report
    // an error instead of "Exported".
    page->export_button()->click();
    EXPECT_EQ(last_message().kind, "critical");
    EXPECT_EQ(last_message().title, "Export");
    EXPECT_TRUE(last_message().text.startsWith("Failed to export extracted entities: "));
}

}  // namespace
}  // namespace tz
