/*
 * Checks the splitting of URLs into components, the reading of user, host and port from the
 * netloc, and the joining of the parts back into text. Tables of cases drive parameterized tests,
 * so a new case needs just one more row. Errors come at two moments: a netloc with bad brackets
 * fails while the URL is split, but a bad port fails when port() is called. The expected values
 * fix the exact wording of the port messages as well.
 */
#include "app/core/url_parser.h"

#include <gtest/gtest.h>

#include "app/core/errors.h"

namespace tz {
namespace {

struct SplitCase {
    const char* url;
    const char* scheme;
    const char* netloc;
    const char* path;
    const char* params;  // url_parse only; url_split keeps them in the path
    const char* query;
    const char* fragment;
};

class UrlSplitting : public ::testing::TestWithParam<SplitCase> {};

TEST_P(UrlSplitting, SplitsComponents) {
    const SplitCase& c = GetParam();
    const SplitUrl p = url_parse(c.url);
    EXPECT_EQ(p.scheme, c.scheme);
    EXPECT_EQ(p.netloc, c.netloc);
    EXPECT_EQ(p.path, c.path);
    EXPECT_EQ(p.params, c.params);
    EXPECT_EQ(p.query, c.query);
    EXPECT_EQ(p.fragment, c.fragment);

    const SplitUrl s = url_split(c.url);
    // Puts the params back behind their ";" to get the path url_split should give: "/a/b" and "p"
    // become "/a/b;p". With no params nothing is added, so the ";" in "/a;x/b" stays where it was.
    EXPECT_EQ(s.path, std::string(c.path) + (*c.params ? std::string(";") + c.params : ""));
    EXPECT_EQ(s.params, "");
    EXPECT_EQ(s.query, c.query);
}

INSTANTIATE_TEST_SUITE_P(
    Components, UrlSplitting,
    ::testing::Values(
        SplitCase{"https://user:pw@Shop.Test:8080/a/b;p?q=1&r=2#frag", "https",
                  "user:pw@Shop.Test:8080", "/a/b", "p", "q=1&r=2", "frag"},
        SplitCase{"HTTPS://Shop.Test", "https", "Shop.Test", "", "", "", ""},
        // Params come after the first ";" of the last segment only.
        SplitCase{"http://h/a;x/b;c;d", "http", "h", "/a;x/b", "c;d", "", ""},
        SplitCase{"http://h/a;x/b", "http", "h", "/a;x/b", "", "", ""},
        // Schemes without params keep ";" in the path.
        SplitCase{"mailto:a;b@c", "mailto", "", "a;b@c", "", "", ""},
        SplitCase{"//h/p?q", "", "h", "/p", "", "q", ""},
        SplitCase{"h/p", "", "", "h/p", "", "", ""},
        SplitCase{"a#b?c", "", "", "a", "", "", "b?c"},
        SplitCase{"http://h?#", "http", "h", "", "", "", ""},
        SplitCase{"http://h#f?g", "http", "h", "", "", "", "f?g"},
        // A scheme starts with an ASCII letter and holds letters, digits, "+-.".
        SplitCase{"svn+ssh://h/x", "svn+ssh", "h", "/x", "", "", ""},
        SplitCase{"1http://h", "", "", "1http://h", "", "", ""},
        SplitCase{"ht_tp://h", "", "", "ht_tp://h", "", "", ""},
        SplitCase{"localhost:8080/x", "localhost", "", "8080/x", "", "", ""},
        SplitCase{"https://https://h", "https", "https:", "//h", "", "", ""},
        // Leading blanks and controls go; tabs and line ends go everywhere.
        SplitCase{" \x01 http://h/x ", "http", "h", "/x ", "", "", ""},
        SplitCase{"ht\ttp://h\n/p\r", "http", "h", "/p", "", "", ""},
        SplitCase{"http://[::1]:80/x", "http", "[::1]:80", "/x", "", "", ""},
        SplitCase{"", "", "", "", "", "", ""}));

struct HostCase {
    const char* url;
    const char* username;  // nullptr: none
    const char* password;
    const char* hostname;
    int port;              // -1: none
};

class UrlHostParts : public ::testing::TestWithParam<HostCase> {};

TEST_P(UrlHostParts, ReadsUserHostAndPort) {
    const HostCase& c = GetParam();
    const SplitUrl u = url_split(c.url);
    auto opt = [](const char* s) { return s ? std::optional<std::string>(s) : std::nullopt; };
    EXPECT_EQ(u.username(), opt(c.username));
    EXPECT_EQ(u.password(), opt(c.password));
    EXPECT_EQ(u.hostname(), opt(c.hostname));
    // Port 0 is a real value and must not be confused with no port, so a negative number marks the
    // missing one.
    EXPECT_EQ(u.port(), c.port < 0 ? std::nullopt : std::optional<int>(c.port));
}

// User info ends at the last "@" and the username at the first ":", so "a:b@c@Host" gives "a",
// "b@c" and "host". The host is lower-cased, also beyond ASCII, but a zone after "%" keeps its
// case. A ":" with nothing behind it means no port, and leading zeros do not count: 00443 is 443.
INSTANTIATE_TEST_SUITE_P(
    Authority, UrlHostParts,
    ::testing::Values(
        HostCase{"https://user:pw@Shop.Test:8080/x", "user", "pw", "shop.test", 8080},
        HostCase{"https://a:b@c@Host/", "a", "b@c", "host", -1},
        HostCase{"https://@host/", "", nullptr, "host", -1},
        HostCase{"https://user:@host/", "user", "", "host", -1},
        HostCase{"https://host:/", nullptr, nullptr, "host", -1},
        HostCase{"https://host:0/", nullptr, nullptr, "host", 0},
        HostCase{"https://host:00443/", nullptr, nullptr, "host", 443},
        HostCase{"https://host:65535/", nullptr, nullptr, "host", 65535},
        HostCase{"https://[2001:DB8::1]:8443/", nullptr, nullptr, "2001:db8::1", 8443},
        HostCase{"https://u@[::1]/", "u", nullptr, "::1", -1},
        HostCase{"https://[FE80::1%Eth0]:1/", nullptr, nullptr, "fe80::1%Eth0", 1},
        HostCase{"https://[v1.Future]/", nullptr, nullptr, "v1.future", -1},
        HostCase{"https://B\xc3\x9c" "CHER.test/", nullptr, nullptr, "b\xc3\xbc" "cher.test", -1},
        HostCase{"https:///path", nullptr, nullptr, nullptr, -1},
        HostCase{"https://:80/", nullptr, nullptr, nullptr, 80},
        HostCase{"/relative", nullptr, nullptr, nullptr, -1}));

struct PortErrorCase {
    const char* url;
    const char* message;
};

class UrlPortErrors : public ::testing::TestWithParam<PortErrorCase> {};

// The port text is checked when it is read, so a caller can still use the other parts of such a
// URL but must expect port() to throw.
TEST_P(UrlPortErrors, ThrowsValueError) {
    const PortErrorCase& c = GetParam();
    const SplitUrl u = url_split(c.url);  // splitting itself succeeds
    try {
        (void)u.port();
        // Reached if port() returns a value. An exception of another type is not caught below and
        // fails the test as well.
        FAIL() << "no error for " << c.url;
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), c.message);
    }
}

// The message quotes the port text in the manner of Python's repr: double quotes if it holds a
// single quote, and escapes for a backslash and for unprintable characters, while a printable é
// stays. Signs and blanks are refused, not skipped. The twenty-digit port does not fit in 64 bits,
// yet it must be reported as out of range and not as a failed conversion.
INSTANTIATE_TEST_SUITE_P(
    Ports, UrlPortErrors,
    ::testing::Values(
        PortErrorCase{"https://h:abc/", "Port could not be cast to integer value as 'abc'"},
        PortErrorCase{"https://h:-1/", "Port could not be cast to integer value as '-1'"},
        PortErrorCase{"https://h:+80/", "Port could not be cast to integer value as '+80'"},
        PortErrorCase{"https://h: 80/", "Port could not be cast to integer value as ' 80'"},
        PortErrorCase{"https://h:80:90/", "Port could not be cast to integer value as '80:90'"},
        PortErrorCase{"https://h:it's/", "Port could not be cast to integer value as \"it's\""},
        PortErrorCase{"https://h:\x7f/", "Port could not be cast to integer value as '\\x7f'"},
        PortErrorCase{"https://h:a\\\xc2\xad\xe2\x80\x8b\xc3\xa9/",
                      "Port could not be cast to integer value as 'a\\\\\\xad\\u200b\xc3\xa9'"},
        PortErrorCase{"https://h:65536/", "Port out of range 0-65535"},
        PortErrorCase{"https://h:99999999999999999999/", "Port out of range 0-65535"}));

class UrlInvalidNetloc : public ::testing::TestWithParam<const char*> {};

// Both entry points must refuse the netloc; neither may return a partly filled result.
TEST_P(UrlInvalidNetloc, SplitThrowsValueError) {
    EXPECT_THROW(url_split(GetParam()), ValueError);
    EXPECT_THROW(url_parse(GetParam()), ValueError);
}

// Brackets must enclose the whole host and hold an IPv6 address or a "v" form such as the accepted
// "[v1.Future]"; "[v1]" has no dot and text. An IPv4 address or a name in brackets is refused, as
// are brackets in the user info. The last case is refused because normalizing the host would bring
// in a "/" and so move the end of the netloc.
INSTANTIATE_TEST_SUITE_P(
    Brackets, UrlInvalidNetloc,
    ::testing::Values("http://[::1/", "http://::1]/", "http://[1.2.3.4]/", "http://[shop.test]/",
                      "http://x[::1]/", "http://[::1]x/", "http://[v1]/", "http://[]/",
                      "http://us[er]@host/",
                      // U+2100 ACCOUNT OF becomes "a/c" under NFKC.
                      "http://evil\xe2\x84\x80.test/"));

TEST(UrlParser, BracketErrorMessage) {
    try {
        url_split("http://[shop.test]/");
        FAIL();
    } catch (const ValueError& e) {
        EXPECT_STREQ(e.what(), "Invalid IPv6 URL");
    }
    // Brackets outside the netloc are only text.
    EXPECT_EQ(url_split("http://h/[x").path, "/[x");
}

struct RoundTrip {
    const char* url;
    const char* again;
};

class UrlGetUrl : public ::testing::TestWithParam<RoundTrip> {};

// The two functions store params differently, one in a field and one in the path, but must rebuild
// the same text.
TEST_P(UrlGetUrl, Reassembles) {
    EXPECT_EQ(url_parse(GetParam().url).geturl(), GetParam().again);
    EXPECT_EQ(url_split(GetParam().url).geturl(), GetParam().again);
}

// The scheme comes back in lower case while the host keeps its case, and an empty query or
// fragment loses its mark. "////x" has an empty netloc and the path "//x"; without the extra "//"
// in front, x would be read back as the netloc.
INSTANTIATE_TEST_SUITE_P(
    Texts, UrlGetUrl,
    ::testing::Values(RoundTrip{"HTTPS://u:p@Shop.Test:8443/a;b?q=1#f", "https://u:p@Shop.Test:8443/a;b?q=1#f"},
                      RoundTrip{"http://h?#", "http://h"},
                      RoundTrip{"http:///p", "http:///p"},
                      RoundTrip{"mailto:a@b", "mailto:a@b"},
                      RoundTrip{"////x", "////x"},
                      RoundTrip{"a/b", "a/b"}));

}  // namespace
}  // namespace tz
