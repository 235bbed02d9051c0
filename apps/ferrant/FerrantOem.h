// FerrantOem: the uploader's OEM configuration, the NAME=VALUE text of its
// RCDATA 103. It sets the application name ("DEBUGFerrant" without one),
// replaces the short hardware-core names and hex-file search words of the
// shared tables from code 0 upward, and may hide the ESP32 choice.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

class ResourceSet;

inline constexpr int32_t kFerrantOemRcDataId = 103;

struct FerrantOem {
  /// False only when "HarrowE" is exactly "false".
  bool espChoiceVisible = true;
  /// "ServerGateway": read and kept, used by nothing.
  std::string serverGateway;
};

/// Applies the text (read up to its first zero byte) over the built-in
/// values.
FerrantOem ApplyFerrantOemText(const char *text, size_t length);
/// Sets the built-in application name, then applies RCDATA 103 of the
/// resources. False with detail "Read OEM RCData Error:" when the resource is
/// missing or empty: the built-in values then stay.
bool ReadFerrantOemConfig(const ResourceSet &resources, FerrantOem &oem, std::string &detail);
