// The addresses a listener on every address (0.0.0.0 or ::) can be reached
// at (the stand's page, a live feed's socket): the machine's own, as a
// browser writes them in a URL's host.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace gauge::live {

// Whether `host` is the address of every interface: nothing for another
// address or a name; false for 0.0.0.0 (IPv4 alone), true for :: (IPv6,
// which takes IPv4 connections too).
std::optional<bool> EveryAddress(const std::string& host);

// The machine's own addresses on interfaces that are up: the IPv4 ones
// ("127.0.0.1", "192.0.2.2"), and with `ipv6` the IPv6 ones in brackets
// ("[::1]"), link-local ones left out (a browser cannot name their
// interface); loopback first.
std::vector<std::string> OwnAddresses(bool ipv6);

}  // namespace gauge::live
