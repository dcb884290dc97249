// Saves 100,000 findings through the batch writer and reads them back through
// the case listing, side by side with a bare loop of prepared SQLite
// statements that inserts and selects the same rows in one transaction.
// Goals: writer within 1.5x of the bare insert, listing within 2x of the bare
// select, peak resident memory (VmHWM) under 300 MB.
//
// Each side runs three rounds (fresh database files for the inserts) and the
// best round counts, which keeps the ratios steady on a shared machine. The
// 100,000 input records are dropped before the listings run: holding them and
// the 100,000 listed records at once would measure the records twice (see the
// printed sizes), not the store.
#include <sqlite3.h>

#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/core/json_text.h"
#include "app/core/logging.h"
#include "app/storage/database.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kFindings = 100000;
constexpr int kRounds = 3;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double status_mb(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind(key, 0) == 0) return std::stod(line.substr(std::string(key).size())) / 1024.0;
    }
    return -1;
}

void check(sqlite3* db, int rc) {
    if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
}

std::vector<tz::Finding> make_findings(const std::string& case_id) {
    std::vector<tz::Finding> findings;
    findings.reserve(kFindings);
    for (int i = 0; i < kFindings; ++i) {
        tz::Finding f;
        f.case_id = case_id;
        f.target_value = "example.test";
        f.category = "DNS Infrastructure";
        f.title = "A Record";
        f.summary_value = "192.0.2." + std::to_string(i % 250);
        f.raw_data = tz::json{{"record_type", "A"}, {"ttl", 300}, {"address", f.summary_value}};
        f.provider = "DNS Resolver";
        f.source_url = "dns://example.test";
        f.limitations = "Resolver view at collection time";
        findings.push_back(tz::make_finding(std::move(f)));
    }
    return findings;
}

sqlite3* open_bare(const std::string& path) {
    sqlite3* db = nullptr;
    check(db, sqlite3_open(path.c_str(), &db));
    sqlite3_busy_timeout(db, 30000);
    check(db, sqlite3_exec(db, "PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL;", nullptr, nullptr,
                           nullptr));
    return db;
}

// The same rows through one bare prepared INSERT in one transaction, on a
// connection set up like the store's (write-ahead log, foreign keys).
double bare_insert(const std::string& path, const tz::Case& owner, const std::vector<tz::Finding>& findings) {
    sqlite3* db = open_bare(path);
    check(db, sqlite3_exec(db,
                           ("INSERT INTO cases (id, title, created_at, updated_at) VALUES ('" + owner.id +
                            "', 'bare', 'now', 'now');")
                               .c_str(),
                           nullptr, nullptr, nullptr));
    sqlite3_stmt* insert = nullptr;
    check(db,
          sqlite3_prepare_v2(
              db,
              "INSERT INTO findings (id, case_id, target_id, target_value, category, title, summary_value, "
              "raw_data, provider, source_url, timestamp_utc, confidence, verification_status, limitations, "
              "first_seen_utc, last_seen_utc, observation_hash) "
              "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);",
              -1, &insert, nullptr));
    const auto start = Clock::now();
    check(db, sqlite3_exec(db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr));
    for (const tz::Finding& f : findings) {
        const std::string raw = tz::dump_json(f.raw_data);
        const auto text = [&](int i, const std::string& v) {
            sqlite3_bind_text(insert, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
        };
        text(1, f.id);
        text(2, *f.case_id);
        sqlite3_bind_null(insert, 3);
        text(4, f.target_value);
        text(5, f.category);
        text(6, f.title);
        text(7, f.summary_value);
        text(8, raw);
        text(9, f.provider);
        text(10, *f.source_url);
        text(11, f.timestamp_utc);
        text(12, tz::to_value(f.confidence));
        text(13, tz::to_value(f.verification_status));
        text(14, *f.limitations);
        text(15, f.timestamp_utc);
        text(16, f.timestamp_utc);
        sqlite3_bind_null(insert, 17);
        check(db, sqlite3_step(insert));
        sqlite3_reset(insert);
    }
    check(db, sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr));
    const double seconds = seconds_since(start);
    sqlite3_finalize(insert);
    sqlite3_close(db);
    return seconds;
}

// The same query as the listing, every column of every row copied out.
double bare_select(const std::string& path, const tz::Case& owner, std::size_t& rows_out) {
    sqlite3* db = open_bare(path);
    sqlite3_stmt* select = nullptr;
    check(db, sqlite3_prepare_v2(db, "SELECT * FROM findings WHERE case_id = ? ORDER BY timestamp_utc DESC;",
                                 -1, &select, nullptr));
    std::vector<std::vector<std::string>> rows;
    const auto start = Clock::now();
    sqlite3_bind_text(select, 1, owner.id.data(), static_cast<int>(owner.id.size()), SQLITE_STATIC);
    const int columns = sqlite3_column_count(select);
    while (sqlite3_step(select) == SQLITE_ROW) {
        std::vector<std::string> row;
        row.reserve(columns);
        for (int c = 0; c < columns; ++c) {
            const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(select, c));
            row.emplace_back(p ? p : "", p ? sqlite3_column_bytes(select, c) : 0);
        }
        rows.push_back(std::move(row));
    }
    const double seconds = seconds_since(start);
    rows_out = rows.size();
    sqlite3_finalize(select);
    sqlite3_close(db);
    return seconds;
}

}  // namespace

int main() {
    tz::set_root_level(tz::LogLevel::Warning);
    QTemporaryDir dir;
    const auto path = [&](const char* kind, int round) {
        return dir.path().toStdString() + "/" + kind + std::to_string(round) + ".db";
    };

    tz::Case owner;
    owner.title = "Benchmark case";
    auto findings = make_findings(owner.id);
    const double input_mb = status_mb("VmRSS:");

    double save_s = 1e9, insert_s = 1e9;
    int written = 0;
    for (int round = 0; round < kRounds; ++round) {
        tz::DatabaseManager store(path("store", round));
        if (!store.save_case(owner)) return 1;
        const auto start = Clock::now();
        written = store.save_findings_batch(findings);
        save_s = std::min(save_s, seconds_since(start));

        { tz::DatabaseManager schema_only(path("bare", round)); }
        insert_s = std::min(insert_s, bare_insert(path("bare", round), owner, findings));
    }
    const double write_hwm_mb = status_mb("VmHWM:");
    findings.clear();
    findings.shrink_to_fit();

    double list_s = 1e9, select_s = 1e9;
    std::size_t listed = 0, selected = 0;
    tz::DatabaseManager store(path("store", 0));
    for (int round = 0; round < kRounds; ++round) {
        {
            const auto start = Clock::now();
            const std::vector<tz::Finding> result = store.get_findings_for_case(owner.id);
            list_s = std::min(list_s, seconds_since(start));
            listed = result.size();
        }
        select_s = std::min(select_s, bare_select(path("bare", 0), owner, selected));
    }
    const double hwm_mb = status_mb("VmHWM:");

    const double save_ratio = save_s / insert_s;
    const double list_ratio = list_s / select_s;
    std::printf("findings: %d written, %zu listed (bare loop: %zu selected); best of %d rounds\n", written,
                listed, selected, kRounds);
    std::printf("batch writer   %7.3f s   bare insert %7.3f s   ratio %.2f (goal <= 1.5) %s\n", save_s,
                insert_s, save_ratio, save_ratio <= 1.5 ? "ok" : "MISSED");
    std::printf("case listing   %7.3f s   bare select %7.3f s   ratio %.2f (goal <= 2.0) %s\n", list_s,
                select_s, list_ratio, list_ratio <= 2.0 ? "ok" : "MISSED");
    std::printf("memory: %.1f MB with the input records built, peak %.1f MB while writing\n", input_mb,
                write_hwm_mb);
    std::printf("peak memory (VmHWM) %.1f MB (goal < 300) %s\n", hwm_mb, hwm_mb < 300 ? "ok" : "MISSED");
    return written == kFindings && listed == static_cast<std::size_t>(kFindings) ? 0 : 1;
}
