/*
 * Writes a finished report buffer to a UTF-8 path, with every failed write reaching the caller as
 * an exception built in fail().
 */
#include "app/reporting/report_file.h"

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <system_error>

namespace tz {
namespace {

std::filesystem::path fs_path(const std::string& utf8) {
    // Char8_t input is decoded as UTF-8; a plain std::string would be read in the platform's
    // narrow encoding.
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

[[noreturn]] void fail(const char* what, const std::filesystem::path& path, int err) {
    throw std::filesystem::filesystem_error(what, path, std::error_code(err ? err : EIO, std::generic_category()));
}

}  // namespace

void create_parent_dirs(const std::string& path) {
    const std::filesystem::path parent = fs_path(path).parent_path();
    if (!parent.empty()) std::filesystem::create_directories(parent);
}

void write_report_file(const std::string& path, std::string_view content, LineEnds line_ends) {
    const std::filesystem::path target = fs_path(path);
    const auto mode = std::ios::out | std::ios::trunc | (line_ends == LineEnds::AsWritten ? std::ios::binary : std::ios::openmode{});
    // Clears stale values; if the stream sets none, fail() turns 0 into EIO.
    errno = 0;
    std::ofstream out(target, mode);
    if (!out) fail("cannot open the file for writing", target, errno);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    // Flushes buffered bytes, so a full disk may only show here.
    out.close();
    if (!out) {
        // Saved first because remove() may overwrite errno.
        const int err = errno;
        std::error_code ignored;
        std::filesystem::remove(target, ignored);
        fail("cannot write the file", target, err);
    }
}

}  // namespace tz
