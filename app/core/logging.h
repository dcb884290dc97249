#pragma once
// Logging: one Logger per module (named by its dotted path, e.g.
// "app.storage.database"), records fanned out to the registered sinks. The
// bootstrap installs the console and file sinks; tests install a capture sink.
// Every formatted line passes through redact_secrets, and control characters
// of a message are written as escapes, so that text a remote server or the
// analyst supplied can never start a line of its own.
#include <chrono>
#include <memory>
#include <string>
#include <string_view>

namespace tz {

enum class LogLevel { Debug = 10, Info = 20, Warning = 30, Error = 40, Critical = 50 };
const char* level_name(LogLevel level);  // "DEBUG", "INFO", ...

struct LogRecord {
    LogLevel level = LogLevel::Info;
    std::string logger;
    std::string message;   // as logged (not yet redacted)
    std::string filename;  // base name of the source file
    int lineno = 0;
    std::chrono::system_clock::time_point time;
    std::string trace;  // error trace, written on the lines after the message
};

// The text with its control characters written as escapes: CR, LF and tab as
// \r, \n and \t, other C0 characters, DEL and bytes that are no UTF-8 as \xhh,
// C1 controls and the Unicode line and paragraph separators as \uhhhh; with
// `keep_line_feeds` (a trace, which spans lines) LF stays as it is.
std::string escape_log_text(std::string_view text, bool keep_line_feeds = false);

// "%(asctime)s [%(levelname)s] %(name)s: %(message)s", redacted, the message's
// control characters escaped. A record's trace follows on the next lines
// (escaped but for its line feeds) and is redacted with it.
std::string format_console_line(const LogRecord& r);
// "%(asctime)s [%(levelname)s] %(name)s (%(filename)s:%(lineno)d): %(message)s",
// redacted, trace included as above.
std::string format_file_line(const LogRecord& r);
// Local time as "YYYY-MM-DD HH:MM:SS,mmm".
std::string format_asctime(std::chrono::system_clock::time_point t);

class LogSink {
public:
    virtual ~LogSink() = default;
    // Called for records at or above the root level, from any thread.
    virtual void write(const LogRecord& record) = 0;
};

void add_log_sink(std::shared_ptr<LogSink> sink);
void remove_log_sink(const std::shared_ptr<LogSink>& sink);
void clear_log_sinks();
void set_root_level(LogLevel level);
LogLevel root_level();

// The call site comes from the compiler builtins as default arguments.
class Logger {
public:
    explicit Logger(std::string name) : name_(std::move(name)) {}
    const std::string& name() const { return name_; }

    void log(LogLevel level, std::string_view msg,
             const char* file = __builtin_FILE(), int line = __builtin_LINE()) const;
    void debug(std::string_view msg, const char* file = __builtin_FILE(), int line = __builtin_LINE()) const {
        log(LogLevel::Debug, msg, file, line);
    }
    void info(std::string_view msg, const char* file = __builtin_FILE(), int line = __builtin_LINE()) const {
        log(LogLevel::Info, msg, file, line);
    }
    void warning(std::string_view msg, const char* file = __builtin_FILE(), int line = __builtin_LINE()) const {
        log(LogLevel::Warning, msg, file, line);
    }
    void error(std::string_view msg, const char* file = __builtin_FILE(), int line = __builtin_LINE()) const {
        log(LogLevel::Error, msg, file, line);
    }
    void critical(std::string_view msg, const char* file = __builtin_FILE(), int line = __builtin_LINE()) const {
        log(LogLevel::Critical, msg, file, line);
    }
    // An ERROR record with the error's trace (several lines) after the message.
    void exception(std::string_view msg, std::string_view trace, const char* file = __builtin_FILE(),
                   int line = __builtin_LINE()) const {
        write_record(LogLevel::Error, msg, trace, file, line);
    }

private:
    void write_record(LogLevel level, std::string_view msg, std::string_view trace, const char* file,
                      int line) const;

    std::string name_;
};

}  // namespace tz
