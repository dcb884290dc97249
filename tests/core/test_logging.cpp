// Log lines: control characters of a message (collected data, analyst text)
// are written as escapes, so a value can never forge a line of its own; the
// redactor still sees the whole text.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/core/log_sinks.h"
#include "app/core/logging.h"

namespace tz {
namespace {

LogRecord record(std::string message, std::string trace = {}) {
    LogRecord r;
    r.level = LogLevel::Warning;
    r.logger = "app.providers.website_provider";
    r.message = std::move(message);
    r.filename = "website_provider.cpp";
    r.lineno = 42;
    r.trace = std::move(trace);
    return r;
}

// What follows "logger: " (console) or "(file:line): " (file).
std::string message_part(const std::string& line, const std::string& marker) {
    const auto at = line.find(marker);
    return at == std::string::npos ? "<no marker>" : line.substr(at + marker.size());
}

TEST(LogLines, ControlCharactersInAMessageAreEscaped) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        // A remote value that would start a forged record of its own.
        {"Title: x\r\n2024-01-01 00:00:00,000 [INFO] bootstrap: Bootstrap complete.",
         "Title: x\\r\\n2024-01-01 00:00:00,000 [INFO] bootstrap: Bootstrap complete."},
        {"tab\there", "tab\\there"},
        {std::string("nul\0bell\a esc\x1b[31m del\x7f", 23), "nul\\x00bell\\x07 esc\\x1b[31m del\\x7f"},
        // C1 controls and the Unicode line and paragraph separators.
        {"next\xc2\x85line \xe2\x80\xa8sep \xe2\x80\xa9para", "next\\u0085line \\u2028sep \\u2029para"},
        // Bytes that are no UTF-8 (a lone continuation, a cut sequence, an overlong form).
        {"bad \x80 cut \xe2\x82 long \xc0\xaf", "bad \\x80 cut \\xe2\\x82 long \\xc0\\xaf"},
        // Text is kept as it is: letters of every script, symbols, backslashes.
        {"Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\x8d C:\\cases\\x",
         "Caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x94\x8d C:\\cases\\x"},
    };
    for (const auto& [message, shown] : cases) {
        SCOPED_TRACE(shown);
        const std::string console = format_console_line(record(message));
        const std::string file = format_file_line(record(message));
        EXPECT_EQ(message_part(console, "app.providers.website_provider: "), shown);
        EXPECT_EQ(message_part(file, "(website_provider.cpp:42): "), shown);
        for (const std::string& line : {console, file}) {
            EXPECT_EQ(line.find_first_of("\r\n"), std::string::npos);
        }
    }
}

TEST(LogLines, RedactionSeesTheEscapedText) {
    // A line end cannot split a secret away from its label.
    EXPECT_EQ(message_part(format_console_line(record("login password=hunter2\nsecret")), ": "),
              "login password=[REDACTED]");
    EXPECT_EQ(message_part(format_console_line(record("api_key=abcdefghijkl\r\nnext")), ": "),
              "api_key=[REDACTED]\\r\\nnext");
}

TEST(LogLines, TraceKeepsItsLinesButNotCarriageReturns) {
    const std::string line =
        format_file_line(record("Lookup failed", "Trace:\n  at step\r one\n  token=abcdefghij"));
    EXPECT_EQ(message_part(line, "(website_provider.cpp:42): "),
              "Lookup failed\nTrace:\n  at step\\r one\n  token=[REDACTED]");
}

TEST(LogLines, SinksWriteOneLinePerRecord) {
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    ConsoleLogSink sink(LogLevel::Debug, out);
    sink.write(record("first\nsecond\r\nthird"));
    sink.write(record("after"));
    std::rewind(out);
    std::string written;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, out)) written += buffer;
    std::fclose(out);
    std::vector<std::string> lines;
    for (std::size_t start = 0; start < written.size();) {
        const std::size_t end = written.find('\n', start);
        lines.push_back(written.substr(start, end - start));
        start = end == std::string::npos ? written.size() : end + 1;
    }
    ASSERT_EQ(lines.size(), 2u) << written;
    EXPECT_TRUE(lines[0].ends_with(": first\\nsecond\\r\\nthird")) << lines[0];
    EXPECT_TRUE(lines[1].ends_with(": after")) << lines[1];
}

TEST(LogLines, EscapeKeepsLineFeedsOnlyWhenAsked) {
    EXPECT_EQ(escape_log_text("a\nb\r"), "a\\nb\\r");
    EXPECT_EQ(escape_log_text("a\nb\r", true), "a\nb\\r");
    EXPECT_EQ(escape_log_text(""), "");
}

}  // namespace
}  // namespace tz
