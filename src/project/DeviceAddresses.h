// Device addresses: the Modbus addresses a device on a comm may have, and the
// reading of address lists ("3,10, 101:110") held to them. Everything that
// takes device addresses from the user keeps to this one rule.
#pragma once

#include <cstdint>
#include <vector>

/// The address Modbus masters keep for themselves.
inline constexpr int32_t kMasterDeviceAddress = 247;
/// The addresses a device on a comm may have (0 is Modbus's broadcast).
inline constexpr int32_t kFirstDeviceAddress = 1;
inline constexpr int32_t kLastDeviceAddress = 254;

/// True when a device may have the address; false with the error prompt's
/// text in message when it lies outside 1 ... 254 or is 247.
bool IsDeviceAddress(int32_t address, char *message, int32_t size);

/// Reads an address list such as "3,10, 101:110" (ParseNumberList). False
/// with the error prompt's text in message, naming the first address outside
/// 1 ... 254 or else 247, and the list untouched; a text that gives no
/// address is accepted empty. Otherwise the addresses are appended.
bool ParseDeviceAddresses(const char *text, std::vector<int32_t> &addresses, char *message, int32_t size);
