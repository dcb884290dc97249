// parse_json on arbitrary bytes against nlohmann's parser alone: the same
// value with the same types, or an error of the same kind and message (less
// the quoted input), unless parse_json refused the nesting depth.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/core/errors.h"
#include "app/core/json_text.h"
#include "tests/support/json_identical.h"

namespace {

using tz::json;
using tz::test::identical;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    json expected;
    std::string expected_error;
    try {
        expected = json::parse(text.begin(), text.end());
    } catch (const json::parse_error& e) {
        const std::string message = e.what();
        expected_error = "ValueError: " + message.substr(0, message.find("; last read: "));
    } catch (const json::exception& e) {
        expected_error = std::string("json::exception: ") + e.what();
    }
    json got;
    std::string error;
    try {
        got = tz::parse_json(text);
    } catch (const tz::ValueError& e) {
        error = std::string("ValueError: ") + e.what();
    } catch (const json::exception& e) {
        error = std::string("json::exception: ") + e.what();
    }
    // Refusing deep nesting is parse_json's own; everything else is the full
    // parser's verdict.
    if (error == "ValueError: JSON text nests deeper than " + std::to_string(tz::MAX_JSON_DEPTH) + " levels")
        return 0;
    if (error != expected_error || !identical(got, expected)) __builtin_trap();
    return 0;
}
