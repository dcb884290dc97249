/*
 * Keeps findings either as a shared vector of full records or as rows packed into shared memory
 * blocks, and answers the same questions from both. A builder copies each row's texts into its
 * blocks, and finish hands those blocks to a list as const data. Readers look for records first
 * and fall back to the packed rows. Asking a packed list for a finding collects the row's texts as
 * views and builds a new record through stored_finding, which parses the payload and runs the
 * mirror steps. Reading a single text skips that work and returns a view into the shared storage.
 */
#include "app/models/finding_list.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <utility>

namespace tz {

namespace {

// A packed row: this header, then its texts back to back. `ends[i]` is where
// text i ends, counted from the first text; a null text is empty and absent.
struct RowHeader {
    // With ID "ab", two nulls and then TARGET_VALUE "x.test", the ends are 2, 2, 2, 8, so
    // TARGET_VALUE spans bytes 2 to 8.
    std::uint32_t ends[FindingList::TEXT_COUNT];
    // One bit per text, since a null and an empty text both have zero length in `ends`.
    std::uint16_t present;
    std::uint8_t confidence;
    std::uint8_t verification_status;

    const char* texts() const { return reinterpret_cast<const char*>(this + 1); }
    bool has(std::size_t field) const { return (present >> field) & 1u; }
    std::string_view text(std::size_t field) const {
        const std::uint32_t begin = field == 0 ? 0 : ends[field - 1];
        return {texts() + begin, ends[field] - begin};
    }
};
// The 15 texts fit the 16 bits of `present`; a longer enumeration needs a wider type here and in
// Builder::add.
static_assert(FindingList::TEXT_COUNT <= 16, "presence bits");
// A new char array is aligned for max_align_t at most, so a header placed at its start must not
// need more.
static_assert(alignof(RowHeader) <= alignof(std::max_align_t));

// Blocks grow from 64 KiB to 2 MiB, so that a short list stays small and a
// long one takes few blocks.
constexpr std::size_t kFirstBlock = 64 * 1024;
// Caps the doubling only: a single row larger than this still gets a block of its own size.
constexpr std::size_t kLargestBlock = 2 * 1024 * 1024;

// Rounds up to a multiple of the header's alignment, so that the row packed after this one starts
// aligned. With an alignment of 4, 69 bytes become 72.
std::size_t aligned(std::size_t size) {
    return (size + alignof(RowHeader) - 1) / alignof(RowHeader) * alignof(RowHeader);
}

std::string text_of(const std::optional<std::string_view>& text) {
    return text ? std::string(*text) : std::string();
}

// Keeps null apart from empty, unlike text_of, which turns both into an empty string.
std::optional<std::string> optional_of(const std::optional<std::string_view>& text) {
    return text ? std::optional<std::string>(std::string(*text)) : std::nullopt;
}

}  // namespace

// `rows` points into the memory that `blocks` owns. Growing either vector moves only pointers, so
// row addresses and the views into them stay valid. Headers need no destructor call, so freeing
// the blocks is enough.
struct FindingList::Builder::Packed {
    std::vector<std::unique_ptr<char[]>> blocks;
    std::vector<const RowHeader*> rows;
    char* free = nullptr;  // in the last block
    std::size_t left = 0;
    std::size_t next_block = kFirstBlock;

    // Callers pass sizes already rounded by aligned(), which keeps `free` aligned. A request that
    // doesn't fit leaves the rest of the current block unused: the first 100-byte row opens a
    // block of 65536, leaves 65436 and sets the next block to 131072.
    char* room_for(std::size_t size) {
        if (size > left) {
            const std::size_t block = std::max(next_block, size);
            blocks.push_back(std::make_unique_for_overwrite<char[]>(block));
            free = blocks.back().get();
            left = block;
            next_block = std::min(next_block * 2, kLargestBlock);
        }
        char* at = free;
        free += size;
        left -= size;
        return at;
    }
};

// ---- Records ----------------------------------------------------------------

FindingList::FindingList(std::vector<Finding> findings)
    : records_(std::make_shared<const std::vector<Finding>>(std::move(findings))) {}

std::size_t FindingList::size() const {
    if (records_) return records_->size();
    return packed_ ? packed_->rows.size() : 0;
}

// The index is not checked here. On a packed list each call parses the payload again, so loops
// that need one or two texts are cheaper with text().
Finding FindingList::operator[](std::size_t index) const {
    if (records_) return (*records_)[index];
    const RowHeader& row = *packed_->rows[index];
    StoredTexts texts{};
    for (std::size_t field = 0; field < TEXT_COUNT; ++field) {
        if (row.has(field)) texts[field] = row.text(field);
    }
    return stored_finding(texts, static_cast<ConfidenceLevel>(row.confidence),
                          static_cast<VerificationStatus>(row.verification_status));
}

Finding FindingList::at(std::size_t index) const {
    if (index >= size()) throw std::out_of_range("FindingList::at: index " + std::to_string(index));
    return (*this)[index];
}

std::vector<Finding> FindingList::to_vector() const {
    if (records_) return *records_;
    std::vector<Finding> out;
    out.reserve(size());
    for (std::size_t i = 0; i < size(); ++i) out.push_back((*this)[i]);
    return out;
}

namespace {

// Covers the fields that a record always has; nullptr sends the caller on to record_optional.
// RAW_DATA is in neither, so a list of records reports it as absent.
const std::string* record_text(const Finding& f, FindingList::Text field) {
    switch (field) {
        case FindingList::ID:
            return &f.id;
        case FindingList::TARGET_VALUE:
            return &f.target_value;
        case FindingList::CATEGORY:
            return &f.category;
        case FindingList::TITLE:
            return &f.title;
        case FindingList::SUMMARY_VALUE:
            return &f.summary_value;
        case FindingList::PROVIDER:
            return &f.provider;
        case FindingList::TIMESTAMP_UTC:
            return &f.timestamp_utc;
        default:
            return nullptr;
    }
}

const std::optional<std::string>* record_optional(const Finding& f, FindingList::Text field) {
    switch (field) {
        case FindingList::CASE_ID:
            return &f.case_id;
        case FindingList::TARGET_ID:
            return &f.target_id;
        case FindingList::SOURCE_URL:
            return &f.source_url;
        case FindingList::LIMITATIONS:
            return &f.limitations;
        case FindingList::FIRST_SEEN_UTC:
            return &f.first_seen_utc;
        case FindingList::LAST_SEEN_UTC:
            return &f.last_seen_utc;
        case FindingList::OBSERVATION_HASH:
            return &f.observation_hash;
        default:
            return nullptr;
    }
}

}  // namespace

// Returns a view into the stored string itself, so the record must be reached by reference and not
// through operator[], whose result is a temporary.
std::string_view FindingList::text(std::size_t index, Text field) const {
    if (records_) {
        const Finding& f = (*records_)[index];
        if (const std::string* t = record_text(f, field)) return *t;
        const std::optional<std::string>* o = record_optional(f, field);
        return o && *o ? std::string_view(**o) : std::string_view();
    }
    return packed_->rows[index]->text(field);
}

// A plain string field of a record counts as present even when empty, while a packed row reports
// whether the stored column was null.
bool FindingList::has(std::size_t index, Text field) const {
    if (records_) {
        const Finding& f = (*records_)[index];
        if (record_text(f, field)) return true;
        const std::optional<std::string>* o = record_optional(f, field);
        return o && o->has_value();
    }
    return packed_->rows[index]->has(field);
}

ConfidenceLevel FindingList::confidence(std::size_t index) const {
    if (records_) return (*records_)[index].confidence;
    return static_cast<ConfidenceLevel>(packed_->rows[index]->confidence);
}

// ---- Packed rows ------------------------------------------------------------

FindingList::Builder::Builder() : packed_(std::make_unique<Packed>()) {}
// Defined where Packed is complete, which unique_ptr needs to delete it. A moved-from builder
// holds no Packed and must be assigned to before its next use.
FindingList::Builder::~Builder() = default;
FindingList::Builder::Builder(Builder&&) noexcept = default;
FindingList::Builder& FindingList::Builder::operator=(Builder&&) noexcept = default;

// Takes the number of further rows, and reserves their pointers only, not space for texts.
void FindingList::Builder::reserve(std::size_t rows) { packed_->rows.reserve(packed_->rows.size() + rows); }

std::size_t FindingList::Builder::size() const { return packed_->rows.size(); }

// Measures first, so that header and texts get one contiguous piece, then copies. The views in
// `texts` need to live only for this call.
void FindingList::Builder::add(const StoredTexts& texts, ConfidenceLevel confidence,
                               VerificationStatus verification_status) {
    std::size_t length = 0;
    for (const auto& text : texts) length += text ? text->size() : 0;
    char* at = packed_->room_for(aligned(sizeof(RowHeader) + length));
    // The braces zero the header, which the |= on `present` relies on.
    auto* row = new (at) RowHeader{};
    char* out = at + sizeof(RowHeader);
    std::uint32_t end = 0;
    for (std::size_t field = 0; field < TEXT_COUNT; ++field) {
        if (const auto& text = texts[field]) {
            row->present |= static_cast<std::uint16_t>(1u << field);
            // An empty view may have a null data pointer, which memcpy must not be given.
            if (!text->empty()) std::memcpy(out + end, text->data(), text->size());
            end += static_cast<std::uint32_t>(text->size());
        }
        // Written for null texts too, because the next field takes its start from here.
        row->ends[field] = end;
    }
    row->confidence = static_cast<std::uint8_t>(confidence);
    row->verification_status = static_cast<std::uint8_t>(verification_status);
    packed_->rows.push_back(row);
}

FindingList FindingList::Builder::finish() {
    FindingList list;
    // Without rows the list stays like a default one, with neither kind of storage.
    if (!packed_->rows.empty()) list.packed_ = std::shared_ptr<const Packed>(std::move(packed_));
    // The move above leaves a null pointer, and the other methods dereference it without a check.
    packed_ = std::make_unique<Packed>();
    return list;
}

// ---- Stored rows ------------------------------------------------------------

json stored_raw_data(std::string_view text) {
    if (!text.empty()) {
        try {
            json parsed = parse_json(text);
            // Valid JSON of another kind, such as [1,2], also ends as the empty map.
            if (parsed.is_object()) return parsed;
        } catch (const std::exception&) {
            // Not JSON: the payload stays empty.
        }
    }
    return json::object();
}

Finding stored_finding(const FindingList::StoredTexts& texts, ConfidenceLevel confidence,
                       VerificationStatus verification_status) {
    using L = FindingList;
    // Used twice below: parsed into raw_data, and passed on as text for context_data. make_finding
    // copies the text it keeps, so the finding doesn't depend on the list's memory.
    const std::string_view raw_data = texts[L::RAW_DATA].value_or(std::string_view());
    // Every stored field is given, so no default identifier or time is made
    // only to be overwritten.
    return make_finding(
        Finding{
            .id = text_of(texts[L::ID]),
            .case_id = optional_of(texts[L::CASE_ID]),
            .target_id = optional_of(texts[L::TARGET_ID]),
            .target_value = text_of(texts[L::TARGET_VALUE]),
            .category = text_of(texts[L::CATEGORY]),
            .title = text_of(texts[L::TITLE]),
            .summary_value = text_of(texts[L::SUMMARY_VALUE]),
            .raw_data = stored_raw_data(raw_data),
            .provider = text_of(texts[L::PROVIDER]),
            .source_url = optional_of(texts[L::SOURCE_URL]),
            .timestamp_utc = text_of(texts[L::TIMESTAMP_UTC]),
            .confidence = confidence,
            .verification_status = verification_status,
            .limitations = optional_of(texts[L::LIMITATIONS]),
            .first_seen_utc = optional_of(texts[L::FIRST_SEEN_UTC]),
            .last_seen_utc = optional_of(texts[L::LAST_SEEN_UTC]),
            .observation_hash = optional_of(texts[L::OBSERVATION_HASH]),
        },
        raw_data);
}

}  // namespace tz
