// The HTTP client against loopback fixture servers: the guard on every hop,
// connections only to vetted addresses, time-outs and the total deadline, the
// byte cap against endless and compressed answers, cancellation at every
// stage, headers on redirects to another origin, TLS trust, form posts and
// cookies.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <thread>

#include "app/config/constants.h"
#include "app/core/cancellation.h"
#include "app/providers/net/http_client.h"
#include "tests/support/fixture_http_server.h"
#include "tests/support/fixture_network.h"

namespace tz {
namespace {

using test::FixtureHttpServer;
using test::FixtureResponse;
using test::FixtureServerOptions;
using test::RecordedRequest;
using test::TestNetwork;

using namespace std::chrono_literals;

// A plain fixture server's options at one address and port (of a loopback pair).
FixtureServerOptions at(const std::string& address, int port) {
    // The two servers of a loopback pair share a port and differ only in their address, so the one
    // that records a request shows where the client really connected.
    FixtureServerOptions options;
    options.address = address;
    options.port = port;
    return options;
}

// Asks the guard directly for the text of its refusal, so that tests can require the client to
// pass it on unchanged without repeating the wording. If the guard accepts the URL, the
// placeholder text makes such a comparison fail with a clear hint.
std::string guard_message(const NetworkContext& context, const std::string& url) {
    try {
        context.guard().validate_url_for_inspection(url);
    } catch (const SSRFSecurityError& e) {
        return e.what();
    }
    return "(not refused)";
}

TEST(HttpClient, SendsHeadersAndReadsTheAnswer) {
    FixtureHttpServer server;
    FixtureResponse answer = FixtureResponse::text("hello body");
    // The same header twice, in different case, to show that names are matched without regard to
    // case and that neither value is lost.
    answer.headers.emplace_back("X-Multi", "one");
    answer.headers.emplace_back("x-multi", "two");
    server.route("GET", "/page", answer);
    // Besides giving the name an address, host() makes the guard accept it. Setting a name on the
    // resolver alone, as other tests do, leaves its address subject to the guard's refusal.
    const auto context = TestNetwork().host("site.test", server.address()).context();

    HttpClientOptions options;
    options.default_headers = {{"Accept", "text/html"}, {"X-Client", "default"}};
    const HttpClient client(context, options);
    // X-Client is also among the defaults; the request's value must replace it, while the default
    // Accept still goes out.
    const HttpResponse r = client.get(server.url("/page?q=a%20b", "site.test"), {{"X-Client", "mine"}});

    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.body, "hello body");
    EXPECT_FALSE(r.truncated);
    EXPECT_EQ(r.url, server.url("/page?q=a%20b", "site.test"));
    EXPECT_EQ(r.remote_address, server.address());
    EXPECT_EQ(r.header("CONTENT-type"), "text/plain; charset=utf-8");
    // A single lookup joins repeated headers with a comma and a space, in the order they came;
    // get_all keeps them apart.
    EXPECT_EQ(r.header("X-MULTI"), "one, two");
    EXPECT_EQ(r.headers.get_all("x-multi"), (std::vector<std::string>{"one", "two"}));
    EXPECT_FALSE(r.header("X-Absent"));
    // A request without redirects still counts as one hop, so the list holds the answer itself as
    // well.
    ASSERT_EQ(r.hops.size(), 1u);
    EXPECT_EQ(r.hops[0].status, 200);

    ASSERT_EQ(server.request_count(), 1u);
    const RecordedRequest got = server.requests()[0];
    EXPECT_EQ(got.method, "GET");
    EXPECT_EQ(got.path, "/page");
    // The query reaches the server as it was written: %20 is neither decoded nor encoded a second
    // time.
    EXPECT_EQ(got.query, "q=a%20b");
    // Host carries the name from the URL, not the address the connection went to, and the port
    // because it is not the default one.
    EXPECT_EQ(got.header("Host"), "site.test:" + std::to_string(server.port()));
    EXPECT_EQ(got.header("User-Agent"), DEFAULT_USER_AGENT);
    EXPECT_EQ(got.header("Accept"), "text/html");
    EXPECT_EQ(got.header("X-Client"), "mine");
}

TEST(HttpClient, RequestUserAgentReplacesTheDefault) {
    FixtureHttpServer server;
    server.route("GET", "/", FixtureResponse::text("ok"));
    const HttpClient client(TestNetwork().host("site.test", server.address()).context());
    // The lower-case name must still be recognised as the User-Agent header, or both the default
    // and this one would be sent.
    ASSERT_TRUE(client.get(server.url("/", "site.test"), {{"user-agent", "Custom/1.0"}}).ok());
    const auto got = server.requests().at(0);
    EXPECT_EQ(got.header("User-Agent"), "Custom/1.0");
    int agents = 0;
    // Each comparison adds 0 or 1, so two headers in different spelling would give 2.
    for (const auto& h : got.headers) agents += (h.first == "User-Agent" || h.first == "user-agent");
    EXPECT_EQ(agents, 1);
}

TEST(HttpClient, PostsFormAndJsonBodies) {
    FixtureHttpServer server;
    server.route("POST", "/v1/host/", FixtureResponse::json(R"({"query_status":"ok"})"));
    const HttpClient client(TestNetwork().host("api.test", server.address()).context());

    // The values hold the characters that would break a form if sent as they are: & and = become
    // %26 and %3D, a space becomes +, é becomes its two UTF-8 bytes %C3%A9, and ~ stays.
    HttpResponse r = client.post_form(server.url("/v1/host/", "api.test"), {{"host", "a b&c=d"}, {"k", "é/~"}});
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.body, R"({"query_status":"ok"})");
    // A JSON body is sent as given, with no encoding, and differs from the form only in its
    // content type.
    r = client.send(HttpRequest::post_json(server.url("/v1/host/", "api.test"), R"({"a":1})"));
    ASSERT_TRUE(r.ok()) << r.error;

    const auto got = server.requests();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].method, "POST");
    EXPECT_EQ(got[0].header("Content-Type"), "application/x-www-form-urlencoded");
    EXPECT_EQ(got[0].body, "host=a+b%26c%3Dd&k=%C3%A9%2F~");
    // libcurl can announce a body with Expect: 100-continue and then wait for the server's consent
    // before it sends it; the client must not do so.
    EXPECT_FALSE(got[0].has_header("Expect"));
    EXPECT_EQ(got[1].header("Content-Type"), "application/json");
    EXPECT_EQ(got[1].body, R"({"a":1})");
}

TEST(HttpClient, GuardRefusalsComeBackVerbatimAndSendNothing) {
    FixtureHttpServer server;
    TestNetwork net;
    net.host("site.test", server.address());
    // The name resolves, but to a private address that was not allowed, so the refusal comes from
    // the address and not from a failed lookup.
    net.resolver->set("private.test", {"10.1.2.3"});
    const auto context = net.context();
    const HttpClient client(context);
    const std::string port = std::to_string(server.port());

    // Each URL is refused for a reason of its own: a private address, a port, a scheme, the name
    // localhost, a name that does not resolve, and a loopback address written in the URL.
    const std::vector<std::string> refused = {
        "http://private.test:" + port + "/",
        "http://site.test:22/",
        "ftp://site.test/",
        "http://localhost:" + port + "/",
        "http://unknown.test:" + port + "/",
        "http://127.0.0.1:" + port + "/",
    };
    for (const auto& url : refused) {
        SCOPED_TRACE(url);
        const HttpResponse r = client.get(url);
        EXPECT_EQ(r.error_kind, HttpErrorKind::GuardRefused);
        // The refusal must be the guard's own text, word for word; the status stays 0 because no
        // answer exists.
        EXPECT_EQ(r.error, guard_message(*context, url));
        EXPECT_EQ(r.status, 0);
    }
    // One count after the loop covers all the refused URLs.
    EXPECT_EQ(server.request_count(), 0u);

    // A port text that is no number is the URL parser's error.
    const HttpResponse bad_port = client.get("http://site.test:80x/");
    EXPECT_EQ(bad_port.error_kind, HttpErrorKind::InvalidUrl);
    EXPECT_EQ(bad_port.error, "Port could not be cast to integer value as '80x'");
}

TEST(HttpClient, HostThatLibcurlReadsDifferentlyIsNeverContacted) {
    // For 127.a.b.c, the guard's strict parser does not take "127.a.<b*256+c>"
    // for an address and asks the resolver (which names an allowed address);
    // libcurl would read it as 127.a.b.c and connect there.
    const test::LoopbackPair pair = test::free_loopback_pair();
    FixtureHttpServer allowed(at(pair.first, pair.port));
    FixtureHttpServer other(at(pair.second, pair.port));
    int a = 0, b = 0, c = 0;
    // All three numbers must be read before they are used to build the short form.
    ASSERT_EQ(std::sscanf(pair.second.c_str(), "127.%d.%d.%d", &a, &b, &c), 3);
    const std::string short_form = "127." + std::to_string(a) + "." + std::to_string(b * 256 + c);

    TestNetwork net;
    // The resolver knows the short form as a name for the allowed server, so the guard has no
    // reason to refuse it.
    net.host(short_form, pair.first);
    const HttpClient client(net.context());
    const HttpResponse r = client.get("http://" + short_form + ":" + std::to_string(pair.port) + "/");
    // The kind is InvalidUrl, not GuardRefused: the client itself turns the host down after the
    // guard had no objection.
    EXPECT_EQ(r.error_kind, HttpErrorKind::InvalidUrl) << r.error;
    // Both counts matter. A request at the second server would mean libcurl's reading won, one at
    // the first that the odd host was used after all.
    EXPECT_EQ(other.request_count(), 0u);
    EXPECT_EQ(allowed.request_count(), 0u);
}

TEST(HttpClient, ConnectsOnlyToTheAddressTheGuardVetted) {
    // "rebind.test" answers an allowed address first and a blocked one after.
    const test::LoopbackPair pair = test::free_loopback_pair();
    FixtureHttpServer allowed(at(pair.first, pair.port));
    FixtureHttpServer blocked(at(pair.second, pair.port));
    allowed.route("GET", "/", FixtureResponse::text("allowed"));
    blocked.route("GET", "/", FixtureResponse::text("blocked"));

    TestNetwork net;
    // Only the first address of the pair is allowed; the second is refused as an ordinary loopback
    // address.
    net.allow(pair.first);
    // Each lookup takes the next entry, so a second lookup within one request would already get
    // the blocked address.
    net.resolver->set_sequence("rebind.test", {{pair.first}, {pair.second}});
    const HttpClient client(net.context());
    const std::string url = "http://rebind.test:" + std::to_string(pair.port) + "/";

    const HttpResponse first = client.get(url);
    ASSERT_TRUE(first.ok()) << first.error;
    EXPECT_EQ(first.body, "allowed");
    // One lookup for the whole request: the connection uses the address the guard has seen, and
    // libcurl does not resolve the name again.
    EXPECT_EQ(net.resolver->calls("rebind.test"), 1);

    const HttpResponse second = client.get(url);
    EXPECT_EQ(second.error_kind, HttpErrorKind::GuardRefused);
    EXPECT_NE(second.error.find("resolves to restricted IP " + pair.second), std::string::npos) << second.error;
    // The second request asks the resolver anew instead of trusting the earlier result, and so
    // notices the changed address.
    EXPECT_EQ(net.resolver->calls("rebind.test"), 2);
    EXPECT_EQ(allowed.request_count(), 1u);
    EXPECT_EQ(blocked.request_count(), 0u);
}

// The addresses a caller vetted are the only ones a connection may use, even
// where nothing is pinned: a URL naming an address goes straight to it.
TEST(HttpClient, SendVettedConnectsOnlyToTheVettedAddresses) {
    const test::LoopbackPair pair = test::free_loopback_pair();
    FixtureHttpServer named(at(pair.first, pair.port));
    FixtureHttpServer vetted_server(at(pair.second, pair.port));
    named.route("GET", "/", FixtureResponse::text("named"));
    vetted_server.route("GET", "/", FixtureResponse::text("vetted"));
    const HttpClient client(TestNetwork().context());

    // The rows vary the vetted list while the URL keeps naming the first address. An empty error
    // stands for success; otherwise the text must match exactly.
    const struct {
        const char* label;
        std::string host;  // in the URL
        std::vector<std::string> addresses;
        std::size_t named_requests;
        std::string error;  // empty: answered by the named server
    } cases[] = {
        {"address in the URL, another vetted",
         pair.first,
         {pair.second},
         0,
         "Security block: connection to unvetted address " + pair.first + " refused."},
        {"address in the URL, vetted", pair.first, {pair.first}, 1, ""},
        {"nothing vetted", pair.first, {}, 0, "Host '" + pair.first + "' has no vetted address."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // The server is shared by the rows, so the count has to start at zero for each.
        named.clear_requests();
        // Filled in by hand, as a caller would pass on the guard's result. The fields have to
        // agree with each other: host, port and parts all describe the same URL.
        VettedUrl vetted;
        vetted.url = "http://" + c.host + ":" + std::to_string(pair.port) + "/";
        vetted.hostname = c.host;
        vetted.port = pair.port;
        vetted.addresses = c.addresses;
        vetted.parts = url_parse(vetted.url);
        const HttpResponse r = client.send_vetted(vetted, HttpRequest::get(vetted.url));
        if (c.error.empty()) {
            ASSERT_TRUE(r.ok()) << r.error;
            EXPECT_EQ(r.body, "named");
        } else {
            // The client reports these refusals with the guard's kind, so callers can treat both
            // alike.
            EXPECT_EQ(r.error_kind, HttpErrorKind::GuardRefused);
            EXPECT_EQ(r.error, c.error);
        }
        EXPECT_EQ(named.request_count(), c.named_requests);
    }
    // The list limits where a connection may go but does not redirect it: even where this server's
    // address is the only vetted one, the request fails instead of moving here.
    EXPECT_EQ(vetted_server.request_count(), 0u);
}

TEST(HttpClient, SendNeverFollowsRedirects) {
    FixtureHttpServer server;
    server.route("GET", "/old", FixtureResponse::redirect("/new", 301));
    server.route("GET", "/new", FixtureResponse::text("new"));
    const HttpClient client(TestNetwork().host("site.test", server.address()).context());
    const HttpResponse r = client.get(server.url("/old", "site.test"));
    // ok() means that an answer arrived without a transport error; a 301 counts as well, so
    // callers have to look at the status.
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r.status, 301);
    EXPECT_TRUE(r.is_redirect());
    EXPECT_EQ(r.header("location"), "/new");
    // A count of one shows that /new was not requested. Following a redirect is left to
    // follow_redirects.
    EXPECT_EQ(server.request_count(), 1u);
}

TEST(HttpClient, RedirectToBlockedAddressIsRefusedAndNeverRequested) {
    const test::LoopbackPair pair = test::free_loopback_pair();
    FixtureHttpServer site(at(pair.first, pair.port));
    FixtureHttpServer internal(at(pair.second, pair.port));
    const std::string internal_url = "http://internal.test:" + std::to_string(pair.port) + "/admin";
    site.route("GET", "/start", FixtureResponse::redirect(internal_url));
    internal.route("GET", "/admin", FixtureResponse::text("secret"));

    TestNetwork net;
    net.host("site.test", pair.first);
    // The name is known to the resolver but its address is not allowed, so the guard refuses the
    // second hop although the first was accepted.
    net.resolver->set("internal.test", {pair.second});
    const auto context = net.context();
    const HttpClient client(context);
    const HttpResponse r = client.follow_redirects(HttpRequest::get(site.url("/start", "site.test")));

    EXPECT_EQ(r.error_kind, HttpErrorKind::GuardRefused);
    EXPECT_EQ(r.error, guard_message(*context, internal_url));
    // Only hops that were answered are listed. The refused target appears in the error, while the
    // last entry still tells which page pointed to it.
    ASSERT_EQ(r.hops.size(), 1u);
    EXPECT_EQ(r.hops[0].url, site.url("/start", "site.test"));
    EXPECT_EQ(r.hops[0].status, 302);
    EXPECT_EQ(site.request_count(), 1u);
    EXPECT_EQ(internal.request_count(), 0u);
}

TEST(HttpClient, FollowsRedirectChainsHopByHopWithinTheLimit) {
    FixtureHttpServer server;
    // The chain has three redirects: /chain to /chain/1, then /chain/2, then /final. With the
    // final page that makes four requests.
    server.redirect_chain("/chain", 3, "/final");
    server.route("GET", "/final", FixtureResponse::text("done"));
    const HttpClient client(TestNetwork().host("site.test", server.address()).context());
    const auto request = HttpRequest::get(server.url("/chain", "site.test"));

    // A limit of 3 equals the number of redirects and is still enough; the limit counts redirects,
    // not requests.
    const HttpResponse ok = client.follow_redirects(request, 3);
    ASSERT_TRUE(ok.ok()) << ok.error;
    EXPECT_EQ(ok.status, 200);
    EXPECT_EQ(ok.body, "done");
    EXPECT_EQ(ok.url, server.url("/final", "site.test"));
    ASSERT_EQ(ok.hops.size(), 4u);
    EXPECT_EQ(ok.hops[0].url, server.url("/chain", "site.test"));
    EXPECT_EQ(ok.hops[1].url, server.url("/chain/1", "site.test"));
    EXPECT_EQ(ok.hops[3].status, 200);

    server.clear_requests();
    const HttpResponse over = client.follow_redirects(request, 2);
    EXPECT_EQ(over.error_kind, HttpErrorKind::TooManyRedirects);
    EXPECT_EQ(over.error, "Exceeded maximum allowed redirects.");
    // With a limit of 2, the third redirect comes back as it was received: the status is its 302,
    // and the hops are /chain, /chain/1 and /chain/2.
    EXPECT_EQ(over.status, 302);
    EXPECT_EQ(over.hops.size(), 3u);
    EXPECT_EQ(server.request_count(), 3u);  // the last target is never requested
}

TEST(HttpClient, RedirectsAdjustMethodAndCarryOnlyTheServersCookies) {
    FixtureHttpServer server;
    // 303 asks for the result with a GET whatever the first method was, so the body and its
    // content type must go as well.
    FixtureResponse see_other = FixtureResponse::redirect("/result", 303);
    see_other.headers.emplace_back("Set-Cookie", "session=abc; Path=/");
    server.route("POST", "/submit", see_other);
    server.route("GET", "/result", FixtureResponse::text("result"));
    const HttpClient client(TestNetwork().host("site.test", server.address()).context());

    auto request = HttpRequest::post_form(server.url("/submit", "site.test"), {{"a", "1"}});
    // A cookie set by the caller goes out with the first request but is not repeated after a
    // redirect, even on the same host.
    request.headers.set("Cookie", "analyst=secret");
    const HttpResponse r = client.follow_redirects(request);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.body, "result");

    const auto got = server.requests();
    ASSERT_EQ(got.size(), 2u);
    EXPECT_EQ(got[0].method, "POST");
    EXPECT_EQ(got[0].header("Cookie"), "analyst=secret");
    EXPECT_EQ(got[1].method, "GET");
    EXPECT_TRUE(got[1].body.empty());
    EXPECT_FALSE(got[1].has_header("Content-Type"));
    // The second request carries the cookie the server set on the way and nothing of the caller's.
    EXPECT_EQ(got[1].header("Cookie"), "session=abc");

    // A fresh client starts without cookies.
    const HttpClient other(TestNetwork().host("site.test", server.address()).context());
    ASSERT_TRUE(other.get(server.url("/result", "site.test")).ok());
    EXPECT_FALSE(server.requests().back().has_header("Cookie"));
}

TEST(HttpClient, AuthorizationStaysWithItsOrigin) {
    FixtureHttpServer server;
    server.route("GET", "/same", FixtureResponse::redirect("/cross"));
    // The target has the same address and port and differs only in its host name, which is enough
    // to make it another origin.
    server.route("GET", "/cross", FixtureResponse::redirect(server.url("/end", "elsewhere.test")));
    server.route("GET", "/end", FixtureResponse::text("end"));
    TestNetwork net;
    net.host("site.test", server.address());
    net.host("elsewhere.test", server.address());
    // The credential set on the request, or among the client's default headers
    // (which must not come back on a hop that left the origin).
    for (const bool as_default : {false, true}) {
        SCOPED_TRACE(as_default ? "client default" : "request header");
        server.clear_requests();
        // Both sets are made anew in each round, so the credential is in exactly one of them.
        HttpClientOptions options;
        HttpHeaders headers;
        (as_default ? options.default_headers : headers).set("Authorization", "token abc");
        const HttpClient client(net.context(), options);
        const HttpResponse r = client.follow_redirects(HttpRequest::get(server.url("/same", "site.test"), headers));
        ASSERT_TRUE(r.ok()) << r.error;
        const auto got = server.requests();
        ASSERT_EQ(got.size(), 3u);
        EXPECT_EQ(got[0].header("Authorization"), "token abc");
        // The hop from /same to /cross stays on site.test and keeps the credential; the hop to
        // /end goes to elsewhere.test and loses it.
        EXPECT_EQ(got[1].header("Authorization"), "token abc");
        EXPECT_FALSE(got[2].has_header("Authorization"));
    }
}

TEST(HttpClient, ByteCapStopsReadingAndReportsTruncation) {
    FixtureHttpServer server;
    FixtureResponse big = FixtureResponse::text(std::string(300000, 'x'));
    // The pieces do not line up with the cap: six of 16384 bytes make 98304, so a cap of 100000
    // falls inside the seventh, which has to be cut.
    big.chunk_size = 16384;
    server.route("GET", "/big", big);
    server.route("GET", "/small", FixtureResponse::text(std::string(1000, 'y')));
    const HttpClient client(TestNetwork().host("site.test", server.address()).context());

    struct Case {
        std::string path;
        std::size_t cap;
        std::size_t size;
        bool truncated;
    };
    // A cap of 0 leaves the matter to the client's own limit, which is above 300000 bytes. A body
    // exactly as long as its cap counts as complete: 1000 of 1000 is not truncated, 999 of 1000
    // is.
    const std::vector<Case> cases = {
        {"/big", 0, 300000, false},  {"/big", 100000, 100000, true}, {"/big", 1, 1, true},
        {"/small", 1000, 1000, false}, {"/small", 999, 999, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path + " cap " + std::to_string(c.cap));
        auto request = HttpRequest::get(server.url(c.path, "site.test"));
        request.max_body_bytes = c.cap;
        const HttpResponse r = client.send(request);
        // Reaching the cap is no failure here; the answer is usable and merely marked as
        // truncated.
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(r.status, 200);
        EXPECT_EQ(r.body.size(), c.size);
        EXPECT_EQ(r.truncated, c.truncated);
    }
}

TEST(HttpClient, ChunkCallbackSeesTheStreamAndCanStopIt) {
    FixtureHttpServer server;
    FixtureResponse slow = FixtureResponse::text(std::string(5000, 'z'));
    slow.chunk_size = 1000;
    slow.delay_between_chunks = 20ms;
    server.route("GET", "/stream", slow);
    const HttpClient client(TestNetwork().host("site.test", server.address()).context());

    std::size_t seen = 0;
    int chunks = 0;
    auto request = HttpRequest::get(server.url("/stream", "site.test"));
    request.on_chunk = [&](std::string_view chunk) {
        seen += chunk.size();
        // True for the first chunk and false for the second, which ends the transfer there.
        return ++chunks < 2;
    };
    const HttpResponse r = client.send(request);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_TRUE(r.truncated);
    // The chunk on which the callback stopped is kept too, so the body holds as much as the
    // callback saw.
    EXPECT_EQ(r.body.size(), seen);
    // The server sends five pieces with a pause between them, so the body is not yet complete at
    // the second call.
    EXPECT_LT(seen, 5000u);
}

TEST(HttpClient, CancellationBetweenChunksStopsTheRequest) {
    FixtureHttpServer server;
    FixtureResponse slow = FixtureResponse::text(std::string(5000, 'z'));
    slow.chunk_size = 1000;
    slow.delay_between_chunks = 50ms;
    server.route("GET", "/stream", slow);
    const HttpClient client(TestNetwork().host("site.test", server.address()).context());

    CancellationToken token;
    std::size_t kept = 0;
    auto request = HttpRequest::get(server.url("/stream", "site.test"));
    request.cancellation = &token;
    request.on_chunk = [&](std::string_view chunk) {
        kept += chunk.size();
        // The callback goes on to return true, so what ends the request is the token and not the
        // callback's answer.
        token.cancel();  // as if the analyst pressed cancel while the body streams
        return true;
    };
    // The inner handler checks the text and throws the exception on, so that the outer check can
    // still see its type.
    EXPECT_THROW(
        {
            try {
                client.send(request);
            } catch (const OperationCancelledError& e) {
                EXPECT_STREQ(e.what(), "Investigation task was cancelled by user.");
                throw;
            }
        },
        OperationCancelledError);
    EXPECT_LT(kept, 5000u);

    // A token set before the request sends nothing.
    server.redirect_chain("/hop", 2, "/stream");
    CancellationToken before;
    before.cancel();
    auto hop = HttpRequest::get(server.url("/hop", "site.test"));
    hop.cancellation = &before;
    // Clears the streamed request from above, so the count at the end covers the two cancelled
    // calls only.
    server.clear_requests();
    EXPECT_THROW(client.follow_redirects(hop), OperationCancelledError);
    EXPECT_THROW(client.send(hop), OperationCancelledError);
    EXPECT_EQ(server.request_count(), 0u);
}

// The token is looked at while the client waits in each stage of a request:
// a request that the server would hold for a minute ends soon after the
// cancellation. The test cancels once the client is known to wait in the
// stage (the server has paused in its answer, or the TCP connection of the
// TLS handshake is queued); the bound is far below the minute, so a slow
// machine cannot reach it, while a stage that ignored the token would.
TEST(HttpClient, CancelIsHonouredAtEveryStage) {
    FixtureHttpServer server;
    FixtureResponse silent = FixtureResponse::text("late");
    // The three answers each hold the client in another place: before the status line, between
    // header lines, and after the first 1000 bytes of the body.
    silent.delay_before_headers = 60s;
    FixtureResponse trickle = FixtureResponse::text("never");
    trickle.header_trickle = 60s;
    FixtureResponse stalled = FixtureResponse::text(std::string(2000, 's'));
    stalled.chunk_size = 1000;
    stalled.delay_between_chunks = 60s;
    test::SilentTcpServer no_tls;  // a TLS handshake that never completes

    struct Case {
        std::string stage;
        std::string url;
        std::optional<FixtureResponse> answer;  // served at /stage; none: the silent TLS server
    };
    const std::vector<Case> cases = {
        {"TLS handshake", "https://quiet.test:" + std::to_string(no_tls.port()) + "/", std::nullopt},
        {"waiting for the status line", server.url("/silent", "site.test"), silent},
        {"between header lines", server.url("/trickle", "site.test"), trickle},
        {"between body chunks", server.url("/stalled", "site.test"), stalled},
    };
    TestNetwork net;
    // The CA is trusted so that the handshake case waits for the silent server and cannot end
    // early over a missing certificate setting.
    net.host("site.test", server.address()).host("quiet.test", no_tls.address()).trust_test_ca();
    HttpClientOptions options;
    // With a minute for connecting and for reading, no time-out of the client can end a wait
    // within the 15 s allowed below.
    options.connect_timeout = 60.0;
    options.read_timeout = 60.0;
    const HttpClient client(net.context(), options);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stage);
        // Each case needs a latch of its own, since one that has already been reached would let
        // the next case cancel too early. It is shared between the server's answer and the
        // cancelling thread.
        auto paused = std::make_shared<test::ArrivalLatch>();
        if (c.answer) {
            FixtureResponse answer = *c.answer;
            answer.paused = paused;
            // The part from the last slash on is the path, so /silent is taken from the full URL.
            server.route("GET", c.url.substr(c.url.rfind('/')), answer);
        }
        CancellationToken token;
        auto request = HttpRequest::get(c.url);
        request.cancellation = &token;
        std::chrono::steady_clock::time_point cancelled_at;
        std::thread canceller([&] {
            // This is an EXPECT so that the thread goes on to cancel even if the stage was not
            // reached; otherwise send would sit out its full time-out.
            EXPECT_TRUE(c.answer ? paused->wait() : no_tls.wait_for_connection());
            cancelled_at = std::chrono::steady_clock::now();
            token.cancel();
        });
        EXPECT_THROW(client.send(request), OperationCancelledError);
        // Taken before the join, so that the thread's end does not add to the measured time.
        const auto threw_at = std::chrono::steady_clock::now();
        // The join also orders the threads: cancelled_at is written by the other one and may be
        // read only after it has ended.
        canceller.join();
        EXPECT_LT(threw_at - cancelled_at, 15s);
    }
}

TEST(HttpClient, TotalTimeoutEndsAnswersThatNeverLetTheReadTimeoutFire) {
    FixtureHttpServer server;
    FixtureResponse header_trickle = FixtureResponse::text("never");
    // A header line every 100 ms keeps each wait below the read time-out of 0.5 s, so only the
    // total time can end the request. The body below does the same, one byte at a time.
    header_trickle.header_trickle = 100ms;
    server.route("GET", "/headers", header_trickle);
    FixtureResponse body_trickle = FixtureResponse::text(std::string(200, 'b'));
    body_trickle.chunk_size = 1;
    body_trickle.delay_between_chunks = 100ms;  // 20 s in all
    server.route("GET", "/body", body_trickle);
    FixtureResponse slow_hop = FixtureResponse::redirect("/hops/next");
    // Each hop takes 0.4 s and is harmless alone, but /hops and /hops/next point at each other, so
    // the chain has no end of its own.
    slow_hop.delay_before_headers = 400ms;
    server.route("GET", "/hops", slow_hop);
    slow_hop.headers = {{"Location", "/hops"}};
    server.route("GET", "/hops/next", slow_hop);  // an endless, slow chain

    HttpClientOptions options;
    options.connect_timeout = 0.25;
    options.read_timeout = 0.5;  // the default total: 4 x 0.75 s
    const HttpClient client(TestNetwork().host("site.test", server.address()).context(), options);

    struct Case {
        std::string path;
        std::optional<double> total;  // the request's own; none: the client's default
        bool redirects;
        std::string seconds;
    };
    // The second row sets no total and gets the client's default, which is 4 * (0.25 + 0.5) = 3.0
    // s, as the message must say.
    const std::vector<Case> cases = {
        {"/headers", 1.0, false, "1.0"},
        {"/headers", std::nullopt, false, "3.0"},
        {"/body", 1.0, false, "1.0"},
        {"/hops", 1.0, true, "1.0"},  // the deadline covers every hop
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " " + c.seconds);
        auto request = HttpRequest::get(server.url(c.path, "site.test"));
        request.total_timeout = c.total;
        const auto start = std::chrono::steady_clock::now();
        const HttpResponse r = c.redirects ? client.follow_redirects(request) : client.send(request);
        const auto took = std::chrono::steady_clock::now() - start;
        // A hop may just be connecting when the time is up.
        if (!c.redirects) {
            EXPECT_EQ(r.error_kind, HttpErrorKind::ReadTimeout) << r.error;
        }
        EXPECT_TRUE(r.timed_out()) << r.error;
        // The text is the same for a slow header, a slow body and a slow chain, and names the
        // total time rather than the read time-out.
        EXPECT_EQ(r.error,
                  "Request timed out: no complete answer from site.test within " + c.seconds + " seconds");
        // Ending early would be as wrong as ending late; the upper bound is wide so that a slow
        // machine passes.
        EXPECT_GE(took, std::chrono::duration<double>(std::stod(c.seconds)));
        EXPECT_LT(took, 15s);
        if (c.redirects) {
            EXPECT_GE(r.hops.size(), 1u);
            // At 0.4 s a hop, two are done within 1.0 s and the third would need 1.2 s. The lower
            // bound of one allows for a slow machine.
            EXPECT_LE(r.hops.size(), 3u);
        }
    }
}

TEST(HttpClient, EndlessAndCompressedAnswersStopAtTheCap) {
    FixtureHttpServer server;
    FixtureResponse endless = FixtureResponse::json(std::string(64 * 1024, '['));
    endless.endless_body = true;
    server.route("GET", "/endless", endless);
    server.route("GET", "/bomb", FixtureResponse::gzip_bomb(std::size_t{1} << 30));  // 1 GiB of zeros
    // The unpacked size is not exactly 100000 but 1 + 258 * 388 = 100105: one byte and then runs
    // of 258, the longest match deflate has. With 387 runs it would be 99847, which is too short.
    server.route("GET", "/small-gzip", FixtureResponse::gzip_bomb(100000));
    // The packed body stays under 1100 KiB while it unpacks to 1 GiB, over 900 times as much, so
    // the caps below can do their work only if they count unpacked bytes.
    EXPECT_LT(FixtureResponse::gzip_bomb(std::size_t{1} << 30).body.size(), std::size_t{1100} << 10);

    HttpClientOptions options;
    options.max_body_bytes = 2u << 20;  // for requests that set no cap
    const HttpClient client(TestNetwork().host("site.test", server.address()).context(), options);

    struct Case {
        std::string path;
        std::size_t cap;  // the request's; 0: the client's, which fails
        // A request's own cap either cuts quietly or fails, as this flag says. Going over the
        // client's limit, used when cap is 0, fails even with the flag unset.
        bool fail_over_cap;
        std::string error;  // empty: the answer comes back cut
        std::size_t kept;
    };
    const std::size_t MiB = 1u << 20;
    // The sizes in the messages follow the cap: 3 * MiB / 2 is no whole number of MiB and is given
    // as 1536 KiB. The small gzip body stays below the client's 2 MiB and comes back whole.
    const std::vector<Case> cases = {
        {"/endless", MiB, true, "answer larger than 1 MiB", MiB},
        {"/bomb", MiB, true, "answer larger than 1 MiB", MiB},
        {"/endless", 0, false, "answer larger than 2 MiB", 2 * MiB},
        {"/bomb", 0, false, "answer larger than 2 MiB", 2 * MiB},
        {"/bomb", 3 * MiB / 2, true, "answer larger than 1536 KiB", 3 * MiB / 2},
        {"/endless", 100000, false, "", 100000},  // a cap that cuts quietly
        {"/small-gzip", 0, false, "", 1 + 258 * 388},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path + " cap " + std::to_string(c.cap));
        auto request = HttpRequest::get(server.url(c.path, "site.test"));
        request.max_body_bytes = c.cap;
        request.fail_over_cap = c.fail_over_cap;
        const HttpResponse r = client.send(request);
        // The status was received before the cap was reached, so it is there even when the request
        // fails.
        EXPECT_EQ(r.status, 200);
        // A failed answer keeps what was read up to the cap, exactly to the byte, for unpacked
        // data as well.
        EXPECT_EQ(r.body.size(), c.kept);
        if (c.error.empty()) {
            EXPECT_TRUE(r.ok()) << r.error;
            EXPECT_EQ(r.truncated, c.path != "/small-gzip");
        } else {
            EXPECT_EQ(r.error_kind, HttpErrorKind::TransferFailed);
            EXPECT_EQ(r.error, c.error);
            EXPECT_TRUE(r.truncated);
        }
    }
    EXPECT_EQ(answer_too_large_message(64u << 20), "answer larger than 64 MiB");
    // 1000 is a multiple of neither MiB nor KiB, so the message falls back to bytes.
    EXPECT_EQ(answer_too_large_message(1000), "answer larger than 1000 bytes");
}

TEST(HttpClient, RedirectToAnotherOriginCarriesOnlyHarmlessHeadersAndNoBody) {
    FixtureHttpServer server;
    TestNetwork net;
    net.host("site.test", server.address()).host("other.test", server.address());
    const std::string other = server.url("/landing", "other.test");
    // The target answers both methods, so what arrives there shows the client's choice and a wrong
    // method does not end in a missing route.
    server.route("POST", "/landing", FixtureResponse::text("landed"));
    server.route("GET", "/landing", FixtureResponse::text("landed"));
    server.route("GET", "/back", FixtureResponse::redirect(server.url("/home", "site.test"), 302));
    server.route("GET", "/home", FixtureResponse::text("home"));

    HttpClientOptions options;
    options.default_headers = {{"X-Default-Token", "default-secret"}, {"Accept-Language", "en"}};
    const HttpClient client(net.context(), options);
    // Credentials under common and less common names, mixed with plain headers. Since names such
    // as hibp-api-key must not pass either, the client has to go by what is permitted and not by a
    // list of known secrets.
    const HttpHeaders secrets = {{"hibp-api-key", "k1"},        {"X-Api-Key", "k2"},
                                 {"PRIVATE-TOKEN", "k3"},       {"Authorization", "Bearer k4"},
                                 {"Proxy-Authorization", "k5"}, {"Cookie", "session=k6"},
                                 {"X-Marked-Safe", "fine"},     {"Accept", "application/json"},
                                 {"User-Agent", "Probe/1.0"}};
    // What other.test may see of the request, besides what the client itself adds.
    const std::vector<std::string> harmless = {"Accept", "Accept-Language", "User-Agent", "X-Marked-Safe"};
    // Leaves out the headers that the client adds for the transfer itself and sorts the rest, so
    // the whole set can be compared and any extra header shows up.
    const auto names = [](const RecordedRequest& r) {
        std::vector<std::string> out;
        for (const auto& [name, value] : r.headers) {
            if (name != "Host" && name != "Accept-Encoding" && name != "Content-Length") out.push_back(name);
        }
        std::sort(out.begin(), out.end());
        return out;
    };

    struct Case {
        int status;
        std::string method;
    };
    for (const Case& c : {Case{302, "GET"}, Case{307, "POST"}, Case{308, "POST"}}) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.method);
        server.clear_requests();
        const std::string start = "/start" + std::to_string(c.status);
        server.route(c.method, start, FixtureResponse::redirect(other, c.status));
        HttpRequest request = c.method == "POST" ? HttpRequest::post_json(server.url(start, "site.test"),
                                                                          R"({"q":"secret"})", secrets)
                                                 : HttpRequest::get(server.url(start, "site.test"), secrets);
        // X-Marked-Safe may cross to the other origin only because it is named here; the
        // lower-case spelling shows that case does not matter.
        request.cross_origin_safe_headers = {"x-marked-safe"};
        const HttpResponse r = client.follow_redirects(request);
        ASSERT_TRUE(r.ok()) << r.error;
        EXPECT_EQ(r.body, "landed");

        const auto got = server.requests();
        // Must hold before got[0] and got[1] are used.
        ASSERT_EQ(got.size(), 2u);
        EXPECT_EQ(got[0].header("hibp-api-key"), "k1");  // the first origin gets everything
        EXPECT_EQ(got[0].header("X-Default-Token"), "default-secret");
        std::vector<std::string> expected = harmless;
        std::sort(expected.begin(), expected.end());
        // Comparing the full set also covers Content-Type: with the body gone, the header that
        // described it must be gone too.
        EXPECT_EQ(names(got[1]), expected);
        EXPECT_EQ(got[1].header("User-Agent"), "Probe/1.0");
        EXPECT_EQ(got[1].header("Accept-Language"), "en");
        EXPECT_EQ(got[1].method, c.method);  // 307 and 308 keep the method ...
        EXPECT_TRUE(got[1].body.empty());    // ... but not the body
    }

    // Headers once dropped stay dropped, also on a way back to the first origin.
    server.clear_requests();
    // The path leads from site.test to other.test and back to site.test, so the third request goes
    // to the origin where the headers started.
    server.route("GET", "/away", FixtureResponse::redirect(server.url("/back", "other.test")));
    const HttpResponse back =
        client.follow_redirects(HttpRequest::get(server.url("/away", "site.test"), secrets));
    ASSERT_TRUE(back.ok()) << back.error;
    const auto got = server.requests();
    ASSERT_EQ(got.size(), 3u);
    // A check against the first origin alone would let the headers through again here; this holds
    // for the request's own and for the client's defaults.
    EXPECT_FALSE(got[2].has_header("X-Api-Key"));
    EXPECT_FALSE(got[2].has_header("X-Default-Token"));
}

TEST(HttpClient, HostNamesOutsideTheLetterDigitHyphenRuleAreNeverRequested) {
    FixtureHttpServer server;
    server.route("GET", "/", FixtureResponse::text("reached"));
    TestNetwork net;
    // A leading "-" would turn the pinned "host:port:addresses" entry into a
    // removal, and libcurl would look the name up itself.
    const std::vector<std::string> names = {"-site.test", "site-.test", "si_te.test", "site..test"};
    // Each name resolves to the running and allowed server, so nothing but the rule for host names
    // can keep the request away.
    for (const std::string& name : names) net.host(name, server.address());
    const HttpClient client(net.context());
    const std::string port = std::to_string(server.port());
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        // Through the guard.
        const HttpResponse guarded = client.get("http://" + name + ":" + port + "/");
        EXPECT_EQ(guarded.error_kind, HttpErrorKind::GuardRefused);
        EXPECT_EQ(guarded.error, "URL does not contain a valid host component.");
        // The name is refused by its form, before the resolver is asked.
        EXPECT_EQ(net.resolver->calls(name), 0);
        // And when a caller hands over such a name as vetted.
        VettedUrl vetted;
        vetted.url = "http://" + name + ":" + port + "/";
        vetted.hostname = name;
        vetted.port = server.port();
        // The address is the server's real one, so a client that relied on the vetted list alone
        // would connect.
        vetted.addresses = {server.address()};
        vetted.parts = url_parse(vetted.url);
        const HttpResponse handed = client.send_vetted(vetted, HttpRequest::get(vetted.url));
        // On this path the guard is not asked, so the client's own check has to stop the name; the
        // kind is therefore InvalidUrl.
        EXPECT_EQ(handed.error_kind, HttpErrorKind::InvalidUrl);
        EXPECT_EQ(handed.error, "Host name is not a valid DNS host name: " + vetted.url);
        // The same text comes from transfer_target_problem when called directly, so a caller can
        // learn of the problem without starting a transfer.
        EXPECT_EQ(transfer_target_problem(vetted), handed.error);
    }
    EXPECT_EQ(server.request_count(), 0u);
}

TEST(HttpClient, ReadTimeoutBoundsEachWaitNotTheWholeBody) {
    FixtureHttpServer server;
    FixtureResponse late = FixtureResponse::text("late");
    // Five times the read time-out of 0.3 s, so a slow machine does not blur the difference.
    late.delay_before_headers = 1500ms;
    server.route("GET", "/late", late);
    FixtureResponse stalls = FixtureResponse::text(std::string(3000, 's'));
    stalls.chunk_size = 1000;
    stalls.delay_between_chunks = 1500ms;
    server.route("GET", "/stalls", stalls);
    FixtureResponse trickle = FixtureResponse::text(std::string(10, 't'));
    trickle.chunk_size = 1;
    trickle.delay_between_chunks = 60ms;  // 0.54 s in all, never 0.3 s without data
    server.route("GET", "/trickle", trickle);
    HttpClientOptions options;
    options.read_timeout = 0.3;
    const HttpClient client(TestNetwork().host("site.test", server.address()).context(), options);

    const HttpResponse late_r = client.get(server.url("/late", "site.test"));
    EXPECT_EQ(late_r.error_kind, HttpErrorKind::ReadTimeout);
    EXPECT_TRUE(late_r.timed_out());
    EXPECT_EQ(late_r.error, "Read timed out: no data from site.test for 0.3 seconds");

    const HttpResponse stall_r = client.get(server.url("/stalls", "site.test"));
    EXPECT_EQ(stall_r.error_kind, HttpErrorKind::ReadTimeout);
    // The time-out struck after the first piece, so the status and its 1000 bytes are kept beside
    // the error; callers must check the error and not just the status.
    EXPECT_EQ(stall_r.status, 200);
    EXPECT_EQ(stall_r.body.size(), 1000u);

    // The whole body takes longer than the read time-out, yet it succeeds because each byte starts
    // the wait anew.
    const HttpResponse trickle_r = client.get(server.url("/trickle", "site.test"));
    ASSERT_TRUE(trickle_r.ok()) << trickle_r.error;
    EXPECT_EQ(trickle_r.body, std::string(10, 't'));

    // A per-request read time-out replaces the client's.
    auto patient = HttpRequest::get(server.url("/late", "site.test"));
    // Twice the server's delay of 1.5 s, so the request that failed above now succeeds.
    patient.read_timeout = 3.0;
    EXPECT_TRUE(client.send(patient).ok());
}

TEST(HttpClient, ConnectTimeoutCoversTheTlsHandshake) {
    test::SilentTcpServer silent;  // accepts TCP, never speaks TLS
    HttpClientOptions options;
    options.connect_timeout = 0.3;
    // Any other limit would end the wait only after a minute.
    options.read_timeout = 60.0;
    options.total_timeout = 120.0;
    const HttpClient client(TestNetwork().host("quiet.test", silent.address()).trust_test_ca().context(), options);
    const auto start = std::chrono::steady_clock::now();
    const HttpResponse r = client.get("https://quiet.test:" + std::to_string(silent.port()) + "/");
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // The TCP connection itself succeeds at once, so the wait lies in the handshake; it must count
    // as connecting and not as reading.
    EXPECT_EQ(r.error_kind, HttpErrorKind::ConnectTimeout) << r.error;
    EXPECT_TRUE(r.timed_out());
    EXPECT_GE(elapsed, 0.29);  // libcurl counts whole milliseconds on a clock of its own
    EXPECT_LT(elapsed, 30.0);
}

TEST(HttpClient, RefusedConnectionIsAConnectFailure) {
    const test::LoopbackPair nobody = test::free_loopback_pair();  // probed, nothing listens
    const HttpClient client(TestNetwork().host("down.test", nobody.first).context());
    const HttpResponse r = client.get("http://down.test:" + std::to_string(nobody.port) + "/");
    EXPECT_EQ(r.error_kind, HttpErrorKind::ConnectFailed) << r.error;
    EXPECT_TRUE(r.connect_failed());
    // The reason given by the system is part of the message, so a refused connection can be told
    // from other failures to connect.
    EXPECT_NE(r.error.find("(Connection refused)"), std::string::npos) << r.error;
}

TEST(HttpClient, HttpsTrustsOnlyWhatTheContextTrusts) {
    FixtureServerOptions tls;
    tls.tls = true;
    // The certificate is made out for this name alone, which the third case below relies on.
    tls.dns_names = {"secure.test"};
    FixtureHttpServer server(tls);
    server.route("GET", "/", FixtureResponse::text("secure"));

    struct Case {
        std::string name;
        std::string host;
        bool trust;
        HttpErrorKind kind;
    };
    // The second case differs from the first only in trust, the third only in the host name, so
    // each failure has a single cause.
    const std::vector<Case> cases = {
        {"test CA trusted", "secure.test", true, HttpErrorKind::None},
        {"system CAs only", "secure.test", false, HttpErrorKind::TlsFailed},
        {"certificate for another name", "other.test", true, HttpErrorKind::TlsFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TestNetwork net;
        net.host(c.host, server.address());
        if (c.trust) net.trust_test_ca();
        const HttpClient client(net.context());
        const HttpResponse r = client.get(server.url("/", c.host));
        EXPECT_EQ(http_error_kind_name(r.error_kind), std::string(http_error_kind_name(c.kind))) << r.error;
        if (c.kind == HttpErrorKind::None) {
            EXPECT_EQ(r.body, "secure");
        }
    }
    // One request for three cases: where the handshake fails, no HTTP request is sent.
    EXPECT_EQ(server.request_count(), 1u);
}

TEST(HttpClient, ProxySettingsOfTheEnvironmentAreIgnored) {
    FixtureHttpServer server;
    server.route("GET", "/", FixtureResponse::text("direct"));
    const char* names[] = {"http_proxy", "HTTPS_PROXY", "ALL_PROXY", "all_proxy"};
    // If the client took up one of these, the request would go to port 9 on loopback and not reach
    // the fixture server.
    for (const char* n : names) ::setenv(n, "http://127.0.0.1:9", 1);
    const HttpClient client(TestNetwork().host("site.test", server.address()).context());
    const HttpResponse r = client.get(server.url("/", "site.test"));
    // The variables are removed before the first fatal assertion, which could otherwise leave them
    // set for later tests in the same process.
    for (const char* n : names) ::unsetenv(n);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.body, "direct");
}

TEST(HttpClient, HeaderTextThatWouldSplitTheRequestIsRefused) {
    FixtureHttpServer server;
    const HttpClient client(TestNetwork().host("site.test", server.address()).context());
    // Sent as it stands, this value would end its own line and add X-Injected as a second header.
    const HttpResponse value = client.get(server.url("/", "site.test"), {{"X-Key", "a\r\nX-Injected: 1"}});
    EXPECT_EQ(value.error_kind, HttpErrorKind::InvalidRequest);
    // A space is not allowed in a header name. Names are checked as well as values, and nothing is
    // sent in either case.
    const HttpResponse name = client.get(server.url("/", "site.test"), {{"X Key", "a"}});
    EXPECT_EQ(name.error_kind, HttpErrorKind::InvalidRequest);
    EXPECT_EQ(server.request_count(), 0u);
}

TEST(HttpClient, OneClientServesManyThreadsAtOnce) {
    FixtureHttpServer server;
    FixtureResponse counted = FixtureResponse::text("ok");
    // Each answer sets a cookie, so the threads also meet where the shared client deals with
    // cookies.
    counted.headers.emplace_back("Set-Cookie", "seen=1");
    // The delay keeps the requests open long enough to overlap.
    counted.delay_before_headers = 20ms;
    server.route("GET", "/n", counted);
    const HttpClient client(TestNetwork().host("site.test", server.address()).context());
    std::atomic<int> ok{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // The lambda refers to the client, the server and the counter of the enclosing test, so
        // all threads have to be joined before these go out of scope.
        threads.emplace_back([&] {
            for (int i = 0; i < 5; ++i) ok += client.get(server.url("/n", "site.test")).ok() ? 1 : 0;
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok.load(), 40);
    // 8 threads with 5 requests each make 40, and the server must have seen each of them once:
    // none lost, none repeated.
    EXPECT_EQ(server.request_count(), 40u);
}

TEST(UrlEncoding, PercentAndFormEncoding) {
    // Letters, digits and the four marks - . _ ~ stay as they are; everything else is encoded byte
    // by byte, so ü gives two groups and € three. A percent sign is encoded too, which means text
    // that is already encoded would be encoded twice.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"octocat", "octocat"},
        {"a.b-c_d~e", "a.b-c_d~e"},
        {"a b/c?d", "a%20b%2Fc%3Fd"},
        {"j.doe+news@example.test", "j.doe%2Bnews%40example.test"},
        {"%.example.test", "%25.example.test"},
        {"\"q\"#&=", "%22q%22%23%26%3D"},
        {"ü€", "%C3%BC%E2%82%AC"},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(percent_encode(in), out) << in;
    // The second argument lists characters to leave alone, here the slash, so that a path keeps
    // its parts.
    EXPECT_EQ(percent_encode("a/b c", "/"), "a/b%20c");
    // In a form a space becomes + and a real + becomes %2B; names are encoded in the same way as
    // values.
    EXPECT_EQ(form_encode({{"q", "a b+c"}, {"per page", "30"}}), "q=a+b%2Bc&per+page=30");
    EXPECT_EQ(append_query("https://api.test/search", {{"q", "x y"}, {"page", "1"}}),
              "https://api.test/search?q=x+y&page=1");
    // The URL already has a query, so the pair is joined with & instead of ?, and it goes before
    // the fragment, which is not sent to a server.
    EXPECT_EQ(append_query("https://api.test/s?a=1#frag", {{"b", "2"}}), "https://api.test/s?a=1&b=2#frag");
    // Without parameters the URL stays unchanged and gets no bare question mark.
    EXPECT_EQ(append_query("https://api.test/s", {}), "https://api.test/s");
}

TEST(UrlEncoding, RedirectTargetsResolveAgainstTheCurrentUrl) {
    const std::string base = "https://site.test:8443/a/b/page?x=1";
    // A relative path replaces what follows the last slash, so page gives way to next, and ../
    // removes b as well. A query alone keeps the path but replaces x=1. A reference starting with
    // // keeps only the scheme, so port 8443 does not carry over to the other host.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"/root", "https://site.test:8443/root"},
        {"next", "https://site.test:8443/a/b/next"},
        {"../up?y=2", "https://site.test:8443/a/up?y=2"},
        {"?z=3", "https://site.test:8443/a/b/page?z=3"},
        {"//other.test/p", "https://other.test/p"},
        {"http://plain.test/", "http://plain.test/"},
    };
    for (const auto& [ref, out] : cases) EXPECT_EQ(resolve_url_reference(base, ref), out) << ref;
}

}  // namespace
}  // namespace tz
