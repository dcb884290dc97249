// The indicator scanner and the document scan on arbitrary bytes: every match
// lies inside the text, the matches of one pattern run left to right without
// overlap, and the scan of the bytes read as a document never fails.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "app/core/text_utils.h"
#include "app/services/document_extractor_service.h"
#include "app/services/entity_scanner.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::u32string text = tz::to_u32(bytes);
    tz::IndicatorScanner scanner;
    std::size_t last_end = 0;
    tz::IndicatorPattern last_pattern = tz::IndicatorPattern::URL;
    scanner.scan(text, [&](tz::IndicatorPattern pattern, tz::TextSpan span) {
        if (pattern != last_pattern) last_end = 0;
        if (span.begin < last_end || span.begin >= span.end || span.end > text.size()) __builtin_trap();
        last_end = span.end;
        last_pattern = pattern;
    });

    const std::string document = tz::decode_document_text(bytes);
    for (const tz::ExtractedEntity& entity : tz::extract_document_entities(document)) {
        if (!entity.value || entity.value->empty() || entity.line_number < 1) __builtin_trap();
    }
    return 0;
}
