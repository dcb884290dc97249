// The document entity extractor: the scan rules on texts, the ingest of real
// files into a temporary case database (size limit, custody row, decoding),
// and the conversions to findings and pivot candidates.
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/stat.h>

#include <QCryptographicHash>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

#include "app/core/text_utils.h"
#include "app/services/document_extractor_service.h"
#include "app/storage/database.h"
#include "tests/support/test_support.h"

namespace tz {
namespace {

using Typed = std::pair<std::string, std::string>;  // type value, entity value

const std::string SHA256_A = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const std::string SHA256_B = "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08";
const std::string SHA1_A = "da39a3ee5e6b4b0d3255bfef95601890afd80709";
const std::string MD5_A = "d41d8cd98f00b204e9800998ecf8427e";

std::vector<Typed> typed(const std::vector<ExtractedEntity>& entities) {
    std::vector<Typed> out;
    for (const auto& e : entities) out.emplace_back(to_value(e.entity_type), e.value.value_or(""));
    return out;
}

std::string sha256_of(const std::string& bytes) {
    return QCryptographicHash::hash(QByteArray::fromStdString(bytes), QCryptographicHash::Sha256)
        .toHex()
        .toStdString();
}

class DocumentExtractorTest : public ::testing::Test {
protected:
    std::string write_file(const std::string& name, const std::string& bytes) {
        const std::string path = dir_.filePath(QString::fromStdString(name)).toStdString();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    std::vector<ExtractedEntity> scan(const std::string& text) const {
        return service_.extract_entities_from_text(text);
    }
    std::string add_case(const std::string& title) {
        Case c;
        c.title = title;
        EXPECT_TRUE(db_.create_case(c));
        return c.id;
    }

    QTemporaryDir dir_;
    DatabaseManager db_{dir_.path().toStdString() + "/cases.db"};
    DocumentExtractorService service_{&db_};
};

// ---- Scan ------------------------------------------------------------------------

TEST_F(DocumentExtractorTest, TakesTheNineTypesInPatternOrderFromOneLine) {
    const std::string line = "https://Portal.Example.com/login?next=/a admin@Example.org 10.0.0.1 cdn.example.net " +
                             std::string("cve-2021-44228 as13335 ") + to_upper(SHA256_A) + " " + SHA1_A + " " + MD5_A;
    const std::vector<ExtractedEntity> entities = scan("  " + line + "  \n");

    EXPECT_EQ(typed(entities), (std::vector<Typed>{
                                   {"url", "https://Portal.Example.com/login?next=/a"},
                                   {"email", "admin@Example.org"},
                                   {"ipv4", "10.0.0.1"},
                                   {"domain", "portal.example.com"},
                                   {"domain", "example.org"},
                                   {"domain", "cdn.example.net"},
                                   {"cve", "CVE-2021-44228"},
                                   {"asn", "AS13335"},
                                   {"sha256", SHA256_A},
                                   {"sha1", SHA1_A},
                                   {"md5", MD5_A},
                               }));
    for (const ExtractedEntity& e : entities) {
        EXPECT_EQ(e.raw_value, *e.value);
        EXPECT_EQ(e.normalized_value, to_lower(*e.value));
        EXPECT_EQ(e.line_number, 1);
        EXPECT_EQ(e.context, "Line 1: " + cp_left(line, 120));
        EXPECT_EQ(e.context_snippet, e.context);
        EXPECT_EQ(e.confidence, 0.95);
        EXPECT_TRUE(e.selected);
    }
}

TEST_F(DocumentExtractorTest, AppliesTheCaseRulesAndEndingsOfEachType) {
    struct Case {
        std::string line;
        std::vector<Typed> expected;
    };
    const std::vector<Case> cases = {
        // An e-mail address also yields its domain part as a domain.
        {"Contact Admin@Sub.Example.CO.UK today", {{"email", "Admin@Sub.Example.CO.UK"}, {"domain", "sub.example.co.uk"}}},
        // A URL is kept as written, query included; its host becomes a domain.
        {"Visit HTTPS://WWW.Example.COM/path?q=1&x=2 now",
         {{"url", "HTTPS://WWW.Example.COM/path?q=1&x=2"}, {"domain", "www.example.com"}}},
        {"peer as13335 and As15169", {{"asn", "AS13335"}, {"asn", "AS15169"}}},
        // Unlisted endings give no domain.
        {"api.example.dev build.example.local", {}},
        {"https://api.example.dev/x", {{"url", "https://api.example.dev/x"}}},
        // A 64-digit run is a SHA-256 only.
        {to_upper(SHA256_A), {{"sha256", SHA256_A}}},
    };
    for (const Case& c : cases) EXPECT_EQ(typed(scan(c.line)), c.expected) << c.line;
}

TEST_F(DocumentExtractorTest, KeepsOnlyStrictIpv4Addresses) {
    struct Case {
        std::string line;
        std::vector<std::string> expected;
    };
    const std::vector<Case> cases = {
        {"10.0.0.1 and 0.0.0.0 and 255.255.255.255", {"10.0.0.1", "0.0.0.0", "255.255.255.255"}},
        // The pattern takes octets with leading zeros; the parser refuses them.
        {"001.2.3.4 192.168.001.1 01.1.1.1 10.0.0.00", {}},
        {"256.1.1.1 1.2.3 1.2.3.4a", {}},
        {"1.2.3.4.5", {"1.2.3.4"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> got;
        for (const auto& [type, value] : typed(scan(c.line))) {
            if (type == "ipv4") got.push_back(value);
        }
        EXPECT_EQ(got, c.expected) << c.line;
    }
}

TEST_F(DocumentExtractorTest, DropsHashesInsideLongerHashesTakenSoFar) {
    const std::string sha1_b = "0beec7b5ea3f0fdbc95d0dd47f3c5bc275da8a33";
    const std::string text = SHA256_A.substr(10, 40) + "\n"   // before its SHA-256: kept
                             + SHA256_A + "\n"                 // kept
                             + to_upper(SHA256_A.substr(0, 40)) + " " + SHA256_A.substr(24, 40) + " " +
                             SHA256_A.substr(0, 32) + "\n"     // all inside SHA256_A
                             + sha1_b + " " + sha1_b.substr(5, 32) + "\n"  // an MD5 inside a SHA-1
                             // On one line the SHA-256 is taken first, wherever it stands.
                             + SHA256_B.substr(3, 40) + " " + SHA256_B + "\n" + MD5_A + "\n";

    EXPECT_EQ(typed(scan(text)), (std::vector<Typed>{
                                     {"sha1", SHA256_A.substr(10, 40)},
                                     {"sha256", SHA256_A},
                                     {"sha1", sha1_b},
                                     {"sha256", SHA256_B},
                                     {"md5", MD5_A},
                                 }));
}

TEST_F(DocumentExtractorTest, KeepsTheFirstOccurrenceWithItsLineAndContext) {
    const std::string long_line = std::string(130, 'a') + " last.example.org";
    const std::string text = "first CVE-2021-44228 at Example.COM\n"
                             "\n"
                             "  \xC2\xA0\t \n"
                             "again cve-2021-44228 and example.com and EXAMPLE.com\r\n" +
                             long_line + "\n";
    const std::vector<ExtractedEntity> entities = scan(text);

    ASSERT_EQ(typed(entities), (std::vector<Typed>{{"domain", "example.com"},
                                                   {"cve", "CVE-2021-44228"},
                                                   {"domain", "last.example.org"}}));
    EXPECT_EQ(entities[1].line_number, 1);
    EXPECT_EQ(entities[1].context, "Line 1: first CVE-2021-44228 at Example.COM");
    EXPECT_EQ(entities[2].line_number, 5);
    EXPECT_EQ(entities[2].context, "Line 5: " + std::string(120, 'a'));
}

TEST_F(DocumentExtractorTest, SplitsLinesAtEveryBoundaryAndTrimsUnicodeWhiteSpace) {
    // LF, CR LF, CR, VT, FF, U+001C to U+001E, NEL, U+2028, U+2029.
    const std::string text =
        "a.com\nb.com\r\nc.com\rd.com\ve.com\ff.com\x1cg.com\x1dh.com\x1ei.com\xC2\x85j.com\xE2\x80\xA8k.com"
        "\xE2\x80\xA9\xE3\x80\x80\xC2\xA0 l.com \xE2\x80\x83\x1f";
    const std::vector<ExtractedEntity> entities = scan(text);

    ASSERT_EQ(entities.size(), 12u);
    for (std::size_t i = 0; i < entities.size(); ++i) {
        const std::string host = std::string(1, static_cast<char>('a' + i)) + ".com";
        EXPECT_EQ(*entities[i].value, host);
        EXPECT_EQ(entities[i].line_number, static_cast<int>(i) + 1);
        EXPECT_EQ(entities[i].context, "Line " + std::to_string(i + 1) + ": " + host);
    }
}

TEST_F(DocumentExtractorTest, ReportsProgressUpToTheWholeText) {
    std::string text;
    while (text.size() < 700 * 1024) text += "host-" + std::to_string(text.size()) + ".example.com\n";
    std::vector<std::size_t> reports;
    service_.extract_entities_from_text(text, [&](std::size_t scanned, std::size_t total) {
        EXPECT_EQ(total, text.size());
        reports.push_back(scanned);
    });
    ASSERT_GE(reports.size(), 3u);
    EXPECT_TRUE(std::is_sorted(reports.begin(), reports.end()));
    EXPECT_EQ(reports.back(), text.size());
}

// ---- Ingest ----------------------------------------------------------------------

TEST_F(DocumentExtractorTest, IngestStoresTheCustodyRowAndReturnsTheEntities) {
    const std::string case_id = add_case("Triage");
    const std::string bytes = "2024-05-01 login from 203.0.113.7 for ops@example.org\n";
    const DocumentIngest ingest = service_.process_file(write_file("auth.LOG", bytes), case_id, "Triage of auth.LOG");

    EXPECT_EQ(typed(ingest.entities),
              (std::vector<Typed>{{"email", "ops@example.org"}, {"ipv4", "203.0.113.7"}, {"domain", "example.org"}}));
    const EvidenceDocument& doc = ingest.document;
    EXPECT_EQ(doc.case_id, case_id);
    EXPECT_EQ(doc.file_name, "auth.LOG");
    EXPECT_EQ(doc.file_size_bytes, static_cast<std::int64_t>(bytes.size()));
    EXPECT_EQ(doc.sha256_hash, sha256_of(bytes));
    EXPECT_EQ(doc.content_type, "text/x-log");
    EXPECT_EQ(doc.total_extracted, 3);
    EXPECT_EQ(doc.provenance_notes, "Triage of auth.LOG");
    EXPECT_EQ(doc.raw_text, bytes);
    EXPECT_TRUE(doc.extracted_entities.empty());

    EXPECT_TRUE(ingest.custody_saved);
    const std::optional<EvidenceDocument> stored = db_.get_evidence_document(doc.id);
    ASSERT_TRUE(stored);
    EXPECT_EQ(*stored, doc);
}

TEST_F(DocumentExtractorTest, IngestSaysWhenTheStoreRefusedTheCustodyRow) {
    ASSERT_EQ(sqlite3_exec(db_.get_connection(), "DROP TABLE evidence_documents;", nullptr, nullptr, nullptr),
              SQLITE_OK);
    const DocumentIngest ingest = service_.process_file(write_file("auth.log", "ops@example.org\n"));
    EXPECT_FALSE(ingest.custody_saved);
    EXPECT_EQ(typed(ingest.entities), (std::vector<Typed>{{"email", "ops@example.org"}, {"domain", "example.org"}}));
}

TEST_F(DocumentExtractorTest, EmptyFileGetsACustodyRowWithTheHashOfNothing) {
    const DocumentIngest ingest = service_.process_file(write_file("empty.txt", ""));

    EXPECT_TRUE(ingest.entities.empty());
    EXPECT_EQ(ingest.document.sha256_hash, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(ingest.document.file_size_bytes, 0);
    EXPECT_EQ(ingest.document.total_extracted, 0);
    EXPECT_FALSE(ingest.document.case_id);
    const std::vector<EvidenceDocument> stored = db_.get_evidence_documents();
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored[0].sha256_hash, ingest.document.sha256_hash);
    EXPECT_EQ(stored[0].content_type, "text/plain");
}

TEST_F(DocumentExtractorTest, AcceptsExactlyTheSizeLimitAndRefusesOneByteMore) {
    std::string bytes = "edge.example.com\n";
    bytes.resize(static_cast<std::size_t>(MAX_DOCUMENT_SIZE_BYTES), ' ');
    const DocumentIngest ingest = service_.process_file(write_file("limit.txt", bytes));
    EXPECT_EQ(ingest.document.file_size_bytes, MAX_DOCUMENT_SIZE_BYTES);
    EXPECT_EQ(typed(ingest.entities), (std::vector<Typed>{{"domain", "edge.example.com"}}));
    EXPECT_EQ(cp_length(*ingest.document.raw_text), DOCUMENT_TEXT_KEPT_CHARS);

    bytes += ' ';
    const std::string over = write_file("over.txt", bytes);
    try {
        service_.process_file(over);
        FAIL() << "a file one byte over the limit was accepted";
    } catch (const DocumentIngestError& error) {
        EXPECT_EQ(error.reason(), DocumentIngestError::Reason::TooLarge);
        EXPECT_STREQ(error.what(), "File size 10.00 MB exceeds maximum allowed limit of 10.0 MB.");
    }
    EXPECT_EQ(db_.get_evidence_documents().size(), 1u);
    EXPECT_EQ(megabytes_text(20 * 1048576 - 5000), "20.00");
    EXPECT_EQ(megabytes_text(1572864), "1.50");
}

TEST_F(DocumentExtractorTest, RefusesWhatIsNoRegularFileWithoutStoringOrWaiting) {
    const std::string missing = dir_.filePath("missing.txt").toStdString();
    const std::string fifo = dir_.filePath("pipe.txt").toStdString();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string& path : {missing, dir_.path().toStdString(), fifo}) {
        try {
            service_.process_file(path);
            ADD_FAILURE() << path << " was accepted";
        } catch (const DocumentIngestError& error) {
            EXPECT_EQ(error.reason(), DocumentIngestError::Reason::NotAFile);
            EXPECT_EQ(error.what(), "Document file does not exist: " + path);
        }
    }
    EXPECT_TRUE(db_.get_evidence_documents().empty());
}

// A kernel file whose metadata says 0 bytes: the limit holds against the bytes
// read, and size and hash describe the bytes that were read.
TEST_F(DocumentExtractorTest, SizeAndHashComeFromTheBytesReadNotFromMetadata) {
    const std::string path = "/proc/self/cmdline";
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || st.st_size != 0) GTEST_SKIP() << "no /proc with zero-sized files";

    try {
        read_document_bytes(path, 8);
        FAIL() << "more bytes than the limit were accepted";
    } catch (const DocumentIngestError& error) {
        EXPECT_EQ(error.reason(), DocumentIngestError::Reason::TooLarge);
    }

    const std::string content = test::read_file(path);
    ASSERT_GT(content.size(), 8u);
    const DocumentIngest ingest = service_.process_file(path);
    EXPECT_EQ(ingest.document.file_size_bytes, static_cast<std::int64_t>(content.size()));
    EXPECT_EQ(ingest.document.sha256_hash, sha256_of(content));
    EXPECT_EQ(ingest.document.content_type, "application/octet-stream");
}

TEST_F(DocumentExtractorTest, DecodesStrictUtf8KeepingTheMarkElseLatin1) {
    struct Case {
        std::string bytes;
        std::string text;
    };
    const std::vector<Case> cases = {
        {"caf\xC3\xA9 ok", "caf\xC3\xA9 ok"},
        {"\xEF\xBF\xBD kept", "\xEF\xBF\xBD kept"},
        // Windows-1252 quotes are not UTF-8: they become U+0093 and U+0094.
        {"\x93quoted\x94 caf\xE9", "\xC2\x93quoted\xC2\x94 caf\xC3\xA9"},
        // An encoded surrogate, an overlong form and a cut sequence are refused.
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},
        {"\xC0\xAF", "\xC3\x80\xC2\xAF"},
        {"ok \xE2\x82", "ok \xC3\xA2\xC2\x82"},
    };
    for (const Case& c : cases) EXPECT_EQ(decode_document_text(c.bytes), c.text) << c.bytes;

    const std::string latin = "\x93see evil.example.net\x94\n";
    const DocumentIngest ingest = service_.process_file(write_file("cp1252.txt", latin));
    EXPECT_EQ(ingest.document.raw_text, "\xC2\x93see evil.example.net\xC2\x94\n");
    EXPECT_EQ(ingest.document.sha256_hash, sha256_of(latin));
    EXPECT_EQ(typed(ingest.entities), (std::vector<Typed>{{"domain", "evil.example.net"}}));
}

TEST_F(DocumentExtractorTest, KeepsTheByteOrderMarkAtTheStartOfTheText) {
    const std::string bytes = "\xEF\xBB\xBFhost.example.com\n";
    const DocumentIngest ingest = service_.process_file(write_file("bom.csv", bytes));
    EXPECT_EQ(ingest.document.raw_text, bytes);
    ASSERT_EQ(typed(ingest.entities), (std::vector<Typed>{{"domain", "host.example.com"}}));
    EXPECT_EQ(ingest.entities[0].context, "Line 1: \xEF\xBB\xBFhost.example.com");
    EXPECT_EQ(ingest.document.content_type, "text/csv");
}

TEST(DocumentContentType, FollowsTheLowerCasedSuffix) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"a.txt", "text/plain"},         {"A.TXT", "text/plain"},        {"x.log", "text/x-log"},
        {"data.Csv", "text/csv"},        {"a.tar.json", "application/json"}, {"..json", "application/json"},
        {".txt", "application/octet-stream"}, {"notes.", "application/octet-stream"},
        {"README", "application/octet-stream"}, {"a.json.gz", "application/octet-stream"},
    };
    for (const auto& [name, type] : cases) EXPECT_EQ(content_type_for(name), type) << name;
}

// ---- Conversions -----------------------------------------------------------------

TEST_F(DocumentExtractorTest, ConvertsEntitiesToUnverifiedFindings) {
    const std::string case_id = add_case("Case A");
    const DocumentIngest ingest =
        service_.process_file(write_file("report.txt", "beacon to 198.51.100.4\nCVE-2024-3094 noted\n"), case_id);
    const std::vector<Finding> findings = service_.convert_extracted_to_findings(ingest.entities, ingest.document);

    ASSERT_EQ(findings.size(), 2u);
    const std::vector<std::pair<std::string, std::string>> expected = {{"extracted_ipv4", "198.51.100.4"},
                                                                       {"extracted_cve", "CVE-2024-3094"}};
    for (std::size_t i = 0; i < findings.size(); ++i) {
        const Finding& f = findings[i];
        EXPECT_EQ(f.category, expected[i].first);
        EXPECT_EQ(f.target_value, expected[i].second);
        EXPECT_EQ(f.title, expected[i].second);
        EXPECT_EQ(f.summary_value, expected[i].second);
        EXPECT_EQ(f.case_id, case_id);
        EXPECT_EQ(f.verification_status, VerificationStatus::UNVERIFIED);
        EXPECT_EQ(f.confidence, ConfidenceLevel::HIGH);
        EXPECT_EQ(f.provider, "system");
        EXPECT_EQ(f.raw_data, (json{{"source_document", "report.txt"},
                                    {"document_sha256", ingest.document.sha256_hash},
                                    {"context_snippet", *ingest.entities[i].context},
                                    {"extracted_entity_type", to_value(ingest.entities[i].entity_type)}}));
    }
    ASSERT_EQ(db_.save_findings_batch(findings), 2);
    const std::vector<Finding> stored = db_.get_findings_for_case(case_id, "extracted_cve");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(to_value(stored[0].verification_status), "Unverified");

    // A case passed in wins over the document's.
    const std::string other = add_case("Case B");
    for (const Finding& f : service_.convert_extracted_to_findings(ingest.entities, ingest.document, other))
        EXPECT_EQ(f.case_id, other);
}

TEST_F(DocumentExtractorTest, ConvertsOnlyActionableEntitiesToPendingPivots) {
    const std::string case_id = add_case("Case A");
    const std::string text = "https://c2.example.net/gate " + SHA256_A + " CVE-2021-44228 AS64500\n"
                             "mail ops@example.org from 192.0.2.10\n";
    const DocumentIngest ingest = service_.process_file(write_file("ioc.txt", text), case_id);
    const std::vector<PivotCandidate> pivots = service_.convert_extracted_to_pivots(ingest.entities, ingest.document);

    const std::string hash8 = ingest.document.sha256_hash.substr(0, 8);
    const std::vector<std::tuple<std::string, std::string, int>> expected = {
        {"url", "https://c2.example.net/gate", 1},
        {"domain", "c2.example.net", 1},
        {"email", "ops@example.org", 2},
        {"ip", "192.0.2.10", 2},
        {"domain", "example.org", 2},
    };
    ASSERT_EQ(pivots.size(), expected.size());
    for (std::size_t i = 0; i < pivots.size(); ++i) {
        const auto& [type, value, line] = expected[i];
        const PivotCandidate& p = pivots[i];
        EXPECT_EQ(p.candidate_type, type);
        EXPECT_EQ(p.candidate_value, value);
        EXPECT_EQ(p.case_id, case_id);
        EXPECT_EQ(p.parent_target, "doc:ioc.txt");
        EXPECT_EQ(p.depth_level, 1);
        EXPECT_EQ(p.source_provider, "document_extractor");
        EXPECT_EQ(p.status, PivotStatus::PENDING);
        const std::string context = line == 1 ? "Line 1: " + cp_left(strip(text.substr(0, text.find('\n'))), 120)
                                              : "Line 2: mail ops@example.org from 192.0.2.10";
        EXPECT_EQ(p.rationale, "Extracted from document 'ioc.txt' (" + hash8 + "): " + context);
    }

    // Hashes, CVE identifiers and AS numbers give no candidate.
    const DocumentIngest inert = service_.process_file(write_file("hashes.txt", SHA1_A + " CVE-2020-0601\n"));
    EXPECT_EQ(inert.entities.size(), 2u);
    EXPECT_TRUE(service_.convert_extracted_to_pivots(inert.entities, inert.document, case_id).empty());
}

}  // namespace
}  // namespace tz
