// The TLS certificate provider end to end: certificates made at test time,
// served by `openssl s_server` on 127.0.0.1, reached through the destination
// guard and the real handshake; the openssl command is the reference for the
// fingerprint and the validity texts.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <chrono>
#include <cstdio>
#include <thread>

#include "app/core/cancellation.h"
#include "app/core/text_utils.h"
#include "app/providers/tls_provider.h"
#include "tests/support/fixture_http_server.h"
#include "tests/support/fixture_network.h"
#include "tests/support/log_capture.h"

// Checks TLSProvider with real handshakes on the loopback address. write_certificate puts a
// certificate and key in a temporary directory, OpensslServer serves them from a child process,
// and TlsFixture builds a provider whose network maps the test host names to the local servers.
// Expected dates and fingerprints are read back from the same certificate file by the openssl
// command, so the provider is compared with an independent reader. The files must exist before the
// server starts, and a test must see the server running before it uses the port. Failure cases use
// peers that stay silent, speak plain text or do not listen at all.
extern char** environ;

namespace tz {
namespace {

using test::LogCapture;
using namespace std::chrono_literals;

// Used both to start the server and to read certificates; TlsFixture skips its tests when this
// path cannot be executed.
const char* const OPENSSL = "/usr/bin/openssl";
constexpr long DAY = 86400;

// Describes a certificate by what differs from the defaults: no names, valid since yesterday and
// for 30 more days. Times are offsets from the moment of writing, so a negative not_after gives a
// certificate that has already expired.
struct CertSpec {
    std::vector<std::pair<std::string, std::string>> subject{};  // attribute (short name or OID), value
    std::vector<std::string> dns_names{};
    // Needs at least one entry in dns_names, because the address is inserted after the first one.
    bool with_ip_name = false;  // an IP address entry besides the DNS names
    long not_before = -DAY;     // seconds from now
    long not_after = 30 * DAY;
    std::string not_after_text{};  // an absolute time ("99991231235959Z") instead of `not_after`
};

// Holds paths, not contents; the files live as long as the temporary directory they were written
// to.
struct CertFiles {
    std::string cert;
    std::string key;
};

// A self-signed P-256 certificate and its key as PEM files in `dir`.
CertFiles write_certificate(const QTemporaryDir& dir, const std::string& stem, const CertSpec& spec) {
    // Shared by all calls in the process, so each certificate gets a serial number of its own.
    static long serial = 1;
    const CertFiles files{dir.filePath(QString::fromStdString(stem + ".crt")).toStdString(),
                          dir.filePath(QString::fromStdString(stem + ".key")).toStdString()};
    EVP_PKEY* key = EVP_EC_gen("P-256");
    X509* x = X509_new();
    // Versions count from zero, so 2 means X.509 version 3, the one that allows the extension
    // added below.
    X509_set_version(x, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(x), serial++);
    X509_gmtime_adj(X509_getm_notBefore(x), spec.not_before);
    if (spec.not_after_text.empty()) {
        X509_gmtime_adj(X509_getm_notAfter(x), spec.not_after);
    } else {
        // An absolute text fixes the end time exactly, whenever the test runs.
        ASN1_TIME_set_string(X509_getm_notAfter(x), spec.not_after_text.c_str());
    }
    // Points into the certificate, so entries added through it change the subject directly and it
    // must not be freed here.
    X509_NAME* name = X509_get_subject_name(x);
    for (const auto& [field, value] : spec.subject) {
        // The length of -1 tells OpenSSL to measure the text itself. The final -1 and 0 append the
        // value as a new entry, so two "OU" fields stay separate and keep their order.
        X509_NAME_add_entry_by_txt(name, field.c_str(), MBSTRING_UTF8,
                                   reinterpret_cast<const unsigned char*>(value.c_str()), -1, -1, 0);
    }
    // Copies the finished subject, so it has to follow the loop. Equal issuer and subject, signed
    // with the certificate's own key, make it self-signed.
    X509_set_issuer_name(x, name);
    X509_set_pubkey(x, key);
    std::vector<std::string> entries;
    for (const auto& n : spec.dns_names) entries.push_back("DNS:" + n);
    // Goes second, between DNS names, so a reader that leaves it out must also keep the names on
    // both sides in order.
    if (spec.with_ip_name) entries.insert(entries.begin() + 1, "IP:127.0.0.1");
    if (!entries.empty()) {
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        X509V3_set_ctx(&ctx, x, x, nullptr, nullptr, 0);
        X509_EXTENSION* ext =
            X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, join(entries, ",").c_str());
        X509_add_ext(x, ext, -1);
        // X509_add_ext stored a copy, so this object is still ours to free.
        X509_EXTENSION_free(ext);
    }
    // Signing comes last because the signature covers the names, dates, key and extension set
    // above.
    X509_sign(x, key, EVP_sha256());
    FILE* out = std::fopen(files.cert.c_str(), "w");
    PEM_write_X509(out, x);
    std::fclose(out);
    out = std::fopen(files.key.c_str(), "w");
    PEM_write_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr);
    std::fclose(out);
    X509_free(x);
    EVP_PKEY_free(key);
    return files;
}

// What `openssl x509 -noout <option>` prints after its "=", without the line end.
std::string openssl_x509(const std::string& cert, const std::string& option) {
    // A shell runs this line. The path is quoted to stay one argument, while the option is not, so
    // that "-fingerprint -sha256" splits into two.
    const std::string command = std::string(OPENSSL) + " x509 -noout " + option + " -in '" + cert + "'";
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string out;
    char buf[256];
    while (pipe && std::fgets(buf, sizeof buf, pipe)) out += buf;
    if (pipe) ::pclose(pipe);
    // For "notAfter=Dec 31 23:59:59 9999 GMT" this keeps the date. Without an "=", npos + 1 wraps
    // to 0 and the whole output is kept.
    return strip(out.substr(out.find('=') + 1));
}

// Binds to port 0, which makes the kernel pick a free port, and reads the choice back. The socket
// is closed before returning, so the port is free but not reserved, and another process may take
// it. Returns 0 if binding or reading back fails.
int free_tcp_port() {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
        port = ntohs(addr.sin_port);
    }
    ::close(fd);
    return port;
}

// A connect succeeds as soon as something listens on the port, so this serves as the readiness
// check for a new server. Nothing is sent; the server just sees a connection that closes again.
bool accepts_connections(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    ::close(fd);
    return ok;
}

// A TCP server on 127.0.0.1 that answers its first connection with a plain
// HTTP error, whatever it was sent, and closes it.
class PlainTextServer {
public:
    // The port is stored before the thread starts, and the thread itself uses only fd_, so port()
    // needs no lock. If a socket call fails, port_ stays 0.
    PlainTextServer() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof addr;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 && ::listen(fd_, 1) == 0 &&
            ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
            port_ = ntohs(addr.sin_port);
        }
        thread_ = std::thread([this] {
            const int client = ::accept(fd_, nullptr, nullptr);
            // accept fails once the destructor shuts the socket down, which lets the thread end
            // even if no client ever came.
            if (client < 0) return;
            // Sent with "sizeof answer - 1" to leave out the terminating zero. MSG_NOSIGNAL turns
            // a peer that has already gone into an error return instead of a SIGPIPE that would
            // end the test process.
            const char answer[] = "HTTP/1.1 400 Bad Request\r\nContent-Length: 0\r\n\r\n";
            ::send(client, answer, sizeof answer - 1, MSG_NOSIGNAL);
            ::close(client);
        });
    }
    ~PlainTextServer() {
        ::shutdown(fd_, SHUT_RDWR);  // ends a pending accept
        // The join stands between shutdown and close: the thread must be done with fd_ before its
        // number is released for reuse.
        thread_.join();
        ::close(fd_);
    }
    // The thread holds this and the object owns the socket, so a copy would leave two owners of
    // one descriptor.
    PlainTextServer(const PlainTextServer&) = delete;
    PlainTextServer& operator=(const PlainTextServer&) = delete;
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
};

// `openssl s_server` on 127.0.0.1 and a free port, serving one certificate
// (and more through `extra` arguments), stopped when the object goes.
class OpensslServer {
public:
    // If three attempts fail, running() stays false, which the tests assert before they use the
    // port.
    explicit OpensslServer(const CertFiles& cert, const std::vector<std::string>& extra = {}) {
        // A port taken between our probe and the server's bind: try another.
        for (int attempt = 0; attempt < 3 && pid_ <= 0; ++attempt) start(cert, extra);
    }
    ~OpensslServer() { stop(); }
    // A copy would stop the same child process a second time.
    OpensslServer(const OpensslServer&) = delete;
    OpensslServer& operator=(const OpensslServer&) = delete;

    // Tells that the child accepted a connection during construction; it does not ask again
    // whether the process is still alive.
    bool running() const { return pid_ > 0; }
    int port() const { return port_; }

private:
    // Makes one attempt on a new port. On return pid_ is either a child that accepts connections
    // or 0, and the constructor's loop depends on that.
    void start(const CertFiles& cert, const std::vector<std::string>& extra) {
        port_ = free_tcp_port();
        std::vector<std::string> args = {
            "openssl", "s_server", "-accept", "127.0.0.1:" + std::to_string(port_),
            "-cert",   cert.cert,  "-key",    cert.key,
            "-www",    "-quiet"};
        args.insert(args.end(), extra.begin(), extra.end());
        std::vector<char*> argv;
        // These pointers lead into the strings in args, so args must not change from here until
        // the spawn. The list has to end with a null pointer.
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        // The three standard streams go to /dev/null, so the server takes no input from the test
        // run and adds nothing to its output.
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        // The path decides which program runs; the "openssl" in args is only the name it sees for
        // itself. The child gets this process's environment. posix_spawn returns the error number
        // itself, so 0 means success.
        const int rc = posix_spawn(&pid, OPENSSL, &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (rc != 0) return;
        pid_ = pid;
        // Waits up to 100 × 50 ms, about 5 seconds, for the server to listen.
        for (int i = 0; i < 100; ++i) {
            if (accepts_connections(port_)) return;
            int status = 0;
            // With WNOHANG the call returns 0 while the child runs and its pid once it has ended,
            // so a server that quits at once does not use up the whole wait.
            if (::waitpid(pid_, &status, WNOHANG) == pid_) break;  // exited: port taken or bad arguments
            std::this_thread::sleep_for(50ms);
        }
        stop();
    }
    void stop() {
        if (pid_ <= 0) return;
        ::kill(pid_, SIGTERM);
        // The blocking wait collects the child, so no zombie remains and its port is closed before
        // the next server starts.
        int status = 0;
        ::waitpid(pid_, &status, 0);
        // Makes a further call return at once.
        pid_ = 0;
    }

    int pid_ = 0;
    int port_ = 0;
};

// Provides a directory for certificates and a network that knows tls.test. Servers are local to
// the test bodies, so they stop before the directory is removed.
class TlsFixture : public ::testing::Test {
protected:
    void SetUp() override {
        if (::access(OPENSSL, X_OK) != 0) GTEST_SKIP() << "openssl is not installed";
        ASSERT_TRUE(dir_.isValid());
        net_.host("tls.test", "127.0.0.1");
    }
    // The port is an option of the provider because the test servers cannot use the standard one.
    // Tests in which the peer stays silent pass their own time limit.
    TLSProvider provider(int port, double timeout = 8.0) const {
        return TLSProvider(net_.context(), {.port = port, .timeout_seconds = timeout});
    }

    QTemporaryDir dir_;
    test::TestNetwork net_;
};

TEST_F(TlsFixture, CertificateWithManyNames) {
    // Fifteen names: the host itself, a wildcard and an upper-case name are all among the first
    // four, so they fall within both the shown and the linked part of the list.
    const std::vector<std::string> names = {"www.tls.test",  "tls.test",    "*.tls.test",  "API.TLS.TEST",
                                            "mail.tls.test", "a1.tls.test", "a2.tls.test", "a3.tls.test",
                                            "a4.tls.test",   "a5.tls.test", "a6.tls.test", "a7.tls.test",
                                            "a8.tls.test",   "a9.tls.test", "a10.tls.test"};
    // The additional 12 hours keep the count at 30 whole days while the test runs. The subject has
    // two "OU" values, and one attribute known only by its number.
    const CertFiles cert = write_certificate(dir_, "many",
                                             {.subject = {{"C", "PK"},
                                                          {"O", "Fixture Org"},
                                                          {"OU", "First Unit"},
                                                          {"OU", "Second Unit"},
                                                          {"CN", "tls.test"},
                                                          {"1.3.6.1.4.1.55555.7", "custom value"}},
                                              .dns_names = names,
                                              .with_ip_name = true,
                                              .not_after = 30 * DAY + 12 * 3600});
    const OpensslServer server(cert);
    ASSERT_TRUE(server.running());

    const LogCapture logs;
    // The URL names port 8443 and has a path and a query, but the connection goes to the
    // provider's own port and only the lower-cased host is kept.
    const ProviderResult result =
        provider(server.port()).run("https://TLS.test:8443/path?q=1", "url", "case-9");
    ASSERT_TRUE(result.success) << result.error_message.value_or("");
    EXPECT_EQ(result.provider_id, "tls_certificates");
    EXPECT_EQ(result.target, "tls.test");
    ASSERT_EQ(result.findings.size(), 2u);

    const std::string not_after = openssl_x509(cert.cert, "-enddate");
    const std::string fingerprint = openssl_x509(cert.cert, "-fingerprint -sha256");
    // 32 bytes as two hex digits each plus 31 colons: 64 + 31 = 95. This also stops the test if
    // the command printed nothing, before an empty text is used as the reference.
    ASSERT_EQ(fingerprint.size(), 95u);
    const std::string source_url = "https://tls.test:" + std::to_string(server.port());

    const Finding& details = result.findings[0];
    EXPECT_EQ(details.category, "Certificate Intelligence");
    EXPECT_EQ(details.title, "TLS Certificate Details");
    // Six names are shown, so 15 - 6 = 9 remain. They keep the certificate's order and letter
    // case.
    EXPECT_EQ(details.summary_value, "Issuer: Fixture Org | Valid until: " + not_after +
                                         " (30 days remaining) | Protocol: TLSv1.3 (TLS_AES_256_GCM_SHA384) "
                                         "| SANs: www.tls.test, tls.test, "
                                         "*.tls.test, API.TLS.TEST, mail.tls.test, a1.tls.test (+9 more)");
    // A repeated attribute appears once with its last value, here "Second Unit", and an attribute
    // without a known name is listed under its dotted number.
    const json subject = {{"countryName", "PK"},
                          {"organizationName", "Fixture Org"},
                          {"organizationalUnitName", "Second Unit"},
                          {"commonName", "tls.test"},
                          {"1.3.6.1.4.1.55555.7", "custom value"}};
    const json raw = details.raw_data;
    // Collects the keys in stored order, so the comparison fails on a moved field as well as on a
    // missing or additional one.
    std::vector<std::string> keys;
    for (const auto& item : raw.items()) keys.push_back(item.key());
    EXPECT_EQ(keys, (std::vector<std::string>{"subject", "issuer", "not_before", "not_after",
                                              "days_remaining", "is_expired", "sans", "sha256_fingerprint",
                                              "tls_version", "cipher"}));
    // Comparing the printed text makes the order of the fields count too.
    EXPECT_EQ(dump_json(raw["subject"]), dump_json(subject));
    EXPECT_EQ(dump_json(raw["issuer"]), dump_json(subject));  // self-signed
    EXPECT_EQ(raw["not_before"], openssl_x509(cert.cert, "-startdate"));
    EXPECT_EQ(raw["not_after"], not_after);
    EXPECT_EQ(raw["days_remaining"], "30 days remaining");
    EXPECT_EQ(raw["is_expired"], false);
    EXPECT_EQ(raw["sans"], json(names));  // the IP address entry is left out
    EXPECT_EQ(raw["sha256_fingerprint"], fingerprint);
    EXPECT_EQ(raw["tls_version"], "TLSv1.3");
    EXPECT_EQ(raw["cipher"], "TLS_AES_256_GCM_SHA384");
    EXPECT_EQ(details.source_url, source_url);
    EXPECT_EQ(details.confidence, ConfidenceLevel::HIGH);
    EXPECT_EQ(details.verification_status, VerificationStatus::VERIFIED);
    EXPECT_EQ(details.limitations,
              "Certificate issuance reflects CA signing assertion, not legal identity verification.");
    EXPECT_EQ(details.case_id, "case-9");

    const Finding& print = result.findings[1];
    EXPECT_EQ(print.title, "Certificate SHA-256 Fingerprint");
    EXPECT_EQ(print.summary_value, fingerprint);
    // Builds the exact text {"sha256": "<fingerprint>"}, so an additional key would fail the
    // check.
    EXPECT_EQ(dump_json(print.raw_data), R"({"sha256": ")" + fingerprint + R"("})");
    EXPECT_EQ(print.source_url, source_url);
    EXPECT_EQ(print.confidence, ConfidenceLevel::CONFIRMED);
    EXPECT_EQ(print.verification_status, VerificationStatus::VERIFIED);
    EXPECT_FALSE(print.limitations);

    // The first ten names, lower-cased, less the host and the wildcard.
    std::vector<std::string> listed;
    for (const Relationship& edge : result.relationships) {
        listed.push_back(edge.target_node);
        EXPECT_EQ(edge.source_node, "tls.test");
        EXPECT_EQ(edge.relationship_type, RelationshipType::LISTED_IN_CERTIFICATE);
        EXPECT_EQ(edge.evidence_finding_id, details.id);
        EXPECT_EQ(edge.confidence, "High");
        EXPECT_EQ(edge.provenance_source, "Live TLS Handshake & Certificate Inspector");
        EXPECT_EQ(edge.case_id, "case-9");
    }
    EXPECT_EQ(listed,
              (std::vector<std::string>{"www.tls.test", "api.tls.test", "mail.tls.test", "a1.tls.test",
                                        "a2.tls.test", "a3.tls.test", "a4.tls.test", "a5.tls.test"}));
    EXPECT_TRUE(logs.messages().empty());
}

// An expired, self-signed or nearly empty certificate is something to report, not an error, so the
// run must succeed in each of these cases.
TEST_F(TlsFixture, ExpiredAndSparseCertificatesAreReportedAlike) {
    struct Case {
        std::string label;
        CertSpec spec;
        // The organisation if the certificate has one, else the common name, else "Unknown
        // Issuer"; the three cases cover one step each.
        std::string issuer;
        std::string days;
        bool expired;
        std::string names;
    };
    // Days are rounded down on both sides of the end. An end 9.5 days ago gives -10 and reads "10
    // days ago", while 5.5 days ahead gives 5.
    const std::vector<Case> cases = {
        {"expired",
         {.subject = {{"CN", "Old Fixture CA"}},
          .dns_names = {"tls.test"},
          .not_before = -40 * DAY,
          .not_after = -10 * DAY + 12 * 3600},
         "Old Fixture CA",
         "EXPIRED (10 days ago)",
         true,
         "tls.test"},
        // One hour past the end counts as a day ago.
        {"just expired",
         {.subject = {{"O", "Fixture Org"}},
          .dns_names = {"tls.test"},
          .not_before = -DAY,
          .not_after = -3600},
         "Fixture Org",
         "EXPIRED (1 days ago)",
         true,
         "tls.test"},
        // No organisation or common name, no alternative names.
        {"sparse",
         {.subject = {{"OU", "Unit Only"}}, .not_after = 5 * DAY + 12 * 3600},
         "Unknown Issuer",
         "5 days remaining",
         false,
         "None"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // c refers into the vector, so the pointer difference is its index. The files are named
        // c0, c1 and c2 and do not overwrite each other.
        const CertFiles cert = write_certificate(dir_, "c" + std::to_string(&c - cases.data()), c.spec);
        const OpensslServer server(cert);
        ASSERT_TRUE(server.running());
        const ProviderResult result = provider(server.port()).run("tls.test", "domain");
        ASSERT_TRUE(result.success) << result.error_message.value_or("");
        const json& raw = result.findings.at(0).raw_data;
        EXPECT_EQ(result.findings[0].summary_value,
                  "Issuer: " + c.issuer + " | Valid until: " + openssl_x509(cert.cert, "-enddate") + " (" +
                      c.days + ") | Protocol: TLSv1.3 (TLS_AES_256_GCM_SHA384) | SANs: " + c.names);
        EXPECT_EQ(raw["days_remaining"], c.days);
        EXPECT_EQ(raw["is_expired"], c.expired);
        // Without names the raw data has an empty list, while the summary prints "None".
        EXPECT_EQ(raw["sans"], json(c.spec.dns_names));
        EXPECT_EQ(raw["sha256_fingerprint"], openssl_x509(cert.cert, "-fingerprint -sha256"));
        EXPECT_TRUE(result.relationships.empty());  // the one name is the host itself
    }
}

TEST_F(TlsFixture, EndOfTimeCertificateCountsItsDaysWithoutOverflow) {
    // "99991231235959Z" is the standard end time of a certificate with no
    // well-defined expiry; in nanoseconds it lies beyond the clock's range.
    const CertFiles cert = write_certificate(
        dir_, "forever", {.subject = {{"O", "Fixture Org"}}, .not_after_text = "99991231235959Z"});
    const OpensslServer server(cert);
    ASSERT_TRUE(server.running());
    const ProviderResult result = provider(server.port()).run("tls.test", "domain");
    ASSERT_TRUE(result.success) << result.error_message.value_or("");
    // In seconds this fits easily into 64 bits. In nanoseconds it would be about 2.5e20, above the
    // signed 64-bit limit of about 9.2e18.
    const long long end = 253402300799;  // 9999-12-31T23:59:59Z
    const long long now = std::chrono::duration_cast<std::chrono::seconds>(
                              std::chrono::system_clock::now().time_since_epoch())
                              .count();
    const json& raw = result.findings.at(0).raw_data;
    EXPECT_EQ(raw["not_after"], "Dec 31 23:59:59 9999 GMT");
    // The expected count is worked out from the current time, because it shrinks by one each day.
    // The difference is positive, so the integer division rounds down as the provider does.
    EXPECT_EQ(raw["days_remaining"], std::to_string((end - now) / DAY) + " days remaining");
    EXPECT_EQ(raw["is_expired"], false);
}

// One certificate serves all three cases, so a changed protocol or cipher can only come from the
// server's arguments.
TEST_F(TlsFixture, ProtocolAndCipherAreTheNegotiatedOnes) {
    const CertFiles cert =
        write_certificate(dir_, "proto", {.subject = {{"CN", "tls.test"}}, .dns_names = {"tls.test"}});
    struct Case {
        std::vector<std::string> server_args;
        std::string protocol;
        std::string cipher;
    };
    // The first case leaves the choice to both sides, and the others allow the server a single
    // cipher. "-ciphersuites" applies to TLS 1.3 and "-cipher" to older versions; the ECDSA suite
    // suits the P-256 key.
    const std::vector<Case> cases = {
        {{}, "TLSv1.3", "TLS_AES_256_GCM_SHA384"},
        {{"-ciphersuites", "TLS_CHACHA20_POLY1305_SHA256"}, "TLSv1.3", "TLS_CHACHA20_POLY1305_SHA256"},
        {{"-tls1_2", "-cipher", "ECDHE-ECDSA-AES128-GCM-SHA256"}, "TLSv1.2", "ECDHE-ECDSA-AES128-GCM-SHA256"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.protocol + " " + c.cipher);
        const OpensslServer server(cert, c.server_args);
        ASSERT_TRUE(server.running());
        const ProviderResult result = provider(server.port()).run("tls.test", "domain");
        ASSERT_TRUE(result.success) << result.error_message.value_or("");
        const json& raw = result.findings.at(0).raw_data;
        EXPECT_EQ(raw["tls_version"], c.protocol);
        EXPECT_EQ(raw["cipher"], c.cipher);
        // The separators on both sides are part of the search text, so a longer or cut-off cipher
        // name would not match.
        EXPECT_NE(
            result.findings[0].summary_value.find(" | Protocol: " + c.protocol + " (" + c.cipher + ") | "),
            std::string::npos);
    }
}

TEST_F(TlsFixture, ServerNameIndicationIsTheHost) {
    // The server hands "tls.test" its second certificate, any other name the first.
    const CertFiles fallback = write_certificate(dir_, "fallback", {.subject = {{"CN", "fallback"}}});
    const CertFiles named = write_certificate(dir_, "named", {.subject = {{"CN", "tls.test"}}});
    const OpensslServer server(fallback,
                               {"-servername", "tls.test", "-cert2", named.cert, "-key2", named.key});
    ASSERT_TRUE(server.running());
    // Both names lead to the same address and port, so the name sent in the handshake is the one
    // thing the server can choose by.
    net_.host("other.test", "127.0.0.1");
    const TLSProvider tls = provider(server.port());
    // The second finding holds the fingerprint, which tells the two certificates apart. at()
    // throws if the run failed and has no findings, where an index would read past the end.
    EXPECT_EQ(tls.run("tls.test", "domain").findings.at(1).summary_value,
              openssl_x509(named.cert, "-fingerprint -sha256"));
    EXPECT_EQ(tls.run("other.test", "domain").findings.at(1).summary_value,
              openssl_x509(fallback.cert, "-fingerprint -sha256"));
}

TEST_F(TlsFixture, RefusalsAndHandshakeFailures) {
    const test::SilentTcpServer silent;
    const PlainTextServer plain_text;
    net_.resolver->set("private.test", {"127.0.0.9"});  // not allowed by the policy
    net_.host("v6only.test", "::1");
    net_.host("silent.test", silent.address());
    // A port that was just released, with no server started on it, so a connection there is
    // refused.
    const int closed_port = free_tcp_port();

    struct Case {
        std::string domain;
        int port;
        std::string message;  // exact, or a prefix when it ends in ": "
    };
    // Failures after the destination check carry this lead with the port. The security and name
    // lookup errors come earlier and have no port in their text.
    const auto on = [](int port) { return "TLS handshake failed on port " + std::to_string(port) + ": "; };
    const std::vector<Case> cases = {
        {"private.test", closed_port,
         "Security block: Host 'private.test' resolves to restricted IP 127.0.0.9 (Loopback address "
         "(127.0.0.9) is "
         "not permitted.)"},
        {"localhost", closed_port, "Security block: Target host 'localhost' is a forbidden endpoint."},
        {"nowhere.test", closed_port, "DNS resolution failed for 'nowhere.test': Name or service not known"},
        {"v6only.test", closed_port, on(closed_port) + "Host 'v6only.test' has no IPv4 address."},
        {"tls.test", closed_port, on(closed_port) + "Connection refused"},
        {"silent.test", silent.port(), on(silent.port()) + "timed out"},
        // Not TLS: the library's reason.
        {"tls.test", plain_text.port(), on(plain_text.port())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.domain);
        const LogCapture logs;
        // Half a second is enough for local peers and keeps the wait for the silent server short.
        const ProviderResult result = provider(c.port, 0.5).run(c.domain, "domain");
        EXPECT_FALSE(result.success);
        EXPECT_EQ(result.target, c.domain);
        EXPECT_TRUE(result.findings.empty());
        ASSERT_TRUE(result.error_message);
        if (c.message.ends_with(": ")) {
            EXPECT_TRUE(result.error_message->starts_with(c.message)) << *result.error_message;
            // A lead with nothing after it would pass the check above, so this one demands that a
            // reason follows.
            EXPECT_GT(result.error_message->size(), c.message.size());
        } else {
            EXPECT_EQ(*result.error_message, c.message);
        }
        // A refused or failed connection is told through the result alone, unlike the cancelled
        // run in the next test, which logs an error.
        EXPECT_TRUE(logs.messages().empty());
    }
}

TEST_F(TlsFixture, CancelledTokenFailsBeforeTheGuard) {
    auto token = std::make_shared<CancellationToken>();
    token->cancel();
    const LogCapture logs;
    const ProviderResult result = provider(free_tcp_port()).run("tls.test", "domain", std::nullopt, token);
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.error_message, kCancelledMessage);
    EXPECT_EQ(logs.messages(LogLevel::Error),
              std::vector<std::string>{std::string("TLS Provider error for tls.test: ") + kCancelledMessage});
    // The name was never looked up, so the token is checked before the destination guard does its
    // work.
    EXPECT_EQ(net_.resolver->calls("tls.test"), 0);
}

TEST_F(TlsFixture, CancelDuringTheHandshakeFailsTheRunAtOnce) {
    const test::SilentTcpServer silent;  // takes the connection, never answers the hello
    net_.host("silent.test", silent.address());
    auto token = std::make_shared<CancellationToken>();
    // The thread holds its own share of the token. The 300 ms delay gives the run time to connect
    // and start waiting in the handshake.
    std::thread canceller([token] {
        std::this_thread::sleep_for(300ms);
        token->cancel();
    });
    const auto start = std::chrono::steady_clock::now();
    const ProviderResult result =
        provider(silent.port(), 20.0).run("silent.test", "domain", std::nullopt, token);
    // Taken before the join, so it measures the run and not the thread.
    const auto took = std::chrono::steady_clock::now() - start;
    canceller.join();
    EXPECT_FALSE(result.success);
    EXPECT_EQ(result.error_message, kCancelledMessage);
    EXPECT_LT(took, 5s);  // the handshake alone may take 20 s
}

// Needs neither openssl nor a network, so it stands outside the fixture. Addresses are refused as
// targets along with e-mail and user names; the type must be a domain or a URL.
TEST(TlsProvider, AcceptsDomainsAndUrls) {
    const TLSProvider tls;
    EXPECT_EQ(tls.provider_id(), "tls_certificates");
    EXPECT_EQ(tls.name(), "Live TLS Handshake & Certificate Inspector");
    EXPECT_TRUE(tls.is_target_supported("domain"));
    EXPECT_TRUE(tls.is_target_supported("url"));
    for (const char* type : {"ipv4", "ipv6", "email", "username", "unknown"})
        EXPECT_FALSE(tls.is_target_supported(type));
}

}  // namespace
}  // namespace tz
