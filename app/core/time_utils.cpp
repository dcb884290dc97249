/*
 * Formats and parses ISO 8601 timestamps, makes random UUIDs and reads a monotonic clock.
 * parse_iso and iso_wall_clock share parse_fields, which walks the text once with a Reader; the
 * former then computes an instant, while the latter prints the fields as they stand. UUIDs take
 * their bytes from a per-thread pool, and a process-wide fork counter tells each pool when its
 * leftover bytes must be dropped.
 */
#include "app/core/time_utils.h"

#include <openssl/rand.h>
#include <pthread.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>

namespace tz {

namespace {

using namespace std::chrono;

// The fields of an ISO 8601 text as written.
struct IsoFields {
    int year = 0, month = 0, day = 0;
    int hour = 0, minute = 0, second = 0, micro = 0;
    int offset_seconds = 0;  // east of UTC; 0 for "Z" and for naive texts
};

// Cursor over a text held by reference, so the string must outlive it. A failed eat() leaves the
// position alone, but a failed number() may already have consumed digits, so the parsers give up
// then instead of trying another form.
class Reader {
public:
    explicit Reader(const std::string& text) : s_(text) {}
    bool done() const { return i_ == s_.size(); }
    bool peek(char c) const { return i_ < s_.size() && s_[i_] == c; }
    bool eat(char c) {
        if (!peek(c)) return false;
        ++i_;
        return true;
    }
    bool digit() const { return i_ < s_.size() && s_[i_] >= '0' && s_[i_] <= '9'; }
    // Exactly n digits.
    bool number(std::size_t n, int& out) {
        out = 0;
        for (std::size_t k = 0; k < n; ++k) {
            if (!digit()) return false;
            out = out * 10 + (s_[i_++] - '0');
        }
        return true;
    }
    // Has no bounds check; call it only after digit() or peek() has succeeded.
    char next() { return s_[i_++]; }

private:
    const std::string& s_;
    std::size_t i_ = 0;
};

// Takes "Z", +HH, +HH:MM, +HHMM and the forms with seconds. Styles cannot be mixed: in "+0530:15"
// the ":15" is left over and parse_fields refuses it. "-05:30" gives -(5 * 3600 + 30 * 60) =
// -19800.
bool parse_offset(Reader& r, int& offset) {
    if (r.eat('Z') || r.eat('z')) {
        offset = 0;
        return true;
    }
    if (!r.peek('+') && !r.peek('-')) return false;
    const int sign = r.next() == '-' ? -1 : 1;
    int hh = 0, mm = 0, ss = 0;
    if (!r.number(2, hh)) return false;
    const bool colon = r.eat(':');
    // A colon commits to minutes, so "+05:" fails instead of passing as "+05".
    if (r.digit() || colon) {
        if (!r.number(2, mm)) return false;
        if ((colon && r.eat(':')) || (!colon && r.digit())) {
            if (!r.number(2, ss)) return false;
        }
    }
    if (hh > 23 || mm > 59 || ss > 59) return false;
    offset = sign * (hh * 3600 + mm * 60 + ss);
    return true;
}

std::optional<IsoFields> parse_fields(const std::string& text) {
    Reader r(text);
    IsoFields f;
    if (!r.number(4, f.year) || !r.eat('-') || !r.number(2, f.month) || !r.eat('-') || !r.number(2, f.day))
        return std::nullopt;
    const year_month_day ymd{year{f.year}, month{static_cast<unsigned>(f.month)},
                             day{static_cast<unsigned>(f.day)}};
    // ok() turns down dates such as 2023-02-29, but the calendar types accept year 0, which
    // therefore needs its own test.
    if (f.year < 1 || !ymd.ok()) return std::nullopt;
    // A date alone is complete and means midnight with offset 0.
    if (r.done()) return f;
    if (!r.eat('T') && !r.eat(' ')) return std::nullopt;
    if (!r.number(2, f.hour)) return std::nullopt;
    if (r.eat(':')) {
        if (!r.number(2, f.minute)) return std::nullopt;
        if (r.eat(':')) {
            if (!r.number(2, f.second)) return std::nullopt;
            if (r.eat('.') || r.eat(',')) {
                if (!r.digit()) return std::nullopt;
                // The first digit is worth 100000 microseconds, so ".25" gives 200000 + 50000.
                // After six digits scale reaches 0 and further digits add nothing.
                int scale = 100000;
                while (r.digit()) {
                    const int d = r.next() - '0';
                    f.micro += d * scale;  // digits past the sixth are dropped
                    scale /= 10;
                }
            }
        }
    }
    if (f.hour > 23 || f.minute > 59 || f.second > 59) return std::nullopt;
    if (!r.done() && !parse_offset(r, f.offset_seconds)) return std::nullopt;
    // parse_offset does not look past the offset, so trailing text is caught here.
    if (!r.done()) return std::nullopt;
    return f;
}

}  // namespace

std::string format_utc_iso(system_clock::time_point tp) {
    const auto us = floor<microseconds>(tp);
    // Rounding down, not towards zero, keeps times before 1970 right: half a second before the
    // epoch falls on 1969-12-31 at 23:59:59.5, not at a negative time of day.
    const auto days = floor<std::chrono::days>(us);
    const year_month_day ymd{days};
    const hh_mm_ss<microseconds> tod{us - days};
    std::array<char, 48> buf{};
    int n = std::snprintf(buf.data(), buf.size(), "%04d-%02u-%02uT%02d:%02d:%02d", static_cast<int>(ymd.year()),
                          static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()),
                          static_cast<int>(tod.hours().count()), static_cast<int>(tod.minutes().count()),
                          static_cast<int>(tod.seconds().count()));
    std::string out(buf.data(), static_cast<std::size_t>(n));
    const auto micro = tod.subseconds().count();
    if (micro != 0) {
        n = std::snprintf(buf.data(), buf.size(), ".%06lld", static_cast<long long>(micro));
        out.append(buf.data(), static_cast<std::size_t>(n));
    }
    return out + "+00:00";
}

std::string utc_now_iso() { return format_utc_iso(system_clock::now()); }

std::optional<system_clock::time_point> parse_iso(const std::string& text) {
    const auto f = parse_fields(text);
    if (!f) return std::nullopt;
    const sys_days date{year{f->year} / month{static_cast<unsigned>(f->month)} / day{static_cast<unsigned>(f->day)}};
    // The written time is ahead of UTC by the offset, so the offset is subtracted: 12:00+02:00 is
    // 10:00 UTC.
    const sys_time<microseconds> instant =
        date + hours{f->hour} + minutes{f->minute} + seconds{f->second} + microseconds{f->micro} -
        seconds{f->offset_seconds};
    // The clock's own time points count nanoseconds and cover about 1678 to
    // 2262; an instant outside would overflow in the conversion.
    constexpr auto lowest = ceil<microseconds>(system_clock::time_point::min());
    // The lower limit is rounded up and the upper one down, so both limits themselves still
    // convert without overflow.
    constexpr auto highest = floor<microseconds>(system_clock::time_point::max());
    if (instant < lowest || instant > highest) return std::nullopt;
    return time_point_cast<system_clock::duration>(instant);
}

std::optional<std::string> iso_wall_clock(const std::string& text) {
    // An offset must be well formed but is not applied; a date alone shows 00:00:00.
    const auto f = parse_fields(text);
    if (!f) return std::nullopt;
    std::array<char, 32> buf{};
    const int n = std::snprintf(buf.data(), buf.size(), "%04d-%02d-%02d %02d:%02d:%02d", f->year, f->month, f->day,
                                f->hour, f->minute, f->second);
    return std::string(buf.data(), static_cast<std::size_t>(n));
}

namespace {

// Random bytes for identifiers, drawn from the system generator a few
// kilobytes at a time: one draw per identifier costs far more than the
// identifier itself when records are made by the hundred thousand. A fork
// empties every pool, so a child never repeats its parent's identifiers.
std::atomic<unsigned> fork_generation{0};

class RandomPool {
public:
    void take(unsigned char* out, std::size_t n) {
        // The static makes the registration happen once per process, however many threads own a
        // pool.
        static const int registered = pthread_atfork(nullptr, nullptr, [] { ++fork_generation; });
        (void)registered;
        // In a forked child the counter has moved on, so the bytes copied from the parent are
        // marked as used and the next step refills.
        if (generation_ != fork_generation.load(std::memory_order_relaxed)) {
            generation_ = fork_generation.load(std::memory_order_relaxed);
            used_ = bytes_.size();
        }
        // A remainder that is too short is thrown away. n must not exceed the pool's 4096 bytes,
        // or the copy would run past the array; at 16 bytes each, one fill serves 256 identifiers.
        if (bytes_.size() - used_ < n) refill();
        std::memcpy(out, bytes_.data() + used_, n);
        // Wipes the bytes handed out, so the pool keeps no copy of them.
        std::memset(bytes_.data() + used_, 0, n);
        used_ += n;
    }

private:
    void refill() {
        // When OpenSSL reports failure, each byte comes from the low eight bits of a
        // std::random_device draw instead.
        if (RAND_bytes(bytes_.data(), static_cast<int>(bytes_.size())) != 1) {
            thread_local std::random_device device;
            for (auto& byte : bytes_) byte = static_cast<unsigned char>(device());
        }
        used_ = 0;
    }

    std::array<unsigned char, 4096> bytes_{};
    // Starts as fully used, so the first take() fills the pool.
    std::size_t used_ = bytes_.size();
    unsigned generation_ = 0;
};

}  // namespace

std::string new_uuid4() {
    thread_local RandomPool pool;
    std::array<unsigned char, 16> b{};
    pool.take(b.data(), b.size());
    b[6] = static_cast<unsigned char>((b[6] & 0x0F) | 0x40);  // version 4
    b[8] = static_cast<unsigned char>((b[8] & 0x3F) | 0x80);  // RFC 4122 variant
    constexpr char hex[] = "0123456789abcdef";
    std::string out(36, '-');
    std::size_t at = 0;
    for (std::size_t i = 0; i < b.size(); ++i) {
        // The string is prefilled with dashes; skipping a place here leaves them at indexes 8, 13,
        // 18 and 23.
        if (i == 4 || i == 6 || i == 8 || i == 10) ++at;
        out[at++] = hex[b[i] >> 4];
        out[at++] = hex[b[i] & 0x0F];
    }
    return out;
}

double monotonic_seconds() {
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace tz
