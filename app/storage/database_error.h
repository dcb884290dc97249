#pragma once
// The error that case-store reads let through to their callers.
#include <stdexcept>

namespace tz {

class DatabaseError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

}  // namespace tz
