#pragma once
// An immutable list of findings that a page and its finding table share:
// copying a list shares it, and nothing can change it.
//
// A list holds either the records it was given, or stored rows packed into a
// few large blocks, texts back to back (about 0.45 KB for a typical finding,
// against 1.2 KB or more as a record), which the case database fills for the
// pages that show many findings. A packed row becomes a Finding when one is
// asked for, exactly as the case database builds it from the same row, and
// a packed list is freed in a few steps however many rows it holds.
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "app/models/finding.h"

namespace tz {

class FindingList {
public:
    // The texts of a finding in the order of the stored columns (the two
    // enumerations are kept apart).
    enum Text : std::uint8_t {
        ID,
        CASE_ID,
        TARGET_ID,
        TARGET_VALUE,
        CATEGORY,
        TITLE,
        SUMMARY_VALUE,
        RAW_DATA,  // the stored payload text: packed rows only
        PROVIDER,
        SOURCE_URL,
        TIMESTAMP_UTC,
        LIMITATIONS,
        FIRST_SEEN_UTC,
        LAST_SEEN_UTC,
        OBSERVATION_HASH,
        TEXT_COUNT
    };
    // One stored row's texts, nothing for a null column.
    using StoredTexts = std::array<std::optional<std::string_view>, TEXT_COUNT>;

    FindingList() = default;
    // A list of these records, in this order.
    FindingList(std::vector<Finding> findings);  // NOLINT: a list of records is a list
    FindingList(std::initializer_list<Finding> findings) : FindingList(std::vector<Finding>(findings)) {}

    std::size_t size() const;
    bool empty() const { return size() == 0; }
    // The finding at `index` (a record of its own).
    Finding operator[](std::size_t index) const;
    // As operator[], but throws std::out_of_range past the end.
    Finding at(std::size_t index) const;
    Finding front() const { return (*this)[0]; }
    Finding back() const { return (*this)[size() - 1]; }
    std::vector<Finding> to_vector() const;
    operator std::vector<Finding>() const { return to_vector(); }  // NOLINT

    // One text of the finding at `index` without building the record: empty
    // for a null or absent one; `has` tells a null from an empty text. The
    // view lives as long as the list. RAW_DATA is only kept by packed rows.
    std::string_view text(std::size_t index, Text field) const;
    bool has(std::size_t index, Text field) const;
    ConfidenceLevel confidence(std::size_t index) const;

    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using value_type = Finding;
        using difference_type = std::ptrdiff_t;
        using pointer = void;
        using reference = Finding;

        const_iterator() = default;
        Finding operator*() const { return (*list_)[index_]; }
        const_iterator& operator++() {
            ++index_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator before = *this;
            ++index_;
            return before;
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) {
            return a.index_ == b.index_;
        }

    private:
        friend class FindingList;
        const_iterator(const FindingList* list, std::size_t index) : list_(list), index_(index) {}
        const FindingList* list_ = nullptr;
        std::size_t index_ = 0;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, size()}; }

    // Whether the list holds its own records (not packed rows), and how many
    // other lists share what this one holds.
    bool holds_records() const { return records_ != nullptr; }
    long use_count() const { return records_ ? records_.use_count() : packed_.use_count(); }

    // Packs stored rows, in the order they are added, into a new list.
    class Builder {
    public:
        Builder();
        ~Builder();
        Builder(Builder&&) noexcept;
        Builder& operator=(Builder&&) noexcept;

        void reserve(std::size_t rows);
        void add(const StoredTexts& texts, ConfidenceLevel confidence,
                 VerificationStatus verification_status);
        std::size_t size() const;
        // The list of the rows added so far; the builder is empty again.
        FindingList finish();

    private:
        struct Packed;
        std::unique_ptr<Packed> packed_;
        friend class FindingList;
    };

private:
    std::shared_ptr<const std::vector<Finding>> records_;
    std::shared_ptr<const Builder::Packed> packed_;
};

// A stored finding's payload: the object that the text holds, or an empty map
// when the text is empty, not JSON or not an object.
json stored_raw_data(std::string_view text);

// The finding of one stored row, as the case database gives it back: every
// column to the field of the same name (a null text column as an empty text),
// the payload by stored_raw_data, the second vocabulary filled by
// make_finding (context_data keeping the payload text).
Finding stored_finding(const FindingList::StoredTexts& texts, ConfidenceLevel confidence,
                       VerificationStatus verification_status);

}  // namespace tz
