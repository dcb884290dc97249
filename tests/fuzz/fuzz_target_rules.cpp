// Detection, validation and normalisation of arbitrary bytes: never a crash;
// only the URL normaliser may refuse its input, with ValueError.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/core/errors.h"
#include "app/core/normalizer.h"
#include "app/core/validator.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A view of the bytes without a copy; they may hold NULs and have no terminator, so the length
    // alone bounds them.
    const std::string_view text(reinterpret_cast<const char*>(data), size);

    const tz::TargetType detected = tz::detect_target_type(text);
    const tz::TargetValidation v = tz::validate_target(text);
    // Detection binds a valid verdict only; a refused text may carry another type.
    if (v.is_valid && v.detected_type != detected) __builtin_trap();
    (void)tz::validate_target(text, tz::TargetType::URL);

    for (const tz::TargetType type : tz::enum_values<tz::TargetType>()) {
        // Only ValueError is caught; any other exception leaves the function and fails the run.
        try {
            (void)tz::normalize_target(text, type);
        } catch (const tz::ValueError&) {
            if (type != tz::TargetType::URL) __builtin_trap();
        }
    }
    try {
        (void)tz::normalize_target(text);
        (void)tz::normalize_target(text, std::string_view("sha256"));
    } catch (const tz::ValueError&) {
        // With no type given, the detected one decides whether a refusal is allowed. A throw from
        // the first call skips the second.
        if (detected != tz::TargetType::URL) __builtin_trap();
    }
    (void)tz::normalize_domain(text);
    (void)tz::normalize_ip(text);
    (void)tz::normalize_email(text);
    (void)tz::normalize_username(text);
    return 0;
}
