// The virtual-node messages.
#include "cloud/VNodeMsgs.h"

#include "base/NameList.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"

#include <cstring>
#include <functional>
#include <memory>

namespace {

// Encodes and decodes the virtual-node datagrams: a command byte, one record with a header and,
// for a relay, raw payload behind the record. Writers hand their fields to WriteVNodeMessage as a
// callback; readers pass OpenVNodeRecord first and then take the fields in the order the writer
// put them, so each pair must change together. A failed write returns false and reports length 0.
// A failed read leaves the caller's output as it was and gives the reason through error.
constexpr const char *kTruncatedText = "truncated message";

// Writes the command byte and one record whose fields body puts; false when
// the buffer is too small for any of it.
bool WriteVNodeMessage(uint8_t *out, int32_t capacity, int32_t *length, int command,
                       const std::function<void(pStreamW &)> &body) {
  // Cleared first, so each failing return below already reports 0.
  if (length)
    *length = 0;
  if (!out || capacity < 1 + kRecordHeaderSize)
    return false;
  out[0] = static_cast<uint8_t>(command);
  // The record is written straight into the caller's buffer behind the command byte, bounded by
  // the capacity that is left.
  std::unique_ptr<bStream> stream(CreatebStreamMem(out + 1, capacity - 1));
  int32_t recordLength = 0;
  {
    pStreamWriter writer(stream.get(), VNodeRecordType(command), kVNodeRecordVersion);
    body(writer);
    // Flushed before Failed and BodyLength are asked, so that both speak of the complete record.
    // On failure the buffer has already been changed, at least in its first byte; its content
    // counts only when true is returned.
    writer.Flush();
    if (writer.Failed())
      return false;
    // BodyLength leaves out the header, so its size is added here and the command byte's below.
    recordLength = kRecordHeaderSize + static_cast<int32_t>(writer.BodyLength());
  }
  if (length)
    *length = 1 + recordLength;
  return true;
}

// The record of a datagram of the given kind, checked; the reader views the
// datagram, so it must outlive the reader.
bool OpenVNodeRecord(const uint8_t *data, int32_t length, int command, bool check, pStreamReader &reader,
                     const char **error) {
  if (!data || length < 1 || data[0] != command) {
    if (error)
      *error = VNodeNotKindText(command);
    return false;
  }
  if (length < 1 + kRecordHeaderSize) {
    if (error)
      *error = kTruncatedText;
    return false;
  }
  // The stored length comes from the datagram, so it is checked against the bytes really there
  // before a reader uses it. A negative length is refused, and the sum is made in 64 bits because
  // a length near the 32-bit maximum would overflow. Bytes beyond the record are allowed, since a
  // relay carries its payload there.
  const pStreamHeader header = pStreamHeader::Decode(data + 1);
  if (header.length < 0 || int64_t{header.length} + kRecordHeaderSize > length - 1) {
    if (error)
      *error = kTruncatedText;
    return false;
  }
  reader = pStreamReader(data + 1, length - 1);
  // Type and version are checked after the size, so a record that does not fit is reported as
  // truncated whatever its type.
  if (check && !reader.Check(VNodeRecordType(command), kVNodeRecordVersion, error))
    return false;
  return true;
}

// Once ok is false later reads do nothing, so a caller can list its fields in a row and test ok
// once at the end. A result of 0 means failure, not an empty text, because even an empty text
// takes its 4-byte count.
bool ReadVNodeText(pStreamReader &reader, char *buffer, int32_t size, bool &ok) {
  if (ok && reader.GetString(buffer, size) == 0)
    ok = false;
  return ok;
}

bool ReadVNodeU32(pStreamReader &reader, uint32_t *value, bool &ok) {
  if (ok && reader.GetUInt32(value) == 0)
    ok = false;
  return ok;
}

// A field that cannot be read is reported as truncated, whichever field it was. error is left
// alone on success.
bool FinishVNodeRead(bool ok, const char **error) {
  if (!ok && error)
    *error = kTruncatedText;
  return ok;
}

bool ReadVNodeTwoTexts(const uint8_t *data, int32_t length, int command, VNodeTwoTexts *out, const char **error) {
  pStreamReader reader;
  if (!OpenVNodeRecord(data, length, command, true, reader, error))
    return false;
  // Filled locally and copied out only when both texts were read, so the caller does not see half
  // a message.
  VNodeTwoTexts texts;
  bool ok = true;
  ReadVNodeText(reader, texts.first, sizeof texts.first, ok);
  ReadVNodeText(reader, texts.second, sizeof texts.second, ok);
  if (ok && out)
    *out = texts;
  return FinishVNodeRead(ok, error);
}

// The text is taken as a reference to an array, so the compiler refuses a buffer of another size
// and the copy of the whole array below fits.
bool ReadVNodeOneText(const uint8_t *data, int32_t length, int command, char (&text)[kVNodeTextSize],
                      const char **error) {
  pStreamReader reader;
  if (!OpenVNodeRecord(data, length, command, true, reader, error))
    return false;
  char got[kVNodeTextSize] = {};
  bool ok = true;
  ReadVNodeText(reader, got, sizeof got, ok);
  if (ok)
    std::memcpy(text, got, sizeof got);
  return FinishVNodeRead(ok, error);
}

} // namespace

// The record type is not always the command byte: five commands use their own value, the others
// are mapped to 6 through 10. Writers and checking readers both come here, so the two sides agree.
// An unknown command gives 0.
uint32_t VNodeRecordType(int command) {
  switch (command) {
  case kVNodeRegister:
  case kVNodeKeepAlive:
  case kVNodeRelay:
  case kVNodeAck:
  case kVNodeAckRegistration:
    return static_cast<uint32_t>(command);
  case kVNodePair:
    return 6;
  case kVNodePairingReq:
    return 7;
  case kVNodeNodeListRsp:
    return 8;
  case kVNodeNodeInfoReq:
    return 9;
  case kVNodeNodeInfoRsp:
    return 10;
  default:
    return 0;
  }
}

// Looks at the first byte only and accepts 1 to 34, so 35 or an empty datagram gives 0. A nonzero
// result says nothing about the record behind it, which the matching reader still has to check.
int VNodePeek(const uint8_t *data, int32_t length) {
  if (!data || length < 1 || data[0] < 1 || data[0] > 34)
    return 0;
  return data[0];
}

const char *VNodeNotKindText(int command) {
  switch (command) {
  case kVNodeRegister:
    return "Not a Register command";
  case kVNodeKeepAlive:
    return "Not a Keep Alive command";
  case kVNodeRelay:
    return "Not a Relay command";
  case kVNodeAck:
    return "Not a ACK command";
  case kVNodeAckRegistration:
    return "Not ACKREGISTRATION command";
  case kVNodePair:
    return "Not a PAIR command";
  case kVNodePairingReq:
    return "Not a PAIRINGREQ command";
  case kVNodeNodeListRsp:
    return "Not a EXNODELISTRSP response";
  case kVNodeNodeInfoReq:
    return "Not a Get EXVNode info REQ command";
  case kVNodeNodeInfoRsp:
    return "Not a EXVNode info Response";
  default:
    return "";
  }
}

bool WriteVNodeRegister(uint8_t *out, int32_t capacity, int32_t *length, const char *first, const char *second) {
  return WriteVNodeMessage(out, capacity, length, kVNodeRegister, [&](pStreamW &w) {
    w.PutString(first);
    w.PutString(second);
  });
}

bool WriteVNodeKeepAlive(uint8_t *out, int32_t capacity, int32_t *length, const char *node, const char *localAddress) {
  return WriteVNodeMessage(out, capacity, length, kVNodeKeepAlive, [&](pStreamW &w) {
    w.PutString(node);
    w.PutString(localAddress);
  });
}

bool WriteVNodeRelay(uint8_t *out, int32_t capacity, int32_t *length, const char *source, uint32_t sourcePort,
                     const char *destination, uint32_t destinationPort, const uint8_t *payload, int32_t payloadLength) {
  // Receives the length of the record alone. The caller's length is set only once the payload is
  // known to fit.
  int32_t recordEnd = 0;
  // The order matters: payload arguments are checked first, then the record is written, and only
  // then is recordEnd known for the last test. That test subtracts instead of adding, which cannot
  // overflow. With capacity 1000 and a record ending at 80, a payload of 920 bytes fits and 921 is
  // refused.
  if (payloadLength < 0 || (payloadLength > 0 && !payload) ||
      !WriteVNodeMessage(out, capacity, &recordEnd, kVNodeRelay, [&](pStreamW &w) {
        w.PutString(source);
        w.PutUInt32(sourcePort);
        w.PutString(destination);
        w.PutUInt32(destinationPort);
      }) ||
      payloadLength > capacity - recordEnd) {
    if (length)
      *length = 0;
    return false;
  }
  // An empty payload may come with a null pointer, which must not be given to memcpy.
  if (payloadLength > 0)
    std::memcpy(out + recordEnd, payload, static_cast<size_t>(payloadLength));
  if (length)
    *length = recordEnd + payloadLength;
  return true;
}

bool WriteVNodeAck(uint8_t *out, int32_t capacity, int32_t *length, const char *text) {
  return WriteVNodeMessage(out, capacity, length, kVNodeAck, [&](pStreamW &w) { w.PutString(text); });
}

bool WriteVNodeAckRegistration(uint8_t *out, int32_t capacity, int32_t *length, const char *publicAddress) {
  return WriteVNodeMessage(out, capacity, length, kVNodeAckRegistration,
                           [&](pStreamW &w) { w.PutString(publicAddress); });
}

bool WriteVNodePair(uint8_t *out, int32_t capacity, int32_t *length, const char *peer, const char *publicAddress,
                    uint32_t port, const char *localAddress) {
  return WriteVNodeMessage(out, capacity, length, kVNodePair, [&](pStreamW &w) {
    w.PutString(peer);
    w.PutString(publicAddress);
    w.PutUInt32(port);
    w.PutString(localAddress);
  });
}

bool WriteVNodePairingReq(uint8_t *out, int32_t capacity, int32_t *length, const char *requester,
                          const char *wanted) {
  return WriteVNodeMessage(out, capacity, length, kVNodePairingReq, [&](pStreamW &w) {
    w.PutString(requester);
    w.PutString(wanted);
  });
}

bool WriteVNodeNodeListRsp(uint8_t *out, int32_t capacity, int32_t *length, const NameList *names) {
  // A null list is written like an empty one, as a count of 0.
  const int32_t total = names ? names->Count() : 0;
  // Names beyond kVNodeListMaxNames are left out without an error. A buffer too small for the
  // remaining names fails the whole message and does not shorten the list.
  const int32_t count = total < kVNodeListMaxNames ? total : kVNodeListMaxNames;
  return WriteVNodeMessage(out, capacity, length, kVNodeNodeListRsp, [&](pStreamW &w) {
    // The count goes first and must equal the number of names the loop writes, because the reader
    // relies on it.
    w.PutInt32(count);
    for (int32_t i = 0; i < count; ++i)
      w.PutString(names->Name(i));
  });
}

bool WriteVNodeNodeInfoReq(uint8_t *out, int32_t capacity, int32_t *length, const char *unused, const char *wanted) {
  return WriteVNodeMessage(out, capacity, length, kVNodeNodeInfoReq, [&](pStreamW &w) {
    // Still written although its name says unused: the reader expects two texts and finds the
    // wanted node in the second.
    w.PutString(unused);
    w.PutString(wanted);
  });
}

bool WriteVNodeNodeInfoRsp(uint8_t *out, int32_t capacity, int32_t *length, const VNodeInfo &info) {
  return WriteVNodeMessage(out, capacity, length, kVNodeNodeInfoRsp, [&](pStreamW &w) {
    w.PutString(info.publicAddress);
    // The ports are signed in VNodeInfo but unsigned in the record. The reader casts them back, so
    // -1 travels as 0xFFFFFFFF and returns as -1.
    w.PutUInt32(static_cast<uint32_t>(info.port));
    w.PutString(info.localAddress);
    w.PutUInt32(static_cast<uint32_t>(info.localPort));
    w.PutUInt64(info.announced);
    w.PutUInt64(info.lastDirect);
  });
}

bool ReadVNodeRegister(const uint8_t *data, int32_t length, VNodeTwoTexts *out, const char **error) {
  return ReadVNodeTwoTexts(data, length, kVNodeRegister, out, error);
}

bool ReadVNodeKeepAlive(const uint8_t *data, int32_t length, VNodeTwoTexts *out, const char **error) {
  return ReadVNodeTwoTexts(data, length, kVNodeKeepAlive, out, error);
}

bool ReadVNodeRelay(const uint8_t *data, int32_t length, VNodeRelayMsg *out, const char **error) {
  pStreamReader reader;
  if (!OpenVNodeRecord(data, length, kVNodeRelay, true, reader, error))
    return false;
  VNodeRelayMsg relay;
  bool ok = true;
  ReadVNodeText(reader, relay.source, sizeof relay.source, ok);
  ReadVNodeU32(reader, &relay.sourcePort, ok);
  ReadVNodeText(reader, relay.destination, sizeof relay.destination, ok);
  ReadVNodeU32(reader, &relay.destinationPort, ok);
  if (ok) {
    // Uses the record's stated length, not the place where reading stopped, so the payload is
    // found even if the record holds more than these four fields. OpenVNodeRecord has checked that
    // the record fits, so the payload length is 0 or more.
    const int32_t recordEnd = 1 + kRecordHeaderSize + reader.Length();
    // Points into the datagram without copying, so the message can be used only as long as data
    // stays valid.
    relay.payload = data + recordEnd;
    relay.payloadLength = length - recordEnd;
    if (out)
      *out = relay;
  }
  return FinishVNodeRead(ok, error);
}

bool ReadVNodeAck(const uint8_t *data, int32_t length, char (&text)[kVNodeTextSize], const char **error) {
  return ReadVNodeOneText(data, length, kVNodeAck, text, error);
}

bool ReadVNodeAckRegistration(const uint8_t *data, int32_t length, char (&publicAddress)[kVNodeTextSize],
                              const char **error) {
  return ReadVNodeOneText(data, length, kVNodeAckRegistration, publicAddress, error);
}

bool ReadVNodePair(const uint8_t *data, int32_t length, VNodePairMsg *out, const char **error) {
  pStreamReader reader;
  if (!OpenVNodeRecord(data, length, kVNodePair, true, reader, error))
    return false;
  VNodePairMsg pair;
  bool ok = true;
  // The order follows WriteVNodePair, with the port between the two addresses.
  ReadVNodeText(reader, pair.peer, sizeof pair.peer, ok);
  ReadVNodeText(reader, pair.publicAddress, sizeof pair.publicAddress, ok);
  ReadVNodeU32(reader, &pair.port, ok);
  ReadVNodeText(reader, pair.localAddress, sizeof pair.localAddress, ok);
  if (ok && out)
    *out = pair;
  return FinishVNodeRead(ok, error);
}

bool ReadVNodePairingReq(const uint8_t *data, int32_t length, VNodeTwoTexts *out, const char **error) {
  return ReadVNodeTwoTexts(data, length, kVNodePairingReq, out, error);
}

NameList *ReadVNodeNodeListRsp(const uint8_t *data, int32_t length, const char **error) {
  pStreamReader reader;
  // The list's record is read without its type and version check.
  if (!OpenVNodeRecord(data, length, kVNodeNodeListRsp, false, reader, error))
    return nullptr;
  int32_t count = 0;
  // A record without a readable count gives no list at all, unlike one that merely ends early in
  // its names.
  if (reader.GetInt32(&count) == 0) {
    if (error)
      *error = kTruncatedText;
    return nullptr;
  }
  // Created here and handed to the caller.
  MutableNameList *names = CreateMutableNameList();
  char name[kVNodeListTextSize];
  // Each name takes at least its 4-byte count: the loop ends with the record
  // whatever the stored count claims.
  for (int32_t i = 0; i < count && reader.GetString(name, sizeof name) != 0; ++i)
    names->Add(name);
  // A count larger than the names present is no error: a count of 5 with three names gives a list
  // of three. A zero or negative count gives an empty list and not null.
  return names;
}

bool ReadVNodeNodeInfoReq(const uint8_t *data, int32_t length, VNodeTwoTexts *out, const char **error) {
  return ReadVNodeTwoTexts(data, length, kVNodeNodeInfoReq, out, error);
}

bool ReadVNodeNodeInfoRsp(const uint8_t *data, int32_t length, VNodeInfo *out, const char **error) {
  pStreamReader reader;
  if (!OpenVNodeRecord(data, length, kVNodeNodeInfoRsp, true, reader, error))
    return false;
  VNodeInfo info;
  // The read helper takes unsigned words, so the ports go through locals and are converted only
  // after every field was read.
  uint32_t port = 0;
  uint32_t localPort = 0;
  bool ok = true;
  ReadVNodeText(reader, info.publicAddress, sizeof info.publicAddress, ok);
  ReadVNodeU32(reader, &port, ok);
  ReadVNodeText(reader, info.localAddress, sizeof info.localAddress, ok);
  ReadVNodeU32(reader, &localPort, ok);
  // The 64-bit fields have no helper, so ok is tested and updated here by hand; if the first read
  // fails, the second is not tried.
  if (ok && (reader.GetUInt64(&info.announced) == 0 || reader.GetUInt64(&info.lastDirect) == 0))
    ok = false;
  if (ok && out) {
    info.port = static_cast<int32_t>(port);
    info.localPort = static_cast<int32_t>(localPort);
    *out = info;
  }
  return FinishVNodeRead(ok, error);
}
