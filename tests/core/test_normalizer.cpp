#include "app/core/normalizer.h"

#include <gtest/gtest.h>

#include "app/core/errors.h"

namespace tz {
namespace {

struct TextCase {
    std::string in;
    std::string out;
};

class DomainNormalisation : public ::testing::TestWithParam<TextCase> {};

TEST_P(DomainNormalisation, GivesCanonicalHost) {
    EXPECT_EQ(normalize_domain(GetParam().in), GetParam().out) << "'" << GetParam().in << "'";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DomainNormalisation,
    ::testing::Values(
        TextCase{" Shop.TEST ", "shop.test"},
        TextCase{"shop.test...", "shop.test"},
        TextCase{"Shop.Test:8443", "shop.test"},
        TextCase{"shop.test/a/b:c", "shop.test"},
        TextCase{"https://user:secret@Shop.Test:8080/x", "shop.test"},
        TextCase{"HTTPS://Shop.Test./x", "shop.test"},
        // IDNA 2003: Nameprep folds first, then Punycode.
        TextCase{" B\xc3\xbc" "cher.TEST. ", "xn--bcher-kva.test"},
        TextCase{"stra\xc3\x9f" "e.test", "strasse.test"},
        TextCase{"\xef\xbc\xb3\xef\xbc\xa8\xef\xbc\xaf\xef\xbc\xb0.test", "shop.test"},  // full-width
        TextCase{"b\xc3\xbc" "cher\xe3\x80\x82test", "xn--bcher-kva.test"},  // ideographic full stop
        TextCase{"https://b\xc3\xbc" "cher.test/", "xn--bcher-kva.test"},
        // Conversion failures keep the text.
        TextCase{"a..b", "a..b"},
        TextCase{"\xe3\x80\x82", "\xe3\x80\x82"},  // a lone ideographic full stop: an empty label
        TextCase{"b\xc3\xbc" "cher..test", "b\xc3\xbc" "cher..test"},
        TextCase{"\xc3\xbc" + std::string(63, 'a') + ".test", "\xc3\xbc" + std::string(63, 'a') + ".test"},
        TextCase{std::string(64, 'a') + ".test", std::string(64, 'a') + ".test"},
        // A URL without a host, or one that cannot be split, keeps its text
        // (then cut at the first colon).
        TextCase{"https:///path", "https"},
        TextCase{"https://[shop.test]/", "https"},
        // An IPv6 host is cut at its first colon.
        TextCase{"https://[2001:db8::1]:443/", "2001"},
        TextCase{"", ""}));

class IpNormalisation : public ::testing::TestWithParam<TextCase> {};

TEST_P(IpNormalisation, GivesCanonicalAddressText) {
    EXPECT_EQ(normalize_ip(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IpNormalisation,
    ::testing::Values(TextCase{"2001:DB8:0:0:0:0:0:1", "2001:db8::1"},
                      TextCase{" 10.0.0.1\n", "10.0.0.1"},
                      TextCase{"0:0:0:0:0:FFFF:0A00:0001", "::ffff:10.0.0.1"},
                      TextCase{"FE80:0::1%Eth0", "fe80::1%Eth0"},
                      TextCase{"192.168.001.1", "192.168.001.1"},
                      TextCase{" not an address ", "not an address"}));

class UrlNormalisation : public ::testing::TestWithParam<TextCase> {};

TEST_P(UrlNormalisation, GivesCanonicalUrl) {
    const std::string once = normalize_url(GetParam().in);
    EXPECT_EQ(once, GetParam().out) << "'" << GetParam().in << "'";
    // Canonical texts are fixed points.
    EXPECT_EQ(normalize_url(once), once);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UrlNormalisation,
    ::testing::Values(
        TextCase{"Shop.TEST", "https://shop.test/"},
        TextCase{"  https://shop.test/a/  ", "https://shop.test/a/"},
        TextCase{"https://shop.test:80/", "https://shop.test/"},
        TextCase{"http://shop.test:443/x", "http://shop.test/x"},
        TextCase{"https://shop.test:0/", "https://shop.test/"},
        TextCase{"https://shop.test:08080", "https://shop.test:8080/"},
        TextCase{"https://shop.test:8443/a;b?q=1#frag", "https://shop.test:8443/a?q=1"},
        TextCase{"https://shop.test/a;b;c/d;e;f", "https://shop.test/a;b;c/d"},
        TextCase{"https://shop.test?", "https://shop.test/"},
        TextCase{"https://shop.test/A/B?X=Y", "https://shop.test/A/B?X=Y"},
        TextCase{"https://user:pw@Shop.Test/p", "https://shop.test/p"},
        TextCase{"shop.test:8443/x", "https://shop.test:8443/x"},
        // The prefix test is case-sensitive, so an upper-case scheme becomes a host.
        TextCase{"HTTP://SHOP.TEST/A", "https://http//SHOP.TEST/A"},
        TextCase{"https://", "https:///"},
        // IPv6 literals keep their brackets.
        TextCase{"https://[::1]:8443/", "https://[::1]:8443/"},
        TextCase{"https://[2001:DB8::1]/x", "https://[2001:db8::1]/x"}));

struct UrlErrorCase {
    std::string in;
    std::string message;
};

class UrlNormalisationErrors : public ::testing::TestWithParam<UrlErrorCase> {};

TEST_P(UrlNormalisationErrors, ThrowsTheParsersValueError) {
    try {
        (void)normalize_url(GetParam().in);
        FAIL() << "no error for " << GetParam().in;
    } catch (const ValueError& e) {
        EXPECT_EQ(std::string(e.what()), GetParam().message);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UrlNormalisationErrors,
    ::testing::Values(
        UrlErrorCase{"https://shop.test:abc/", "Port could not be cast to integer value as 'abc'"},
        UrlErrorCase{"shop.test:-1", "Port could not be cast to integer value as '-1'"},
        UrlErrorCase{"https://shop.test:65536/", "Port out of range 0-65535"},
        UrlErrorCase{"https://[shop.test]/", "Invalid IPv6 URL"}));

class EmailNormalisation : public ::testing::TestWithParam<TextCase> {};

TEST_P(EmailNormalisation, KeepsLocalPartAndNormalisesDomain) {
    EXPECT_EQ(normalize_email(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, EmailNormalisation,
    ::testing::Values(TextCase{" Alice.Smith@Shop.TEST ", "Alice.Smith@shop.test"},
                      TextCase{"Al@ce@B\xc3\xbc" "cher.Test.", "Al@ce@xn--bcher-kva.test"},
                      TextCase{"@Shop.Test", "@shop.test"},
                      TextCase{"Bob@", "Bob@"},
                      TextCase{" ALICE ", "alice"}));

class UsernameNormalisation : public ::testing::TestWithParam<TextCase> {};

TEST_P(UsernameNormalisation, DropsLeadingAtSigns) {
    EXPECT_EQ(normalize_username(GetParam().in), GetParam().out);
}

INSTANTIATE_TEST_SUITE_P(Cases, UsernameNormalisation,
                         ::testing::Values(TextCase{" @@Alice_X ", "Alice_X"}, TextCase{"@", ""},
                                           TextCase{"bob@", "bob@"}, TextCase{"Al@ce", "Al@ce"}));

struct TargetCase {
    std::string raw;
    const char* type;  // value text; nullptr: detect
    std::string out;
};

class TargetNormalisation : public ::testing::TestWithParam<TargetCase> {};

TEST_P(TargetNormalisation, DispatchesOnTypeText) {
    const TargetCase& c = GetParam();
    const std::string got = c.type ? normalize_target(c.raw, std::string_view(c.type)) : normalize_target(c.raw);
    EXPECT_EQ(got, c.out) << "'" << c.raw << "' as " << (c.type ? c.type : "(detected)");
}

INSTANTIATE_TEST_SUITE_P(
    Cases, TargetNormalisation,
    ::testing::Values(
        TargetCase{" Shop.Test ", nullptr, "shop.test"},
        TargetCase{"2001:DB8::0:1", nullptr, "2001:db8::1"},
        TargetCase{"https://Shop.Test:443", nullptr, "https://shop.test/"},
        TargetCase{"Alice@Shop.Test", nullptr, "Alice@shop.test"},
        TargetCase{" John_Doe ", nullptr, "John_Doe"},
        TargetCase{" 1.2.3 ", nullptr, "1.2.3"},
        TargetCase{" HTTP://Shop.Test ", nullptr, "HTTP://Shop.Test"},  // unknown: only stripped
        TargetCase{"B\xc3\xbc" "cher.test", "domain", "xn--bcher-kva.test"},
        TargetCase{"Shop.Test", "url", "https://shop.test/"},
        TargetCase{"::FFFF:7F00:1", "ipv6", "::ffff:127.0.0.1"},
        TargetCase{" 10.0.0.1 ", "ipv4", "10.0.0.1"},
        TargetCase{"Shop.Test", "email", "shop.test"},
        TargetCase{" @Bob ", "username", "Bob"},
        TargetCase{" @Bob ", "USERNAME", "@Bob"},  // not a value text
        TargetCase{" @Bob ", "unknown", "@Bob"},
        TargetCase{" ABCDEF0123 ", "sha256", "ABCDEF0123"},
        TargetCase{" Shop.Test ", "", "Shop.Test"}));

TEST(TargetNormalisation, TakesTheMemberToo) {
    EXPECT_EQ(normalize_target(" 10.0.0.1 ", TargetType::IP), "10.0.0.1");
    EXPECT_EQ(normalize_target("Shop.Test", TargetType::URL), "https://shop.test/");
    EXPECT_EQ(normalize_target(" Shop.Test ", TargetType::UNKNOWN), "Shop.Test");
    EXPECT_THROW(normalize_target("https://shop.test:x/", TargetType::URL), ValueError);
}

}  // namespace
}  // namespace tz
