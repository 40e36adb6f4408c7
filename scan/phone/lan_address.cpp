/*
 * Finds the IPv4 address under which other devices on the network can likely reach this computer.
 * Each probe asks the system which local address it would use towards a target, and the first
 * usable answer wins. The host name's address is the fallback. When neither gives one, the result
 * is empty.
 */
#include "scan/phone/lan_address.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <memory>

namespace oz {

namespace {

bool begins(const std::string& text, const char* with) { return text.rfind(with, 0) == 0; }

// The probes: a common home-router address, a private range, and a documentation address
// standing for the internet. Only the routing table is consulted.
constexpr const char* PROBES[] = {"192.168.1.1", "10.255.255.255", "203.0.113.1"};

// Connecting a datagram socket sends nothing: it only makes the system choose a route and bind a
// local address, which getsockname then reads. The port just has to be nonzero. Without a route
// connect fails and the probe gives nothing.
std::optional<std::string> local_address_towards(const char* probe) {
  int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::nullopt;
  std::unique_ptr<int, void (*)(int*)> closer(&fd, [](int* f) { ::close(*f); });
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(1);
  if (::inet_pton(AF_INET, probe, &to.sin_addr) != 1) return std::nullopt;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) return std::nullopt;
  sockaddr_in local{};
  socklen_t length = sizeof local;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) != 0) return std::nullopt;
  char text[INET_ADDRSTRLEN] = {};
  if (!::inet_ntop(AF_INET, &local.sin_addr, text, sizeof text)) return std::nullopt;
  return std::string(text);
}

std::optional<std::string> host_name_address() {
  char name[256] = {};
  // One byte is held back so the name stays zero-terminated even if it is cut short.
  if (::gethostname(name, sizeof name - 1) != 0) return std::nullopt;
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  if (::getaddrinfo(name, nullptr, &hints, &found) != 0 || !found) return std::nullopt;
  std::unique_ptr<addrinfo, void (*)(addrinfo*)> owned(found, ::freeaddrinfo);
  char text[INET_ADDRSTRLEN] = {};
  auto* address = reinterpret_cast<sockaddr_in*>(found->ai_addr);
  if (!::inet_ntop(AF_INET, &address->sin_addr, text, sizeof text)) return std::nullopt;
  return std::string(text);
}

}  // namespace

// The order of `probed` is the order of preference. Loopback, link-local and all-zero probe
// answers are passed over, since another device couldn't use them.
std::optional<std::string> pick_lan_address(const std::vector<std::optional<std::string>>& probed,
                                            const std::optional<std::string>& host_name_address) {
  for (const auto& address : probed)
    if (address && !address->empty() && !begins(*address, "127.") && !begins(*address, "169.254.") &&
        *address != "0.0.0.0")
      return address;
  if (host_name_address && !host_name_address->empty() && !begins(*host_name_address, "127.") &&
      *host_name_address != "0.0.0.0")
    return host_name_address;
  return std::nullopt;
}

std::optional<std::string> lan_ip() {
  std::vector<std::optional<std::string>> probed;
  for (const char* probe : PROBES) {
    probed.push_back(local_address_towards(probe));
    // Choosing after each probe skips the later ones once an address is found, and leaves the host
    // name lookup, which may wait on the network, for last.
    if (auto chosen = pick_lan_address(probed, std::nullopt)) return chosen;
  }
  return pick_lan_address(probed, host_name_address());
}

bool is_loopback(const std::string& address) {
  in_addr v4{};
  return ::inet_pton(AF_INET, address.c_str(), &v4) == 1 && (ntohl(v4.s_addr) >> 24) == 127;
}

}  // namespace oz
