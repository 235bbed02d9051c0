// A stand-in of the cloud server for the tests of the cloud server
// interface: the UDP identity server on the base port and the transaction
// server on base + 1 (TransactionServerKit), serving requests 21101-21113.
//
// 21101 is answered with a record 21101 holding a name-list record of the
// names set; 21102 with a record 21102 of the chosen version (100 to 106)
// holding the sample values below; every other request with 22101 (or the
// reply id set). The kit's knobs give error replies, closed connections and
// silence. The records are written here from their wire tables, not with
// the client's own writers.
#pragma once

#include "cloud/testkit/TransactionServerKit.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

/// The values of the 21102 reply, with the version that first carries each.
struct CloudInfoSample {
  static constexpr const char *kName = "controller-7";
  static constexpr int64_t kA = -4000000000LL;
  static constexpr const char *kSecond = "second";
  static constexpr const char *kThird = "third";
  static constexpr int32_t kB = 12;
  static constexpr int32_t kC = 13;
  static constexpr int64_t kD = 14000000000LL, kE = 15, kF = -16, kG = 17; // 101
  static constexpr uint8_t kH = 1;
  static constexpr uint64_t kI = 0xF0000000000000F1ULL;
  static constexpr const char *kFourth = "fourth";
  static constexpr int32_t kK = 19, kJ = 20; // 102, K first
  static constexpr int64_t kL = 21;          // 103
  static constexpr const char *kM = "text M", *kN = "text N", *kO = "text O"; // 104
  static constexpr int32_t kP = 22;                                          // 106
  static constexpr uint8_t kQ = 1;                                           // 106
};

class CloudServerStandIn {
public:
  CloudServerStandIn();
  ~CloudServerStandIn();
  CloudServerStandIn(const CloudServerStandIn &) = delete;
  CloudServerStandIn &operator=(const CloudServerStandIn &) = delete;

  /// The base port (UDP identity); the transaction server is on base + 1.
  int BasePort() const;
  void SetNames(std::vector<std::string> names);
  void SetInfoVersion(uint32_t version);
  /// The reply id of the status requests (22101 by default).
  void SetStatusReplyId(int32_t id);
  /// Lets the base port's identity server go silent (false) or answer.
  void SetIdentityUp(bool up);
  TransactionServerKit &Kit();

private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};
