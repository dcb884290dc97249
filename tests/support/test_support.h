#pragma once
// Small helpers shared by the test areas.
#include <QTemporaryDir>
#include <string>

namespace tz::test {

// Reads a whole file (fixtures); fails the test when it cannot.
std::string read_file(const std::string& path);
// Path of a recorded answer of a public service, under tests/fixtures/real
// (its SOURCES.md says where each was recorded).
std::string real_fixture(const std::string& name);
// Path of a file under tests/fixtures.
std::string test_fixture(const std::string& name);

}  // namespace tz::test
