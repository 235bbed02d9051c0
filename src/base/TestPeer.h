// Test-only helpers: run a peer program (python3 and the like) and read
// hexadecimal test data.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

/// Runs a shell command and returns what it wrote on stdout, or nothing when
/// it could not be started or did not end with status 0.
inline std::optional<std::string> RunPeer(const std::string &command) {
  FILE *pipe = popen(command.c_str(), "r");
  if (!pipe)
    return std::nullopt;
  std::string output;
  char chunk[4096];
  size_t n;
  while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0)
    output.append(chunk, n);
  if (pclose(pipe) != 0)
    return std::nullopt;
  return output;
}

/// True when python3 can be run.
inline bool HavePython() { return RunPeer("python3 -c 'print(1)' 2>/dev/null").has_value(); }

/// The bytes written as pairs of hexadecimal digits.
inline std::string FromHex(const std::string &hex) {
  auto digit = [](char c) { return c <= '9' ? c - '0' : (c | 0x20) - 'a' + 10; };
  std::string bytes;
  for (size_t i = 0; i + 1 < hex.size(); i += 2)
    bytes += static_cast<char>(digit(hex[i]) << 4 | digit(hex[i + 1]));
  return bytes;
}
