// IPv4 host addresses: a host name or dotted quad resolved to an address, and
// the address as dotted text. The sockets resolve their destinations here.
#pragma once

#include <cstdint>
#include <string>

/// The size of the transports' own name and error texts.
inline constexpr int kNetTextSize = 256;

/// The name that stands for the limited broadcast address 255.255.255.255.
inline constexpr const char kBroadcastHostName[] = "BROADCAST_HOST_NAME";

/// The IPv4 address (network byte order) of a dotted quad, of
/// kBroadcastHostName, or of a host name through the system's look-up (its
/// first IPv4 address). False, with address 0, for a null or empty name, a
/// name that cannot be resolved and the address 0.0.0.0.
bool ResolveIPv4(const char *host, uint32_t &address);
/// "%d.%d.%d.%d" of an address in network byte order.
std::string IPv4Text(uint32_t address);
/// True for an address of 127.0.0.0/8 (network byte order).
bool IsLoopbackIPv4(uint32_t address);
