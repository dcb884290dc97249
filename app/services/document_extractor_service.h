#pragma once
// The untrusted document entity extractor: ingests one local plain-text
// document (text, log, CSV or JSON, at most 10 MiB), records its chain of
// custody (SHA-256 of the raw bytes, size, content type, import time, the
// start of its text) as an EvidenceDocument row, pulls the nine kinds of
// indicator out of it line by line with the line as context, and turns them
// into findings of a case or into pivot candidates. The document is only
// read. Everything runs on the caller's thread; no network request is made.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/models/document_evidence.h"
#include "app/models/finding.h"
#include "app/models/pivot.h"

namespace tz {

class DatabaseManager;

// The largest document accepted, in bytes (the page's pre-check uses it too).
inline constexpr std::int64_t MAX_DOCUMENT_SIZE_BYTES = 10485760;
// The stored start of a document's text, in characters.
inline constexpr std::size_t DOCUMENT_TEXT_KEPT_CHARS = 20000;

// Why an ingest stopped; what() is the text to show.
class DocumentIngestError : public std::runtime_error {
public:
    enum class Reason {
        NotAFile,  // "Document file does not exist: {path}"
        TooLarge,  // "File size {megabytes} MB exceeds maximum allowed limit of 10.0 MB."
        ReadFailed,  // the operating system's text
    };
    DocumentIngestError(Reason reason, const std::string& message)
        : std::runtime_error(message), reason_(reason) {}
    Reason reason() const { return reason_; }

private:
    Reason reason_;
};

// What an ingest hands back: the stored custody record and the entities,
// which are not stored with it.
struct DocumentIngest {
    EvidenceDocument document;
    std::vector<ExtractedEntity> entities;
    // Whether the store kept the custody row. The ingest still returns the
    // document and its entities when it did not; the page must not call that
    // a complete extraction.
    bool custody_saved = false;
};

// (bytes of text scanned so far, bytes of text in all), called now and then
// during a scan and once at its end.
using ExtractionProgress = std::function<void(std::size_t scanned_bytes, std::size_t total_bytes)>;

// The size in MiB with two decimals ("10.00" for 10485761 bytes), the figure
// of the size messages.
std::string megabytes_text(std::int64_t bytes);
// By the file name's suffix, lower-cased: ".txt" "text/plain", ".log"
// "text/x-log", ".csv" "text/csv", ".json" "application/json", anything else
// (or no suffix) "application/octet-stream".
std::string content_type_for(std::string_view file_name);
// The bytes of the regular file at `path`, read from one open handle and
// never more than `limit` + 1 of them, so that a file that grows or is swapped
// after its size is checked cannot slip past the limit: size, hash, text and
// custody row of an ingest all come from this one buffer. Throws
// DocumentIngestError (NotAFile for a missing path, a directory, a pipe or a
// device; TooLarge when the metadata or the bytes read exceed `limit`;
// ReadFailed with the operating system's text).
std::string read_document_bytes(const std::string& path, std::int64_t limit = MAX_DOCUMENT_SIZE_BYTES);
// The document's bytes as UTF-8 text: the bytes themselves when they are
// valid UTF-8 (a byte-order mark stays as U+FEFF), else read as Latin-1.
std::string decode_document_text(std::string_view bytes);

// The scan of extract_entities_from_text, for callers without a database.
std::vector<ExtractedEntity> extract_document_entities(std::string_view text,
                                                       const ExtractionProgress& progress = nullptr);

class DocumentExtractorService {
public:
    // Works on `database`, or on the process-wide manager when none is given.
    explicit DocumentExtractorService(DatabaseManager* database = nullptr);

    // Reads the file (once, at most the limit plus one byte), stores its
    // custody record, with or without entities and with or without a case,
    // and returns it with the entities. Throws DocumentIngestError; nothing is
    // stored then.
    DocumentIngest process_file(const std::string& file_path,
                                const std::optional<std::string>& case_id = std::nullopt,
                                const std::string& provenance_notes = "",
                                const ExtractionProgress& progress = nullptr);

    // The entities of a text, in the order first taken, without duplicates;
    // no side effects.
    std::vector<ExtractedEntity> extract_entities_from_text(std::string_view text,
                                                            const ExtractionProgress& progress = nullptr) const;

    // One finding per entity, in order ("extracted_{type}", unverified, the
    // document and the line in its raw data); nothing is stored.
    std::vector<Finding> convert_extracted_to_findings(const std::vector<ExtractedEntity>& extracted,
                                                       const EvidenceDocument& doc,
                                                       const std::optional<std::string>& case_id = std::nullopt) const;

    // One pending depth-1 candidate per domain, IPv4, e-mail and URL entity,
    // in order; nothing is stored.
    std::vector<PivotCandidate> convert_extracted_to_pivots(const std::vector<ExtractedEntity>& extracted,
                                                            const EvidenceDocument& doc,
                                                            const std::optional<std::string>& case_id = std::nullopt) const;

    DatabaseManager& db;
};

}  // namespace tz
