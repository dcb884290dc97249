/*
 * Registers a sink for as long as the capture lives and answers queries from the records it has
 * gathered. Writers and readers meet at the sink's mutex; records() copies under it, and the
 * message queries work on that copy.
 */
#include "tests/support/log_capture.h"

#include <algorithm>

namespace tz::test {

struct LogCapture::Sink : LogSink {
    mutable std::mutex m;
    std::vector<LogRecord> recs;
    void write(const LogRecord& r) override {
        std::lock_guard lock(m);
        recs.push_back(r);
    }
};

LogCapture::LogCapture() : sink_(std::make_shared<Sink>()) { add_log_sink(sink_); }
LogCapture::~LogCapture() { remove_log_sink(sink_); }

std::vector<LogRecord> LogCapture::records() const {
    std::lock_guard lock(sink_->m);
    return sink_->recs;
}

std::vector<std::string> LogCapture::messages() const {
    std::vector<std::string> out;
    // The temporary copy lives until the loop ends, and no lock is held meanwhile.
    for (const auto& r : records()) out.push_back(r.message);
    return out;
}

std::vector<std::string> LogCapture::messages(LogLevel level) const {
    std::vector<std::string> out;
    for (const auto& r : records())
        if (r.level == level) out.push_back(r.message);
    return out;
}

bool LogCapture::contains(const std::string& message) const {
    auto m = messages();
    return std::find(m.begin(), m.end(), message) != m.end();
}

}  // namespace tz::test
