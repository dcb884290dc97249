#include "app/services/entity_scanner.h"

#include <QChar>

#include "app/core/text_utils.h"

namespace tz {

namespace {

constexpr std::size_t npos = static_cast<std::size_t>(-1);

// ---- Character classes ------------------------------------------------------------
// Each character of a text is classified once; the matchers test bits.

enum : std::uint8_t {
    WORD = 1 << 0,      // \w: a letter or a number of any script, or "_"
    DECIMAL = 1 << 1,   // \d: a decimal digit of any script
    DIGIT = 1 << 2,     // [0-9]
    LETTER = 1 << 3,    // [A-Za-z]
    HEX = 1 << 4,       // [a-fA-F0-9]
    ALNUM_CI = 1 << 5,  // [A-Za-z0-9] in a pattern that ignores case
    SPACE = 1 << 6,     // \s
};

// The ASCII lower-case letter that `c` stands for in a pattern that ignores
// case, else 0. Besides the ASCII letters, four characters case-fold onto one.
char32_t folded_letter(char32_t c) {
    if (c >= U'a' && c <= U'z') return c;
    if (c >= U'A' && c <= U'Z') return c - U'A' + U'a';
    switch (c) {
        case 0x0130:  // LATIN CAPITAL LETTER I WITH DOT ABOVE
        case 0x0131:  // LATIN SMALL LETTER DOTLESS I
            return U'i';
        case 0x017F:  // LATIN SMALL LETTER LONG S
            return U's';
        case 0x212A:  // KELVIN SIGN
            return U'k';
        default:
            return 0;
    }
}

std::uint8_t compute_class(char32_t c) {
    std::uint8_t k = 0;
    const bool digit = c >= U'0' && c <= U'9';
    const bool letter = (c >= U'a' && c <= U'z') || (c >= U'A' && c <= U'Z');
    if (digit) k |= DIGIT | DECIMAL | HEX | ALNUM_CI | WORD;
    if (letter) k |= LETTER | WORD;
    if ((c >= U'a' && c <= U'f') || (c >= U'A' && c <= U'F')) k |= HEX;
    if (folded_letter(c) != 0) k |= ALNUM_CI;
    if (c == U'_') k |= WORD;
    if (c >= 0x80) {
        if (QChar::isLetterOrNumber(c)) k |= WORD;
        if (QChar::category(c) == QChar::Number_DecimalDigit) k |= DECIMAL;
    }
    if (is_space(c)) k |= SPACE;
    return k;
}

std::uint8_t class_of(char32_t c) {
    static const std::array<std::uint8_t, 256> low = [] {
        std::array<std::uint8_t, 256> table{};
        for (char32_t c = 0; c < 256; ++c) table[c] = compute_class(c);
        return table;
    }();
    return c < 256 ? low[c] : compute_class(c);
}

// One classified text.
struct Line {
    std::u32string_view t;
    const std::uint8_t* k;
    const std::vector<std::uint32_t>& starts;  // word starts: the only places a `\b\w` pattern can begin

    std::size_t size() const { return t.size(); }
    bool has(std::size_t i, std::uint8_t bits) const { return i < t.size() && (k[i] & bits); }
    // `\b` at `i`.
    bool boundary(std::size_t i) const { return (i > 0 && (k[i - 1] & WORD)) != has(i, WORD); }
    // `\b` after a match that ends in a word character.
    bool word_ends_at(std::size_t i) const { return !has(i, WORD); }
    // The end of the run of characters having `bits` from `i`, looking at no
    // more than `limit` characters.
    std::size_t run(std::size_t i, std::uint8_t bits, std::size_t limit = npos) const {
        std::size_t j = i;
        while (j < t.size() && j - i < limit && (k[j] & bits)) ++j;
        return j;
    }
    // `literal` (lower-case ASCII) at `i`, ignoring case.
    bool literal_ci_at(std::size_t i, std::string_view literal) const {
        if (i > t.size() || t.size() - i < literal.size()) return false;
        for (std::size_t n = 0; n < literal.size(); ++n) {
            const auto c = static_cast<char32_t>(literal[n]);
            if (c >= U'a' && c <= U'z' ? folded_letter(t[i + n]) != c : t[i + n] != c) return false;
        }
        return true;
    }
    bool literal_at(std::size_t i, std::string_view literal) const {
        if (i > t.size() || t.size() - i < literal.size()) return false;
        for (std::size_t n = 0; n < literal.size(); ++n)
            if (t[i + n] != static_cast<char32_t>(literal[n])) return false;
        return true;
    }
};

using Sink = IndicatorScanner::MatchSink;

// Offers the word starts from left to right to `end_at`, skipping those inside
// the last match.
template <typename EndAt>
void scan_word_starts(const Line& line, IndicatorPattern pattern, const Sink& sink, EndAt end_at) {
    std::size_t pos = 0;
    for (const std::uint32_t s : line.starts) {
        if (s < pos) continue;
        const std::size_t end = end_at(s);
        if (end == npos) continue;
        sink(pattern, {s, end});
        pos = end;
    }
}

// ---- URL ------------------------------------------------------------------------
// https?://[A-Za-z0-9.-]+(?::\d+)?(?:/[^\s"'<>]*)?  ignoring case. Everything
// after the host is optional and greedy, so the first try is the match.

bool is_url_host(const Line& line, std::size_t i) {
    return line.has(i, ALNUM_CI) || (i < line.size() && (line.t[i] == U'.' || line.t[i] == U'-'));
}

bool continues_url_path(const Line& line, std::size_t i) {
    if (i >= line.size() || line.has(i, SPACE)) return false;
    const char32_t c = line.t[i];
    return c != U'"' && c != U'\'' && c != U'<' && c != U'>';
}

std::size_t url_end(const Line& line, std::size_t i) {
    if (!line.literal_ci_at(i, "http")) return npos;
    std::size_t j = i + 4;
    if (j < line.size() && folded_letter(line.t[j]) == U's' && line.literal_at(j + 1, "://")) {
        j += 4;
    } else if (line.literal_at(j, "://")) {
        j += 3;
    } else {
        return npos;
    }
    std::size_t end = j;
    while (is_url_host(line, end)) ++end;
    if (end == j) return npos;
    if (end < line.size() && line.t[end] == U':') {
        const std::size_t digits_end = line.run(end + 1, DECIMAL);
        if (digits_end > end + 1) end = digits_end;
    }
    if (end < line.size() && line.t[end] == U'/') {
        ++end;
        while (continues_url_path(line, end)) ++end;
    }
    return end;
}

void scan_urls(const Line& line, const Sink& sink) {
    for (std::size_t i = 0; i < line.size();) {
        const char32_t c = line.t[i];
        const std::size_t end = c == U'h' || c == U'H' ? url_end(line, i) : npos;
        if (end == npos) {
            ++i;
            continue;
        }
        sink(IndicatorPattern::URL, {i, end});
        i = end;
    }
}

// ---- E-mail -----------------------------------------------------------------------
// \b[A-Za-z0-9._%+-]+@[A-Za-z0-9.-]+\.[A-Za-z]{2,}\b
// "@" is in neither class, so the local part is the whole run of local
// characters before an "@", and every start inside that run shares the same
// domain part. The domain class holds "." and the letters, so the domain part
// backs off from the end of its run to the last "." that is followed by two or
// more letters ending at a non-word character (a shorter letter run is
// followed by a letter, where `\b` fails).

bool is_email_local(const Line& line, std::size_t i) {
    if (line.has(i, DIGIT | LETTER)) return true;
    const char32_t c = line.t[i];
    return c == U'.' || c == U'_' || c == U'%' || c == U'+' || c == U'-';
}

bool is_email_domain(const Line& line, std::size_t i) {
    return line.has(i, DIGIT | LETTER) || (i < line.size() && (line.t[i] == U'.' || line.t[i] == U'-'));
}

// The end of the domain part after the "@" at `at`, or npos.
std::size_t email_domain_end(const Line& line, std::size_t at) {
    std::size_t run = at + 1;
    while (is_email_domain(line, run)) ++run;
    if (run == at + 1) return npos;
    // Going right to left, letters_end is the end of the letter run that
    // starts just after position x.
    std::size_t letters_end = run;
    for (std::size_t x = run; x-- > at + 2;) {
        if (line.t[x] == U'.' && letters_end - (x + 1) >= 2 && line.word_ends_at(letters_end)) return letters_end;
        if (!line.has(x, LETTER)) letters_end = x;
    }
    return npos;
}

void scan_emails(const Line& line, const Sink& sink) {
    std::size_t pos = 0;
    for (std::size_t at = 0; at < line.size(); ++at) {
        if (line.t[at] != U'@' || at < pos) continue;
        std::size_t first = at;
        while (first > pos && is_email_local(line, first - 1)) --first;
        if (first == at) continue;
        const std::size_t end = email_domain_end(line, at);
        if (end == npos) continue;
        for (std::size_t s = first; s < at; ++s) {
            if (!line.boundary(s)) continue;
            sink(IndicatorPattern::EMAIL, {s, end});
            pos = end;
            break;
        }
    }
}

// ---- IPv4 -------------------------------------------------------------------------
// Each octet is followed by "." or by `\b`, and neither can fall inside a run
// of digits, so an octet is a whole run of one to three ASCII digits, at most
// 255 when it has three.

std::size_t ipv4_end(const Line& line, std::size_t s) {
    std::size_t j = s;
    for (int octet = 0; octet < 4; ++octet) {
        const std::size_t digits_end = line.run(j, DIGIT, 4);
        const std::size_t len = digits_end - j;
        if (len == 0 || len > 3) return npos;
        const auto& t = line.t;
        if (len == 3 && (t[j] - U'0') * 100 + (t[j + 1] - U'0') * 10 + (t[j + 2] - U'0') > 255) return npos;
        j = digits_end;
        if (octet < 3) {
            if (j >= t.size() || t[j] != U'.') return npos;
            ++j;
        }
    }
    return line.word_ends_at(j) ? j : npos;
}

// ---- Domain -------------------------------------------------------------------------
// \b(?:LABEL\.)+(?:com|org|...)\b ignoring case, LABEL being 1 to 63 of
// [a-zA-Z0-9-] that neither starts nor ends with "-". "." is not a label
// character, so a label is the whole label-character run up to a "."; the
// loop takes labels as long as there are any, then backs off one label at a
// time until an ending follows. From any start, the labels after the first
// "." form one chain, so the answer for a chain position is the end of the
// last ending found on the rest of the chain. Starts are visited left to
// right and join the chain at increasing positions, so one walked chain
// serves every start that joins it.

constexpr std::array<std::string_view, 24> DOMAIN_ENDINGS{
    "com", "org", "net", "edu", "gov", "mil", "io", "ai",  "pk",   "co",     "uk",   "de",
    "nl",  "ru",  "cn",  "in",  "xyz", "info", "biz", "me", "online", "tech", "site", "security",
};

class DomainMatcher {
public:
    explicit DomainMatcher(const Line& line) : line_(line) {}

    std::size_t match_end(std::size_t s) {
        if (!line_.has(s, ALNUM_CI)) return npos;
        if (s < run_from_ || s >= run_end_) {
            run_from_ = s;
            run_end_ = label_run_end(s);
        }
        const std::size_t next = after_label(s, run_end_);
        return next == npos ? npos : chain_result(next);
    }

private:
    bool is_label_char(std::size_t i) const {
        return line_.has(i, ALNUM_CI) || (i < line_.size() && line_.t[i] == U'-');
    }

    std::size_t label_run_end(std::size_t i) const {
        while (is_label_char(i)) ++i;
        return i;
    }

    // The position after "LABEL." for a label starting at `i` whose run of
    // label characters ends at `end`, else npos.
    std::size_t after_label(std::size_t i, std::size_t end) const {
        if (end >= line_.size() || line_.t[end] != U'.' || !line_.has(end - 1, ALNUM_CI) || end - i > 63)
            return npos;
        return end + 1;
    }

    std::size_t after_label(std::size_t i) const {
        return line_.has(i, ALNUM_CI) ? after_label(i, label_run_end(i)) : npos;
    }

    // The end of a listed ending at `i` followed by `\b`, else npos. Every
    // ending is made of word characters and must be followed by a non-word
    // one, so it spans exactly the word run at `i`: only endings of that
    // length can fit, and at most one does.
    std::size_t ending_end(std::size_t i) const {
        const std::size_t length = line_.run(i, WORD, 9) - i;
        if (length < 2 || length > 8) return npos;
        for (std::string_view ending : DOMAIN_ENDINGS) {
            if (ending.size() == length && line_.literal_ci_at(i, ending)) return i + length;
        }
        return npos;
    }

    // The match end once labels have been taken up to `t` (a position after a
    // "."): more labels when possible, else an ending at `t`.
    std::size_t chain_result(std::size_t t) {
        while (cursor_ < chain_.size() && chain_[cursor_].pos < t) ++cursor_;
        if (cursor_ == chain_.size() || chain_[cursor_].pos != t) walk_chain(t);
        return chain_[cursor_].result;
    }

    void walk_chain(std::size_t t) {
        chain_.clear();
        cursor_ = 0;
        for (std::size_t p = t; p != npos; p = after_label(p)) chain_.push_back({p, npos});
        std::size_t best = npos;
        for (std::size_t n = chain_.size(); n-- > 0;) {
            if (best == npos) best = ending_end(chain_[n].pos);
            chain_[n].result = best;
        }
    }

    struct ChainLink {
        std::size_t pos;
        std::size_t result;
    };

    const Line& line_;
    // The label-character run of the last start: several starts (after a "-")
    // can fall inside one run.
    std::size_t run_from_ = 1, run_end_ = 0;
    std::vector<ChainLink> chain_;
    std::size_t cursor_ = 0;
};

// ---- CVE and ASN ----------------------------------------------------------------------
// A bounded run of `\d` followed by `\b`: backing off would leave a digit
// next, so the run must be whole and of an allowed length.

std::size_t decimal_run_end(const Line& line, std::size_t i, std::size_t min, std::size_t max) {
    const std::size_t end = line.run(i, DECIMAL, max + 1);
    const std::size_t len = end - i;
    return len >= min && len <= max && line.word_ends_at(end) ? end : npos;
}

// \bCVE-(?:1999|20[0-9]{2})-\d{4,7}\b ignoring case.
std::size_t cve_end(const Line& line, std::size_t s) {
    if (!line.literal_ci_at(s, "cve-")) return npos;
    const std::size_t j = s + 4;
    const bool year = line.literal_at(j, "1999") ||
                      (line.literal_at(j, "20") && line.has(j + 2, DIGIT) && line.has(j + 3, DIGIT));
    if (!year || !line.literal_at(j + 4, "-")) return npos;
    return decimal_run_end(line, j + 5, 4, 7);
}

// \bAS\d{1,10}\b ignoring case.
std::size_t asn_end(const Line& line, std::size_t s) {
    if (!line.literal_ci_at(s, "as")) return npos;
    return decimal_run_end(line, s + 2, 1, 10);
}

// ---- Hashes -----------------------------------------------------------------------------
// \b[a-fA-F0-9]{N}\b: exactly N hexadecimal digits between word boundaries.

std::size_t hex_end(const Line& line, std::size_t s, std::size_t n) {
    const std::size_t end = line.run(s, HEX, n + 1);
    return end - s == n && line.word_ends_at(end) ? end : npos;
}

void run_matcher(const Line& line, IndicatorPattern pattern, const Sink& sink) {
    switch (pattern) {
        case IndicatorPattern::URL:
            scan_urls(line, sink);
            return;
        case IndicatorPattern::EMAIL:
            scan_emails(line, sink);
            return;
        case IndicatorPattern::IPV4:
            scan_word_starts(line, pattern, sink, [&line](std::size_t s) { return ipv4_end(line, s); });
            return;
        case IndicatorPattern::DOMAIN: {
            DomainMatcher matcher(line);
            scan_word_starts(line, pattern, sink, [&matcher](std::size_t s) { return matcher.match_end(s); });
            return;
        }
        case IndicatorPattern::CVE:
            scan_word_starts(line, pattern, sink, [&line](std::size_t s) { return cve_end(line, s); });
            return;
        case IndicatorPattern::ASN:
            scan_word_starts(line, pattern, sink, [&line](std::size_t s) { return asn_end(line, s); });
            return;
        case IndicatorPattern::SHA256:
            scan_word_starts(line, pattern, sink, [&line](std::size_t s) { return hex_end(line, s, 64); });
            return;
        case IndicatorPattern::SHA1:
            scan_word_starts(line, pattern, sink, [&line](std::size_t s) { return hex_end(line, s, 40); });
            return;
        case IndicatorPattern::MD5:
            scan_word_starts(line, pattern, sink, [&line](std::size_t s) { return hex_end(line, s, 32); });
            return;
    }
}

}  // namespace

const PatternInfo& pattern_info(IndicatorPattern pattern) {
    static const std::array<PatternInfo, 9> infos{{
        {"url", REGEX_URL, true},
        {"email", REGEX_EMAIL, false},
        {"ipv4", REGEX_IPV4, false},
        {"domain", REGEX_DOMAIN, true},
        {"cve", REGEX_CVE, true},
        {"asn", REGEX_ASN, true},
        {"sha256", REGEX_SHA256, false},
        {"sha1", REGEX_SHA1, false},
        {"md5", REGEX_MD5, false},
    }};
    return infos[static_cast<std::size_t>(pattern)];
}

void IndicatorScanner::prepare(std::u32string_view text) {
    classes_.resize(text.size());
    starts_.clear();
    bool in_word = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::uint8_t k = class_of(text[i]);
        classes_[i] = k;
        const bool word = k & WORD;
        if (word && !in_word) starts_.push_back(static_cast<std::uint32_t>(i));
        in_word = word;
    }
}

void IndicatorScanner::scan(std::u32string_view text, const MatchSink& on_match) {
    prepare(text);
    const Line line{text, classes_.data(), starts_};
    for (const IndicatorPattern pattern : INDICATOR_PATTERNS) run_matcher(line, pattern, on_match);
}

void IndicatorScanner::scan(std::u32string_view text, IndicatorPattern pattern, const MatchSink& on_match) {
    prepare(text);
    run_matcher(Line{text, classes_.data(), starts_}, pattern, on_match);
}

std::vector<TextSpan> find_indicator_spans(IndicatorPattern pattern, std::u32string_view text) {
    std::vector<TextSpan> spans;
    IndicatorScanner().scan(text, pattern, [&spans](IndicatorPattern, TextSpan span) { spans.push_back(span); });
    return spans;
}

std::vector<std::string> find_indicators(IndicatorPattern pattern, std::string_view text) {
    const std::u32string wide = to_u32(text);
    std::vector<std::string> found;
    for (const TextSpan& span : find_indicator_spans(pattern, wide))
        found.push_back(to_utf8(std::u32string_view(wide).substr(span.begin, span.end - span.begin)));
    return found;
}

}  // namespace tz
