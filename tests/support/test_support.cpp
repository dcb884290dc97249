/*
 * Reads whole fixture files as raw bytes and builds their paths from directories set at compile
 * time.
 */
#include "tests/support/test_support.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace tz::test {

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // Throwing here names the path, where an empty string would only fail a later comparison.
    if (!in) throw std::runtime_error("cannot read fixture " + path);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

std::string real_fixture(const std::string& name) { return std::string(TZ_REAL_FIXTURES_DIR) + "/" + name; }
std::string test_fixture(const std::string& name) { return std::string(TZ_TEST_FIXTURES_DIR) + "/" + name; }

}  // namespace tz::test
