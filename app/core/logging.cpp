#include "app/core/logging.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <mutex>
#include <vector>

#include "app/security/sanitizer.h"

namespace tz {
namespace {

std::mutex& sinks_mutex() {
    static std::mutex m;
    return m;
}
std::vector<std::shared_ptr<LogSink>>& sinks() {
    static std::vector<std::shared_ptr<LogSink>> s;
    return s;
}
std::atomic<int> g_root_level{static_cast<int>(LogLevel::Info)};

std::string base_name(const char* path) {
    std::string p = path ? path : "";
    auto pos = p.find_last_of('/');
    return pos == std::string::npos ? p : p.substr(pos + 1);
}

}  // namespace

const char* level_name(LogLevel level) {
    switch (level) {
        case LogLevel::Debug: return "DEBUG";
        case LogLevel::Info: return "INFO";
        case LogLevel::Warning: return "WARNING";
        case LogLevel::Error: return "ERROR";
        case LogLevel::Critical: return "CRITICAL";
    }
    return "INFO";
}

std::string format_asctime(std::chrono::system_clock::time_point t) {
    using namespace std::chrono;
    const std::time_t secs = system_clock::to_time_t(t);
    std::tm local{};
    localtime_r(&secs, &local);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &local);
    const auto ms = duration_cast<milliseconds>(t.time_since_epoch()).count() % 1000;
    char out[48];
    std::snprintf(out, sizeof out, "%s,%03d", buf, static_cast<int>(ms < 0 ? ms + 1000 : ms));
    return out;
}

namespace {
// The whole text, trace included, passes through the redactor.
std::string redacted_with_trace(std::string line, const LogRecord& r) {
    if (!r.trace.empty()) line += "\n" + r.trace;
    return redact_secrets(line);
}
}  // namespace

std::string format_console_line(const LogRecord& r) {
    return redacted_with_trace(format_asctime(r.time) + " [" + level_name(r.level) + "] " + r.logger + ": " +
                                   r.message,
                               r);
}

std::string format_file_line(const LogRecord& r) {
    return redacted_with_trace(format_asctime(r.time) + " [" + level_name(r.level) + "] " + r.logger + " (" +
                                   r.filename + ":" + std::to_string(r.lineno) + "): " + r.message,
                               r);
}

void add_log_sink(std::shared_ptr<LogSink> sink) {
    std::lock_guard lock(sinks_mutex());
    sinks().push_back(std::move(sink));
}

void remove_log_sink(const std::shared_ptr<LogSink>& sink) {
    std::lock_guard lock(sinks_mutex());
    auto& s = sinks();
    s.erase(std::remove(s.begin(), s.end(), sink), s.end());
}

void clear_log_sinks() {
    std::lock_guard lock(sinks_mutex());
    sinks().clear();
}

void set_root_level(LogLevel level) { g_root_level = static_cast<int>(level); }
LogLevel root_level() { return static_cast<LogLevel>(g_root_level.load()); }

void Logger::log(LogLevel level, std::string_view msg, const char* file, int line) const {
    write_record(level, msg, {}, file, line);
}

void Logger::write_record(LogLevel level, std::string_view msg, std::string_view trace, const char* file,
                          int line) const {
    if (static_cast<int>(level) < g_root_level.load()) return;
    LogRecord rec;
    rec.level = level;
    rec.logger = name_;
    rec.message = std::string(msg);
    rec.filename = base_name(file);
    rec.lineno = line;
    rec.time = std::chrono::system_clock::now();
    rec.trace = std::string(trace);
    std::vector<std::shared_ptr<LogSink>> copy;
    {
        std::lock_guard lock(sinks_mutex());
        copy = sinks();
    }
    for (auto& s : copy) s->write(rec);
}

}  // namespace tz
