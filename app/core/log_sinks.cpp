/*
 * Connects the console, a log file and Qt's messages to the logger. A record that passes the root
 * level reaches each sink's write, which formats it, then writes and flushes it under the sink's
 * own mutex. setup_logging keeps its two sinks in globals guarded by one mutex, so that a repeated
 * call can find and replace them.
 */
#include "app/core/log_sinks.h"

#include <QString>
#include <QtGlobal>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>

#include "app/config/paths.h"

namespace tz {
namespace {

// What setup_logging installed, so that a second call replaces it.
std::mutex g_installed_mutex;
std::shared_ptr<LogSink> g_console;
std::shared_ptr<LogSink> g_file;

// Mapped case by case because Qt's enum values do not rise with severity: QtInfoMsg is 4, above
// QtFatalMsg at 3.
LogLevel level_of(QtMsgType type) {
    switch (type) {
        case QtDebugMsg:
            return LogLevel::Debug;
        case QtInfoMsg:
            return LogLevel::Info;
        case QtWarningMsg:
            return LogLevel::Warning;
        case QtCriticalMsg:
            return LogLevel::Error;
        case QtFatalMsg:
            return LogLevel::Critical;
    }
    return LogLevel::Warning;
}

// Qt's messages become records of the logger "qt", at the call site Qt knows
// (only debug builds of Qt code record it). Qt itself aborts after a fatal one.
void qt_message_handler(QtMsgType type, const QMessageLogContext& context, const QString& text) {
    static const Logger logger("qt");
    std::string message;
    if (context.category && std::strcmp(context.category, "default") != 0)
        message = std::string(context.category) + ": ";
    message += text.toStdString();
    logger.log(level_of(type), message, context.file ? context.file : "(unknown file)", context.line);
}

}  // namespace

void ConsoleLogSink::write(const LogRecord& record) {
    if (record.level < level_) return;
    const std::string line = format_console_line(record) + "\n";
    std::lock_guard lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), out_);
    std::fflush(out_);
}

FileLogSink::FileLogSink(const std::string& path) {
    // Cleared first so that an error left by an earlier call is not reported as the cause; if it
    // stays 0, the message ends after the path.
    errno = 0;
    out_.open(std::filesystem::path(std::u8string(path.begin(), path.end())),
              std::ios::binary | std::ios::app);
    if (!out_) {
        const int err = errno;
        throw std::runtime_error("cannot open " + path + (err ? std::string(": ") + std::strerror(err) : ""));
    }
}

void FileLogSink::write(const LogRecord& record) {
    const std::string line = format_file_line(record) + "\n";
    std::lock_guard lock(mutex_);
    out_.write(line.data(), static_cast<std::streamsize>(line.size()));
    out_.flush();
}

void setup_logging(bool verbose) {
    // Resolved before anything is changed: if get_logs_dir throws, the earlier sinks stay in
    // place.
    const std::string log_file = get_logs_dir() + "/" + LOG_FILE_NAME;
    const LogLevel level = verbose ? LogLevel::Debug : LogLevel::Info;

    std::lock_guard lock(g_installed_mutex);
    if (g_console) remove_log_sink(g_console);
    if (g_file) remove_log_sink(g_file);
    // Stays null if the file cannot be opened below, so a later call does not try to remove the
    // old sink again.
    g_file.reset();

    set_root_level(level);
    g_console = std::make_shared<ConsoleLogSink>(level);
    add_log_sink(g_console);
    try {
        g_file = std::make_shared<FileLogSink>(log_file);
        add_log_sink(g_file);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Warning: Could not initialize file logger: %s\n", e.what());
        std::fflush(stderr);
    }
    qInstallMessageHandler(qt_message_handler);
}

}  // namespace tz
