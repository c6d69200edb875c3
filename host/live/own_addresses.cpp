/*
 * Finds the addresses at which a listener bound to every interface can be reached, written as URL
 * host text. EveryAddress tells from a host string whether it names every IPv4 address or every
 * IPv6 address. OwnAddresses walks the interface list, taking interfaces that are up, and keeps
 * loopback addresses ahead of the others.
 */
#include "live/own_addresses.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <algorithm>

namespace gauge::live {

std::optional<bool> EveryAddress(const std::string& host) {
  in_addr v4{};
  in6_addr v6{};
  // inet_pton fails for names, and other literal addresses fail the test after it; both fall
  // through to nullopt.
  if (inet_pton(AF_INET, host.c_str(), &v4) == 1 && v4.s_addr == htonl(INADDR_ANY)) return false;
  if (inet_pton(AF_INET6, host.c_str(), &v6) == 1 && IN6_IS_ADDR_UNSPECIFIED(&v6)) return true;
  return std::nullopt;
}

std::vector<std::string> OwnAddresses(bool ipv6) {
  std::vector<std::string> loopback, others;
  ifaddrs* list = nullptr;
  // If the interface list cannot be read, loopback alone is offered.
  if (getifaddrs(&list) != 0) return {"127.0.0.1"};
  for (const ifaddrs* i = list; i; i = i->ifa_next) {
    if (!i->ifa_addr || !(i->ifa_flags & IFF_UP)) continue;
    char text[INET6_ADDRSTRLEN] = {};
    std::string name;
    if (i->ifa_addr->sa_family == AF_INET) {
      inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in*>(i->ifa_addr)->sin_addr, text, sizeof text);
      name = text;
    } else if (ipv6 && i->ifa_addr->sa_family == AF_INET6) {
      const in6_addr& a = reinterpret_cast<const sockaddr_in6*>(i->ifa_addr)->sin6_addr;
      if (IN6_IS_ADDR_LINKLOCAL(&a)) continue;
      inet_ntop(AF_INET6, &a, text, sizeof text);
      name.append("[").append(text).append("]");
    } else {
      continue;
    }
    auto& into = (i->ifa_flags & IFF_LOOPBACK) ? loopback : others;
    // An address seen on several interfaces, or listed twice, is kept once.
    if (std::find(into.begin(), into.end(), name) == into.end()) into.push_back(name);
  }
  freeifaddrs(list);
  // IPv4 before IPv6 within each group: "127.0.0.1" comes first.
  const auto v4_first = [](const std::string& a, const std::string& b) { return (a[0] == '[') < (b[0] == '['); };
  std::stable_sort(loopback.begin(), loopback.end(), v4_first);
  std::stable_sort(others.begin(), others.end(), v4_first);
  loopback.insert(loopback.end(), others.begin(), others.end());
  return loopback;
}

}  // namespace gauge::live
