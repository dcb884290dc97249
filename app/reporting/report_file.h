#pragma once
// File output shared by the report writers and the export service. Paths are
// UTF-8 text.
#include <string>
#include <string_view>

namespace tz {

enum class LineEnds {
    AsWritten,  // bytes written unchanged (the CSV writer's CR LF on every platform)
    Platform,   // "\n" becomes the platform's text line end (CR LF on Windows)
};

// Creates the parent directory of `path` and its missing ancestors.
// Throws std::filesystem::filesystem_error.
void create_parent_dirs(const std::string& path);

// Writes `content` to `path`, replacing any file there. The folder is not
// created. Throws std::filesystem::filesystem_error naming the path when the
// file cannot be opened or written; a file left half written is removed.
void write_report_file(const std::string& path, std::string_view content, LineEnds line_ends);

}  // namespace tz
