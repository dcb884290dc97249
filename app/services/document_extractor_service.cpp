#include "app/services/document_extractor_service.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <openssl/evp.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <filesystem>

#include "app/core/ip_address.h"
#include "app/core/text_utils.h"
#include "app/models/record_json.h"
#include "app/services/entity_scanner.h"
#include "app/storage/database.h"

namespace tz {

namespace {

constexpr std::size_t kContextLineChars = 120;
constexpr double kEntityConfidence = 0.95;
constexpr std::size_t kProgressStepBytes = 256 * 1024;

// ---- Reading ------------------------------------------------------------------------

class FileHandle {
public:
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

private:
    int fd_;
};

[[noreturn]] void refuse_missing(const std::string& path) {
    throw DocumentIngestError(DocumentIngestError::Reason::NotAFile, "Document file does not exist: " + path);
}

std::string fixed_text(double value, int decimals) {
    char buf[64];
    const auto printed = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    return std::string(buf, printed.ptr);
}

[[noreturn]] void refuse_size(std::int64_t bytes, std::int64_t limit) {
    throw DocumentIngestError(DocumentIngestError::Reason::TooLarge,
                              "File size " + megabytes_text(bytes) + " MB exceeds maximum allowed limit of " +
                                  fixed_text(static_cast<double>(limit) / 1048576.0, 1) + " MB.");
}

[[noreturn]] void read_failed(const std::string& path, int error) {
    throw DocumentIngestError(DocumentIngestError::Reason::ReadFailed,
                              std::string(std::strerror(error)) + ": " + path);
}

bool is_regular_file(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string sha256_hex(std::string_view bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr) != 1)
        throw std::runtime_error("SHA-256 digest failed");
    static constexpr char hex[] = "0123456789abcdef";
    std::string out;
    out.reserve(2 * length);
    for (unsigned int i = 0; i < length; ++i) {
        out += hex[digest[i] >> 4];
        out += hex[digest[i] & 0x0F];
    }
    return out;
}

// The name's suffix: from its last "." when that dot is neither the first nor
// the last character ("a.tar.JSON" gives ".JSON", ".txt" and "notes." none).
std::string suffix_of(std::string_view name) {
    const std::size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return "";
    return std::string(name.substr(dot));
}

bool is_valid_utf8(std::string_view bytes) {
    std::size_t pos = 0;
    char32_t cp = 0;
    while (pos < bytes.size()) {
        if (static_cast<unsigned char>(bytes[pos]) < 0x80) {
            ++pos;
            continue;
        }
        const std::size_t len = decode_utf8_at(bytes, pos, cp);
        // U+FFFD is what a malformed sequence decodes to; written out it takes
        // three bytes EF BF BD.
        if (cp == 0xFFFD && !(len == 3 && bytes.substr(pos, 3) == "\xEF\xBF\xBD")) return false;
        pos += len;
    }
    return true;
}

// ---- Sets of texts ------------------------------------------------------------------------

// A set of byte strings held back to back in one arena, found through an
// open-addressing table of (32-bit hash, arena offset) slots. It serves the
// de-duplication keys and the hash containment tests: the latter keep every
// window of one length of each longer hash taken (25 SHA-1-long windows per
// SHA-256 value), so the set stores a value once, rolls the window hashes
// along it and fetches their slots ahead, which keeps tens of thousands of
// SHA-256 values cheap.
class TextSet {
public:
    // `window_length` 0: keys of any length (stored with their length in
    // front); otherwise every key has that length.
    explicit TextSet(std::size_t window_length = 0) : fixed_(window_length), slots_(1024) {
        arena_.push_back('\0');  // offset 0 marks an empty slot
        for (std::size_t i = 1; i < fixed_; ++i) top_power_ *= kBase;
    }

    // Adds `key`; false when it was there already.
    bool insert(std::string_view key) {
        const std::uint32_t hash = finish(polynomial(key));
        Slot& slot = slots_[find(hash, key)];
        if (slot.offset != 0) return false;
        slot = {hash, static_cast<std::uint32_t>(arena_.size())};
        const auto length = static_cast<std::uint32_t>(key.size());
        arena_.append(reinterpret_cast<const char*>(&length), sizeof length);
        arena_.append(key);
        note_insert();
        return true;
    }

    bool contains(std::string_view key) const {
        if (fixed_ != 0 && key.size() != fixed_) return false;
        return slots_[find(finish(polynomial(key)), key)].offset != 0;
    }

    // Adds every window of the set's length of `text`.
    void insert_windows(std::string_view text) {
        if (fixed_ == 0 || text.size() < fixed_) return;
        const std::size_t base = arena_.size();
        arena_.append(text);
        const std::size_t count = text.size() - fixed_ + 1;
        hashes_.resize(count);
        const char* bytes = arena_.data() + base;
        std::uint64_t rolling = polynomial(std::string_view(bytes, fixed_));
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = 0; i < count; ++i) {
            hashes_[i] = finish(rolling);
            __builtin_prefetch(&slots_[hashes_[i] & mask]);
            if (i + 1 < count) rolling = (rolling - byte(bytes[i]) * top_power_) * kBase + byte(bytes[i + fixed_]);
        }
        for (std::size_t i = 0; i < count; ++i) {
            const std::string_view window(arena_.data() + base + i, fixed_);
            Slot& slot = slots_[find(hashes_[i], window)];
            if (slot.offset != 0) continue;
            slot = {hashes_[i], static_cast<std::uint32_t>(base + i)};
            note_insert();
        }
    }

private:
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t offset = 0;
    };
    static constexpr std::uint64_t kBase = 0x100000001B3ULL;

    static std::uint64_t byte(char c) { return static_cast<unsigned char>(c); }
    static std::uint64_t polynomial(std::string_view text) {
        std::uint64_t h = 0;
        for (const char c : text) h = h * kBase + byte(c);
        return h;
    }
    static std::uint32_t finish(std::uint64_t h) {  // the splitmix64 finaliser, upper half
        h = (h ^ (h >> 30)) * 0xBF58476D1CE4E5B9ULL;
        h = (h ^ (h >> 27)) * 0x94D049BB133111EBULL;
        return static_cast<std::uint32_t>((h ^ (h >> 31)) >> 32);
    }

    std::string_view key_at(const Slot& slot) const {
        if (fixed_ != 0) return {arena_.data() + slot.offset, fixed_};
        std::uint32_t length = 0;
        std::memcpy(&length, arena_.data() + slot.offset, sizeof length);
        return {arena_.data() + slot.offset + sizeof length, length};
    }

    // The slot holding `key`, else the empty slot where it belongs.
    std::size_t find(std::uint32_t hash, std::string_view key) const {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot& slot = slots_[i];
            if (slot.offset == 0 || (slot.hash == hash && key_at(slot) == key)) return i;
        }
    }

    void note_insert() {
        if (++used_ * 4 <= slots_.size() * 3) return;
        std::vector<Slot> old(slots_.size() * 4);
        old.swap(slots_);
        const std::size_t mask = slots_.size() - 1;
        for (const Slot& slot : old) {
            if (slot.offset == 0) continue;
            std::size_t i = slot.hash & mask;
            while (slots_[i].offset != 0) i = (i + 1) & mask;
            slots_[i] = slot;
        }
    }

    std::size_t fixed_;
    std::uint64_t top_power_ = 1;  // kBase^(window length - 1)
    std::string arena_;
    std::vector<Slot> slots_;
    std::vector<std::uint32_t> hashes_;  // of the windows being added
    std::size_t used_ = 0;
};

// ---- Scan -------------------------------------------------------------------------------

// The pattern names are the entity type values ("url", ..., "sha256", "md5").
ExtractedEntityType entity_type_of(IndicatorPattern pattern) {
    return parse_extracted_entity_type(pattern_info(pattern).name);
}

// One line of a text as code points, trimmed, with the byte offset of each
// code point in the line's UTF-8 text, so that a match is cut from the text
// itself instead of being encoded again.
class DecodedLine {
public:
    void decode(int number, std::string_view utf8) {
        number_ = number;
        utf8_ = utf8;
        encode_again_ = false;
        context_.reset();
        chars_.resize(utf8.size());
        offsets_.resize(utf8.size() + 1);
        std::size_t count = 0;
        for (std::size_t pos = 0; pos < utf8.size(); ++count) {
            offsets_[count] = static_cast<std::uint32_t>(pos);
            const auto byte = static_cast<unsigned char>(utf8[pos]);
            if (byte < 0x80) {
                chars_[count] = byte;
                ++pos;
            } else {
                pos += decode_utf8_at(utf8, pos, chars_[count]);
                if (chars_[count] == 0xFFFD) encode_again_ = true;
            }
        }
        offsets_[count] = static_cast<std::uint32_t>(utf8.size());
        begin_ = 0;
        end_ = count;
        while (begin_ < end_ && is_space(chars_[begin_])) ++begin_;
        while (end_ > begin_ && is_space(chars_[end_ - 1])) --end_;
    }

    int number() const { return number_; }
    // The trimmed line.
    std::u32string_view text() const { return std::u32string_view(chars_.data() + begin_, end_ - begin_); }
    // The UTF-8 text of [from, to) of the trimmed line.
    std::string utf8(std::size_t from, std::size_t to) const {
        if (encode_again_) return to_utf8(text().substr(from, to - from));
        const std::size_t start = offsets_[begin_ + from];
        return std::string(utf8_.substr(start, offsets_[begin_ + to] - start));
    }
    // "Line {n}: " and the first 120 characters of the trimmed line, trimmed
    // again; made when an entity first needs it. (The cut to 200 characters
    // never bites: the prefix is far shorter than 80.)
    const std::string& context() {
        if (!context_) {
            std::size_t cut = std::min(end_ - begin_, kContextLineChars);
            while (cut > 0 && is_space(chars_[begin_ + cut - 1])) --cut;
            context_ = "Line " + std::to_string(number_) + ": " + utf8(0, cut);
        }
        return *context_;
    }

private:
    int number_ = 0;
    std::string_view utf8_;
    std::vector<char32_t> chars_;
    std::vector<std::uint32_t> offsets_;
    std::size_t begin_ = 0, end_ = 0;
    bool encode_again_ = false;  // a malformed sequence (read as U+FFFD) is not cut from the bytes
    std::optional<std::string> context_;
};

// The entity list of one document: the per-type case rules, the IPv4 re-parse,
// the hash containment rules and the de-duplication over the whole document.
// No pattern can match white space at either end, so the matches need no trim.
class EntityCollector {
public:
    void offer(IndicatorPattern pattern, std::string value, DecodedLine& line) {
        switch (pattern) {
            case IndicatorPattern::URL:
            case IndicatorPattern::EMAIL:
                break;
            case IndicatorPattern::IPV4:
                if (!parse_ipv4(value)) return;
                break;
            case IndicatorPattern::DOMAIN:
                value = to_lower(value);
                break;
            case IndicatorPattern::CVE:
            case IndicatorPattern::ASN:
                value = to_upper(value);
                break;
            case IndicatorPattern::SHA256:
                value = ascii_lower(value);
                break;
            case IndicatorPattern::SHA1:
                value = ascii_lower(value);
                if (inside_sha256_.contains(value)) return;
                break;
            case IndicatorPattern::MD5:
                value = ascii_lower(value);
                if (inside_longer_hash_.contains(value)) return;
                break;
        }
        // The key is the value lower-cased, upper-cased for a CVE; one set per
        // type. Domain, address, CVE and hash values are in that case already.
        const bool keyed_as_is = pattern != IndicatorPattern::URL && pattern != IndicatorPattern::EMAIL &&
                                 pattern != IndicatorPattern::ASN;
        if (!seen_[static_cast<std::size_t>(pattern)].insert(keyed_as_is ? value : to_lower(value))) return;

        if (pattern == IndicatorPattern::SHA256) inside_sha256_.insert_windows(value);
        if (pattern == IndicatorPattern::SHA256 || pattern == IndicatorPattern::SHA1)
            inside_longer_hash_.insert_windows(value);
        entities_.push_back(make_extracted_entity({
            .entity_type = entity_type_of(pattern),
            .line_number = line.number(),
            .confidence = kEntityConfidence,
            .selected = true,
            .value = std::move(value),
            .context = line.context(),
        }));
    }

    std::vector<ExtractedEntity> take() { return std::move(entities_); }

private:
    std::vector<ExtractedEntity> entities_;
    std::array<TextSet, INDICATOR_PATTERNS.size()> seen_;
    TextSet inside_sha256_{40};       // SHA-1-long windows of the SHA-256 values taken
    TextSet inside_longer_hash_{32};  // MD5-long windows of the SHA-256 and SHA-1 values taken
};

// The candidate type of an actionable entity: the address type is "ip".
std::optional<std::string> pivot_type_of(ExtractedEntityType type) {
    switch (type) {
        case ExtractedEntityType::IPV4:
            return "ip";
        case ExtractedEntityType::DOMAIN:
        case ExtractedEntityType::EMAIL:
        case ExtractedEntityType::URL:
            return to_value(type);
        default:
            return std::nullopt;
    }
}

std::string entity_value(const ExtractedEntity& e) { return has_text(e.value) ? *e.value : e.raw_value; }
std::string entity_context(const ExtractedEntity& e) {
    return has_text(e.context) ? *e.context : e.context_snippet;
}

}  // namespace

std::string megabytes_text(std::int64_t bytes) { return fixed_text(static_cast<double>(bytes) / 1048576.0, 2); }

// A named pipe or a device is refused rather than waited on: the handle is
// opened without blocking and must be a regular file.
std::string read_document_bytes(const std::string& path, std::int64_t limit) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0) {
        const int error = errno;
        if (!is_regular_file(path)) refuse_missing(path);
        read_failed(path, error);
    }
    const FileHandle file(fd);
    struct stat st {};
    if (::fstat(fd, &st) != 0) read_failed(path, errno);
    if (!S_ISREG(st.st_mode)) refuse_missing(path);
    if (st.st_size > limit) refuse_size(st.st_size, limit);

    const auto cap = static_cast<std::size_t>(limit) + 1;
    std::string bytes;
    bytes.resize(std::min(static_cast<std::size_t>(st.st_size) + 1, cap));
    std::size_t filled = 0;
    for (;;) {
        if (filled == bytes.size()) {
            if (bytes.size() == cap) break;
            bytes.resize(std::min(bytes.size() * 2, cap));
        }
        const ssize_t n = ::read(fd, bytes.data() + filled, bytes.size() - filled);
        if (n < 0) {
            if (errno == EINTR) continue;
            read_failed(path, errno);
        }
        if (n == 0) break;
        filled += static_cast<std::size_t>(n);
    }
    bytes.resize(filled);
    if (filled > static_cast<std::size_t>(limit))
        refuse_size(std::max<std::int64_t>(st.st_size, static_cast<std::int64_t>(filled)), limit);
    return bytes;
}

std::string content_type_for(std::string_view file_name) {
    const std::string suffix = to_lower(suffix_of(file_name));
    if (suffix == ".txt") return "text/plain";
    if (suffix == ".log") return "text/x-log";
    if (suffix == ".csv") return "text/csv";
    if (suffix == ".json") return "application/json";
    return "application/octet-stream";
}

std::string decode_document_text(std::string_view bytes) {
    if (is_valid_utf8(bytes)) return std::string(bytes);
    std::string text;
    text.reserve(bytes.size() * 2);
    for (const char byte : bytes) append_utf8(text, static_cast<unsigned char>(byte));
    return text;
}

DocumentExtractorService::DocumentExtractorService(DatabaseManager* database)
    : db(database ? *database : DatabaseManager::instance()) {}

DocumentIngest DocumentExtractorService::process_file(const std::string& file_path,
                                                      const std::optional<std::string>& case_id,
                                                      const std::string& provenance_notes,
                                                      const ExtractionProgress& progress) {
    const std::string bytes = read_document_bytes(file_path);
    const std::string text = decode_document_text(bytes);
    const std::string file_name = std::filesystem::path(file_path).filename().string();

    DocumentIngest ingest;
    ingest.entities = extract_document_entities(text, progress);
    EvidenceDocument& doc = ingest.document;
    doc.case_id = case_id;
    doc.file_name = file_name;
    doc.file_size_bytes = static_cast<std::int64_t>(bytes.size());
    doc.sha256_hash = sha256_hex(bytes);
    doc.content_type = content_type_for(file_name);
    doc.imported_at = utc_now_iso();
    doc.total_extracted = static_cast<int>(ingest.entities.size());
    doc.provenance_notes = provenance_notes;
    doc.raw_text = cp_left(text, DOCUMENT_TEXT_KEPT_CHARS);
    ingest.custody_saved = db.save_evidence_document(doc);
    return ingest;
}

std::vector<ExtractedEntity> DocumentExtractorService::extract_entities_from_text(
    std::string_view text, const ExtractionProgress& progress) const {
    return extract_document_entities(text, progress);
}

std::vector<ExtractedEntity> extract_document_entities(std::string_view text, const ExtractionProgress& progress) {
    EntityCollector collector;
    IndicatorScanner scanner;
    DecodedLine line;
    int line_number = 0;
    std::size_t next_report = kProgressStepBytes;
    for_each_line(text, [&](std::string_view raw_line) {
        ++line_number;
        if (progress) {
            const auto scanned = static_cast<std::size_t>(raw_line.data() - text.data());
            if (scanned >= next_report) {
                progress(scanned, text.size());
                next_report = scanned + kProgressStepBytes;
            }
        }
        line.decode(line_number, raw_line);
        const std::u32string_view trimmed = line.text();
        if (trimmed.empty()) return;
        scanner.scan(trimmed, [&](IndicatorPattern pattern, TextSpan span) {
            collector.offer(pattern, line.utf8(span.begin, span.end), line);
        });
    });
    if (progress) progress(text.size(), text.size());
    return collector.take();
}

std::vector<Finding> DocumentExtractorService::convert_extracted_to_findings(
    const std::vector<ExtractedEntity>& extracted, const EvidenceDocument& doc,
    const std::optional<std::string>& case_id) const {
    std::vector<Finding> findings;
    findings.reserve(extracted.size());
    for (const ExtractedEntity& entity : extracted) {
        const std::string value = entity_value(entity);
        const std::string& type = to_value(entity.entity_type);
        findings.push_back(make_finding({
            .case_id = has_text(case_id) ? case_id : doc.case_id,
            .target_value = value,
            .category = "extracted_" + type,
            .title = value,
            .summary_value = value,
            .raw_data = json{{"source_document", doc.file_name},
                             {"document_sha256", doc.sha256_hash},
                             {"context_snippet", entity_context(entity)},
                             {"extracted_entity_type", type}},
            .verification_status = VerificationStatus::UNVERIFIED,
        }));
    }
    return findings;
}

std::vector<PivotCandidate> DocumentExtractorService::convert_extracted_to_pivots(
    const std::vector<ExtractedEntity>& extracted, const EvidenceDocument& doc,
    const std::optional<std::string>& case_id) const {
    std::vector<PivotCandidate> candidates;
    for (const ExtractedEntity& entity : extracted) {
        const std::optional<std::string> type = pivot_type_of(entity.entity_type);
        if (!type) continue;
        candidates.push_back({
            .case_id = has_text(case_id) ? case_id : doc.case_id,
            .parent_target = "doc:" + doc.file_name,
            .candidate_value = entity_value(entity),
            .candidate_type = *type,
            .depth_level = 1,
            .source_provider = "document_extractor",
            .rationale = "Extracted from document '" + doc.file_name + "' (" + doc.sha256_hash.substr(0, 8) +
                         "): " + entity_context(entity),
            .status = PivotStatus::PENDING,
        });
    }
    return candidates;
}

}  // namespace tz
