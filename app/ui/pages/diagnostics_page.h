#pragma once
// Facts about the running environment (computed once, when the page is
// built) and, on request, a live connectivity probe: the name resolution of a
// public DNS resolver's host, and TCP connections to the RDAP redirector and
// the certificate-transparency search service. The probes run one after the
// other on the GUI thread and block it (each connection up to its time-out).
#include <QStringList>
#include <QWidget>
#include <memory>
#include <string>
#include <vector>

#include "app/providers/base.h"
#include "app/providers/net/network_context.h"

class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace tz {

// Probe hosts (settings of the build).
inline constexpr char DNS_PROBE_HOST[] = "dns.google";
inline constexpr char RDAP_PROBE_HOST[] = "rdap.org";     // the RDAP provider's redirector
inline constexpr const char* CT_PROBE_HOST = CRTSH_HOST;  // the subdomain provider's source

// What the probes reach. Production: the hosts above, connections to port 443.
// Tests point them at loopback fixtures (with a NetworkContext that resolves
// the names there).
struct DiagnosticsProbeTargets {
    std::string dns_host = DNS_PROBE_HOST;
    std::string rdap_host = RDAP_PROBE_HOST;
    std::string ct_host = CT_PROBE_HOST;
    int port = 443;                        // of both connection probes
    double connect_timeout_seconds = 5.0;  // each connection attempt
};

// The paths the environment lines show.
struct DiagnosticsEnvironment {
    std::string database_path;
    std::string user_data_dir;
    std::string logs_dir;

    // The process-wide case database (opened by this call, so it exists) and
    // the per-user directories.
    static DiagnosticsEnvironment production();
};

class DiagnosticsPage : public QWidget {
    Q_OBJECT
public:
    // `context` supplies the host resolver and the destination guard through
    // which the connection probes' hosts are resolved.
    explicit DiagnosticsPage(QWidget* parent = nullptr,
                             const DiagnosticsEnvironment& environment = DiagnosticsEnvironment::production(),
                             std::shared_ptr<const NetworkContext> context = NetworkContext::production(),
                             DiagnosticsProbeTargets probes = {});

    // "Run Network Connectivity Test": the three probes in order, their lines
    // into the text box.
    void run_connectivity_test();

    const std::vector<QLabel*>& environment_labels() const { return environment_labels_; }
    QPushButton* test_button() const { return test_button_; }
    QPlainTextEdit* probe_output() const { return output_; }

private:
    QString dns_probe() const;
    QString connect_probe(const std::string& host, const QString& success_name,
                          const QString& failure_text) const;

    std::shared_ptr<const NetworkContext> context_;
    DiagnosticsProbeTargets probes_;
    std::vector<QLabel*> environment_labels_;
    QPushButton* test_button_ = nullptr;
    QPlainTextEdit* output_ = nullptr;
};

}  // namespace tz
