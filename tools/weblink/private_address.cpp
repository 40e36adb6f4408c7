/*
 * Decides whether a host or a numeric address belongs to this computer or a network that isn't
 * public. is_private takes a host: it tests known local names first, then numeric addresses, and
 * looks up the rest, where one private address is enough to make the host private. It reaches the
 * lookup and the address test through the Network it is given, whose defaults are system_lookup
 * and is_private_ip. The ranges themselves are tested bit by bit in private_v4 and private_v6.
 */
#include "tools/weblink/private_address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "tools/weblink/weblink.h"

namespace oz::weblink {

namespace {

// base is in host byte order with all bits past the first `bits` zero; private_v4 compares it with
// a masked address, so a stray low bit would make the range match nothing.
struct V4Range {
  uint32_t base;
  int bits;
};

constexpr uint32_t v4(unsigned a, unsigned b, unsigned c, unsigned d) { return a << 24 | b << 16 | c << 8 | d; }

// Not globally reachable: this network, private use, shared (carrier NAT), loopback,
// link-local, protocol assignments, documentation, benchmarking, multicast, reserved, broadcast.
constexpr std::array<V4Range, 15> V4_PRIVATE = {{
    {v4(0, 0, 0, 0), 8},
    {v4(10, 0, 0, 0), 8},
    {v4(100, 64, 0, 0), 10},
    {v4(127, 0, 0, 0), 8},
    {v4(169, 254, 0, 0), 16},
    {v4(172, 16, 0, 0), 12},
    {v4(192, 0, 0, 0), 24},
    {v4(192, 0, 2, 0), 24},
    {v4(192, 168, 0, 0), 16},
    {v4(198, 18, 0, 0), 15},
    {v4(198, 51, 100, 0), 24},
    {v4(203, 0, 113, 0), 24},
    {v4(224, 0, 0, 0), 4},
    {v4(240, 0, 0, 0), 4},
    {v4(255, 255, 255, 255), 32},
}};

bool private_v4(uint32_t a) {
  return std::any_of(V4_PRIVATE.begin(), V4_PRIVATE.end(), [a](const V4Range& r) {
    uint32_t mask = r.bits == 0 ? 0 : ~uint32_t(0) << (32 - r.bits);
    return (a & mask) == r.base;
  });
}

// Compares the first `bits` bits, highest bit of each byte first. Bytes not listed count as zero;
// `a` must point to the 16 bytes of an address in network order.
bool prefix(const uint8_t* a, std::initializer_list<uint8_t> bytes, int bits) {
  std::array<uint8_t, 16> want{};
  std::copy(bytes.begin(), bytes.end(), want.begin());
  for (int i = 0; i < bits; ++i) {
    int byte = i / 8, bit = 7 - i % 8;
    if (((a[byte] >> bit) & 1) != ((want[byte] >> bit) & 1)) return false;
  }
  return true;
}

bool private_v6(const uint8_t* a) {
  // Only the global unicast block is public; everything outside it (unspecified, loopback,
  // IPv4-mapped, NAT64 64:ff9b::/96, unique local, link-local, multicast) is not.
  if (!prefix(a, {0x20}, 3)) return true;
  // 23 bits cover 2001:0000 to 2001:01ff.
  if (prefix(a, {0x20, 0x01, 0x00, 0x00}, 23)) return true;  // protocol assignments, Teredo
  if (prefix(a, {0x20, 0x01, 0x0d, 0xb8}, 32)) return true;  // documentation
  if (prefix(a, {0x3f, 0xff}, 20)) return true;              // documentation
  if (prefix(a, {0x20, 0x02}, 16))                           // 6to4: the IPv4 address inside decides
    return private_v4(uint32_t(a[2]) << 24 | a[3] << 16 | a[4] << 8 | a[5]);
  return false;
}

}  // namespace

bool is_private_ip(const std::string& address) {
  // inet_pton doesn't accept a zone index, so "fe80::1%eth0" is cut to "fe80::1".
  std::string text = address.substr(0, address.find('%'));
  if (!text.empty() && text.front() == '[' && text.back() == ']') text = text.substr(1, text.size() - 2);
  in_addr a4;
  // inet_pton gives network byte order, while the table is in host order.
  if (inet_pton(AF_INET, text.c_str(), &a4) == 1) return private_v4(ntohl(a4.s_addr));
  in6_addr a6;
  if (inet_pton(AF_INET6, text.c_str(), &a6) == 1) return private_v6(a6.s6_addr);
  return false;
}

// The comparison is case-sensitive, so the host must be in lower case already, as is_private makes
// it. The leading dots keep a name like "mylocal" from matching.
bool is_private_name(const std::string& host) {
  return host == "localhost" || host.ends_with(".localhost") || host.ends_with(".local") ||
         host.ends_with(".lan") || host.ends_with(".home");
}

std::vector<std::string> system_lookup(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Without a socket type, getaddrinfo would list an address once for each type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return {};
  std::vector<std::string> out;
  for (addrinfo* a = found; a; a = a->ai_next) {
    char text[INET6_ADDRSTRLEN] = "";
    const void* raw = a->ai_family == AF_INET ? (const void*)&((sockaddr_in*)a->ai_addr)->sin_addr
                                              : (const void*)&((sockaddr_in6*)a->ai_addr)->sin6_addr;
    // The family is tested before raw is read, so an entry of another family is skipped. Repeated
    // addresses are dropped and the resolver's order is kept.
    if ((a->ai_family == AF_INET || a->ai_family == AF_INET6) && inet_ntop(a->ai_family, raw, text, sizeof text) &&
        std::find(out.begin(), out.end(), text) == out.end())
      out.push_back(text);
  }
  freeaddrinfo(found);
  return out;
}

Network::Network()
    : lookup(system_lookup),
      private_address(is_private_ip),
      port_for([](const std::string&, int port) { return port; }) {}

bool is_private(const std::string& host_in, const Network& net) {
  std::string host = host_in;
  std::transform(host.begin(), host.end(), host.begin(), [](unsigned char c) { return std::tolower(c); });
  if (!host.empty() && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  host = host.substr(0, host.find('%'));
  if (is_private_name(host)) return true;
  // Big enough for either family; just the success of the parse is used, not the bytes.
  in6_addr any;
  if (inet_pton(AF_INET, host.c_str(), &any) == 1 || inet_pton(AF_INET6, host.c_str(), &any) == 1)
    return net.private_address(host);
  // A failed lookup gives no addresses and so false: that answer doesn't show that the host
  // exists.
  auto addresses = net.lookup(host);
  return std::any_of(addresses.begin(), addresses.end(), [&](const std::string& a) { return net.private_address(a); });
}

}  // namespace oz::weblink
