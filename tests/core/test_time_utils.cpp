/*
 * Checks how instants are written as ISO text and read back, and also tests the random identifiers
 * and the monotonic clock. Expected instants are built by one helper in whole microseconds, the
 * finest unit the formatter writes. Parsing is tested from two sides: parse_iso yields an instant
 * with the offset applied, and iso_wall_clock yields the fields as they stand in the text. The
 * last identifier test forks a process and passes the child's result back through a pipe.
 */
#include "app/core/time_utils.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <set>

namespace tz {
namespace {

using namespace std::chrono;

// Builds a UTC instant from calendar fields. The date must exist, since nothing here checks it.
sys_time<microseconds> at(int y, unsigned m, unsigned d, int hh, int mm, int ss, int us = 0) {
    return sys_days{year{y} / month{m} / day{d}} + hours{hh} + minutes{mm} + seconds{ss} + microseconds{us};
}

TEST(FormatUtcIso, FractionOnlyWhenNonZero) {
    EXPECT_EQ(format_utc_iso(at(2024, 3, 5, 7, 8, 9)), "2024-03-05T07:08:09+00:00");
    EXPECT_EQ(format_utc_iso(at(2024, 3, 5, 7, 8, 9, 120)), "2024-03-05T07:08:09.000120+00:00");
    EXPECT_EQ(format_utc_iso(at(1999, 12, 31, 23, 59, 59, 999999)), "1999-12-31T23:59:59.999999+00:00");
    // Sub-microsecond parts are cut, not rounded up into the next second.
    EXPECT_EQ(format_utc_iso(system_clock::time_point{at(2024, 1, 1, 0, 0, 0)} - nanoseconds{1}),
              "2023-12-31T23:59:59.999999+00:00");
}

TEST(UtcNowIso, HasTheWrittenShapeAndParsesBack) {
    const std::string now = utc_now_iso();
    // The date, time and "+00:00" take 25 characters; a fraction adds a point and six digits,
    // making 32. Both lengths are right, because the fraction is left out when the clock falls on
    // a whole second.
    ASSERT_TRUE(now.size() == 25 || now.size() == 32) << now;
    EXPECT_EQ(now.substr(now.size() - 6), "+00:00");
    const auto parsed = parse_iso(now);
    ASSERT_TRUE(parsed);
    // The tolerance allows for a slow machine between the two clock readings, yet an error of a
    // whole hour in the offset would still fail.
    EXPECT_LT(abs(duration_cast<seconds>(system_clock::now() - *parsed)), seconds{5});
}

// Text without an offset is read as UTC. Otherwise the offset is subtracted: 07:08:09+02:00 gives
// 05:08:09, and 01:00:00-0230 gives 03:30:00. The second form shows that the colon in the offset
// is optional.
TEST(ParseIso, AcceptsIsoForms) {
    const struct {
        const char* text;
        sys_time<microseconds> expected;
    } cases[] = {
        {"2024-03-05", at(2024, 3, 5, 0, 0, 0)},
        {"2024-03-05T07:08", at(2024, 3, 5, 7, 8, 0)},
        {"2024-03-05T07:08:09", at(2024, 3, 5, 7, 8, 9)},
        {"2024-03-05 07:08:09.5", at(2024, 3, 5, 7, 8, 9, 500000)},
        {"2024-03-05T07:08:09.000120+00:00", at(2024, 3, 5, 7, 8, 9, 120)},
        {"2024-03-05T07:08:09.1234567Z", at(2024, 3, 5, 7, 8, 9, 123456)},
        {"2024-03-05T07:08:09+02:00", at(2024, 3, 5, 5, 8, 9)},
        {"2024-03-05T01:00:00-0230", at(2024, 3, 5, 3, 30, 0)},
        {"2024-01-01T00:30:00+01:00", at(2023, 12, 31, 23, 30, 0)},
        {"2024-02-29T12:00:00Z", at(2024, 2, 29, 12, 0, 0)},
    };
    for (const auto& c : cases) {
        const auto parsed = parse_iso(c.text);
        ASSERT_TRUE(parsed) << c.text;
        // The cast drops what lies below a microsecond, so for .1234567 the test holds whether or
        // not the parser keeps the seventh digit.
        EXPECT_EQ(time_point_cast<microseconds>(*parsed), c.expected) << c.text;
    }
}

TEST(ParseIso, RejectsMalformedText) {
    for (const char* bad : {"", "2024", "2024-3-05", "2023-02-29", "2024-13-01", "2024-03-05T24:00:00",
                            "2024-03-05T07:60", "2024-03-05T07:08:09.", "2024-03-05T07:08:09+2",
                            "2024-03-05T07:08:09 UTC", "2024-03-05x", "yesterday"}) {
        EXPECT_FALSE(parse_iso(bad)) << bad;
        // Both readers must refuse the same texts, so 2023-02-29 fails here too, although no
        // instant is computed from it.
        EXPECT_FALSE(iso_wall_clock(bad)) << bad;
    }
}

TEST(ParseIso, InstantsBeyondTheClocksRangeGiveNothing) {
    // The clock counts nanoseconds in 64 bits: from 1677-09-21T00:12:43.145 to
    // 2262-04-11T23:47:16.854. Texts outside parse as fields, not as instants.
    for (const char* inside : {"2262-04-11T23:47:16Z", "1677-09-21T00:12:44Z", "2262-04-12T01:00:00+02:00"})
        EXPECT_TRUE(parse_iso(inside)) << inside;
    // The limit applies after the offset: 22:00 at -02:00 on 11 April is midnight UTC on the 12th,
    // which is too late, while 01:00 at +02:00 on the 12th is 23:00 UTC on the 11th and still
    // fits.
    for (const char* outside : {"2262-04-11T23:47:17Z", "1677-09-21T00:12:43Z", "9999-12-31T23:59:59+00:00",
                                "0001-01-01", "2262-04-11T22:00:00-02:00"}) {
        EXPECT_FALSE(parse_iso(outside)) << outside;
        EXPECT_TRUE(iso_wall_clock(outside)) << outside;
    }
}

// The offset is ignored and the fraction dropped. As an instant the first text would be 01:38:09
// UTC.
TEST(IsoWallClock, KeepsTheFieldsAsWritten) {
    EXPECT_EQ(iso_wall_clock("2024-03-05T07:08:09.123+05:30"), "2024-03-05 07:08:09");
    EXPECT_EQ(iso_wall_clock("2024-03-05"), "2024-03-05 00:00:00");
}

TEST(NewUuid4, VersionVariantAndUniqueness) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        const std::string id = new_uuid4();
        ASSERT_EQ(id.size(), 36u);
        for (std::size_t k : {8u, 13u, 18u, 23u}) EXPECT_EQ(id[k], '-') << id;
        EXPECT_EQ(id[14], '4') << id;
        // The variant occupies the top two bits of this digit as binary 10, which leaves 8, 9, a
        // and b.
        EXPECT_NE(std::string("89ab").find(id[19]), std::string::npos) << id;
        EXPECT_EQ(id.find_first_not_of("0123456789abcdef-"), std::string::npos) << id;
        seen.insert(id);
    }
    EXPECT_EQ(seen.size(), 200u);
}

// Identifiers come from a per-thread pool of random bytes: a forked child must
// not hand out the ones its parent is about to.
TEST(NewUuid4, ForkedChildDoesNotRepeatTheParent) {
    new_uuid4();  // the pool now holds unused bytes
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    // The child leaves through _exit so that it does not go on to run the remaining tests or flush
    // output buffers copied from the parent.
    if (child == 0) {
        const std::string id = new_uuid4();
        const ssize_t written = ::write(pipe_fds[1], id.data(), id.size());
        ::_exit(written == static_cast<ssize_t>(id.size()) ? 0 : 1);
    }
    // Drawn after the fork, so that parent and child would take the same bytes if the child went
    // on using its copy of the pool.
    const std::string parent_id = new_uuid4();
    std::string child_id(36, '\0');
    ASSERT_EQ(::read(pipe_fds[0], child_id.data(), child_id.size()), 36);
    int status = 0;
    ::waitpid(child, &status, 0);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_NE(child_id, parent_id);
}

TEST(MonotonicSeconds, NeverGoesBack) {
    const double a = monotonic_seconds();
    const double b = monotonic_seconds();
    // Two readings may be equal when the clock does not advance between them, hence no strict
    // comparison.
    EXPECT_LE(a, b);
}

}  // namespace
}  // namespace tz
