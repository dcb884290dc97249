#pragma once
// Keyword search across the search sources: the de-duplication key of a
// result link, the sweep worker that runs one query against the ticked
// sources on a small pool and streams results, telemetry and terminal lines,
// and the facade the advanced search page uses to build queries, preview
// translations and keep results as case findings.
//
// Threads: the worker and its signals object are made on the GUI thread;
// `run` executes on the worker thread, the sources' `search` calls on pool
// threads. Pool threads never emit: every signal is emitted on the worker
// thread, in completion order, and reaches receivers on the GUI thread
// through their event queue. A sweep always ends with exactly one of
// `all_completed` and `cancelled`, also when a source, the handling of its
// outcome or the worker's own set-up fails.
#include <QMetaType>
#include <QObject>
#include <QString>
#include <QThread>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/core/cancellation.h"
#include "app/models/finding.h"
#include "app/providers/net/network_context.h"
#include "app/providers/search/registry.h"

Q_DECLARE_METATYPE(tz::SearchResultPtr)
Q_DECLARE_METATYPE(tz::SearchResultList)

namespace tz {

class DatabaseManager;

// The key under which two result links count as one: the trimmed,
// lower-cased link split into its parts, every "www." removed from the
// network location, trailing "/" removed from the path, parameters and
// fragment dropped; "scheme://netloc/path" plus "?query" when there is one.
// Empty for an empty link; the trimmed, lower-cased text when it cannot be
// split.
std::string normalize_result_url(std::string_view url);

class GeneralSearchWorkerSignals : public QObject {
    Q_OBJECT
public:
    explicit GeneralSearchWorkerSignals(QObject* parent = nullptr);

Q_SIGNALS:
    void started();
    void progress(int completed, int total, const QString& provider_name);
    void result_found(const tz::SearchResultPtr& result);
    void provider_completed(const QString& provider_id, int unique_count);
    void provider_telemetry(const QString& provider_id, const QString& provider_name, int unique_count,
                            double latency_ms, const QString& status);
    void log_stream(const QString& line);
    void all_completed(const tz::SearchResultList& results);
    void cancelled();
    void error(const QString& message);  // declared only; no sweep emits it
};

class GeneralSearchWorker : public QThread {
    Q_OBJECT
public:
    static constexpr int DEFAULT_CONCURRENCY = 4;
    static constexpr int MAX_CONCURRENCY = 8;

    // `providers` run in the order given; a null token gets a new one;
    // `max_concurrency` is clamped to 1..8. `context` is a test seam: the
    // network surroundings of the sweep's shared client.
    GeneralSearchWorker(SearchQuery query, std::vector<SearchSourcePtr> providers,
                        CancellationTokenPtr cancellation_token = nullptr,
                        int max_concurrency = DEFAULT_CONCURRENCY, QObject* parent = nullptr,
                        std::shared_ptr<const NetworkContext> context = NetworkContext::production());
    // Cancels the sweep and waits for the thread.
    ~GeneralSearchWorker() override;

    // Cancels the token and returns at once; requests already sent run out.
    void cancel();

    // Lives on the constructing thread; connect to its signals.
    GeneralSearchWorkerSignals* worker_signals() const { return signals_; }
    const SearchQuery& query() const { return query_; }
    const std::vector<SearchSourcePtr>& providers() const { return providers_; }
    const CancellationTokenPtr& cancellation_token() const { return token_; }
    int max_concurrency() const { return max_concurrency_; }

protected:
    void run() override;

private:
    // The sweep proper; leaves `ended_` set once its last signal went out.
    void sweep(SearchResultList& kept);
    // The HALT or COMPLETE line, then `cancelled` or `all_completed`.
    void finish(const SearchResultList& kept);

    const SearchQuery query_;
    const std::vector<SearchSourcePtr> providers_;
    const CancellationTokenPtr token_;
    const int max_concurrency_;
    const std::shared_ptr<const NetworkContext> context_;
    GeneralSearchWorkerSignals* const signals_;  // child of this worker
    bool ended_ = false;                         // worker thread only
};

// An ordered map from source display name to its translation.
using QueryTranslations = std::vector<std::pair<std::string, std::string>>;

class SearchService {
public:
    // On `registry` and `db`, or the process-wide ones when absent.
    explicit SearchService(std::shared_ptr<const SearchProviderRegistry> registry = nullptr,
                           DatabaseManager* db = nullptr);

    const SearchProviderRegistry& registry() const { return *registry_; }
    DatabaseManager& db() const { return *db_; }

    // The raw text trimmed; each list item trimmed and blank ones dropped.
    SearchQuery build_query(const std::string& raw_query,
                            const std::optional<std::vector<std::string>>& exact_phrases = std::nullopt,
                            const std::optional<std::vector<std::string>>& include_terms = std::nullopt,
                            const std::optional<std::vector<std::string>>& exclude_terms = std::nullopt,
                            SearchScope scope = SearchScope::ALL, int limit = 25) const;
    // Each known source's translate_query, for the identifiers in the given
    // order; unknown identifiers are skipped.
    QueryTranslations preview_translations(const SearchQuery& query,
                                           const std::vector<std::string>& provider_ids) const;
    // The first result of each key, in input order: normalize_result_url of
    // the link, or "provider_id:lower-cased title" when that is empty.
    SearchResultList deduplicate(const SearchResultList& results) const;
    // One new finding per result, for the case (or none).
    std::vector<Finding> convert_results_to_findings(
        const SearchResultList& results, const std::optional<std::string>& case_id = std::nullopt) const;
    // Converts and stores each finding singly; the number stored.
    int save_results_to_case(const SearchResultList& results, const std::string& case_id) const;

private:
    std::shared_ptr<const SearchProviderRegistry> registry_;
    DatabaseManager* db_;
};

// One CSV record of the search pages' exports: every cell through the
// formula guard, a cell quoted only when it holds a comma, a double quote or
// a line break (inner quotes doubled), cells joined by commas, CR LF at the
// end.
std::string search_csv_record(const std::vector<std::string>& cells);

// Writes an export of the search pages (replacing the file). False with the
// reason in `error` when the file cannot be written; what was written by then
// stays.
bool write_search_export(const std::string& path, std::string_view text, std::string& error);

}  // namespace tz
