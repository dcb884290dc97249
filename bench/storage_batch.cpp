// The case store's findings at a given size (default 100,000; run it with
// 10000, 100000 and 1000000): saving them through the batch writer and
// listing them through the case listing, each side by side with a bare loop
// of prepared SQLite statements on a connection set up like the store's.
//
//   bench_storage_batch [rows] [bare page cache in KiB, default 16384 as the store's]
//
// Saving: the findings go in batches of at most 100,000 (an investigation
// saves its own findings as one batch; nobody saves a million at once), the
// bare insert in one transaction per batch. Listing: one case holding all
// rows; the bare loop builds the same records the listing returns (checked
// equal) with the same rules: each column to its field, the payload parsed
// leniently, the enumeration texts mapped, the second vocabulary filled.
// Figures per row and in total, best of three rounds below a million rows
// (fresh database files for the inserts), one round at a million; peak
// resident memory (VmHWM) at the end.
//
// Goals: writer within 1.5x of the bare insert, listing within 1.3x of the
// bare loop; at a million rows both run and report their peak memory.
#include <sqlite3.h>

#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/core/json_text.h"
#include "app/core/logging.h"
#include "app/storage/database.h"
#include "bench/bench_fixtures.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kBatch = 100000;

double seconds_since(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

void check(sqlite3* db, int rc) {
    if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE) {
        std::fprintf(stderr, "sqlite: %s\n", sqlite3_errmsg(db));
        std::exit(1);
    }
}

sqlite3* open_bare(const std::string& path, int cache_kib) {
    sqlite3* db = nullptr;
    check(db, sqlite3_open(path.c_str(), &db));
    sqlite3_busy_timeout(db, 30000);
    check(db, sqlite3_exec(db, "PRAGMA foreign_keys = ON; PRAGMA journal_mode = WAL;", nullptr, nullptr,
                           nullptr));
    const std::string cache = "PRAGMA cache_size = -" + std::to_string(cache_kib) + ";";
    check(db, sqlite3_exec(db, cache.c_str(), nullptr, nullptr, nullptr));
    return db;
}

// Generates the rows batch by batch, hands each batch to `save` and returns
// the seconds spent inside `save` alone.
template <typename Save>
double timed_batches(int rows, const std::string& case_id, Save save) {
    double seconds = 0;
    for (int first = 0; first < rows; first += kBatch) {
        std::vector<tz::Finding> batch = bench::sample_findings(first, std::min(kBatch, rows - first));
        for (tz::Finding& f : batch) f.case_id = case_id;
        const auto start = Clock::now();
        save(batch);
        seconds += seconds_since(start);
    }
    return seconds;
}

// The same rows through one bare prepared INSERT, one transaction per batch.
double bare_insert(const std::string& path, const tz::Case& owner, int rows, int cache_kib) {
    sqlite3* db = open_bare(path, cache_kib);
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
    const double seconds = timed_batches(rows, owner.id, [&](const std::vector<tz::Finding>& batch) {
        check(db, sqlite3_exec(db, "BEGIN IMMEDIATE;", nullptr, nullptr, nullptr));
        for (const tz::Finding& f : batch) {
            const std::string raw = tz::dump_json(f.raw_data);
            const auto text = [&](int i, const std::string& v) {
                sqlite3_bind_text(insert, i, v.data(), static_cast<int>(v.size()), SQLITE_STATIC);
            };
            const auto optional = [&](int i, const std::optional<std::string>& v) {
                if (v)
                    text(i, *v);
                else
                    sqlite3_bind_null(insert, i);
            };
            text(1, f.id);
            optional(2, f.case_id);
            optional(3, f.target_id);
            text(4, f.target_value);
            text(5, f.category);
            text(6, f.title);
            text(7, f.summary_value);
            text(8, raw);
            text(9, f.provider);
            optional(10, f.source_url);
            text(11, f.timestamp_utc);
            text(12, tz::to_value(f.confidence));
            text(13, tz::to_value(f.verification_status));
            optional(14, f.limitations);
            text(15, f.timestamp_utc);
            text(16, f.timestamp_utc);
            optional(17, f.observation_hash);
            check(db, sqlite3_step(insert));
            sqlite3_reset(insert);
        }
        check(db, sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr));
    });
    sqlite3_finalize(insert);
    sqlite3_close(db);
    return seconds;
}

// The listing's query with the records built the plain way: column positions
// looked up once, each record made from the row's texts and pushed.
double bare_listing(const std::string& path, const tz::Case& owner, int cache_kib,
                    std::vector<tz::Finding>& out) {
    sqlite3* db = open_bare(path, cache_kib);
    sqlite3_stmt* select = nullptr;
    check(db, sqlite3_prepare_v2(db, "SELECT * FROM findings WHERE case_id = ? ORDER BY timestamp_utc DESC;",
                                 -1, &select, nullptr));
    const auto start = Clock::now();
    sqlite3_bind_text(select, 1, owner.id.data(), static_cast<int>(owner.id.size()), SQLITE_STATIC);
    const char* names[] = {"id",
                           "case_id",
                           "target_id",
                           "target_value",
                           "category",
                           "title",
                           "summary_value",
                           "raw_data",
                           "provider",
                           "source_url",
                           "timestamp_utc",
                           "confidence",
                           "verification_status",
                           "limitations",
                           "first_seen_utc",
                           "last_seen_utc",
                           "observation_hash"};
    int col[17];
    for (int i = 0; i < 17; ++i) {
        col[i] = -1;
        for (int c = 0; c < sqlite3_column_count(select); ++c) {
            if (std::string(sqlite3_column_name(select, c)) == names[i]) col[i] = c;
        }
    }
    const auto view = [&](int i) {
        const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(select, col[i]));
        return p ? std::string_view(p, static_cast<std::size_t>(sqlite3_column_bytes(select, col[i])))
                 : std::string_view();
    };
    const auto text = [&](int i) { return std::string(view(i)); };
    const auto optional = [&](int i) -> std::optional<std::string> {
        if (sqlite3_column_type(select, col[i]) == SQLITE_NULL) return std::nullopt;
        return text(i);
    };
    const auto payload = [&](std::string_view raw) {
        try {
            tz::json parsed = tz::parse_json(raw);
            if (parsed.is_object()) return parsed;
        } catch (const std::exception&) {
        }
        return tz::json::object();
    };
    while (sqlite3_step(select) == SQLITE_ROW) {
        out.push_back(tz::make_finding({
            .id = text(0),
            .case_id = optional(1),
            .target_id = optional(2),
            .target_value = text(3),
            .category = text(4),
            .title = text(5),
            .summary_value = text(6),
            .raw_data = payload(view(7)),
            .provider = text(8),
            .source_url = optional(9),
            .timestamp_utc = text(10),
            .confidence = tz::parse_confidence_level(view(11)),
            .verification_status = tz::parse_verification_status(view(12)),
            .limitations = optional(13),
            .first_seen_utc = optional(14),
            .last_seen_utc = optional(15),
            .observation_hash = optional(16),
        }));
    }
    const double seconds = seconds_since(start);
    sqlite3_finalize(select);
    sqlite3_close(db);
    return seconds;
}

void report(const char* name, double seconds, const char* bare_name, double bare_seconds, int rows,
            double goal) {
    const double ratio = seconds / bare_seconds;
    std::printf(
        "%-14s %8.3f s (%6.2f us/row)   %-13s %8.3f s (%6.2f us/row)   ratio %.2f (goal <= %.1f) %s\n", name,
        seconds, seconds * 1e6 / rows, bare_name, bare_seconds, bare_seconds * 1e6 / rows, ratio, goal,
        ratio <= goal ? "met" : "NOT met");
}

}  // namespace

int main(int argc, char** argv) {
    tz::set_root_level(tz::LogLevel::Warning);
    const int rows = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int bare_cache_kib = argc > 2 ? std::atoi(argv[2]) : 16384;
    if (rows <= 0 || bare_cache_kib <= 0) {
        std::fprintf(stderr, "usage: %s [rows] [bare page cache in KiB]\n", argv[0]);
        return 2;
    }
    const int rounds = rows >= 1000000 ? 1 : 3;
    QTemporaryDir dir;
    const auto path = [&](const char* kind, int round) {
        return dir.path().toStdString() + "/" + kind + std::to_string(round) + ".db";
    };
    tz::Case owner;
    owner.title = "Benchmark case";

    double save_s = 1e9, insert_s = 1e9;
    long written = 0;
    for (int round = 0; round < rounds; ++round) {
        {
            tz::DatabaseManager store(path("store", round));
            if (!store.save_case(owner)) return 1;
            written = 0;
            save_s =
                std::min(save_s, timed_batches(rows, owner.id, [&](const std::vector<tz::Finding>& batch) {
                             written += store.save_findings_batch(batch);
                         }));
        }
        { tz::DatabaseManager schema_only(path("bare", round)); }
        insert_s = std::min(insert_s, bare_insert(path("bare", round), owner, rows, bare_cache_kib));
        if (round > 0) {
            std::remove(path("store", round).c_str());
            std::remove(path("bare", round).c_str());
        }
    }
    const double write_hwm_mb = bench::status_mb("VmHWM:");

    // The two listings are compared by a digest of each record, so that only
    // one of them is held at a time and the peak is the listing's own.
    const auto digests = [](const std::vector<tz::Finding>& records) {
        std::vector<std::size_t> out;
        out.reserve(records.size());
        for (const tz::Finding& f : records)
            out.push_back(std::hash<std::string>()(tz::dump_json(f.to_json())));
        return out;
    };
    double list_s = 1e9, loop_s = 1e9;
    std::size_t listed = 0, looped = 0;
    bool same = true;
    double list_hwm_mb = 0;
    tz::DatabaseManager store(path("store", 0));
    for (int round = 0; round < rounds; ++round) {
        std::vector<std::size_t> listed_digests;
        {
            const auto start = Clock::now();
            const std::vector<tz::Finding> listing = store.get_findings_for_case(owner.id);
            list_s = std::min(list_s, seconds_since(start));
            list_hwm_mb = bench::status_mb("VmHWM:");
            listed = listing.size();
            listed_digests = digests(listing);
        }
        std::vector<tz::Finding> loop;
        loop_s = std::min(loop_s, bare_listing(path("store", 0), owner, bare_cache_kib, loop));
        looped = loop.size();
        same = same && digests(loop) == listed_digests;
    }
    // The packed listing that the findings page keeps, with the heap it holds.
    double pack_s = 1e9, packed_kb = 0;
    std::size_t packed_rows = 0;
    for (int round = 0; round < rounds; ++round) {
        const double heap_before = bench::heap_bytes();
        const auto start = Clock::now();
        tz::FindingList::Builder rows;
        store.pack_findings_for_case(owner.id, rows);
        const tz::FindingList packed = rows.finish();
        pack_s = std::min(pack_s, seconds_since(start));
        packed_rows = packed.size();
        packed_kb = (bench::heap_bytes() - heap_before) /
                    static_cast<double>(std::max<std::size_t>(1, packed_rows)) / 1024;
    }
    const double hwm_mb = bench::status_mb("VmHWM:");

    std::printf("findings: %d rows, %ld written, %zu listed (bare loop: %zu, %s records); %s\n", rows,
                written, listed, looped, same ? "the same" : "DIFFERENT",
                rounds > 1 ? "best of 3 rounds" : "one round");
    report("batch writer", save_s, "bare insert", insert_s, rows, 1.5);
    report("case listing", list_s, "bare loop", loop_s, rows, 1.3);
    std::printf("packed listing %8.3f s (%6.2f us/row), %zu rows, %.2f KB held per finding\n", pack_s,
                pack_s * 1e6 / rows, packed_rows, packed_kb);
    std::printf("bare loops' page cache: %d KiB\n", bare_cache_kib);
    std::printf("peak memory (VmHWM): %.1f MB after saving, %.1f MB after the listing, %.1f MB at the end\n",
                write_hwm_mb, list_hwm_mb, hwm_mb);
    return written == rows && listed == static_cast<std::size_t>(rows) && same ? 0 : 1;
}
