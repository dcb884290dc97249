/*
 * Tests the guard that decides whether a URL, host name or IP address may be contacted. Address
 * classes are checked directly by table; URL rules run through a DestinationGuard whose resolver
 * answers from memory. Refusals are turned into text and compared word for word, and the names
 * recorded by the resolver show which checks come before a lookup. The last tests use the free
 * functions and the system resolver with inputs that need no DNS query.
 */
#include "app/security/ssrf_guard.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>

namespace tz {
namespace {

// The port refusals end with this text, so its order and spacing must match what the guard prints.
// A change to the permitted ports has to be made here as well.
const char* const PORT_LIST = "[80, 443, 3000, 5000, 8000, 8080, 8443, 8888]";

// Answers from a fixed table and records every name it is asked for; an
// unknown name fails like the system resolver does.
class FakeResolver : public HostResolver {
public:
    explicit FakeResolver(std::map<std::string, std::vector<std::string>> answers) : answers_(std::move(answers)) {}

    // The name is recorded before the table is searched, so failed lookups show up in calls() too.
    // A name listed with no addresses returns an empty list, which the guard reports differently
    // from the exception thrown for an unknown name.
    std::vector<std::string> resolve(const std::string& host) const override {
        std::lock_guard lock(mutex_);
        calls_.push_back(host);
        auto it = answers_.find(host);
        if (it == answers_.end()) throw ResolveError("Name or service not known");
        return it->second;
    }
    // Returns a copy made under the lock, so the caller can compare it without holding the mutex.
    std::vector<std::string> calls() const {
        std::lock_guard lock(mutex_);
        return calls_;
    }

private:
    std::map<std::string, std::vector<std::string>> answers_;
    // Mutable, like the list below, because resolve() is const in the interface but still has to
    // record its calls.
    mutable std::mutex mutex_;
    mutable std::vector<std::string> calls_;
};

std::shared_ptr<FakeResolver> fake_resolver() {
    return std::make_shared<FakeResolver>(std::map<std::string, std::vector<std::string>>{
        {"shop.test", {"93.184.216.34"}},
        {"host", {"8.8.8.8"}},
        {"mixed.test", {"93.184.216.34", "10.0.0.5", "8.8.8.8"}},
        {"junk.test", {"not-an-ip", "", "127.1"}},
        {"empty.test", {}},
        {"dup.test", {"8.8.8.8", "2606:4700::1111", "8.8.8.8", "garbage", "2606:4700::1111"}},
        {"fixture.test", {"127.0.0.1"}},
        {"fixture2.test", {"127.0.0.1", "127.0.0.2"}},
    });
}

// A text that does not parse marks the test as failed and yields a default address, so the test
// goes on without reading an empty optional.
IpAddress ip(const std::string& text) {
    auto a = parse_ip(text);
    EXPECT_TRUE(a) << text;
    return a.value_or(IpAddress{});
}

// Runs the callable and returns the refusal's message, or a marker when nothing is thrown. Only
// SSRFSecurityError is caught; a parser error or another exception passes through and fails the
// calling test, so it cannot be mistaken for a refusal.
template <class F>
std::string guard_error(F&& f) {
    try {
        f();
    } catch (const SSRFSecurityError& e) {
        return e.what();
    }
    // The UrlGuard test expects this same marker for rows without an error, so the two texts must
    // change together.
    return "<accepted>";
}

struct ClassCase {
    const char* address;
    const char* reason;  // "" when the address is public
};

class AddressClasses : public ::testing::TestWithParam<ClassCase> {};

TEST_P(AddressClasses, FirstMatchingClassGivesTheReason) {
    const auto [blocked, reason] = is_ip_blocked(ip(GetParam().address));
    EXPECT_EQ(reason, GetParam().reason);
    // Blocked must be true exactly when there is a reason, so the table needs no separate flag.
    EXPECT_EQ(blocked, !reason.empty());
}

// Link-local and unspecified addresses are all caught by the private class
// first, which is why 169.254.x.x and 0.0.0.0 name the private network.
INSTANTIATE_TEST_SUITE_P(
    Guard, AddressClasses,
    ::testing::Values(
        ClassCase{"127.0.0.1", "Loopback address (127.0.0.1) is not permitted."},
        ClassCase{"127.255.0.9", "Loopback address (127.255.0.9) is not permitted."},
        ClassCase{"::1", "Loopback address (::1) is not permitted."},
        ClassCase{"10.1.2.3", "Private network address (10.1.2.3) is not permitted."},
        ClassCase{"172.31.255.255", "Private network address (172.31.255.255) is not permitted."},
        ClassCase{"192.168.1.1", "Private network address (192.168.1.1) is not permitted."},
        ClassCase{"0.0.0.0", "Private network address (0.0.0.0) is not permitted."},
        ClassCase{"169.254.169.254", "Private network address (169.254.169.254) is not permitted."},
        ClassCase{"192.0.0.8", "Private network address (192.0.0.8) is not permitted."},
        ClassCase{"192.0.0.171", "Private network address (192.0.0.171) is not permitted."},
        ClassCase{"198.19.0.1", "Private network address (198.19.0.1) is not permitted."},
        ClassCase{"203.0.113.7", "Private network address (203.0.113.7) is not permitted."},
        ClassCase{"240.0.0.1", "Private network address (240.0.0.1) is not permitted."},
        ClassCase{"255.255.255.255", "Private network address (255.255.255.255) is not permitted."},
        ClassCase{"::", "Private network address (::) is not permitted."},
        ClassCase{"fd12:3456::1", "Private network address (fd12:3456::1) is not permitted."},
        ClassCase{"fe80::1%eth0", "Private network address (fe80::1%eth0) is not permitted."},
        ClassCase{"2001:db8::1", "Private network address (2001:db8::1) is not permitted."},
        ClassCase{"2001:2::1", "Private network address (2001:2::1) is not permitted."},
        ClassCase{"2002:c000:204::1", "Private network address (2002:c000:204::1) is not permitted."},
        ClassCase{"3fff:fff::1", "Private network address (3fff:fff::1) is not permitted."},
        ClassCase{"64:ff9b:1::a", "Private network address (64:ff9b:1::a) is not permitted."},
        ClassCase{"100::1", "Private network address (100::1) is not permitted."},
        ClassCase{"224.0.0.251", "Multicast address (224.0.0.251) is not permitted."},
        ClassCase{"239.255.255.250", "Multicast address (239.255.255.250) is not permitted."},
        ClassCase{"ff02::fb", "Multicast address (ff02::fb) is not permitted."},
        ClassCase{"::2", "Reserved address (::2) is not permitted."},
        ClassCase{"64:ff9b::7f00:1", "Reserved address (64:ff9b::7f00:1) is not permitted."},
        ClassCase{"100:0:0:1::1", "Reserved address (100:0:0:1::1) is not permitted."},
        ClassCase{"4000::1", "Reserved address (4000::1) is not permitted."},
        ClassCase{"fe00::1", "Reserved address (fe00::1) is not permitted."},
        ClassCase{"100.64.0.1", "Address (100.64.0.1) belongs to restricted subnet (100.64.0.0/10)."},
        ClassCase{"100.127.255.254", "Address (100.127.255.254) belongs to restricted subnet (100.64.0.0/10)."},
        ClassCase{"192.0.0.9", "Address (192.0.0.9) belongs to restricted subnet (192.0.0.0/24)."},
        ClassCase{"192.0.0.10", "Address (192.0.0.10) belongs to restricted subnet (192.0.0.0/24)."},
        // IPv4-mapped addresses are classified as the IPv4 address they reach.
        ClassCase{"::ffff:127.0.0.1", "Loopback address (::ffff:127.0.0.1) is not permitted."},
        ClassCase{"::ffff:10.0.0.1", "Private network address (::ffff:10.0.0.1) is not permitted."},
        ClassCase{"::ffff:224.0.0.1", "Multicast address (::ffff:224.0.0.1) is not permitted."},
        ClassCase{"::ffff:100.64.0.1", "Address (::ffff:100.64.0.1) belongs to restricted subnet (100.64.0.0/10)."},
        ClassCase{"::ffff:8.8.8.8", ""},
        // Public addresses, including the exceptions inside private ranges.
        ClassCase{"8.8.8.8", ""},
        ClassCase{"93.184.216.34", ""},
        ClassCase{"100.128.0.1", ""},
        ClassCase{"172.32.0.1", ""},
        ClassCase{"192.0.1.1", ""},
        ClassCase{"2606:4700::1111", ""},
        ClassCase{"2001:1::1", ""},
        ClassCase{"2001:3::1", ""},
        ClassCase{"2001:4:112::1", ""},
        ClassCase{"2001:20::1", ""}));

TEST(Guard, EveryListedNetworkIsBlocked) {
    for (const char* net : BLOCKED_NETWORKS) {
        const std::string text(net);
        const std::string first = text.substr(0, text.find('/'));
        EXPECT_TRUE(is_ip_blocked(ip(first)).first) << text;
    }
}

// Surrounding white space is stripped before parsing, and the result prints in canonical form,
// with the longest run of zero groups shortened.
TEST(Guard, ValidateIpDestination) {
    EXPECT_EQ(validate_ip_destination(" 8.8.8.8\n").to_string(), "8.8.8.8");
    EXPECT_EQ(validate_ip_destination("2606:4700:0::1111").to_string(), "2606:4700::1111");
    // The message quotes the text as given, before stripping.
    EXPECT_EQ(guard_error([] { validate_ip_destination(" nope "); }), "Invalid IP address format:  nope ");
    EXPECT_EQ(guard_error([] { validate_ip_destination("127.1"); }), "Invalid IP address format: 127.1");
    EXPECT_EQ(guard_error([] { validate_ip_destination("010.1.1.1"); }), "Invalid IP address format: 010.1.1.1");
    // The classifier's reason is reused here behind a "Security block: " prefix.
    EXPECT_EQ(guard_error([] { validate_ip_destination("127.0.0.1"); }),
              "Security block: Loopback address (127.0.0.1) is not permitted.");
}

struct UrlCase {
    const char* url;
    std::string error;  // empty when the URL is accepted
};

class UrlGuard : public ::testing::TestWithParam<UrlCase> {};

TEST_P(UrlGuard, RefusesWithItsMessage) {
    // The empty braces are a policy without exemptions, so each row meets the full set of rules.
    DestinationGuard guard(fake_resolver(), {});
    EXPECT_EQ(guard_error([&] { guard.validate_url_for_inspection(GetParam().url); }),
              GetParam().error.empty() ? "<accepted>" : GetParam().error);
}

INSTANTIATE_TEST_SUITE_P(
    Guard, UrlGuard,
    ::testing::Values(
        UrlCase{"https://host:8443/", ""},
        UrlCase{"HTTP://host:3000/x", ""},
        UrlCase{"", "URL cannot be empty."},
        UrlCase{"   ", "URL does not contain a valid host component."},
        UrlCase{"http:///path", "URL does not contain a valid host component."},
        UrlCase{"ftp://host", "Scheme 'ftp' is prohibited. Only HTTP and HTTPS are permitted."},
        UrlCase{"File://host/etc/passwd", "Scheme 'file' is prohibited. Only HTTP and HTTPS are permitted."},
        UrlCase{"https://host:22/", std::string("Port 22 is not in the permitted public HTTP inspection list: ") + PORT_LIST},
        UrlCase{"https://host:0/", std::string("Port 0 is not in the permitted public HTTP inspection list: ") + PORT_LIST},
        UrlCase{"http://127.0.0.1/", "Security block: Loopback address (127.0.0.1) is not permitted."},
        UrlCase{"http://[::1]:8080/", "Security block: Loopback address (::1) is not permitted."},
        UrlCase{"http://[::ffff:127.0.0.1]/", "Security block: Loopback address (::ffff:127.0.0.1) is not permitted."},
        UrlCase{"http://169.254.10.1/", "Security block: Private network address (169.254.10.1) is not permitted."},
        UrlCase{"http://mixed.test/",
                "Security block: Host 'mixed.test' resolves to restricted IP 10.0.0.5 "
                "(Private network address (10.0.0.5) is not permitted.)"},
        UrlCase{"http://junk.test/", "Host 'junk.test' yielded no valid routable IP addresses."},
        UrlCase{"http://empty.test/", "Host 'empty.test' yielded no valid routable IP addresses."},
        UrlCase{"http://missing.test/", "DNS resolution failed for 'missing.test': Name or service not known"}));

TEST(Guard, ForbiddenHostNamesAreRefusedBeforeAnyResolution) {
    auto resolver = fake_resolver();
    DestinationGuard guard(resolver, {});
    for (const char* url : {"http://localhost/", "http://LOCALHOST/", "http://metadata/", "http://instance-data/",
                            "https://Metadata.Google.Internal/", "http://169.254.169.254/",
                            "http://local\thost/"}) {
        // The expected name comes from the URL parser, since the message quotes the host as parsed
        // and not as typed. The tab inside local\thost has to vanish in parsing, or the name would
        // not match localhost.
        const std::string host = *url_parse(url).hostname();
        EXPECT_EQ(guard_error([&] { guard.validate_url_for_inspection(url); }),
                  "Security block: Target host '" + host + "' is a forbidden endpoint.");
    }
    // Called directly with a host, without the URL parser in front, the guard must strip blanks
    // and lower the case itself.
    EXPECT_EQ(guard_error([&] { guard.resolve_and_validate_host("  LocalHost "); }),
              "Security block: Target host 'localhost' is a forbidden endpoint.");
    // An empty record proves that none of these names reached the resolver.
    EXPECT_TRUE(resolver->calls().empty());
}

TEST(Guard, HostNamesFollowTheLetterDigitHyphenRule) {
    // 63 characters is the longest label DNS allows; the table adds one more to cross the limit.
    const std::string label63(63, 'a');
    // One trailing dot is accepted, but an empty label anywhere else is not. The name with a NUL
    // is built with its length, 9 + 1 + 5 = 15, because a plain C string would end at the NUL and
    // test only shop.test. The literal with \xbc is split because the c that follows is a hex
    // digit and would be read as part of the escape.
    const std::vector<std::pair<std::string, bool>> names = {
        {"shop.test", true},
        {"a-b.c-d.test", true},
        {"xn--bcher-kva.example", true},
        {"123.example", true},
        {"Host", true},
        {"shop.test.", true},  // the root
        {label63 + ".test", true},
        {label63 + "a.test", false},  // a label of 64
        {"-shop.test", false},
        {"shop-.test", false},
        {"shop.-test", false},
        {"sh_op.test", false},
        {"shop..test", false},
        {".shop.test", false},
        {"shop.test..", false},
        {"", false},
        {".", false},
        {"sh op.test", false},
        {"shop.test:80", false},
        {"b\xc3\xbc"
         "cher.example",
         false},  // not yet in ASCII (IDNA) form
        {std::string("shop.test\0.evil", 15), false},
    };
    for (const auto& [name, valid] : names) EXPECT_EQ(is_ldh_host_name(name), valid) << name;
    // Appends ten characters at a time until there are 260, with labels of nine, so only the total
    // length is under test and not the label limit.
    std::string long_name;
    while (long_name.size() < 260) long_name += "abcdefghi.";
    // 253 characters are 25 full groups plus "abc", so the name does not end in a dot.
    EXPECT_TRUE(is_ldh_host_name(long_name.substr(0, 253)));
    // The first 249 characters end just before a dot, so the added five extend the last label to
    // 14 characters. That is a legal label, and the total of 254 is the only reason to refuse.
    EXPECT_FALSE(is_ldh_host_name(long_name.substr(0, 249) + "abcde"));  // 254

    // The guard refuses such a host like a missing one, before any resolution.
    auto resolver = fake_resolver();
    DestinationGuard guard(resolver, {});
    for (const char* url :
         {"http://-shop.test/", "https://shop-.test:8443/", "http://sh_op.test/", "http://shop..test/",
          "http://b\xc3\xbc"
          "cher.example/"}) {
        EXPECT_EQ(guard_error([&] { guard.validate_url_for_inspection(url); }),
                  "URL does not contain a valid host component.")
            << url;
    }
    // Appending the NUL as a single char keeps it in the string; inside one literal it would end
    // the URL early.
    const std::string with_nul = std::string("http://shop.test") + '\0' + ".evil/";
    EXPECT_EQ(guard_error([&] { guard.validate_url_for_inspection(with_nul); }),
              "URL does not contain a valid host component.");
    EXPECT_TRUE(resolver->calls().empty());
}

// The result carries the addresses that passed the check, so a caller can connect to them without
// a second lookup that might answer differently.
TEST(Guard, VettedUrlCarriesTheVettedAddresses) {
    auto resolver = fake_resolver();
    DestinationGuard guard(resolver, {});

    // Without a scheme the URL is taken as https, which also sets port 443 and shows in the
    // returned URL.
    const VettedUrl bare = guard.validate_url_for_inspection("shop.test");
    EXPECT_EQ(bare.url, "https://shop.test");
    EXPECT_EQ(bare.hostname, "shop.test");
    EXPECT_EQ(bare.port, 443);
    EXPECT_EQ(bare.addresses, std::vector<std::string>{"93.184.216.34"});
    EXPECT_EQ(bare.parts.scheme, "https");

    // Outer blanks are removed, but the URL keeps the host's capitals; only the hostname field is
    // in lower case. Port 80 follows from the scheme.
    const VettedUrl spaced = guard.validate_url_for_inspection("  http://SHOP.test/a?b=1  ");
    EXPECT_EQ(spaced.url, "http://SHOP.test/a?b=1");
    EXPECT_EQ(spaced.hostname, "shop.test");
    EXPECT_EQ(spaced.port, 80);
    EXPECT_EQ(spaced.parts.path, "/a");

    // Each address once, in resolver order; texts that are no address are skipped.
    EXPECT_EQ(guard.validate_url_for_inspection("http://dup.test:8888/").addresses,
              (std::vector<std::string>{"8.8.8.8", "2606:4700::1111"}));
    // An address literal is not resolved and comes back in canonical form.
    const VettedUrl literal = guard.validate_url_for_inspection("http://[2606:4700:0:0::1111]:8000/");
    // The hostname keeps the spelling of the URL without its brackets, while the address list
    // holds the shortened form.
    EXPECT_EQ(literal.hostname, "2606:4700:0:0::1111");
    EXPECT_EQ(literal.addresses, std::vector<std::string>{"2606:4700::1111"});
    // shop.test appears twice because each validation looks the name up again, with no result kept
    // between calls. The literal adds no entry.
    EXPECT_EQ(resolver->calls(), (std::vector<std::string>{"shop.test", "shop.test", "dup.test"}));
}

// Ports that are too large, not numeric or negative, and a bracket left open, are parsing errors
// and must not appear as guard refusals. Handlers are tried in order, so the one for
// SSRFSecurityError stands first: a refusal then fails the test even if its type derives from
// ValueError. Reaching the empty last handler is the passing case.
TEST(Guard, MalformedUrlRaisesTheParsersValueError) {
    DestinationGuard guard(fake_resolver(), {});
    for (const char* url : {"https://host:99999/", "https://host:abc/", "https://host:-1/", "http://[::1/"}) {
        try {
            guard.validate_url_for_inspection(url);
            ADD_FAILURE() << url << " accepted";
        } catch (const SSRFSecurityError& e) {
            ADD_FAILURE() << url << " refused by the guard: " << e.what();
        } catch (const ValueError&) {
        }
    }
}

// An exemption lifts the address class check for one address and nothing else. The name list,
// ports and schemes are still enforced, and a neighbour in the same loopback range stays blocked.
TEST(Guard, PolicyAllowsOnlyItsExactAddresses) {
    auto resolver = fake_resolver();
    DestinationGuard guard(resolver, AddressPolicy{{"127.0.0.1"}});
    EXPECT_EQ(guard.validate_url_for_inspection("http://127.0.0.1:8080/").addresses,
              std::vector<std::string>{"127.0.0.1"});
    // The exemption also covers an address that comes from a lookup, not just one written in the
    // URL.
    EXPECT_EQ(guard.validate_url_for_inspection("http://fixture.test:8080/").addresses,
              std::vector<std::string>{"127.0.0.1"});
    // This is the guard's own method, which sees its policy; the free function of the same name
    // refuses this address.
    EXPECT_EQ(guard.validate_ip_destination("127.0.0.1").to_string(), "127.0.0.1");
    // Every other rule still applies.
    EXPECT_EQ(guard_error([&] { guard.validate_url_for_inspection("http://127.0.0.2:8080/"); }),
              "Security block: Loopback address (127.0.0.2) is not permitted.");
    EXPECT_EQ(guard_error([&] { guard.validate_url_for_inspection("http://fixture2.test:8080/"); }),
              "Security block: Host 'fixture2.test' resolves to restricted IP 127.0.0.2 "
              "(Loopback address (127.0.0.2) is not permitted.)");
    // A forbidden name is refused whatever it might resolve to, so exempting the loopback address
    // does not open localhost.
    EXPECT_EQ(guard_error([&] { guard.validate_url_for_inspection("http://localhost:8080/"); }),
              "Security block: Target host 'localhost' is a forbidden endpoint.");
    EXPECT_EQ(guard_error([&] { guard.validate_url_for_inspection("http://127.0.0.1:9999/"); }),
              std::string("Port 9999 is not in the permitted public HTTP inspection list: ") + PORT_LIST);
    EXPECT_EQ(guard_error([&] { guard.validate_url_for_inspection("gopher://127.0.0.1/"); }),
              "Scheme 'gopher' is prohibited. Only HTTP and HTTPS are permitted.");
}

// The free forms use the production guard: the system resolver and no
// exemptions. Only address literals and forbidden names here, so nothing is
// looked up.
TEST(Guard, FreeFormsUseTheProductionGuard) {
    EXPECT_TRUE(DestinationGuard().policy().allowed_addresses.empty());
    EXPECT_EQ(validate_url_for_inspection("http://8.8.8.8/").addresses, std::vector<std::string>{"8.8.8.8"});
    // The policy test accepts this very URL, so the refusal here shows that the free function has
    // no exemption for it.
    EXPECT_EQ(guard_error([] { validate_url_for_inspection("http://127.0.0.1:8080/"); }),
              "Security block: Loopback address (127.0.0.1) is not permitted.");
    EXPECT_EQ(guard_error([] { resolve_and_validate_host("localhost"); }),
              "Security block: Target host 'localhost' is a forbidden endpoint.");
    // A literal comes back as a list of one, with the blanks around it removed.
    EXPECT_EQ(resolve_and_validate_host(" 8.8.4.4 "), std::vector<std::string>{"8.8.4.4"});
}

// getaddrinfo can list one address several times, once per socket type, yet exactly one entry is
// expected. The second host is built with its length of 13 so that the NUL and the text after it
// reach the resolver.
TEST(Guard, SystemResolverNumericHostsAndEmbeddedNul) {
    SystemResolver resolver;
    EXPECT_EQ(resolver.resolve("127.0.0.1"), std::vector<std::string>{"127.0.0.1"});
    // A NUL would cut the name short inside getaddrinfo; it is refused instead.
    EXPECT_THROW(resolver.resolve(std::string("8.8.8.8\0.evil", 13)), ResolveError);
}

}  // namespace
}  // namespace tz
