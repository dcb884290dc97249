/*
 * Runs a query against several search sources at once and turns the results into deduplicated
 * lists, findings and export text. The worker thread starts one task per source on a bounded pool,
 * merges the outcomes in order of completion and reports through signals; the source tasks
 * themselves emit none. Failures are contained at three levels: inside a task, while one source's
 * outcome is merged, and around the whole sweep. The ended_ flag ties these together so that a
 * sweep is concluded once. The service part is synchronous and shares the URL key with the worker.
 */
#include "app/services/search_service.h"

#include <QTime>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <exception>
#include <fstream>
#include <optional>
#include <unordered_set>

#include "app/core/completion_pool.h"
#include "app/core/logging.h"
#include "app/core/text_utils.h"
#include "app/core/url_parser.h"
#include "app/providers/net/http_client.h"
#include "app/security/sanitizer.h"
#include "app/storage/database.h"

namespace tz {
namespace {

const Logger logger("app.services.search_service");

using Clock = std::chrono::steady_clock;

// What one source's task hands back.
struct Outcome {
    std::vector<SearchResult> results{};
    // Stays 0 when the search never ran, as after a cancellation.
    double latency_ms = 0.0;
    // Set means the source failed; results are then empty.
    std::optional<std::string> error{};
};

QString stamp() { return QTime::currentTime().toString(QStringLiteral("HH:mm:ss")); }

QString qs(const std::string& text) { return QString::fromStdString(text); }

// Whole milliseconds, halves to even.
long long whole_ms(double ms) { return static_cast<long long>(std::nearbyint(ms)); }

}  // namespace

std::string normalize_result_url(std::string_view url) {
    // An empty key tells callers there is no address to compare by.
    if (url.empty()) return {};
    const std::string text = to_lower(strip(url));
    SplitUrl parts;
    try {
        parts = url_parse(text);
    } catch (const std::exception&) {
        // Text that cannot be parsed still serves as a key, so identical malformed addresses match
        // each other.
        return text;
    }
    // Removes every trailing slash, so a bare "/" becomes empty and a site's root matches with or
    // without it.
    std::string path = parts.path;
    while (!path.empty() && path.back() == '/') path.pop_back();
    std::string key = parts.scheme + "://" + replace_all(parts.netloc, "www.", "") + path;
    if (!parts.query.empty()) key += "?" + parts.query;
    return key;
}

// ---------------------------------------------------------------- worker

GeneralSearchWorkerSignals::GeneralSearchWorkerSignals(QObject* parent) : QObject(parent) {
    // Signals cross from the worker thread to receivers in other threads through queued
    // connections, which need these types registered.
    qRegisterMetaType<tz::SearchResultPtr>("tz::SearchResultPtr");
    qRegisterMetaType<tz::SearchResultList>("tz::SearchResultList");
}

// A missing token is replaced by a new one, so token_ is never null and the other methods use it
// unchecked. The concurrency is forced into 1 to MAX_CONCURRENCY. The signals object is a child of
// the worker and is deleted with it.
GeneralSearchWorker::GeneralSearchWorker(SearchQuery query, std::vector<SearchSourcePtr> providers,
                                         CancellationTokenPtr cancellation_token, int max_concurrency,
                                         QObject* parent, std::shared_ptr<const NetworkContext> context)
    : QThread(parent),
      query_(std::move(query)),
      providers_(std::move(providers)),
      token_(cancellation_token ? std::move(cancellation_token) : std::make_shared<CancellationToken>()),
      max_concurrency_(std::clamp(max_concurrency, 1, MAX_CONCURRENCY)),
      context_(context ? std::move(context) : NetworkContext::production()),
      signals_(new GeneralSearchWorkerSignals(this)) {}

// Destroying a QThread that is still running aborts the program, so the destructor asks for an end
// and then blocks until the thread has stopped.
GeneralSearchWorker::~GeneralSearchWorker() {
    cancel();
    wait();
}

// Only raises the flag and returns at once. The token may be shared with the caller, in which case
// its other holders see the cancellation too.
void GeneralSearchWorker::cancel() { token_->cancel(); }

void GeneralSearchWorker::run() {
    // Lives outside the try block so that results gathered before a break-off still reach finish.
    SearchResultList kept;
    std::string failure;
    try {
        sweep(kept);
    } catch (const std::exception& e) {
        failure = e.what();
    } catch (...) {
        failure = "unknown error";
    }
    // True after a normal sweep, and also when a receiver of the last signal threw; in both cases
    // a second ending must not follow.
    if (ended_) return;
    // The sweep broke off (a failing signal receiver, no thread or client to
    // be had): it still ends, so the page leaves its running state.
    GeneralSearchWorkerSignals* const out = signals_;
    try {
        logger.warning("Search sweep failed: " + failure);
        Q_EMIT out->log_stream(QStringLiteral("[%1] [ERR] Sweep failed: %2").arg(stamp(), qs(failure)));
    } catch (...) {
    }
    // Separate from the block above, so a failed log line does not prevent the ending.
    try {
        finish(kept);
    } catch (...) {
        // A receiver of the last signal failed; nothing is left to tell.
    }
}

void GeneralSearchWorker::finish(const SearchResultList& kept) {
    GeneralSearchWorkerSignals* const out = signals_;
    // Read once, so the log line and the last signal agree even if a cancellation arrives between
    // them.
    const bool halted = token_->is_cancelled();
    try {
        if (halted) {
            Q_EMIT out->log_stream(
                QStringLiteral("[%1] [HALT] Reconnaissance cooperative cancellation confirmed.")
                    .arg(stamp()));
        } else {
            Q_EMIT out->log_stream(
                QStringLiteral("[%1] [COMPLETE] Recon sweep finished. Total unique findings: %2")
                    .arg(stamp())
                    .arg(kept.size()));
        }
    } catch (...) {
        // The line is lost; the sweep still ends.
    }
    // Must come before the last signal: if a receiver throws, run() then sees the sweep as ended
    // and does not announce it again.
    ended_ = true;
    if (halted) {
        Q_EMIT out->cancelled();
    } else {
        Q_EMIT out->all_completed(kept);
    }
}

void GeneralSearchWorker::sweep(SearchResultList& kept) {
    GeneralSearchWorkerSignals* const out = signals_;
    Q_EMIT out->started();
    const QString ts = stamp();
    const int n = static_cast<int>(providers_.size());
    const int c = max_concurrency_;
    Q_EMIT out->log_stream(QStringLiteral("[%1] [INIT] SIGINT reconnaissance task spawned for target: '%2'")
                               .arg(ts, qs(query_.full_query_text())));
    Q_EMIT out->log_stream(QStringLiteral("[%1] [TARGET] Scope: %2 | Armed engines: %3 | Concurrency: %4")
                               .arg(ts, qs(to_value(query_.scope)))
                               .arg(n)
                               .arg(c));
    if (n == 0) {
        Q_EMIT out->log_stream(QStringLiteral("[%1] [WARN] No intelligence engines armed.").arg(ts));
        // This early exit does not go through finish, so it has to set the flag itself before
        // emitting.
        ended_ = true;
        Q_EMIT out->all_completed({});
        return;
    }

    HttpClientOptions options;
    options.connect_timeout = 15.0;
    options.read_timeout = 15.0;
    options.cookies = false;  // the sources share no session
    // One client serves all tasks; declared before the pool, it is destroyed after the last task
    // has ended.
    const HttpClient client(context_, options);

    // Set when the sweep breaks off: tasks not yet started then end at once,
    // as they do after a cancel.
    std::atomic<bool> abandoned{false};
    const auto task = [this, &client, &abandoned](std::size_t index) {
        const BaseSearchProvider& source = *providers_[index];
        // Lets queued tasks end without touching the network, so leaving the pool waits only for
        // searches already under way.
        if (token_->is_cancelled() || abandoned) return Outcome{.error = std::string("Cancelled")};
        const auto start = Clock::now();
        const auto elapsed = [&start] {
            return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        };
        // Catching here rather than in the pool keeps the time spent, so a failed source is
        // reported with its latency.
        try {
            std::vector<SearchResult> results = source.search(query_, client, token_);
            return Outcome{.results = std::move(results), .latency_ms = elapsed()};
        } catch (const std::exception& e) {
            logger.warning("Search provider " + source.name + " failed: " + e.what());
            return Outcome{.latency_ms = elapsed(), .error = std::string(e.what())};
        } catch (...) {
            logger.warning("Search provider " + source.name + " failed: unknown error");
            return Outcome{.latency_ms = elapsed(), .error = std::string("unknown error")};
        }
    };

    // Shared by all sources: when two return the same address, the one that completes first keeps
    // it.
    std::unordered_set<std::string> seen;
    {
        // Every submitted task ends before the pool, and then the client, goes.
        CompletionPool<Outcome> pool(providers_.size(), static_cast<std::size_t>(c), task);
        // Declared after the pool and therefore destroyed before it. The flag is up when the
        // pool's destructor starts waiting, also when an exception leaves the block, and queued
        // tasks return at once.
        struct AbandonOnLeave {
            std::atomic<bool>& flag;
            ~AbandonOnLeave() { flag = true; }
        } abandon_on_leave{abandoned};
        int completed = 0;
        // Outcomes arrive in order of completion; index leads back to the source that produced
        // each one.
        while (std::optional<CompletionPool<Outcome>::Outcome> next = pool.next()) {
            // The outcome just received is discarded; finish later reports the cancellation.
            if (token_->is_cancelled()) break;
            ++completed;
            const BaseSearchProvider& source = *providers_[next->index];
            // Without a result, an exception escaped the task itself; its message becomes an
            // ordinary error with latency 0.
            Outcome outcome = next->result ? std::move(*next->result) : Outcome{.error = next->error};
            const QString id = qs(source.provider_id);
            const QString name = qs(source.name);
            // A receiver that throws here costs only the rest of this source's outcome; the
            // results already kept stay.
            try {
                int k = 0;
                for (SearchResult& result : outcome.results) {
                    const std::string key = normalize_result_url(result.source_url);
                    // A result without a key is always kept. Duplicates are not counted in k: of 5
                    // results with 2 already seen, the source is credited with 3.
                    if (!key.empty() && !seen.insert(key).second) continue;
                    // Moves the result into an immutable shared object that the list and the
                    // receivers hold together. The key was taken first because the move empties
                    // the strings.
                    auto shared = std::make_shared<const SearchResult>(std::move(result));
                    kept.push_back(shared);
                    ++k;
                    Q_EMIT out->result_found(shared);
                }
                const double latency = outcome.latency_ms;
                Q_EMIT out->provider_completed(id, k);
                Q_EMIT out->provider_telemetry(
                    id, name, k, latency,
                    outcome.error ? QStringLiteral("ERROR") : QStringLiteral("SUCCESS"));
                if (!outcome.error) {
                    Q_EMIT out->log_stream(
                        QStringLiteral("[%1] [OK] [%2] Discovered %3 intelligence record(s) in %4ms")
                            .arg(stamp(), name)
                            .arg(k)
                            .arg(whole_ms(latency)));
                } else {
                    Q_EMIT out->log_stream(QStringLiteral("[%1] [!] [%2] Warning: %3 (%4ms)")
                                               .arg(stamp(), name, qs(*outcome.error))
                                               .arg(whole_ms(latency)));
                }
            } catch (const std::exception& e) {
                logger.warning("Provider " + source.name + " error: " + e.what());
                try {
                    Q_EMIT out->provider_telemetry(id, name, 0, 0.0, QStringLiteral("ERROR"));
                    Q_EMIT out->log_stream(QStringLiteral("[%1] [ERR] [%2] Execution failed: %3")
                                               .arg(stamp(), name, qs(e.what())));
                } catch (...) {
                    // Reporting the failure failed too; the sweep goes on.
                }
            }
            // Sent for failed sources too, so the count reaches n in an uncancelled sweep. It
            // stands outside the try block, so a throwing receiver ends the whole sweep.
            Q_EMIT out->progress(completed, n, name);
        }
    }

    // Called after the pool is gone, so no source task is still running when the last signal goes
    // out.
    finish(kept);
}

// ---------------------------------------------------------------- service

SearchService::SearchService(std::shared_ptr<const SearchProviderRegistry> registry, DatabaseManager* db)
    : registry_(registry ? std::move(registry) : SearchProviderRegistry::instance()),
      db_(db ? db : &DatabaseManager::instance()) {}

SearchQuery SearchService::build_query(const std::string& raw_query,
                                       const std::optional<std::vector<std::string>>& exact_phrases,
                                       const std::optional<std::vector<std::string>>& include_terms,
                                       const std::optional<std::vector<std::string>>& exclude_terms,
                                       SearchScope scope, int limit) const {
    // An absent list and a list of blanks both come out empty: {" a ", "  "} gives {"a"}.
    const auto cleaned = [](const std::optional<std::vector<std::string>>& items) {
        std::vector<std::string> out;
        if (!items) return out;
        for (const auto& item : *items) {
            std::string text = strip(item);
            if (!text.empty()) out.push_back(std::move(text));
        }
        return out;
    };
    return SearchQuery{.raw_query = strip(raw_query),
                       .exact_phrases = cleaned(exact_phrases),
                       .include_terms = cleaned(include_terms),
                       .exclude_terms = cleaned(exclude_terms),
                       .scope = scope,
                       .limit = limit};
}

QueryTranslations SearchService::preview_translations(const SearchQuery& query,
                                                      const std::vector<std::string>& provider_ids) const {
    QueryTranslations out;
    for (const auto& id : provider_ids) {
        // Ids the registry does not know are skipped, so the output can be shorter than the input;
        // it keeps the order of the ids.
        if (const SearchSourcePtr source = registry_->get_provider(id))
            out.emplace_back(source->name, source->translate_query(query));
    }
    return out;
}

// Keeps the first result for each key, in input order; the output shares the result objects with
// the input.
SearchResultList SearchService::deduplicate(const SearchResultList& results) const {
    SearchResultList out;
    std::unordered_set<std::string> seen;
    for (const auto& result : results) {
        std::string key = normalize_result_url(result->source_url);
        // Without an address, results are compared by source and lower-cased title, so equal
        // titles from different sources both stay.
        if (key.empty()) key = result->provider_id + ":" + to_lower(result->title);
        if (seen.insert(key).second) out.push_back(result);
    }
    return out;
}

std::vector<Finding> SearchService::convert_results_to_findings(
    const SearchResultList& results, const std::optional<std::string>& case_id) const {
    std::vector<Finding> findings;
    findings.reserve(results.size());
    for (const auto& r : results) {
        // The snippet, cut to 200, serves as the summary, with the address standing in when there
        // is none. A score of exactly 0.8 counts as HIGH and 0.79 as MEDIUM; only the exact status
        // "FOUND" gives VERIFIED.
        findings.push_back(make_finding({
            .case_id = case_id,
            .target_value = r->title,
            .category = r->result_type,
            .title = r->title,
            .summary_value = r->snippet.empty() ? r->source_url : cp_left(r->snippet, 200),
            .raw_data = r->raw_metadata,
            .provider = r->provider_id,
            .source_url = r->source_url,
            .timestamp_utc = r->timestamp_utc.empty() ? utc_now_iso() : r->timestamp_utc,
            .confidence = r->confidence_score >= 0.8 ? ConfidenceLevel::HIGH : ConfidenceLevel::MEDIUM,
            .verification_status =
                r->status == "FOUND" ? VerificationStatus::VERIFIED : VerificationStatus::UNVERIFIED,
            .limitations = r->confidence_rationale,
        }));
    }
    return findings;
}

// Findings are saved one by one, and only those the database accepts are counted, so the return
// value can be lower than the number of results.
int SearchService::save_results_to_case(const SearchResultList& results, const std::string& case_id) const {
    int stored = 0;
    for (const Finding& finding : convert_results_to_findings(results, case_id))
        if (db_->save_finding(finding)) ++stored;
    return stored;
}

// Builds one CSV line. A cell is quoted only when it holds a comma, quote or line break, with
// inner quotes doubled: the text a "b", c is written as "a ""b"", c".
std::string search_csv_record(const std::vector<std::string>& cells) {
    std::string line;
    // A flag rather than a test for an empty line: after an empty first cell the line is still
    // empty, but the comma is needed.
    bool first = true;
    for (const auto& cell : cells) {
        if (!first) line += ',';
        first = false;
        // Sanitising comes first, so the quoting decision is made on the text that is actually
        // written.
        const std::string text = sanitize_csv_value(std::optional<std::string>(cell));
        if (text.find_first_of(",\"\r\n") == std::string::npos) {
            line += text;
        } else {
            line += '"';
            line += replace_all(text, "\"", "\"\"");
            line += '"';
        }
    }
    // Every record ends in CRLF, so records can simply be joined; an empty list of cells gives a
    // blank line.
    return line + "\r\n";
}

// Replaces an existing file. Binary mode keeps the CRLF endings as they are; text mode on Windows
// would turn each into CR CR LF. The error text is set only when false is returned.
bool write_search_export(const std::string& path, std::string_view text, std::string& error) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        error = std::string("cannot open ") + path + ": " + std::strerror(errno);
        return false;
    }
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
    // Pushes buffered data out before the check below; otherwise a full disk might show only when
    // the stream closes, where nobody would notice.
    out.flush();
    if (!out) {
        error = std::string("cannot write ") + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

}  // namespace tz
