// The data-sources, diagnostics and about pages: the catalogue table, the
// environment lines, the connectivity probes against loopback fixtures, and
// the logo with and without its file.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>
#include <optional>

#include "app/config/constants.h"
#include "app/models/source.h"
#include "app/providers/pakistan_registry.h"
#include "app/ui/pages/about_page.h"
#include "app/ui/pages/data_sources_page.h"
#include "app/ui/pages/diagnostics_page.h"
#include "tests/support/fixture_http_server.h"
#include "tests/support/fixture_network.h"
#include "tests/ui/ui_fakes.h"

namespace tz {
namespace {

// What a rich-text label shows.
QString shown_text(const QLabel* label) {
    // A tag is interpreted here and an entity becomes its character, so the result holds only what
    // a reader sees. A value put into the label without escaping loses its tags on the way, and a
    // comparison with the raw value then fails.
    QTextDocument document;
    document.setHtml(label->text());
    return document.toPlainText();
}

// Truncating lets a second call on the same path replace the content instead of adding to it. The
// file is closed when the function returns, so its size on disk is final by then. A failed ASSERT
// leaves only this helper, and the calling test goes on.
void write_bytes(const QString& path, int count) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray(count, 'x'));
}

TEST(DataSourcesPage, ShowsTheCatalogueInRegistryOrder) {
    DataSourcesPage page;
    const QTableWidget* table = page.table();
    const auto& sources = SourceRegistry::get_all_sources();
    // These three checks end the test early, because the loops below index rows and cells without
    // looking, and item() returns null for a cell that does not exist.
    ASSERT_EQ(sources.size(), 7u);
    ASSERT_EQ(table->rowCount(), 7);
    ASSERT_EQ(table->columnCount(), 7);
    const QStringList headers = {
        "Source Provider", "Geographic Scope",         "Category", "Access Method", "Status",
        "Last Verified",   "Usage Terms & Limitations"};
    for (int column = 0; column < 7; ++column)
        EXPECT_EQ(table->horizontalHeaderItem(column)->text(), headers[column]);
    for (int row = 0; row < 7; ++row) {
        const SourceMetadata& source = sources[static_cast<std::size_t>(row)];
        SCOPED_TRACE(source.id);
        // The cells stand in the order of the headers above. The last column joins two fields, so
        // terms "A" and limitations "B" must read "A (B)".
        const std::string cells[] = {source.name,
                                     source.geographic_scope,
                                     to_value(source.category),
                                     source.access_method,
                                     source.status,
                                     source.last_verified,
                                     source.usage_terms + " (" + source.known_limitations + ")"};
        for (int column = 0; column < 7; ++column)
            EXPECT_EQ(table->item(row, column)->text().toStdString(), cells[column]);
    }
    EXPECT_FALSE(table->verticalHeader()->isVisible());
    EXPECT_TRUE(table->alternatingRowColors());
    // Column 6 holds the longest text, the usage terms with the limitations, and takes the width
    // that is left. The status in column 4 is as wide as its content.
    EXPECT_EQ(table->horizontalHeader()->sectionResizeMode(6), QHeaderView::Stretch);
    EXPECT_EQ(table->horizontalHeader()->sectionResizeMode(4), QHeaderView::ResizeToContents);
}

class DiagnosticsPageTest : public ::testing::Test {
protected:
    // The slash inside the closing tag is also a path separator, so mkpath has to create several
    // nested levels here. No database file is created: a test that needs one writes it before
    // building its page.
    void SetUp() override {
        ASSERT_TRUE(dir_.isValid());
        // An odd but legal directory name: shown as itself, never as markup.
        ASSERT_TRUE(QDir(dir_.path()).mkpath("<i>data</i>/logs"));
        data_dir_ = dir_.filePath("<i>data</i>");
        environment_ = {QDir(data_dir_).filePath("cases.db").toStdString(), data_dir_.toStdString(),
                        QDir(data_dir_).filePath("logs").toStdString()};
    }

    std::unique_ptr<DiagnosticsPage> page(const test::TestNetwork& network,
                                          DiagnosticsProbeTargets probes) const {
        return std::make_unique<DiagnosticsPage>(nullptr, environment_, network.context(), probes);
    }
    // Each probe has a host name of its own, so a test can let one resolve and another fail. The
    // RDAP and certificate probes share the single port.
    static DiagnosticsProbeTargets loopback_probes(int port) {
        DiagnosticsProbeTargets probes;
        probes.dns_host = "resolver.probe.test";
        probes.rdap_host = "rdap.probe.test";
        probes.ct_host = "ct.probe.test";
        probes.port = port;
        probes.connect_timeout_seconds = 2.0;
        return probes;
    }
    // The old text is put in first so that a run which appends, rather than replaces, yields an
    // extra line. The output is read straight after the click without waiting, so the tests rely
    // on the probes being finished when the click returns.
    static QStringList run_probes(DiagnosticsPage& page) {
        page.probe_output()->setPlainText("previous run");
        QTest::mouseClick(page.test_button(), Qt::LeftButton);
        EXPECT_TRUE(page.test_button()->isEnabled());
        return page.probe_output()->toPlainText().split('\n');
    }

    // Removes the directory tree when the fixture is destroyed, so no test sees the files of
    // another.
    QTemporaryDir dir_;
    QString data_dir_;
    DiagnosticsEnvironment environment_;
};

TEST_F(DiagnosticsPageTest, EnvironmentLinesShowTheStateWhenThePageWasBuilt) {
    // 2560 bytes divided by 1024 give the 2.5 KB expected below. The file has to exist before the
    // page is built, because the size is taken then.
    write_bytes(QString::fromStdString(environment_.database_path), 2560);
    DiagnosticsPage page(nullptr, environment_, test::TestNetwork().context());
    const auto& labels = page.environment_labels();
    ASSERT_EQ(labels.size(), 7u);
    for (const QLabel* label : labels) EXPECT_EQ(label->textFormat(), Qt::RichText);
    // The rendered text is compared here, while the next check reads the raw text to see that the
    // caption is bold markup.
    EXPECT_EQ(shown_text(labels[0]), QString("Application: %1 v%2 (64-bit)").arg(APP_NAME, APP_VERSION));
    EXPECT_TRUE(labels[0]->text().startsWith("<b>Application:</b> "));
    EXPECT_TRUE(shown_text(labels[1]).startsWith("Operating System: "));
    EXPECT_TRUE(shown_text(labels[2]).endsWith("(" + QCoreApplication::applicationFilePath() + ")"));
    EXPECT_TRUE(shown_text(labels[3]).endsWith(QString::fromLatin1(qVersion())));
    const QString database_line =
        "Database File: " + QString::fromStdString(environment_.database_path) + " (2.5 KB, WAL Enabled)";
    // The path contains markup characters, so this equality holds only if the page escaped it.
    // Unescaped, the tag would be missing from the shown text.
    EXPECT_EQ(shown_text(labels[4]), database_line);
    EXPECT_EQ(shown_text(labels[5]), "User Data Directory: " + data_dir_);
    EXPECT_EQ(shown_text(labels[6]), "Logs Directory: " + QDir(data_dir_).filePath("logs"));

    // The size is that of the moment the page was built.
    write_bytes(QString::fromStdString(environment_.database_path), 10240);
    // A page that read the size again would now show 10.0 KB, from 10240 / 1024.
    EXPECT_EQ(shown_text(labels[4]), database_line);
}

TEST_F(DiagnosticsPageTest, MissingDatabaseFileShowsSizeZero) {
    DiagnosticsPage page(nullptr, environment_, test::TestNetwork().context());
    // A file that cannot be found counts as zero bytes, and the line keeps its usual form instead
    // of showing an error.
    EXPECT_TRUE(shown_text(page.environment_labels()[4]).endsWith(" (0.0 KB, WAL Enabled)"));
}

TEST_F(DiagnosticsPageTest, ProbesReportEachStepOnItsOwnLine) {
    const test::SilentTcpServer listening;  // completes TCP handshakes, nothing more
    // The optional allows this server to be destroyed in mid-test. Address and port are copied out
    // first, since nothing may be read from it after the reset.
    std::optional<test::SilentTcpServer> closed_server(std::in_place);
    const std::string closed_address = closed_server->address();
    const int closed_port = closed_server->port();
    closed_server.reset();  // nothing listens there any more

    // The function fills a fresh network with names, the port goes to the RDAP and certificate
    // probes, and the lines are the expected output in order.
    struct Case {
        const char* name;
        std::function<void(test::TestNetwork&)> network;
        int port;
        QStringList lines;
    };
    const QString open_port = QString::number(listening.port());
    const Case cases[] = {
        {"all reachable",
         [&](test::TestNetwork& n) {
             // This address is from a range reserved for documentation. Nothing needs to listen
             // there, because the first probe reports only the resolved address.
             n.host("resolver.probe.test", "192.0.2.53");
             n.host("rdap.probe.test", listening.address()).host("ct.probe.test", listening.address());
         },
         listening.port(),
         {"[SUCCESS] DNS Resolution: resolver.probe.test -> 192.0.2.53",
          "[SUCCESS] RDAP Service Reachability (rdap.probe.test:" + open_port + "): CONNECTED",
          "[SUCCESS] Certificate Transparency (ct.probe.test:" + open_port + "): CONNECTED"}},
        {"names resolve, the port is closed",
         [&](test::TestNetwork& n) {
             n.host("resolver.probe.test", "192.0.2.53");
             n.host("rdap.probe.test", closed_address).host("ct.probe.test", closed_address);
         },
         closed_port,
         {"[SUCCESS] DNS Resolution: resolver.probe.test -> 192.0.2.53",
          "[FAILED] RDAP Service reachability failed: Connection refused",
          "[FAILED] Certificate Transparency connect failed: Connection refused"}},
        {"no network",
         [](test::TestNetwork&) {},
         listening.port(),
         {"[FAILED] DNS Resolution failed: Name or service not known",
          "[FAILED] RDAP Service reachability failed: DNS resolution failed for 'rdap.probe.test': Name or "
          "service not known",
          "[FAILED] Certificate Transparency connect failed: DNS resolution failed for 'ct.probe.test': Name "
          "or "
          "service not known"}},
        {"a non-public address is never connected to",
         [&](test::TestNetwork& n) {
             // Names set directly on the resolver resolve without being cleared for connection,
             // unlike those given through host(). The IPv6 address comes first in the list, yet
             // the expected line shows the IPv4 one.
             n.resolver->set("resolver.probe.test", {"::1", "127.0.0.9"});
             n.resolver->set("rdap.probe.test", {listening.address()});  // listening, but not allowed
             // This name may be connected to, but its address does not answer on the port in use.
             // The refusal shows that the last probe still runs after the one before it was
             // blocked.
             n.host("ct.probe.test", closed_address);
         },
         listening.port(),
         {"[SUCCESS] DNS Resolution: resolver.probe.test -> 127.0.0.9",
          QString::fromStdString("[FAILED] RDAP Service reachability failed: Security block: Host "
                                 "'rdap.probe.test' resolves to restricted IP " +
                                 listening.address() + " ("),
          "[FAILED] Certificate Transparency connect failed: Connection refused"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new network for each case keeps names from the previous case from resolving. It is
        // declared before the page and so outlives it.
        test::TestNetwork network;
        c.network(network);
        const auto p = page(network, loopback_probes(c.port));
        EXPECT_EQ(
            p->probe_output()->placeholderText(),
            "Click 'Run Network Connectivity Test' to inspect DNS resolver and public HTTPS reachability...");
        const QStringList lines = run_probes(*p);
        ASSERT_EQ(lines.size(), 3);
        for (int i = 0; i < 3; ++i) {
            // An expected line that ends in an open bracket is compared as a prefix only, since
            // the text after it is not fixed here. The others must match in full.
            if (c.lines[i].endsWith(" ("))  // the guard's reason follows
                EXPECT_TRUE(lines[i].startsWith(c.lines[i])) << lines[i].toStdString();
            else
                EXPECT_EQ(lines[i], c.lines[i]);
        }
    }
}

TEST(DiagnosticsProbeTargets, ProductionProbesThePublicHostsOnPort443) {
    // The defaults are only read here and no page is built, so the test sends nothing to the
    // public hosts.
    const DiagnosticsProbeTargets probes;
    EXPECT_EQ(probes.dns_host, DNS_PROBE_HOST);
    EXPECT_EQ(probes.rdap_host, "rdap.org");
    EXPECT_EQ(probes.ct_host, CRTSH_HOST);
    EXPECT_EQ(probes.port, 443);
    EXPECT_DOUBLE_EQ(probes.connect_timeout_seconds, 5.0);
}

class AboutPageTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(assets_.isValid()); }
    QTemporaryDir assets_;
    test::FakeDesktop desktop_;
};

TEST_F(AboutPageTest, ShowsTheLogoScaledToFit) {
    // Half of 160 x 100 is 80 x 50, so the expected size shows that the aspect ratio is kept.
    // Stretching to a square would fail.
    QImage image(160, 100, QImage::Format_ARGB32);
    image.fill(Qt::green);
    ASSERT_TRUE(image.save(assets_.filePath("icon.png")));
    AboutPage page(nullptr, desktop_.seams(), assets_.path().toStdString());
    const QPixmap logo = page.logo_label()->pixmap();
    ASSERT_FALSE(logo.isNull());
    EXPECT_EQ(logo.size(), QSize(80, 50));
    EXPECT_TRUE(page.logo_label()->text().isEmpty());
}

TEST_F(AboutPageTest, MissingLogoShowsTheShield) {
    AboutPage page(nullptr, desktop_.seams(), assets_.path().toStdString());
    // Each test gets a new, empty assets folder, so the icon saved by the test above is not found
    // here.
    EXPECT_TRUE(page.logo_label()->pixmap().isNull());
    EXPECT_EQ(page.logo_label()->text(), QString::fromUtf8("\U0001F6E1\uFE0F"));
}

TEST_F(AboutPageTest, WebsiteLinkOpensInTheBrowserThroughTheSeam) {
    AboutPage page(nullptr, desktop_.seams(), assets_.path().toStdString());
    EXPECT_EQ(shown_text(page.website_label()), QString("Official Website: ") + WEBSITE_URL);
    // QLabel emits linkActivated only while it does not open links itself, so turning this on
    // would bypass the handler that the test checks.
    EXPECT_FALSE(page.website_label()->openExternalLinks());
    // Emitting the signal stands in for a click on the link. The fake desktop records the address,
    // and no browser starts.
    emit page.website_label()->linkActivated(QString::fromUtf8(WEBSITE_URL));
    ASSERT_EQ(desktop_.links.opened.size(), 1);
    EXPECT_EQ(desktop_.links.opened.front(), QUrl(WEBSITE_URL));
    EXPECT_TRUE(shown_text(page.statement_label()).contains("Non-Affiliation: TALVEK is an independent"));
}

}  // namespace
}  // namespace tz
