#pragma once
// Captures log records for the lifetime of the object (tests assert exact texts).
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/core/logging.h"

namespace tz::test {

class LogCapture {
public:
    LogCapture();
    ~LogCapture();
    std::vector<LogRecord> records() const;
    // Messages (unredacted), optionally only those of one level.
    std::vector<std::string> messages() const;
    std::vector<std::string> messages(LogLevel level) const;
    bool contains(const std::string& message) const;

private:
    struct Sink;
    std::shared_ptr<Sink> sink_;
};

}  // namespace tz::test
