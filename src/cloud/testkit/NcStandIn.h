// Stand-ins of a network controller's server and of the cloud relay, for the
// tests and benchmarks of the remote run times.
//
// NcStandIn: the controller's server on the transaction server kit, with an
// identity server of a settable version. It records each command (id,
// version, record body, access string), requires the controller's password
// as the access string, and answers from a script (acknowledge, a result
// record, an error reply, a closed connection, or silence) or, once the
// script is used up, as a small controller would: values per block, a full
// controller status, the cloud-history names and the history reply (plain).
//
// It also takes chunked controller definitions (11101/11102), reassembling
// them by transfer id and decompressing them with liblzo2's safe
// decompressor, independent of our own; serves a held controller definition
// as GetDef chunks (11103); answers upload status polls (14101) from a step
// sequence; and can hold back or refuse any chosen request.
//
// CloudRelayStandIn: the relay on the cloud base port, with identity and SHP
// on one port number. It reads the controller's name (14102) and answers
// 1000 with a version, 1 with a text, 999, or nothing; after 1000 it relays
// the connection to the controller stand-in registered under that name.
#pragma once

#include "cloud/testkit/TransactionServerKit.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class pStreamW;
struct CtrlStatusInfo;

struct NcRequest {
  int32_t commandId = 0;
  uint32_t version = 0;
  /// The request record's body (its 12-byte header left out).
  std::vector<uint8_t> body;
  std::string accessString;
};

struct NcAnswer {
  enum Kind { kAck, kRecord, kError, kClose, kSilence };
  Kind kind = kAck;
  /// kRecord: the reply id (the command id when 0), the record's bytes, and
  /// whether they go enciphered.
  int32_t replyId = 0;
  std::vector<uint8_t> record;
  bool encrypt = true;
  /// kError: the controller's code and text.
  int32_t code = 0;
  std::string text;

  static NcAnswer Ack() { return NcAnswer{}; }
  static NcAnswer Record(std::vector<uint8_t> bytes, int32_t replyId = 0) {
    NcAnswer a;
    a.kind = kRecord;
    a.record = std::move(bytes);
    a.replyId = replyId;
    return a;
  }
  static NcAnswer Error(int32_t code, std::string text) {
    NcAnswer a;
    a.kind = kError;
    a.code = code;
    a.text = std::move(text);
    return a;
  }
  static NcAnswer Close() {
    NcAnswer a;
    a.kind = kClose;
    return a;
  }
  static NcAnswer Silence() {
    NcAnswer a;
    a.kind = kSilence;
    return a;
  }
};

/// The bytes of one top-level record whose body body writes.
std::vector<uint8_t> NcRecordBytes(uint32_t type, uint32_t version, const std::function<void(pStreamW &)> &body);
/// Writes the controller status record of that version (100 to 110) with
/// the fields of status into parent, nested.
void NcWriteStatusRecord(pStreamW &parent, uint32_t version, const CtrlStatusInfo &status);

class NcStandIn {
public:
  /// Listens on port (0: the system's choice) for the controller with this
  /// password; its identity answers version.
  explicit NcStandIn(const char *password, uint32_t version = 143, int port = 0);
  ~NcStandIn();
  NcStandIn(const NcStandIn &) = delete;
  NcStandIn &operator=(const NcStandIn &) = delete;

  int Port() const;
  void SetVersion(uint32_t version);
  /// The next requests take these answers in order, then the built-in ones.
  void Script(NcAnswer answer);
  /// Waits ms before each answer (a slow controller).
  void SetAnswerDelay(int32_t ms);

  std::vector<NcRequest> Requests() const;
  bool WaitForRequests(size_t count, int32_t ms = 30000) const;
  /// True once two requests were being handled at the same time.
  bool Overlapped() const;
  /// The definitions whose last chunk arrived, decompressed (empty when the
  /// decompression failed), in order of arrival.
  std::vector<std::vector<uint8_t>> Definitions() const;
  /// Serves bytes (a compressed definition) as GetDef chunks of chunkBytes.
  void HoldDefinition(std::vector<uint8_t> bytes, uint32_t chunkBytes = 6390);
  /// The upload status replies, one per poll; the last repeats.
  struct UploadStep {
    int32_t step = 0;
    int32_t steps = 0;
    bool failed = false;
    std::string text;
    bool done = false;
  };
  void ScriptUploadSteps(std::vector<UploadStep> steps);
  /// Request number index (from 0) of commandId waits until Release.
  void HoldRequest(int32_t commandId, int index);
  /// True once a held request arrived and waits.
  bool WaitHeld(int32_t ms = 30000) const;
  void Release();
  /// Request number index (from 0) of commandId is refused with code and text.
  void RefuseRequest(int32_t commandId, int index, int32_t code, std::string text);
  /// The last value written to the block of that name (0 when none).
  float Value(const char *blockName) const;
  TransactionServerKit &Kit();

  // The maintenance commands (14106-14115): each is answered with a record
  // of its own type.
  /// The application name the identity answers ("NcStandIn" by default; a
  /// controller answers "Vexo").
  void SetName(const char *name);
  /// The body of the reply record to GetConfigFile (14106) or GetIPConfig
  /// (14113): the nested records the controller holds.
  void HoldMaintenanceReply(int32_t commandId, std::vector<uint8_t> body);
  /// The firmware parts (14115) put together in part order once the closing
  /// part 999 arrived and the parts add up to the announced length; empty
  /// before or when they do not.
  std::vector<uint8_t> Firmware() const;
  uint32_t FirmwareStart() const;
  /// The eight fields of the last clock (14111) it was sent.
  std::vector<int16_t> ClockSent() const;

private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

enum class RelayAnswer { kConnect, kError, kUnknown, kSilence };

class CloudRelayStandIn {
public:
  CloudRelayStandIn();
  ~CloudRelayStandIn();
  CloudRelayStandIn(const CloudRelayStandIn &) = delete;
  CloudRelayStandIn &operator=(const CloudRelayStandIn &) = delete;

  /// The port of the relay's SHP and identity servers.
  int Port() const;
  /// How the next connections are answered: 1000 and version, 1 and text,
  /// 999, or nothing.
  void SetAnswer(RelayAnswer answer, int32_t version = 143, const char *text = "");
  /// Sends a keep-alive frame right behind the 1000 answer, in the same write.
  void SetTrailingKeepAlive(bool send);
  /// Relays connections naming name to the loopback port.
  void AddController(const char *name, int port);

  /// The payloads of the 14102 frames received, as sent (with the NUL).
  std::vector<std::string> NamesReceived() const;
  /// The ids of the frames the relayed clients sent after the handshake.
  std::vector<int32_t> RelayedIds() const;
  /// Waits until a relayed client sent a frame with this id.
  bool WaitForRelayedId(int32_t id, int32_t ms = 30000) const;

private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};
