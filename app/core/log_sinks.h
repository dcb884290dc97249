#pragma once
// The two outputs of the application log: the console (standard output) and
// the file `didiva_verav.log` in the logs directory, appended to and never
// rotated. setup_logging installs both and routes Qt's own messages through
// the logger "qt", so every line of either output is redacted.
#include <cstdio>
#include <fstream>
#include <mutex>
#include <string>

#include "app/core/logging.h"

namespace tz {

inline constexpr char LOG_FILE_NAME[] = "didiva_verav.log";

// Console lines, for records at or above `level`, on standard output.
class ConsoleLogSink : public LogSink {
public:
    explicit ConsoleLogSink(LogLevel level, std::FILE* out = stdout) : level_(level), out_(out) {}
    void write(const LogRecord& record) override;

private:
    const LogLevel level_;
    std::FILE* const out_;
    std::mutex mutex_;
};

// File lines appended (UTF-8, one flush per record) to `path`. The
// constructor throws std::runtime_error when the file cannot be opened.
class FileLogSink : public LogSink {
public:
    explicit FileLogSink(const std::string& path);
    void write(const LogRecord& record) override;

private:
    std::ofstream out_;
    std::mutex mutex_;
};

// Configures the root logger: level DEBUG when verbose, else INFO; a console
// sink of that level and a file sink on didiva_verav.log in get_logs_dir()
// (which creates the data and logs directories and throws when it cannot).
// When the file cannot be opened, "Warning: Could not initialize file logger:
// {error}" goes to standard error and logging goes on with the console alone.
// Installs the Qt message handler. A later call replaces the sinks of the
// earlier one; sinks that others added stay.
void setup_logging(bool verbose = false);

}  // namespace tz
