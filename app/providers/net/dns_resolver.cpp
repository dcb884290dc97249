/*
 * Sends one DNS question to a list of servers and turns the reply into records, with ldns building
 * and parsing the packets and the sockets handled here. The query method builds the packet once,
 * then goes round the servers with udp_exchange, repeating a truncated answer through
 * tcp_exchange, until one gives a usable answer, all have failed or the lifetime is over. Both
 * exchanges wait through poll_one, which bounds each wait by a deadline and watches the
 * cancellation token. They report their result as an Exchange, and answer_records picks the
 * matching records from an accepted reply. The reverse method only builds the PTR name and calls
 * query.
 */
#include "app/providers/net/dns_resolver.h"

#include <fcntl.h>
#include <stdbool.h>  // first: without it ldns defines bool as a macro under clang
#include <ldns/ldns.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <random>
#include <set>

#include "app/core/cancellation.h"
#include "app/core/json_text.h"
#include "app/core/text_utils.h"

namespace tz {
namespace {

using Clock = std::chrono::steady_clock;

struct PacketDeleter {
    void operator()(ldns_pkt* p) const { ldns_pkt_free(p); }
};
using Packet = std::unique_ptr<ldns_pkt, PacketDeleter>;

// Owns a descriptor and closes it on each return path of the exchanges. Copying is disabled
// because two owners would close the same number twice, possibly hitting a descriptor opened in
// between.
struct Fd {
    int fd = -1;
    explicit Fd(int f) : fd(f) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
};

// Takes over a string allocated by ldns: it is copied and then freed, so the caller must not use
// the pointer again. Null gives an empty string.
std::string take_string(char* text) {
    if (!text) return {};
    std::string out(text);
    LDNS_FREE(text);
    return out;
}

std::string rdf_text(const ldns_rdf* rdf) { return rdf ? take_string(ldns_rdf2str(rdf)) : std::string(); }

std::string rcode_name(ldns_pkt_rcode rcode) {
    const ldns_lookup_table* entry = ldns_lookup_by_id(ldns_rcodes, static_cast<int>(rcode));
    return entry ? entry->name : "RCODE" + std::to_string(static_cast<int>(rcode));
}

// One engine per thread, seeded on first use, so concurrent queries need no lock. Both bounds are
// included, which covers the whole 16-bit id field.
std::uint16_t random_id() {
    thread_local std::mt19937 engine{std::random_device{}()};
    return static_cast<std::uint16_t>(std::uniform_int_distribution<int>(0, 0xFFFF)(engine));
}

// Whole milliseconds until `deadline`, rounded up: a wait of that length
// reaches it, so that less than a millisecond left is never taken for none
// (which made a try end at once and the next query go out at once, over and
// over, until the deadline).
int millis_until(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    // A deadline already passed gives 0, because poll takes a negative timeout as "wait without
    // limit".
    return static_cast<int>(std::max<long long>(0, left));
}

// Longest single wait while a cancellation token is watched.
constexpr int CANCEL_POLL_MS = 50;

bool cancelled(const CancellationToken* token) { return token && token->is_cancelled(); }

// poll(2) on one descriptor until it is ready, the deadline passes or the
// token is set: 1 ready, 0 deadline (or token), -1 error (errno set).
int poll_one(int fd, short events, Clock::time_point deadline, const CancellationToken* token) {
    while (true) {
        if (cancelled(token)) return 0;
        const int left = millis_until(deadline);
        if (left <= 0) return 0;
        pollfd pfd{fd, events, 0};
        // With a token the wait is cut into slices of at most 50 ms, so a cancellation is noticed
        // within about that time. With 120 ms left the waits are 50, 50 and 20 ms; an empty slice
        // returns to the top, where token and deadline are checked again.
        const int ready = ::poll(&pfd, 1, token ? std::min(left, CANCEL_POLL_MS) : left);
        if (ready < 0 && errno == EINTR) continue;
        if (ready == 0) continue;
        return ready;
    }
}

// The socket address of a server; false when the host is no address.
bool server_address(const DnsServerAddress& server, sockaddr_storage& out, socklen_t& len) {
    addrinfo hints{};
    // Numeric only: a host name is rejected instead of being looked up, which would block and
    // would itself need DNS.
    hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
    hints.ai_family = AF_UNSPEC;
    addrinfo* res = nullptr;
    const std::string port = std::to_string(server.port);
    if (getaddrinfo(server.host.c_str(), port.c_str(), &hints, &res) != 0 || !res) return false;
    std::memcpy(&out, res->ai_addr, res->ai_addrlen);
    len = res->ai_addrlen;
    freeaddrinfo(res);
    return true;
}

enum class Outcome { Answer, Timeout, Failed };

// The outcome starts as Timeout, so an exchange that returns it untouched reports that its time
// ran out or that the token was set. The packet is set only for Answer, the error only for Failed.
struct Exchange {
    Outcome outcome = Outcome::Timeout;
    Packet packet;
    std::string error;
};

// Whether a reply answers our query (id and question).
bool matches(const ldns_pkt* reply, std::uint16_t id, const ldns_rdf* qname, ldns_rr_type qtype) {
    // The QR bit must be set too; without that test a packet that is itself a query with the same
    // id would be accepted.
    if (ldns_pkt_id(reply) != id || !ldns_pkt_qr(reply)) return false;
    const ldns_rr_list* question = ldns_pkt_question(reply);
    if (!question || ldns_rr_list_rr_count(question) != 1) {
        // A truncated or error reply may come without its question.
        return ldns_pkt_qdcount(reply) == 0;
    }
    const ldns_rr* q = ldns_rr_list_rr(question, 0);
    // The comparison of names by ldns ignores letter case, so a server that changes the case in
    // its echo still matches.
    return ldns_rr_get_type(q) == qtype && ldns_dname_compare(ldns_rr_owner(q), qname) == 0;
}

// One attempt over UDP against one server. Anything that is not a matching reply is skipped, and
// the wait goes on with the same deadline, so stray traffic cannot extend the attempt. The socket
// lives only for this call, so a late reply to an earlier attempt does not arrive here.
Exchange udp_exchange(const DnsServerAddress& server, const std::vector<std::uint8_t>& wire, std::uint16_t id,
                      const ldns_rdf* qname, ldns_rr_type qtype, Clock::time_point deadline,
                      const CancellationToken* token) {
    Exchange ex;
    sockaddr_storage addr{};
    socklen_t len = 0;
    if (!server_address(server, addr, len)) {
        ex.outcome = Outcome::Failed;
        ex.error = "Invalid DNS server address: " + server.host;
        return ex;
    }
    Fd sock(::socket(addr.ss_family, SOCK_DGRAM | SOCK_CLOEXEC, 0));
    // Connecting a UDP socket sends nothing. It makes the kernel deliver only datagrams from this
    // server's address and port, and lets an ICMP error show up as an error on the socket.
    if (sock.fd < 0 || ::connect(sock.fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::send(sock.fd, wire.data(), wire.size(), 0) != static_cast<ssize_t>(wire.size())) {
        ex.outcome = Outcome::Failed;
        ex.error = "DNS query to " + server.to_string() + " could not be sent: " + std::strerror(errno);
        return ex;
    }
    std::vector<std::uint8_t> buffer(65535);
    while (true) {
        if (poll_one(sock.fd, POLLIN, deadline, token) <= 0) return ex;  // Timeout (or cancelled)
        const ssize_t n = ::recv(sock.fd, buffer.data(), buffer.size(), 0);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            ex.outcome = Outcome::Failed;
            // A port on which nothing listens typically ends here with "Connection refused", so
            // the server is given up at once instead of using up the whole attempt.
            ex.error = "DNS server " + server.to_string() + " unreachable: " + std::strerror(errno);
            return ex;
        }
        ldns_pkt* reply = nullptr;
        if (ldns_wire2pkt(&reply, buffer.data(), static_cast<size_t>(n)) != LDNS_STATUS_OK || !reply) continue;
        Packet packet(reply);
        if (!matches(reply, id, qname, qtype)) continue;  // a stray datagram: keep waiting
        ex.outcome = Outcome::Answer;
        ex.packet = std::move(packet);
        return ex;
    }
}

// One attempt over TCP. A single deadline covers connecting, sending and reading. Running out of
// time at any stage returns ex as Timeout, while fail moves ex out with a text, so ex must not be
// used after calling it.
Exchange tcp_exchange(const DnsServerAddress& server, const std::vector<std::uint8_t>& wire, std::uint16_t id,
                      const ldns_rdf* qname, ldns_rr_type qtype, Clock::time_point deadline,
                      const CancellationToken* token) {
    const auto wait_for = [&](int fd, short events, Clock::time_point until) {
        return poll_one(fd, events, until, token) > 0;
    };
    Exchange ex;
    auto fail = [&](const std::string& what) {
        ex.outcome = Outcome::Failed;
        ex.error = "DNS over TCP to " + server.to_string() + " failed: " + what;
        return std::move(ex);
    };
    sockaddr_storage addr{};
    socklen_t len = 0;
    if (!server_address(server, addr, len)) return fail("invalid server address");
    Fd sock(::socket(addr.ss_family, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (sock.fd < 0) return fail(std::strerror(errno));
    if (::connect(sock.fd, reinterpret_cast<sockaddr*>(&addr), len) != 0) {
        if (errno != EINPROGRESS) return fail(std::strerror(errno));
        if (!wait_for(sock.fd, POLLOUT, deadline)) return ex;  // Timeout
        // The socket becomes writable when a pending connect ends, whether it succeeded or not;
        // only SO_ERROR tells which.
        int err = 0;
        socklen_t err_len = sizeof err;
        ::getsockopt(sock.fd, SOL_SOCKET, SO_ERROR, &err, &err_len);
        if (err != 0) return fail(std::strerror(err));
    }
    // DNS over TCP puts the message length in front as two bytes, high byte first: a query of 300
    // bytes starts with 0x01 0x2C. The reply is framed alike, so 0x02 0x00 announces 512 bytes.
    std::vector<std::uint8_t> message;
    message.push_back(static_cast<std::uint8_t>(wire.size() >> 8));
    message.push_back(static_cast<std::uint8_t>(wire.size() & 0xFF));
    message.insert(message.end(), wire.begin(), wire.end());
    size_t sent = 0;
    while (sent < message.size()) {
        if (!wait_for(sock.fd, POLLOUT, deadline)) return ex;
        // A send may take only part of the message, hence the offset. MSG_NOSIGNAL turns a
        // connection closed by the server into an EPIPE error; otherwise SIGPIPE would by default
        // end the process.
        const ssize_t n = ::send(sock.fd, message.data() + sent, message.size() - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN) continue;
            return fail(std::strerror(errno));
        }
        sent += static_cast<size_t>(n);
    }
    auto read_exact = [&](std::uint8_t* out, size_t count) -> int {  // 1 ok, 0 timeout, -1 error
        size_t got = 0;
        while (got < count) {
            if (!wait_for(sock.fd, POLLIN, deadline)) return 0;
            const ssize_t n = ::recv(sock.fd, out + got, count - got, 0);
            // Zero means that the server closed the connection before all count bytes had arrived,
            // so the rest will not come.
            if (n == 0) return -1;
            if (n < 0) {
                if (errno == EINTR || errno == EAGAIN) continue;
                return -1;
            }
            got += static_cast<size_t>(n);
        }
        return 1;
    };
    std::uint8_t prefix[2];
    int rc = read_exact(prefix, 2);
    if (rc == 0) return ex;
    if (rc < 0) return fail("connection closed");
    std::vector<std::uint8_t> buffer((static_cast<size_t>(prefix[0]) << 8) | prefix[1]);
    rc = read_exact(buffer.data(), buffer.size());
    if (rc == 0) return ex;
    if (rc < 0) return fail("connection closed");
    ldns_pkt* reply = nullptr;
    if (ldns_wire2pkt(&reply, buffer.data(), buffer.size()) != LDNS_STATUS_OK || !reply) {
        return fail("malformed answer");
    }
    Packet packet(reply);
    // A mismatch is final here, unlike over UDP: this connection carried just the one query, so
    // there is no other reply to wait for.
    if (!matches(reply, id, qname, qtype)) return fail("answer does not match the query");
    ex.outcome = Outcome::Answer;
    ex.packet = std::move(packet);
    return ex;
}

DnsRecord make_record(const ldns_rr* rr) {
    DnsRecord rec;
    rec.name = rdf_text(ldns_rr_owner(rr));
    rec.type = take_string(ldns_rr_type2str(ldns_rr_get_type(rr)));
    rec.ttl = ldns_rr_ttl(rr);
    // Each field of the record data becomes one text, and text joins them with spaces; an MX
    // record gives something like "10 mail.example.".
    for (size_t i = 0; i < ldns_rr_rd_count(rr); ++i) rec.fields.push_back(rdf_text(ldns_rr_rdf(rr, i)));
    rec.text = join(rec.fields, " ");
    const ldns_rr_type type = ldns_rr_get_type(rr);
    // The field counts are checked before fields are taken by position, so a record with an
    // unexpected count keeps its plain texts and leaves mx or soa unset.
    if (type == LDNS_RR_TYPE_MX && ldns_rr_rd_count(rr) == 2) {
        rec.mx = MxData{ldns_rdf2native_int16(ldns_rr_rdf(rr, 0)), rec.fields[1]};
    } else if (type == LDNS_RR_TYPE_SOA && ldns_rr_rd_count(rr) == 7) {
        SoaData soa;
        soa.mname = rec.fields[0];
        soa.rname = rec.fields[1];
        soa.serial = ldns_rdf2native_int32(ldns_rr_rdf(rr, 2));
        soa.refresh = ldns_rdf2native_int32(ldns_rr_rdf(rr, 3));
        soa.retry = ldns_rdf2native_int32(ldns_rr_rdf(rr, 4));
        soa.expire = ldns_rdf2native_int32(ldns_rr_rdf(rr, 5));
        soa.minimum = ldns_rdf2native_int32(ldns_rr_rdf(rr, 6));
        rec.soa = soa;
    }
    return rec;
}

// Records of the asked type for the name or, through CNAME records of the
// answer section, for the names it is an alias of.
std::vector<DnsRecord> answer_records(const ldns_pkt* reply, const ldns_rdf* qname, ldns_rr_type qtype) {
    const ldns_rr_list* answer = ldns_pkt_answer(reply);
    const size_t count = answer ? ldns_rr_list_rr_count(answer) : 0;
    std::vector<const ldns_rdf*> chain = {qname};
    auto in_chain = [&](const ldns_rdf* owner) {
        return std::any_of(chain.begin(), chain.end(), [&](const ldns_rdf* n) { return ldns_dname_compare(n, owner) == 0; });
    };
    if (qtype != LDNS_RR_TYPE_CNAME) {
        // Aliases may come in any order, so the section is scanned until a pass adds nothing. For
        // a query of a, with the records b to c, a to b and the address of c, the first pass adds
        // b, the second c and the third nothing. A target already in the chain is not added again,
        // which stops alias loops.
        for (bool grown = true; grown && chain.size() <= count;) {
            grown = false;
            for (size_t i = 0; i < count; ++i) {
                const ldns_rr* rr = ldns_rr_list_rr(answer, i);
                if (ldns_rr_get_type(rr) != LDNS_RR_TYPE_CNAME || ldns_rr_rd_count(rr) != 1) continue;
                if (in_chain(ldns_rr_owner(rr)) && !in_chain(ldns_rr_rdf(rr, 0))) {
                    chain.push_back(ldns_rr_rdf(rr, 0));
                    grown = true;
                }
            }
        }
    }
    std::vector<DnsRecord> records;
    for (size_t i = 0; i < count; ++i) {
        const ldns_rr* rr = ldns_rr_list_rr(answer, i);
        // The owner test drops records of the right type that belong to a name outside the chain.
        // For a CNAME query the chain holds only the asked name, so just its own alias is
        // returned.
        if (ldns_rr_get_type(rr) == qtype && ldns_rr_get_class(rr) == LDNS_RR_CLASS_IN && in_chain(ldns_rr_owner(rr))) {
            records.push_back(make_record(rr));
        }
    }
    return records;
}

}  // namespace

const char* dns_status_name(DnsStatus status) {
    switch (status) {
        case DnsStatus::OK: return "OK";
        case DnsStatus::NXDOMAIN: return "NXDOMAIN";
        case DnsStatus::NO_ANSWER: return "NO_ANSWER";
        case DnsStatus::TIMEOUT: return "TIMEOUT";
        case DnsStatus::ERROR: return "ERROR";
    }
    return "ERROR";
}

std::vector<std::string> DnsAnswer::texts() const {
    std::vector<std::string> out;
    out.reserve(records.size());
    for (const auto& r : records) out.push_back(r.text);
    return out;
}

// The servers are read from context_, not from the parameter, which has been moved from by then.
// Members are initialized in the order of their declaration, so context_ must be declared before
// servers_.
DnsResolver::DnsResolver(std::shared_ptr<const NetworkContext> context)
    : context_(context ? std::move(context) : NetworkContext::production()), servers_(context_->dns_servers()) {}

DnsResolver::DnsResolver(std::shared_ptr<const NetworkContext> context, std::vector<DnsServerAddress> servers)
    : context_(context ? std::move(context) : NetworkContext::production()), servers_(std::move(servers)) {}

// Problems with the name, the type or the servers come back in the answer's status and error text;
// a cancellation is thrown instead. The type is matched in upper case, so "mx" works like "MX".
// Both times are in seconds: per_try_timeout limits one exchange, lifetime the whole call.
DnsAnswer DnsResolver::query(const std::string& name, const std::string& type, double per_try_timeout,
                             double lifetime, const CancellationToken* cancellation) const {
    if (cancellation) cancellation->raise_if_cancelled();
    DnsAnswer answer;
    answer.name = name;
    answer.type = to_upper(type);
    auto error = [&](std::string text) {
        answer.status = DnsStatus::ERROR;
        answer.error = std::move(text);
        return answer;
    };
    const ldns_rr_type qtype = ldns_get_rr_type_by_name(answer.type.c_str());
    if (qtype == 0) return error("Unknown DNS record type: " + type);
    // The name goes to ldns as a C string: a NUL would cut it to another name.
    if (name.empty() || name.find_first_of(std::string_view(" \t\r\n\0", 5)) != std::string::npos)
        return error("Invalid DNS name: '" + name + "'");
    ldns_rdf* qname = ldns_dname_new_frm_str(name.c_str());
    if (!qname) return error("Invalid DNS name: '" + name + "'");
    const std::uint16_t id = random_id();
    Packet query(ldns_pkt_query_new(qname, qtype, LDNS_RR_CLASS_IN, LDNS_RD));  // owns qname
    if (!query) return error("DNS query could not be built.");
    ldns_pkt_set_id(query.get(), id);
    // Announces through EDNS that replies of up to 1232 bytes are accepted over UDP. A server with
    // a longer answer sets the truncation bit, which leads to the TCP exchange below.
    ldns_pkt_set_edns_udp_size(query.get(), 1232);
    std::uint8_t* wire_data = nullptr;
    size_t wire_size = 0;
    if (ldns_pkt2wire(&wire_data, query.get(), &wire_size) != LDNS_STATUS_OK || !wire_data) {
        return error("DNS query could not be built.");
    }
    const std::vector<std::uint8_t> wire(wire_data, wire_data + wire_size);
    LDNS_FREE(wire_data);
    // Borrowed from the query packet, which owns the name and must outlive all uses of this
    // pointer.
    const ldns_rdf* asked = ldns_rr_owner(ldns_rr_list_rr(ldns_pkt_question(query.get()), 0));

    // Without this check an empty list would count as "all servers failed" below and give an error
    // without any text.
    if (servers_.empty()) return error("No DNS servers configured.");
    const auto start = Clock::now();
    const auto end = start + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(lifetime));
    const auto per_try = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(per_try_timeout));
    std::vector<bool> failed(servers_.size(), false);
    std::string last_error;
    // A server that times out stays in the round and is asked again; one marked failed is not.
    // With a lifetime of 5 s, 2 s per try and two silent servers, the first is asked from 0 to 2,
    // the second from 2 to 4, and the first again from 4 to 5, cut short by the overall end.
    while (Clock::now() < end && std::find(failed.begin(), failed.end(), false) != failed.end()) {
        for (size_t i = 0; i < servers_.size() && Clock::now() < end; ++i) {
            if (failed[i]) continue;
            const DnsServerAddress& server = servers_[i];
            const auto try_end = std::min(end, Clock::now() + per_try);
            Exchange ex = udp_exchange(server, wire, id, asked, qtype, try_end, cancellation);
            if (ex.outcome == Outcome::Answer && ldns_pkt_tc(ex.packet.get())) {
                // The TCP exchange gets a fresh time allowance for this try, still limited by the
                // overall end. Its outcome replaces the UDP one, so a truncated reply is not used
                // even when TCP fails.
                ex = tcp_exchange(server, wire, id, asked, qtype, std::min(end, Clock::now() + per_try),
                                  cancellation);
            }
            // A cancelled exchange looks like a timeout, so the token has to be checked before the
            // outcome is read; otherwise the loop would turn to the next server.
            if (cancellation) cancellation->raise_if_cancelled();
            if (ex.outcome == Outcome::Timeout) continue;
            if (ex.outcome == Outcome::Failed) {
                failed[i] = true;
                last_error = ex.error;
                continue;
            }
            const ldns_pkt_rcode rcode = ldns_pkt_get_rcode(ex.packet.get());
            const std::string rname = rcode_name(rcode);
            // Both codes settle the question, so no other server is asked. NOERROR without
            // matching records becomes NO_ANSWER: the name may exist without having this type.
            if (rcode == LDNS_RCODE_NOERROR || rcode == LDNS_RCODE_NXDOMAIN) {
                answer.rcode = rname;
                answer.server = server.to_string();
                if (rcode == LDNS_RCODE_NXDOMAIN) {
                    answer.status = DnsStatus::NXDOMAIN;
                    return answer;
                }
                answer.records = answer_records(ex.packet.get(), asked, qtype);
                answer.status = answer.records.empty() ? DnsStatus::NO_ANSWER : DnsStatus::OK;
                if (!answer.records.empty()) {
                    // The answer is only as fresh as its shortest-lived record: TTLs of 300 and 60
                    // give 60.
                    answer.ttl = std::min_element(answer.records.begin(), answer.records.end(),
                                                  [](const DnsRecord& a, const DnsRecord& b) { return a.ttl < b.ttl; })
                                     ->ttl;
                }
                return answer;
            }
            // SERVFAIL, REFUSED, NOTIMP...: this server cannot answer; try the others.
            failed[i] = true;
            // These stay in the answer when the remaining servers time out, so a TIMEOUT may still
            // name the server that refused and its code.
            answer.rcode = rname;
            answer.server = server.to_string();
            last_error = "DNS server " + server.to_string() + " answered " + rname + " for " + name + " " + answer.type;
        }
    }
    // ERROR requires every server to have failed, and the text is that of the last failure. If at
    // least one was merely silent, the result is TIMEOUT.
    if (std::find(failed.begin(), failed.end(), false) == failed.end()) return error(last_error);
    answer.status = DnsStatus::TIMEOUT;
    answer.error = "The DNS operation timed out after " + format_real(lifetime) + " seconds";
    return answer;
}

DnsAnswer DnsResolver::reverse(const IpAddress& address, double per_try_timeout, double lifetime,
                               const CancellationToken* cancellation) const {
    return query(reverse_pointer_name(address), "PTR", per_try_timeout, lifetime, cancellation);
}

std::string reverse_pointer_name(const IpAddress& address) {
    static const char* const HEX = "0123456789abcdef";
    std::string out;
    if (address.is_v4()) {
        for (int i = 3; i >= 0; --i) out += std::to_string(address.bytes[static_cast<size_t>(i)]) + ".";
        return out + "in-addr.arpa.";
    }
    // IPv6 uses one label per hex digit, the low half of each byte first, with zeros kept: a last
    // byte of 0x1f gives "f.1.". The result has 32 digit labels, and 2001:db8::1 ends in
    // "8.b.d.0.1.0.0.2.ip6.arpa.".
    for (int i = 15; i >= 0; --i) {
        const auto b = address.bytes[static_cast<size_t>(i)];
        out += HEX[b & 0x0F];
        out += '.';
        out += HEX[b >> 4];
        out += '.';
    }
    return out + "ip6.arpa.";
}

}  // namespace tz
