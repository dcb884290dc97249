#pragma once
// Error kinds shared by the whole system.
#include <stdexcept>
#include <string>

namespace tz {

// An invalid value: bad input text, an out-of-range port, a failed record check.
class ValueError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// A record was built from values that do not fit its fields (names the field).
class ValidationError : public ValueError {
public:
    using ValueError::ValueError;
};

}  // namespace tz
