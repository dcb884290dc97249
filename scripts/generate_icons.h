#pragma once
// The application's icon files icon.png, icon.ico and logo.png, drawn from the
// master image icon_master.jpg of the output directory when it is there, else
// from a built-in drawing.
#include <string>

namespace tz {

// Writes the three files into `output_dir` (created with its parents) and
// prints "Generated assets successfully [from master ]in {output_dir}" to
// standard output. icon.ico holds the sizes 256, 128, 64, 48, 32, 24 and 16
// from a master, the same without 24 from the built-in drawing. The master
// path draws text, which needs the Qt GUI application; without one it fails
// before writing anything. Throws std::runtime_error (or
// std::filesystem::filesystem_error) on any failure.
void generate_icons(const std::string& output_dir);

}  // namespace tz
