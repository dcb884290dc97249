// The identity page's correlation tab, headless, over the real entity
// resolution engine and a temporary case database: the scan of the active
// case, the rows with their scores, colours and factors, the status filters
// and counts, and confirming or dismissing a candidate.
#include <gtest/gtest.h>

#include <QInputDialog>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>

#include "app/services/entity_resolution_service.h"
#include "app/ui/widgets/identity_correlation_tab.h"
#include "tests/ui/page_fixture.h"

namespace tz {
namespace {

// Drives an IdentityCorrelationTab through its own buttons and table, then checks the outcome in
// three places: the cells, the recorded message boxes and the rows in db_. The engine works on the
// same db_ that the tests write to, so a correlation saved directly and one produced by a scan
// reach the tab by the same route. A test creates a case, fills it, makes the tab and then sets
// the active case; until that last step the tab lists nothing. Dialogs are answered by a callback
// that has to be installed before the click that opens them.
std::string text(const QString& s) { return s.toStdString(); }

class CorrelationTabTest : public test::PageTest {
protected:
    // The caller owns the tab, and as a local of the test it goes before the fixture's engine and
    // database. It is shown at a fixed size so that geometry checks, such as the button height,
    // run on a laid-out widget.
    std::unique_ptr<IdentityCorrelationTab> make_tab() {
        auto tab = std::make_unique<IdentityCorrelationTab>(engine_, nullptr, desktop_.seams());
        tab->resize(1100, 600);
        tab->show();
        return tab;
    }
    // Goes through the service rather than the tab, and expects exactly one new row. ASSERT_EQ
    // leaves only this helper on failure, so the calling test still runs on.
    void add_finding(const Case& c, const std::string& target, const std::string& category, const std::string& value) {
        std::vector<Finding> batch{make_finding({.target_value = target, .category = category,
                                                 .title = "Observation", .summary_value = value})};
        ASSERT_EQ(service_.add_findings_to_case(c.id, batch), 1);
    }
    // Saves a correlation without any scan, so a test may pair a score with factors that would not
    // add up to it. The returned record carries the id that later checks compare. EXPECT_TRUE is
    // used because the ASSERT macros cannot return from a function with a result.
    EntityCorrelation stored(const Case& c, const std::string& source, const std::string& target, double score,
                             std::vector<EvidenceFactor> factors,
                             CorrelationStatus status = CorrelationStatus::CANDIDATE) {
        EntityCorrelation e;
        e.case_id = c.id;
        e.source_entity = source;
        e.target_entity = target;
        e.confidence_score = score;
        // The type follows the score alone: 0.9 is stored as DETERMINISTIC, 0.8 as HEURISTIC.
        e.correlation_type = score >= 0.85 ? CorrelationType::DETERMINISTIC : CorrelationType::HEURISTIC;
        e.evidence_vector = std::move(factors);
        e.status = status;
        EXPECT_TRUE(db_.save_correlation(e));
        return e;
    }
    static EvidenceFactor factor(const std::string& name, double weight) {
        return make_evidence_factor({.name = name, .weight = weight});
    }
    // The order is that of filter_buttons(): all, candidates, confirmed, dismissed. The tests
    // click filters by the same indices 0 to 3.
    static QStringList counts(const IdentityCorrelationTab& tab) {
        QStringList out;
        for (QPushButton* b : tab.filter_buttons()) out << b->text();
        return out;
    }
    // Finds a row by its source entity, so tests need not rely on the sort order. Gives -1 when
    // the source is not listed, for example because the active filter hides it.
    static int row_of(QTableWidget* table, const QString& source) {
        for (int r = 0; r < table->rowCount(); ++r) {
            if (table->item(r, 0)->text() == source) return r;
        }
        return -1;
    }
    // Column 5 holds a container widget, not an item, so the button is searched among its
    // children. The row must exist, since the cell widget is used unchecked. A null result means
    // that the row offers no such button, which is how a reviewed row is recognised.
    static QPushButton* action(QTableWidget* table, int row, const QString& label) {
        for (auto* b : table->cellWidget(row, 5)->findChildren<QPushButton*>()) {
            if (b->text() == label) return b;
        }
        return nullptr;
    }
    // Answers the confirm dialog with `rationale`, or cancels it when absent.
    void answer_dialog(std::optional<QString> rationale) {
        // The callback outlives this call and stays installed until replaced, so it holds its own
        // copy of the rationale.
        desktop_.dialogs.on_run = [rationale, this](QDialog& dialog) {
            auto* input = qobject_cast<QInputDialog*>(&dialog);
            EXPECT_NE(input, nullptr);
            // The lambda returns a value, so an ASSERT cannot be used and the early exit is
            // written out. The int casts give every return the same type, which the deduced return
            // type requires.
            if (!input) return int(QDialog::Rejected);
            // Recorded before the answer is chosen, so that the wording can be checked for a
            // cancelled dialog too.
            dialog_title_ = input->windowTitle();
            dialog_label_ = input->labelText();
            if (!rationale) return int(QDialog::Rejected);
            input->setTextValue(*rationale);
            return int(QDialog::Accepted);
        };
    }
    // Needs at least one recorded message. The reference points into the recorder's list, so read
    // it before the next message arrives.
    const test::RecordingNotifier::Message& last_message() const { return desktop_.notifier.messages.back(); }

    std::shared_ptr<EntityResolutionService> engine_ = std::make_shared<EntityResolutionService>(&db_);
    QString dialog_title_, dialog_label_;
};

// The store does hold a correlation here, so the empty table and zero counts come from the missing
// active case and not from an empty database.
TEST_F(CorrelationTabTest, WithoutACaseNothingIsScannedOrShown) {
    const Case c = stored_case("Other", "2026-01-01T00:00:00+00:00");
    stored(c, "a.example", "b.example", 0.9, {factor("Shared Registrant/Contact Email", 0.9)});
    const auto tab = make_tab();
    tab->refresh();
    EXPECT_EQ(tab->table()->rowCount(), 0);
    EXPECT_EQ(counts(*tab), QStringList({"All (0)", "Pending Candidates (0)", "Confirmed (0)", "Dismissed (0)"}));
    tab->analyze_button()->click();
    EXPECT_EQ(text(last_message().kind), "information");
    EXPECT_EQ(text(last_message().title), "No Active Case");
    EXPECT_EQ(text(last_message().text), "Please select or create an active case first.");
}

TEST_F(CorrelationTabTest, TheScanStoresThePairsOfTheCaseAndListsThem) {
    const Case c = stored_case("Handles", "2026-01-01T00:00:00+00:00");
    const auto tab = make_tab();
    tab->set_active_case(QString::fromStdString(c.id));

    // One finding: nothing to pair.
    add_finding(c, "beta.example", "Email Infrastructure", "owner@example.test");
    tab->analyze_button()->click();
    EXPECT_EQ(text(last_message().text),
              "Cross-platform correlation complete. Generated 0 candidate correlation(s) for analyst review.");

    // Differs from the first address in case and surrounding spaces, so this pair is found only if
    // values are normalised before they are compared. With the two equal handles below, four
    // findings give two pairs.
    add_finding(c, "alpha.example", "Email Infrastructure", " Owner@Example.test ");
    add_finding(c, "jdoe", "Username Search", "analyst42");
    add_finding(c, "jdoe2", "Username Search", "analyst42");
    tab->analyze_button()->click();
    EXPECT_EQ(text(last_message().title), "Analysis Complete");
    EXPECT_EQ(text(last_message().text),
              "Cross-platform correlation complete. Generated 2 candidate correlation(s) for analyst review.");
    EXPECT_EQ(db_.get_correlations_for_case(c.id).size(), 2u);
    EXPECT_EQ(counts(*tab), QStringList({"All (2)", "Pending Candidates (2)", "Confirmed (0)", "Dismissed (0)"}));

    QTableWidget* table = tab->table();
    ASSERT_EQ(table->rowCount(), 2);
    // Highest score first.
    EXPECT_EQ(text(table->item(0, 0)->text()), "alpha.example");
    // The source is alpha.example although beta.example was added first, so the order within a
    // pair is not the order of insertion.
    EXPECT_EQ(text(table->item(0, 1)->text()), "beta.example");
    EXPECT_EQ(table->item(0, 0)->foreground().color(), QColor(Qt::white));
    EXPECT_EQ(table->item(0, 1)->foreground().color(), QColor(Qt::cyan));
    EXPECT_EQ(text(table->item(0, 2)->text()), "DETERMINISTIC");
    EXPECT_EQ(text(table->item(0, 3)->text()), "90%");
    EXPECT_EQ(table->item(0, 3)->foreground().color(), QColor(Qt::green));
    EXPECT_EQ(text(table->item(0, 4)->text()), "Shared Registrant/Contact Email (90%)");
    EXPECT_EQ(table->item(0, 4)->toolTip(), table->item(0, 4)->text());
    EXPECT_EQ(text(table->item(1, 0)->text()), "jdoe");
    EXPECT_EQ(text(table->item(1, 2)->text()), "HEURISTIC");
    EXPECT_EQ(text(table->item(1, 3)->text()), "55%");
    // A score of 0.55 falls into the middle colour band: below the 0.8 that still gives green,
    // above the 0.5 that still gives yellow.
    EXPECT_EQ(table->item(1, 3)->foreground().color(), QColor(Qt::yellow));
    EXPECT_EQ(text(table->item(1, 4)->text()), "Shared Handle / Username (55%)");
    for (int r = 0; r < 2; ++r) {
        ASSERT_NE(action(table, r, "Confirm"), nullptr);
        ASSERT_NE(action(table, r, "Dismiss"), nullptr);
        EXPECT_EQ(action(table, r, "Confirm")->height(), 24);
    }

    // A second scan of the unchanged case finds the same pairs and stores nothing new.
    tab->analyze_button()->click();
    EXPECT_EQ(db_.get_correlations_for_case(c.id).size(), 2u);
}

TEST_F(CorrelationTabTest, RowsShowScoresStatusesAndFactorsAsStored) {
    const Case c = stored_case("Stored", "2026-01-01T00:00:00+00:00");
    // The weights add up to 0.95 while the score is 0.8; the row must show 80%, the stored score,
    // and not a sum of its factors.
    stored(c, "a1", "a2", 0.8, {factor("Shared Nameserver Infrastructure", 0.6), factor("Co-located Autonomous System (ASN)", 0.35)});
    // No factors at all: the cell falls back to a fixed text instead of staying blank.
    stored(c, "b1", "b2", 0.5, {});
    stored(c, "c1", "c2", 0.49, {factor("Shared Handle / Username", 0.55)}, CorrelationStatus::CONFIRMED);
    // A factor name with markup has to appear in the cell as plain characters.
    stored(c, "d1", "d2", 0.3, {factor("<b>odd</b>", 0.3)}, CorrelationStatus::DISMISSED);
    const auto tab = make_tab();
    tab->set_active_case(QString::fromStdString(c.id));
    QTableWidget* table = tab->table();
    ASSERT_EQ(table->rowCount(), 4);

    struct Row {
        const char* source;
        const char* confidence;
        QColor colour;
        const char* factors;
        const char* status;  // null: the two buttons
        const char* status_colour;
    };
    for (const Row& r : {Row{"a1", "80%", QColor(Qt::green),
                             "Shared Nameserver Infrastructure (60%), Co-located Autonomous System (ASN) (35%)", nullptr,
                             nullptr},
                         Row{"b1", "50%", QColor(Qt::yellow), "Handle matching heuristic", nullptr, nullptr},
                         Row{"c1", "49%", QColor(Qt::gray), "Shared Handle / Username (55%)", "CONFIRMED", "#3fb950"},
                         Row{"d1", "30%", QColor(Qt::gray), "<b>odd</b> (30%)", "DISMISSED", "#8b949e"}}) {
        SCOPED_TRACE(r.source);
        const int row = row_of(table, r.source);
        ASSERT_GE(row, 0);
        EXPECT_EQ(text(table->item(row, 3)->text()), r.confidence);
        EXPECT_EQ(table->item(row, 3)->foreground().color(), r.colour);
        EXPECT_EQ(text(table->item(row, 4)->text()), r.factors);
        if (!r.status) {
            EXPECT_NE(action(table, row, "Confirm"), nullptr);
            continue;
        }
        // A reviewed row has a status label in place of the buttons, so it cannot be reviewed
        // again from the table.
        EXPECT_EQ(action(table, row, "Confirm"), nullptr);
        auto* label = table->cellWidget(row, 5)->findChild<QLabel*>();
        ASSERT_NE(label, nullptr);
        EXPECT_EQ(text(label->text()), r.status);
        // Searches for the colour within the style sheet, so other style rules may change freely.
        EXPECT_NE(label->styleSheet().indexOf(r.status_colour), -1) << text(label->styleSheet());
    }
    EXPECT_EQ(counts(*tab), QStringList({"All (4)", "Pending Candidates (2)", "Confirmed (1)", "Dismissed (1)"}));

    struct Filter {
        std::size_t button;
        QStringList sources;
    };
    // "All" comes last, to show that it brings back rows the narrower filters had removed. The
    // expected lists are in sorted order because the shown sources are sorted before comparing.
    for (const Filter& f : {Filter{1, {"a1", "b1"}}, Filter{2, {"c1"}}, Filter{3, {"d1"}}, Filter{0, {"a1", "b1", "c1", "d1"}}}) {
        tab->filter_buttons()[f.button]->click();
        QStringList shown;
        for (int row = 0; row < table->rowCount(); ++row) shown << table->item(row, 0)->text();
        shown.sort();
        EXPECT_EQ(shown, f.sources);
        EXPECT_EQ(counts(*tab).at(0), "All (4)");  // counts cover every loaded correlation
    }
}

TEST_F(CorrelationTabTest, ConfirmAndDismissGoThroughTheEngine) {
    const Case c = stored_case("Review", "2026-01-01T00:00:00+00:00");
    const EntityCorrelation first = stored(c, "a1", "a2", 0.9, {factor("Shared Registrant/Contact Email", 0.9)});
    const EntityCorrelation second = stored(c, "b1", "b2", 0.6, {factor("Shared Nameserver Infrastructure", 0.6)});
    const auto tab = make_tab();
    // Attached before the case is loaded, so the zero expected after the cancelled dialog also
    // covers loading and filtering.
    QSignalSpy updated(tab.get(), &IdentityCorrelationTab::correlation_updated);
    tab->set_active_case(QString::fromStdString(c.id));
    tab->filter_buttons()[2]->click();  // "Confirmed": nothing yet
    EXPECT_EQ(tab->table()->rowCount(), 0);
    tab->filter_buttons()[0]->click();

    // A cancelled dialog changes nothing.
    answer_dialog(std::nullopt);
    // The row is looked up again for each click, because a review or a filter change can move or
    // remove rows.
    action(tab->table(), row_of(tab->table(), "a1"), "Confirm")->click();
    EXPECT_EQ(text(dialog_title_), "Confirm Identity Link");
    EXPECT_EQ(text(dialog_label_), "Enter investigative rationale for linking these entities:");
    EXPECT_EQ(updated.count(), 0);
    EXPECT_TRUE(db_.get_relationships_for_case(c.id).empty());

    // An empty rationale stores the default note and adds the edge; the
    // "Confirmed" filter then shows it.
    answer_dialog(QString());
    action(tab->table(), row_of(tab->table(), "a1"), "Confirm")->click();
    EXPECT_EQ(updated.count(), 1);
    const auto reviewed = db_.get_correlations_for_case(c.id, "confirmed");
    ASSERT_EQ(reviewed.size(), 1u);
    // The same id shows that the review updated the stored correlation and did not add another
    // one.
    EXPECT_EQ(reviewed[0].id, first.id);
    EXPECT_EQ(reviewed[0].reviewer_notes, "Confirmed by analyst via Cross-Platform Correlation workspace.");
    const auto edges = db_.get_relationships_for_case(c.id);
    ASSERT_EQ(edges.size(), 1u);
    EXPECT_EQ(edges[0].relationship_type, RelationshipType::CORRELATED_WITH);
    // The edge carries the reviewer note behind a fixed prefix, so the default note must reach
    // both records.
    EXPECT_EQ(edges[0].provenance_source, "EERE Review: Confirmed by analyst via Cross-Platform Correlation workspace.");
    EXPECT_EQ(counts(*tab), QStringList({"All (2)", "Pending Candidates (1)", "Confirmed (1)", "Dismissed (0)"}));

    tab->filter_buttons()[2]->click();
    ASSERT_EQ(tab->table()->rowCount(), 1);
    EXPECT_EQ(text(tab->table()->item(0, 0)->text()), "a1");

    // Dismiss needs no dialog.
    desktop_.dialogs.runs = 0;
    tab->filter_buttons()[1]->click();
    // The accepting callback is still installed and would answer a dialog unnoticed; the run
    // counter, reset above, is what reveals one.
    action(tab->table(), row_of(tab->table(), "b1"), "Dismiss")->click();
    EXPECT_EQ(desktop_.dialogs.runs, 0);
    EXPECT_EQ(updated.count(), 2);
    const auto dismissed = db_.get_correlations_for_case(c.id, "dismissed");
    ASSERT_EQ(dismissed.size(), 1u);
    EXPECT_EQ(dismissed[0].id, second.id);
    EXPECT_EQ(dismissed[0].reviewer_notes, "Dismissed as coincidental handle overlap or insufficient evidence.");
    EXPECT_EQ(tab->table()->rowCount(), 0);  // no candidate left under the filter
    // Still the one edge from the confirmation: dismissing adds none and removes none.
    EXPECT_EQ(db_.get_relationships_for_case(c.id).size(), 1u);
}

}  // namespace
}  // namespace tz
