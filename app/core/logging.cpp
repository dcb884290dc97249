/*
 * Turns a log call into a record and hands it to the registered sinks. write_record drops calls
 * below the root level, fills the record and passes it to a snapshot of the sink list. The console
 * and file sinks call back into the formatters here, which escape message and trace first and
 * redact the assembled text last.
 */
#include "app/core/logging.h"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <mutex>
#include <vector>

#include "app/security/sanitizer.h"

namespace tz {
namespace {

// A function-local static is built on first use, so sinks can be registered even while other
// globals are still being initialised.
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
    // to_time_t carries whole seconds only, so the milliseconds come from the time point itself:
    // 1700000000045 ms since the epoch leaves 45, written as ,045.
    const auto ms = duration_cast<milliseconds>(t.time_since_epoch()).count() % 1000;
    char out[48];
    std::snprintf(out, sizeof out, "%s,%03d", buf, static_cast<int>(ms < 0 ? ms + 1000 : ms));
    return out;
}

std::string escape_log_text(std::string_view text, bool keep_line_feeds) {
    static const char HEX[] = "0123456789abcdef";
    std::string out;
    out.reserve(text.size());
    const auto hex_byte = [&](unsigned char b) {
        out += "\\x";
        out += HEX[b >> 4];
        out += HEX[b & 0x0F];
    };
    const auto at = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    // Tests the bound before reading, so a sequence cut off at the end of the text counts as
    // malformed; the checks below rely on this before they read at(i + 1).
    const auto continuation = [&](std::size_t i) { return i < text.size() && (at(i) & 0xC0) == 0x80; };
    for (std::size_t i = 0; i < text.size();) {
        const unsigned char b = at(i);
        if (b < 0x80) {
            if (b == '\n' && keep_line_feeds) {
                out += '\n';
            } else if (b == '\n') {
                out += "\\n";
            } else if (b == '\r') {
                out += "\\r";
            } else if (b == '\t') {
                out += "\\t";
            } else if (b < 0x20 || b == 0x7F) {
                hex_byte(b);
            } else {
                out += static_cast<char>(b);
            }
            ++i;
            continue;
        }
        // The length of a well-formed UTF-8 sequence starting here, or 0.
        std::size_t length = 0;
        // C0 and C1 could only begin overlong forms, so they keep length 0, as do stray
        // continuation bytes.
        if (b >= 0xC2 && b <= 0xDF) {
            length = continuation(i + 1) ? 2 : 0;
        } else if (b >= 0xE0 && b <= 0xEF) {
            // After E0 a second byte below A0 would be overlong; after ED one above 9F would
            // encode a surrogate.
            const bool second_ok =
                continuation(i + 1) && (b != 0xE0 || at(i + 1) >= 0xA0) && (b != 0xED || at(i + 1) <= 0x9F);
            length = second_ok && continuation(i + 2) ? 3 : 0;
        } else if (b >= 0xF0 && b <= 0xF4) {
            // After F0 a second byte below 90 would be overlong; after F4 one above 8F would pass
            // U+10FFFF.
            const bool second_ok =
                continuation(i + 1) && (b != 0xF0 || at(i + 1) >= 0x90) && (b != 0xF4 || at(i + 1) <= 0x8F);
            length = second_ok && continuation(i + 2) && continuation(i + 3) ? 4 : 0;
        }
        // Only one byte is consumed, so the next is examined afresh: C3 41 gives \xc3 followed by
        // A.
        if (length == 0) {
            hex_byte(b);
            ++i;
            continue;
        }
        char32_t code = length == 2 ? (b & 0x1F) : length == 3 ? (b & 0x0F) : (b & 0x07);
        for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (at(i + k) & 0x3F);
        if ((code >= 0x80 && code <= 0x9F) || code == 0x2028 || code == 0x2029) {
            out += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4) out += HEX[(code >> shift) & 0xF];
        } else {
            out.append(text.substr(i, length));
        }
        i += length;
    }
    return out;
}

namespace {
// The whole text, trace included, passes through the redactor.
std::string redacted_with_trace(std::string line, const LogRecord& r) {
    if (!r.trace.empty()) line += "\n" + escape_log_text(r.trace, true);
    return redact_secrets(line);
}
}  // namespace

std::string format_console_line(const LogRecord& r) {
    return redacted_with_trace(format_asctime(r.time) + " [" + level_name(r.level) + "] " + r.logger + ": " +
                                   escape_log_text(r.message),
                               r);
}

std::string format_file_line(const LogRecord& r) {
    return redacted_with_trace(format_asctime(r.time) + " [" + level_name(r.level) + "] " + r.logger + " (" +
                                   r.filename + ":" + std::to_string(r.lineno) +
                                   "): " + escape_log_text(r.message),
                               r);
}

void add_log_sink(std::shared_ptr<LogSink> sink) {
    std::lock_guard lock(sinks_mutex());
    sinks().push_back(std::move(sink));
}

void remove_log_sink(const std::shared_ptr<LogSink>& sink) {
    std::lock_guard lock(sinks_mutex());
    auto& s = sinks();
    // Matches by pointer, not content; a sink that is not registered changes nothing.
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
    // Tested before the record is built, so a dropped call copies no strings.
    if (static_cast<int>(level) < g_root_level.load()) return;
    LogRecord rec;
    rec.level = level;
    rec.logger = name_;
    rec.message = std::string(msg);
    rec.filename = base_name(file);
    rec.lineno = line;
    rec.time = std::chrono::system_clock::now();
    rec.trace = std::string(trace);
    // Writing from a copy leaves the list's mutex free, so a sink may itself add or remove sinks.
    // The shared pointers keep a sink alive if it is removed meanwhile, though it may still get
    // this record.
    std::vector<std::shared_ptr<LogSink>> copy;
    {
        std::lock_guard lock(sinks_mutex());
        copy = sinks();
    }
    for (auto& s : copy) s->write(rec);
}

}  // namespace tz
