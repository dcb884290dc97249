/*
 * Shows facts about the running environment and runs three network probes on request. The
 * constructor turns the environment values into rich-text labels once; the button then leads to
 * run_connectivity_test(), which calls dns_probe() once and connect_probe() twice and puts their
 * lines into the text box. The probes turn a std::exception into a [FAILED] line, so one that
 * fails this way does not keep the next from running. Names are resolved through the shared
 * NetworkContext, and connect_once() receives parsed addresses, so it does no lookup of its own.
 */
#include "app/ui/pages/diagnostics_page.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>
#include <QtGlobal>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <stdexcept>

#include "app/config/constants.h"
#include "app/config/paths.h"
#include "app/core/ip_address.h"
#include "app/storage/database.h"
#include "app/ui/widgets/page_header.h"
#include "app/ui/widgets/ui_safety.h"

namespace tz {

namespace {

QString q(const std::string& text) { return QString::fromStdString(text); }

// The value is escaped because the labels render rich text: a "<" or "&" in a path would otherwise
// be read as markup. The label is inserted as it stands, so it has to be fixed text. One arg()
// call fills both places, so a "%1" inside the value is not replaced.
QString environment_line(const QString& label, const QString& value) {
    return QStringLiteral("<b>%1:</b> %2").arg(label, escape_html(value));
}

// Clang defines __GNUC__ too, so it has to be tested first; in the other order a Clang build would
// call itself GCC.
QString compiler_text() {
#if defined(__clang__)
    return QStringLiteral("Clang %1").arg(QLatin1String(__clang_version__));
#elif defined(__GNUC__)
    return QStringLiteral("GCC %1").arg(QLatin1String(__VERSION__));
#else
    return QStringLiteral("unknown compiler");
#endif
}

QString operating_system_text() {
    utsname name{};
    if (uname(&name) != 0) return QStringLiteral("unknown");
    return QStringLiteral("%1 %2 (%3)")
        .arg(QString::fromLocal8Bit(name.sysname), QString::fromLocal8Bit(name.release),
             QString::fromLocal8Bit(name.version));
}

// A missing file counts as 0 bytes and gives "0.0"; 1536 bytes give "1.5". Only the file at this
// path is measured, so data still waiting in a SQLite write-ahead log beside it is not counted.
QString database_size_kib(const std::string& path) {
    const QFileInfo info(q(path));
    const double bytes = info.exists() ? static_cast<double>(info.size()) : 0.0;
    return QString::number(bytes / 1024.0, 'f', 1);
}

// One TCP connection to `address`:`port` within `timeout_seconds`, closed at
// once. Throws std::runtime_error with the system's reason or "timed out".
void connect_once(const IpAddress& address, int port, double timeout_seconds) {
    // Large enough and suitably aligned for both address families. The length handed to connect()
    // has to be that of the structure filled in below, and the zero initialisation covers the
    // fields that are not set.
    sockaddr_storage storage{};
    socklen_t length = 0;
    if (address.is_v4()) {
        auto* sa = reinterpret_cast<sockaddr_in*>(&storage);
        sa->sin_family = AF_INET;
        // The port travels in network byte order: htons() makes 443 (0x01BB) the bytes 01 BB on
        // every machine. The address bytes are copied as they are, so they have to be in network
        // order already.
        sa->sin_port = htons(static_cast<std::uint16_t>(port));
        std::memcpy(&sa->sin_addr, address.bytes.data(), 4);
        length = sizeof(sockaddr_in);
    } else {
        auto* sa = reinterpret_cast<sockaddr_in6*>(&storage);
        sa->sin6_family = AF_INET6;
        sa->sin6_port = htons(static_cast<std::uint16_t>(port));
        std::memcpy(&sa->sin6_addr, address.bytes.data(), 16);
        length = sizeof(sockaddr_in6);
    }
    // Non-blocking, so that connect() returns at once and poll() can limit the wait; a blocking
    // connect() would last until the system's own time-out. SOCK_CLOEXEC keeps the descriptor from
    // being inherited by programs this process executes.
    const int fd = ::socket(storage.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) throw std::runtime_error(std::strerror(errno));
    // No object owns the descriptor, so every failure after socket() goes through here to close it
    // before throwing. The callers work out the reason before the call, so close() cannot change
    // the errno it is taken from.
    const auto fail = [fd](const char* reason) {
        ::close(fd);
        throw std::runtime_error(reason);
    };
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&storage), length) != 0) {
        // EINPROGRESS is the normal answer of a non-blocking connect(): the handshake has begun.
        // Other errors are final. A result of 0 means already connected and skips the wait
        // altogether.
        if (errno != EINPROGRESS) fail(std::strerror(errno));
        pollfd p{fd, POLLOUT, 0};
        int rc = 0;
        // A signal can end poll() early with EINTR, which says nothing about the connection, so
        // the wait is started again. The time-out is rounded up to whole milliseconds: 5.0 seconds
        // give 5000, and 0.0004 seconds give 1 rather than 0, which would not wait at all.
        do {
            rc = ::poll(&p, 1, static_cast<int>(std::ceil(timeout_seconds * 1000.0)));
        } while (rc < 0 && errno == EINTR);
        if (rc < 0) fail(std::strerror(errno));
        if (rc == 0) fail("timed out");
        int error = 0;
        socklen_t error_length = sizeof error;
        // Being writable means that the attempt has ended, not that it succeeded: a refused
        // connection wakes poll() as well. SO_ERROR holds the outcome, 0 for connected or an errno
        // value such as ECONNREFUSED.
        if (::getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &error_length) != 0) fail(std::strerror(errno));
        if (error != 0) fail(std::strerror(error));
    }
    ::close(fd);
}

}  // namespace

// The braces fill the struct by position. All three fields are strings, so the compiler would not
// notice two of them swapped.
DiagnosticsEnvironment DiagnosticsEnvironment::production() {
    return {DatabaseManager::instance().db_path(), get_user_data_dir(), get_logs_dir()};
}

// The environment is read here for the labels and not kept, so later changes to these paths do not
// show. The context and the probe targets are stored, because each run of the test needs them.
DiagnosticsPage::DiagnosticsPage(QWidget* parent, const DiagnosticsEnvironment& environment,
                                 std::shared_ptr<const NetworkContext> context,
                                 DiagnosticsProbeTargets probes)
    : QWidget(parent), context_(std::move(context)), probes_(std::move(probes)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(28, 24, 28, 24);
    layout->setSpacing(16);

    layout->addWidget(
        new PageHeader(QStringLiteral("System Diagnostics & Health Check"),
                       QStringLiteral("Verify local environment runtime, SQLite database integrity, "
                                      "filesystem paths, and network connectivity."),
                       {}, {}, QStringLiteral("DIAGNOSTICS"), this));

    auto* environment_card = new QFrame(this);
    environment_card->setProperty("class", "card");
    auto* environment_layout = new QVBoxLayout(environment_card);
    environment_layout->setSpacing(8);
    auto* environment_title = plain_label(QStringLiteral("Environment Parameters"), environment_card);
    environment_title->setProperty("class", "sectionTitle");
    environment_layout->addWidget(environment_title);

    const QStringList lines = {
        environment_line(QStringLiteral("Application"),
                         QStringLiteral("%1 v%2 (64-bit)")
                             .arg(QString::fromUtf8(APP_NAME), QString::fromUtf8(APP_VERSION))),
        environment_line(QStringLiteral("Operating System"), operating_system_text()),
        environment_line(
            QStringLiteral("C++ Runtime"),
            QStringLiteral("%1 (%2)").arg(compiler_text(), QCoreApplication::applicationFilePath())),
        environment_line(QStringLiteral("Qt Toolkit"), QString::fromLatin1(qVersion())),
        environment_line(
            QStringLiteral("Database File"),
            QStringLiteral("%1 (%2 KB, WAL Enabled)")
                .arg(q(environment.database_path), database_size_kib(environment.database_path))),
        environment_line(QStringLiteral("User Data Directory"), q(environment.user_data_dir)),
        environment_line(QStringLiteral("Logs Directory"), q(environment.logs_dir)),
    };
    for (const QString& line : lines) {
        auto* label = new QLabel(environment_card);
        // Set explicitly so that the bold markup from environment_line() is rendered without
        // relying on Qt's guess whether a text is rich.
        label->setTextFormat(Qt::RichText);
        label->setText(line);
        label->setStyleSheet(QStringLiteral("color: #e6edf3; font-size: 12px;"));
        label->setTextInteractionFlags(Qt::TextSelectableByMouse);
        environment_layout->addWidget(label);
        environment_labels_.push_back(label);
    }
    layout->addWidget(environment_card);

    auto* probe_card = new QFrame(this);
    probe_card->setProperty("class", "card");
    auto* probe_layout = new QVBoxLayout(probe_card);
    probe_layout->setSpacing(10);
    auto* probe_title = plain_label(QStringLiteral("Live Connectivity Probing"), probe_card);
    probe_title->setProperty("class", "sectionTitle");
    probe_layout->addWidget(probe_title);
    auto* button_row = new QHBoxLayout();
    test_button_ = new QPushButton(QStringLiteral("Run Network Connectivity Test"), probe_card);
    button_row->addWidget(test_button_);
    button_row->addStretch();
    probe_layout->addLayout(button_row);
    output_ = new QPlainTextEdit(probe_card);
    output_->setReadOnly(true);
    output_->setFixedHeight(120);
    output_->setPlaceholderText(QStringLiteral(
        "Click 'Run Network Connectivity Test' to inspect DNS resolver and public HTTPS reachability..."));
    probe_layout->addWidget(output_);
    layout->addWidget(probe_card);
    layout->addStretch();

    connect(test_button_, &QPushButton::clicked, this, &DiagnosticsPage::run_connectivity_test);
}

// Reports the first resolver answer that parses as IPv4: an IPv6 address followed by an IPv4 one
// shows the second. It asks the resolver directly, not the guard's validation, as no connection is
// opened to the result.
QString DiagnosticsPage::dns_probe() const {
    try {
        for (const std::string& text : context_->guard().resolver().resolve(probes_.dns_host)) {
            if (const auto ip = parse_ip(text); ip && ip->is_v4())
                return QStringLiteral("[SUCCESS] DNS Resolution: %1 -> %2")
                    .arg(q(probes_.dns_host), q(ip->to_string()));
        }
        // Thrown to the handler just below, so that an answer without IPv4 and a resolver error
        // produce the same kind of line.
        throw std::runtime_error("no IPv4 address for " + probes_.dns_host);
    } catch (const std::exception& e) {
        return QStringLiteral("[FAILED] DNS Resolution failed: %1").arg(QString::fromUtf8(e.what()));
    }
}

// Tries the addresses in the guard's order and stops at the first that accepts. The time-out
// applies to each attempt, so three silent addresses at 5 seconds take about 15 seconds. If none
// accepts, the reason given by the last one is shown.
QString DiagnosticsPage::connect_probe(const std::string& host, const QString& success_name,
                                       const QString& failure_text) const {
    try {
        // The guard resolves the host and lets only public addresses through.
        const std::vector<std::string> addresses = context_->guard().resolve_and_validate_host(host);
        std::string last_error = "no address for " + host;
        for (const std::string& text : addresses) {
            try {
                connect_once(*parse_ip(text), probes_.port, probes_.connect_timeout_seconds);
                return QStringLiteral("[SUCCESS] ") + success_name + QStringLiteral(" (") + q(host) +
                       QLatin1Char(':') + QString::number(probes_.port) + QStringLiteral("): CONNECTED");
            } catch (const std::runtime_error& e) {
                // Ends this attempt alone, and the loop goes on with the next address. An
                // exception from the guard is not caught here but by the outer handler, since
                // there is then no address to try.
                last_error = e.what();
            }
        }
        throw std::runtime_error(last_error);
    } catch (const std::exception& e) {
        return QStringLiteral("[FAILED] %1: %2").arg(failure_text, QString::fromUtf8(e.what()));
    }
}

void DiagnosticsPage::run_connectivity_test() {
    test_button_->setEnabled(false);
    output_->clear();
    // A braced list is evaluated from left to right, which fixes the order of the probes. The box
    // is filled after the list is complete, so the three lines appear together.
    const QStringList lines = {
        dns_probe(),
        connect_probe(probes_.rdap_host, QStringLiteral("RDAP Service Reachability"),
                      QStringLiteral("RDAP Service reachability failed")),
        connect_probe(probes_.ct_host, QStringLiteral("Certificate Transparency"),
                      QStringLiteral("Certificate Transparency connect failed")),
    };
    output_->setPlainText(lines.join(QLatin1Char('\n')));
    test_button_->setEnabled(true);
}

}  // namespace tz
