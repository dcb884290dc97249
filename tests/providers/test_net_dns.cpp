// The DNS stub resolver against a real nsd on loopback, and against a silent port.
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "app/core/cancellation.h"
#include "app/providers/net/dns_resolver.h"
#include "tests/support/fixture_dns_server.h"
#include "tests/support/fixture_network.h"

namespace tz {
namespace {

using test::FixtureDnsServer;
using test::SilentUdpServer;

// The tests share one server, started before the first of them and held in server_. Its state
// decides how a test begins: a null pointer means nsd was not there to start, and the test is
// skipped; an object whose process does not run is a real failure, reported with the server's own
// error text.
class DnsFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        // Returning here leaves server_ null, which SetUp reads as the reason to skip each test.
        if (!FixtureDnsServer::available()) return;
        server_ = new FixtureDnsServer();
    }
    static void TearDownTestSuite() {
        // After a skipped suite the pointer is still null, and deleting null does nothing.
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override {
        if (!server_) GTEST_SKIP() << "nsd is not installed";
        // A fatal failure in SetUp keeps the test body from running, so no test queries a server
        // that is down.
        ASSERT_TRUE(server_->running()) << server_->error();
    }
    DnsResolver resolver() const {
        // The resolver gets its server list from a context that names the fixture server, so the
        // machine's own name servers are not asked. Tests that need several servers, or none, pass
        // a null context and a list instead.
        return DnsResolver(test::TestNetwork().dns(server_->server()).context());
    }
    // Static because SetUpTestSuite runs before any fixture object exists, and gtest builds a new
    // object for each test.
    static FixtureDnsServer* server_;
};
FixtureDnsServer* DnsFixture::server_ = nullptr;

// One question and its expected outcome. The texts may stand in any order, since both sides are
// sorted before the comparison, and they are empty for each status other than OK.
struct RecordCase {
    std::string name;
    std::string type;
    DnsStatus status;
    std::vector<std::string> texts;
};

TEST_F(DnsFixture, AnswersEachRecordTypeInPresentationForm) {
    // The rows separate three ways of getting no records: NO_ANSWER for a name that exists without
    // the asked type, NXDOMAIN for a name that does not exist, and ERROR for a zone outside the
    // server's. The rows with a trailing dot and with mixed case must give the same two addresses
    // as the plain name.
    const std::vector<RecordCase> cases = {
        {"example.test", "A", DnsStatus::OK, {"192.0.2.10", "192.0.2.11"}},
        {"example.test", "AAAA", DnsStatus::OK, {"2001:db8::10"}},
        {"www.example.test", "CNAME", DnsStatus::OK, {"web.example.test."}},
        // The alias chain alias -> www -> web is followed to the address.
        {"alias.example.test", "A", DnsStatus::OK, {"192.0.2.80"}},
        {"example.test", "MX", DnsStatus::OK, {"10 mail.example.test.", "20 backup-mx.example.test."}},
        {"example.test", "NS", DnsStatus::OK, {"ns1.example.test.", "ns2.example.test."}},
        {"example.test", "TXT", DnsStatus::OK,
         {"\"v=spf1 include:_spf.example.test -all\"", "\"first part\" \"second part\""}},
        {"_dmarc.example.test", "TXT", DnsStatus::OK, {"\"v=DMARC1; p=reject\""}},
        {"example.test", "CAA", DnsStatus::OK, {"0 issue \"ca.example.test\""}},
        {"example.test", "SOA", DnsStatus::OK,
         {"ns1.example.test. hostmaster.example.test. 2024010101 3600 900 604800 300"}},
        {"example.test", "DNSKEY", DnsStatus::OK,
         {"257 3 13 QKNfb4q0DFUXW/O5xoNrdghwrCB0L0veAcxrQyayv54I7SkfT6V1nOESqeXqx/knwAVlQnvVDnq80xwVl6zIeg=="}},
        {"example.test.", "A", DnsStatus::OK, {"192.0.2.10", "192.0.2.11"}},
        {"EXAMPLE.Test", "A", DnsStatus::OK, {"192.0.2.10", "192.0.2.11"}},
        {"nodata.example.test", "MX", DnsStatus::NO_ANSWER, {}},
        {"nodata.example.test", "DNSKEY", DnsStatus::NO_ANSWER, {}},
        {"www.example.test", "MX", DnsStatus::NO_ANSWER, {}},
        {"missing.example.test", "A", DnsStatus::NXDOMAIN, {}},
        {"a.b.missing.example.test", "TXT", DnsStatus::NXDOMAIN, {}},
        // A zone the server does not serve.
        {"elsewhere.test", "A", DnsStatus::ERROR, {}},
    };
    const DnsResolver dns = resolver();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name + " " + c.type);
        // The two numbers are seconds: 1.0 for a single try at a server, 2.0 for the whole query
        // with its repeats.
        const DnsAnswer answer = dns.query(c.name, c.type, 1.0, 2.0);
        // Names are compared rather than enum values so that a mismatch prints readable words; the
        // std::string on one side makes it a comparison of text.
        EXPECT_EQ(dns_status_name(answer.status), std::string(dns_status_name(c.status))) << answer.error;
        std::vector<std::string> texts = answer.texts();
        // The order of records within an answer carries no meaning in DNS, so a fixed order would
        // make the test depend on the server.
        std::sort(texts.begin(), texts.end());
        std::vector<std::string> expected = c.texts;
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(texts, expected);
    }
}

TEST_F(DnsFixture, TellsRefusalAndNxdomainApartWithTheirCodes) {
    const DnsResolver dns = resolver();
    // The server answers for this zone with REFUSED. The status is the general ERROR, so a caller
    // who wants the cause has to look at rcode or the error text.
    const DnsAnswer refused = dns.query("elsewhere.test", "A", 1.0, 2.0);
    EXPECT_EQ(refused.status, DnsStatus::ERROR);
    EXPECT_EQ(refused.rcode, "REFUSED");
    EXPECT_NE(refused.error.find("REFUSED"), std::string::npos) << refused.error;
    const DnsAnswer missing = dns.query("missing.example.test", "A", 1.0, 2.0);
    EXPECT_EQ(missing.rcode, "NXDOMAIN");
    EXPECT_TRUE(missing.records.empty());
}

TEST_F(DnsFixture, ParsesMxSoaAndTtl) {
    const DnsResolver dns = resolver();
    const DnsAnswer mx = dns.query("example.test", "MX", 1.0, 2.0);
    ASSERT_EQ(mx.records.size(), 2u);
    std::vector<std::pair<int, std::string>> exchanges;
    for (const auto& r : mx.records) {
        // The parsed MX data must be present before the next line dereferences it; a fatal
        // assertion ends the test here instead.
        ASSERT_TRUE(r.mx);
        exchanges.emplace_back(r.mx->preference, r.mx->exchange);
        EXPECT_EQ(r.type, "MX");
        EXPECT_EQ(r.name, "example.test.");
        EXPECT_EQ(r.ttl, 300u);
    }
    // Pairs sort by preference first, so 10 comes before 20 whatever order the records arrived in.
    std::sort(exchanges.begin(), exchanges.end());
    EXPECT_EQ(exchanges, (std::vector<std::pair<int, std::string>>{{10, "mail.example.test."},
                                                                   {20, "backup-mx.example.test."}}));

    const DnsAnswer soa = dns.query("example.test", "SOA", 1.0, 2.0);
    ASSERT_EQ(soa.records.size(), 1u);
    ASSERT_TRUE(soa.records[0].soa);
    // The reference points into soa, which has to stay alive as long as s is used.
    const SoaData& s = *soa.records[0].soa;
    EXPECT_EQ(s.mname, "ns1.example.test.");
    EXPECT_EQ(s.rname, "hostmaster.example.test.");
    EXPECT_EQ(s.serial, 2024010101u);
    EXPECT_EQ(s.refresh, 3600u);
    EXPECT_EQ(s.retry, 900u);
    EXPECT_EQ(s.expire, 604800u);
    EXPECT_EQ(s.minimum, 300u);

    // The alias chain's answer carries the address record's own TTL.
    const DnsAnswer alias = dns.query("alias.example.test", "A", 1.0, 2.0);
    // The aliases passed on the way are not among the records: the one record left belongs to
    // web.example.test, not to the name that was asked, and the answer's TTL of 600 is that
    // record's.
    ASSERT_EQ(alias.records.size(), 1u);
    EXPECT_EQ(alias.records[0].name, "web.example.test.");
    EXPECT_EQ(alias.ttl, 600u);

    const DnsAnswer many = dns.query("many.example.test", "A", 1.0, 2.0);
    EXPECT_EQ(many.records.size(), 7u);
}

TEST_F(DnsFixture, TruncatedAnswerIsFetchedOverTcp) {
    // The lifetime is longer than in the other queries because it has to cover both the truncated
    // UDP answer and the second exchange over TCP.
    const DnsAnswer big = resolver().query("big.example.test", "TXT", 1.0, 3.0);
    ASSERT_EQ(big.status, DnsStatus::OK) << big.error;
    ASSERT_EQ(big.records.size(), 8u);
    std::vector<std::string> texts = big.texts();
    std::sort(texts.begin(), texts.end());
    // Sorted, the eight texts run from chunk00 to chunk07, so checking both ends together with the
    // count shows that the set arrived whole. The leading quote belongs to the presentation form
    // of a TXT string.
    EXPECT_TRUE(texts.front().starts_with("\"chunk00-")) << texts.front();
    EXPECT_TRUE(texts.back().starts_with("\"chunk07-")) << texts.back();
}

TEST_F(DnsFixture, ReverseLookupAsksForThePointerName) {
    EXPECT_EQ(reverse_pointer_name(*parse_ip("192.0.2.10")), "10.2.0.192.in-addr.arpa.");
    EXPECT_EQ(reverse_pointer_name(*parse_ip("2001:db8::1")),
              "1.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.0.8.b.d.0.1.0.0.2.ip6.arpa.");
    const DnsResolver dns = resolver();
    // The lookup goes through the pointer name checked above, so the result is the host name with
    // its closing dot. An address without a pointer record gives NXDOMAIN, as any missing name
    // does.
    EXPECT_EQ(dns.reverse(*parse_ip("192.0.2.80"), 1.0, 2.0).texts(), std::vector<std::string>{"web.example.test."});
    EXPECT_EQ(dns.reverse(*parse_ip("192.0.2.33"), 1.0, 2.0).status, DnsStatus::NXDOMAIN);
}

TEST_F(DnsFixture, SilentServerIsSkippedForTheNextOne) {
    SilentUdpServer silent;
    // The order of the list matters: the silent server has to come first, or the query would be
    // answered without any skipping.
    const DnsResolver dns(nullptr, {silent.server(), server_->server()});
    // A try of 0.2 s within a lifetime of 3.0 s leaves ample time for the second server after the
    // first has said nothing.
    const DnsAnswer answer = dns.query("example.test", "A", 0.2, 3.0);
    EXPECT_EQ(answer.status, DnsStatus::OK) << answer.error;
    // The answer names the server that gave it, which proves that the second one was reached.
    EXPECT_EQ(answer.server, server_->server().to_string());
}

TEST(DnsTransport, SilentServerTimesOutWithinTheLifetime) {
    SilentUdpServer silent;
    const DnsResolver dns(nullptr, {silent.server()});
    const auto start = std::chrono::steady_clock::now();
    const DnsAnswer answer = dns.query("example.test", "A", 0.2, 0.7);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_EQ(answer.status, DnsStatus::TIMEOUT);
    // The message quotes the lifetime of 0.7 s, not the 0.2 s of a single try.
    EXPECT_EQ(answer.error, "The DNS operation timed out after 0.7 seconds");
    // Several tries of 0.2 s, ended by the 0.7 s lifetime (not by a try
    // count): it lasts the lifetime, and no try starts after it, so at most
    // four (at 0, 0.2, 0.4 and 0.6 s; a slow machine makes fewer).
    EXPECT_GE(elapsed, 0.65);
    EXPECT_GE(silent.queries(), 2u);
    EXPECT_LE(silent.queries(), 4u);
}

TEST(DnsTransport, BadQueriesAreErrorsWithoutTraffic) {
    // This server answers nothing but notes what reaches it, so a single check at the end covers
    // all the bad queries before it.
    SilentUdpServer silent;
    const DnsResolver dns(nullptr, {silent.server()});
    EXPECT_EQ(dns.query("example.test", "NOSUCHTYPE").status, DnsStatus::ERROR);
    EXPECT_EQ(dns.query("", "A").status, DnsStatus::ERROR);
    EXPECT_EQ(dns.query("bad name.test", "A").status, DnsStatus::ERROR);
    // A NUL would cut the name to "example.test" on its way to the packet.
    const std::string with_nul("example.test\0.evil.test", 23);
    // The length of 23 counts 12 characters, the NUL and the 10 characters after it. Without it
    // the string would end at the NUL and be a valid name.
    const DnsAnswer nul = dns.query(with_nul, "A");
    EXPECT_EQ(nul.status, DnsStatus::ERROR);
    EXPECT_TRUE(nul.error.starts_with("Invalid DNS name: ")) << nul.error;
    EXPECT_FALSE(silent.received());
    // With an empty list there is nobody to ask, which is reported as an answer with an error
    // rather than by an exception.
    const DnsResolver none(nullptr, {});
    EXPECT_EQ(none.query("example.test", "A").error, "No DNS servers configured.");
}

TEST(DnsTransport, CancellationEndsAQueryWithinItsWait) {
    SilentUdpServer silent;
    const DnsResolver dns(nullptr, {silent.server()});
    CancellationToken before;
    before.cancel();
    // A token that is already cancelled ends the query before the first packet, which the check
    // below confirms.
    EXPECT_THROW(dns.query("example.test", "A", 5.0, 10.0, &before), OperationCancelledError);
    EXPECT_FALSE(silent.received());

    CancellationToken during;
    // The thread cancels only after the server has seen a packet, so the cancellation falls into
    // the wait for the answer and not before the query.
    std::thread canceller([&] {
        while (!silent.received()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        during.cancel();
    });
    const auto start = std::chrono::steady_clock::now();
    EXPECT_THROW(dns.query("example.test", "A", 30.0, 60.0, &during), OperationCancelledError);
    // The time is taken before the join, so that it measures the query alone.
    const auto took = std::chrono::steady_clock::now() - start;
    // The thread uses the token and the server by reference, so it must have ended before they are
    // destroyed. The check above is an EXPECT, which lets the test reach this line even when it
    // fails.
    canceller.join();
    EXPECT_LT(took, std::chrono::seconds(15));  // a try lasts 30 s, the query 60 s
}

TEST(DnsTransport, NameserversComeFromTheContextOrResolvConf) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const std::string path = dir.filePath("resolv.conf").toStdString();
    {
        // The inner block closes the stream, so the text is in the file before it is read.
        std::ofstream out(path);
        out << "# comment\nsearch example.test\nnameserver 192.0.2.53\nnameserver   2001:db8::53\n"
               "nameserver not-an-address\noptions timeout:1\n";
    }
    const auto servers = read_resolv_conf(path);
    // Of the three nameserver lines, the one that holds no address is dropped; the other two keep
    // their order, get port 53, and may have several spaces after the keyword.
    ASSERT_EQ(servers.size(), 2u);
    EXPECT_EQ(servers[0].to_string(), "192.0.2.53:53");
    EXPECT_EQ(servers[1].to_string(), "[2001:db8::53]:53");
    {
        // Opening the file again for output discards the earlier text, so no nameserver line
        // remains.
        std::ofstream out(path);
        out << "search example.test\n";
    }
    // Without any nameserver line the local host is assumed, so the list is not empty.
    EXPECT_EQ(read_resolv_conf(path).front().to_string(), "127.0.0.1:53");

    // A server given in the context keeps its own port and stands alone; nothing is added to it.
    const DnsResolver injected(test::TestNetwork().dns({"127.0.0.1", 5353}).context());
    ASSERT_EQ(injected.servers().size(), 1u);
    EXPECT_EQ(injected.servers()[0].to_string(), "127.0.0.1:5353");
}

}  // namespace
}  // namespace tz
