// Virtual-node messages: the datagrams between a virtual node and the UDP
// name server, and between two paired nodes. Each is one command byte and
// one tagged stream record (version 100); a Relay carries its payload behind
// the record. One writer and one reader per kind; readers never read past the
// datagram, writers never past their buffer.
#pragma once

#include "base/FileTime.h"

#include <cstdint>

class NameList;

/// Command bytes.
enum VNodeCommand : int {
  kVNodeRegister = 1,
  kVNodeKeepAlive = 2,
  kVNodeRelay = 3,
  kVNodeAck = 4,
  kVNodeAckRegistration = 5,
  kVNodePair = 7,
  kVNodePairingReq = 8,
  kVNodeNodeListReq = 9,
  kVNodeNodeInfoReq = 10,
  kVNodeNodeListRsp = 33,
  kVNodeNodeInfoRsp = 34,
};

inline constexpr uint32_t kVNodeRecordVersion = 100;
/// Texts the readers keep: 31 characters (63 in EXNODELISTRSP) and a zero.
inline constexpr int32_t kVNodeTextSize = 32;
inline constexpr int32_t kVNodeListTextSize = 64;
/// Buffers of the writers: Relay and EXNODELISTRSP, and every other kind.
inline constexpr int32_t kVNodeBigMsgSize = 1450;
inline constexpr int32_t kVNodeMsgSize = 128;
/// Names in one EXNODELISTRSP.
inline constexpr int32_t kVNodeListMaxNames = 20;

/// One node's addresses and times (also the body of EXVNode info Response).
struct VNodeInfo {
  char publicAddress[kVNodeTextSize] = {};
  int32_t port = 0;
  char localAddress[kVNodeTextSize] = {};
  int32_t localPort = 0;
  FILETIME announced = 0;  ///< UTC, when the node was entered or refreshed
  FILETIME lastDirect = 0; ///< UTC, last datagram from its public address; 0: none
};

/// The record type a command byte travels with (0 for 9 and unknown bytes).
uint32_t VNodeRecordType(int command);
/// The command byte of a datagram when it lies in 1 ... 34, else 0.
int VNodePeek(const uint8_t *data, int32_t length);
/// The reader's text for a datagram of another kind ("Not a Relay command"
/// and so on); "" for a byte without a reader.
const char *VNodeNotKindText(int command);

// Writers: the message into out (capacity bytes); *length its size. False
// when it does not fit (nothing usable in out).
bool WriteVNodeRegister(uint8_t *out, int32_t capacity, int32_t *length, const char *first, const char *second);
bool WriteVNodeKeepAlive(uint8_t *out, int32_t capacity, int32_t *length, const char *node, const char *localAddress);
bool WriteVNodeRelay(uint8_t *out, int32_t capacity, int32_t *length, const char *source, uint32_t sourcePort,
                     const char *destination, uint32_t destinationPort, const uint8_t *payload, int32_t payloadLength);
bool WriteVNodeAck(uint8_t *out, int32_t capacity, int32_t *length, const char *text);
bool WriteVNodeAckRegistration(uint8_t *out, int32_t capacity, int32_t *length, const char *publicAddress);
bool WriteVNodePair(uint8_t *out, int32_t capacity, int32_t *length, const char *peer, const char *publicAddress,
                    uint32_t port, const char *localAddress);
bool WriteVNodePairingReq(uint8_t *out, int32_t capacity, int32_t *length, const char *requester,
                          const char *wanted);
/// Count = the smaller of the list's size and 20, then the first names.
bool WriteVNodeNodeListRsp(uint8_t *out, int32_t capacity, int32_t *length, const NameList *names);
bool WriteVNodeNodeInfoReq(uint8_t *out, int32_t capacity, int32_t *length, const char *unused, const char *wanted);
bool WriteVNodeNodeInfoRsp(uint8_t *out, int32_t capacity, int32_t *length, const VNodeInfo &info);

// Readers: true with the fields, or false with *error (when given).
struct VNodeTwoTexts {
  char first[kVNodeTextSize] = {};
  char second[kVNodeTextSize] = {};
};
struct VNodeRelayMsg {
  char source[kVNodeTextSize] = {};
  uint32_t sourcePort = 0;
  char destination[kVNodeTextSize] = {};
  uint32_t destinationPort = 0;
  const uint8_t *payload = nullptr; ///< inside the datagram
  int32_t payloadLength = 0;
};
struct VNodePairMsg {
  char peer[kVNodeTextSize] = {};
  char publicAddress[kVNodeTextSize] = {};
  uint32_t port = 0;
  char localAddress[kVNodeTextSize] = {};
};

bool ReadVNodeRegister(const uint8_t *data, int32_t length, VNodeTwoTexts *out, const char **error);
/// first: the sender's node name, second: its local address.
bool ReadVNodeKeepAlive(const uint8_t *data, int32_t length, VNodeTwoTexts *out, const char **error);
bool ReadVNodeRelay(const uint8_t *data, int32_t length, VNodeRelayMsg *out, const char **error);
bool ReadVNodeAck(const uint8_t *data, int32_t length, char (&text)[kVNodeTextSize], const char **error);
bool ReadVNodeAckRegistration(const uint8_t *data, int32_t length, char (&publicAddress)[kVNodeTextSize],
                              const char **error);
bool ReadVNodePair(const uint8_t *data, int32_t length, VNodePairMsg *out, const char **error);
/// first: the requesting node, second: the wanted one.
bool ReadVNodePairingReq(const uint8_t *data, int32_t length, VNodeTwoTexts *out, const char **error);
/// A new list (the caller owns it) of the names carried, or null.
NameList *ReadVNodeNodeListRsp(const uint8_t *data, int32_t length, const char **error);
/// second: the wanted node.
bool ReadVNodeNodeInfoReq(const uint8_t *data, int32_t length, VNodeTwoTexts *out, const char **error);
bool ReadVNodeNodeInfoRsp(const uint8_t *data, int32_t length, VNodeInfo *out, const char **error);
