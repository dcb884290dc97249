#pragma once
// Whether two JSON values are the same all the way down: same types (1, 1u
// and 1.0 compare equal with ==), same key order, same values, reals bit for
// bit (the sign of -0.0 included). Shared by the JSON reader's test and its
// fuzz target.
#include <cmath>
#include <cstddef>

#include "app/core/json_text.h"

namespace tz::test {

inline bool identical(const json& a, const json& b) {
    if (a.type() != b.type()) return false;
    switch (a.type()) {
        case json::value_t::object: {
            if (a.size() != b.size()) return false;
            auto ib = b.items().begin();
            for (const auto& [key, value] : a.items()) {
                if (key != ib.key() || !identical(value, ib.value())) return false;
                ++ib;
            }
            return true;
        }
        case json::value_t::array:
            if (a.size() != b.size()) return false;
            for (std::size_t i = 0; i < a.size(); ++i) {
                if (!identical(a[i], b[i])) return false;
            }
            return true;
        case json::value_t::number_float: {
            const double x = a.get<double>(), y = b.get<double>();
            return x == y && std::signbit(x) == std::signbit(y);
        }
        default:
            return a == b;
    }
}

}  // namespace tz::test
