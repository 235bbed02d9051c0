/*
 * Checks the virtual-node wire format by writing messages, patching or cutting the bytes, and
 * reading them back. Small helpers turn each writer's buffer into a string, and a table of ten
 * message kinds pairs a sample datagram with its reader, so that the mismatch and truncation tests
 * can run over all of them. The patches rely on a fixed layout: command byte at offset 0, record
 * type at 1, version at 5, body length at 9 and body from 13, all words little-endian. The last
 * test has a separate Python decoder read three messages, so a mistake shared by writer and reader
 * would still show.
 */
#include "cloud/VNodeMsgs.h"

#include "base/NameList.h"
#include "base/TestPeer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace {

// The explicit length keeps the zero bytes, which nearly every datagram holds. The result is a
// copy, so the caller may reuse its buffer at once.
std::string AsText(const uint8_t *data, int32_t length) {
  return std::string(reinterpret_cast<const char *>(data), static_cast<size_t>(length));
}

// The pointer is a view into the string and is valid only while that string lives unchanged; hence
// the tests keep each datagram in a named variable.
const uint8_t *Bytes(const std::string &s) { return reinterpret_cast<const uint8_t *>(s.data()); }
int32_t Size(const std::string &s) { return static_cast<int32_t>(s.size()); }

// Stores the low byte first whatever the host's order: 1101 (0x44D) becomes 4D 04 00 00. There is
// no bounds check, so at + 4 must not exceed the string's size.
void PutWord(std::string &s, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    s[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
}

std::string KeepAlive(const char *node, const char *address) {
  uint8_t out[kVNodeMsgSize];
  int32_t length = 0;
  // A failed write is reported but does not stop the helper, so the texts must fit. Each takes a
  // four-byte count, its characters and a zero; with 13 bytes in front, 128 bytes leave room for
  // at most 105 characters in both together.
  EXPECT_TRUE(WriteVNodeKeepAlive(out, sizeof out, &length, node, address));
  return AsText(out, length);
}

std::string Pair(const char *peer, const char *address, uint32_t port, const char *local) {
  uint8_t out[kVNodeMsgSize];
  int32_t length = 0;
  EXPECT_TRUE(WriteVNodePair(out, sizeof out, &length, peer, address, port, local));
  return AsText(out, length);
}

std::string Relay(const char *source, uint32_t sourcePort, const char *destination, uint32_t port,
                  const std::string &payload) {
  uint8_t out[kVNodeBigMsgSize];
  int32_t length = 0;
  // Names and payload share what the fixed parts leave: 1450 less 13 for command and header, 10
  // for two counts and zeros and 8 for two ports, so 1419 bytes.
  EXPECT_TRUE(WriteVNodeRelay(out, sizeof out, &length, source, sourcePort, destination, port, Bytes(payload),
                              Size(payload)));
  return AsText(out, length);
}

// Every message kind once, each with a reader that answers whether it read.
struct VNodeKind {
  int command;
  std::string datagram;
  // Takes datagram, length and error slot, and drops the fields read, so one loop can drive
  // readers with different result types.
  std::function<bool(const uint8_t *, int32_t, const char **)> read;
};

std::vector<VNodeKind> EveryKind() {
  std::vector<VNodeKind> kinds;
  // One buffer serves several writers in turn; this works because AsText copies each message
  // before the next one overwrites it. The smaller kinds are still given kVNodeMsgSize as their
  // limit.
  uint8_t out[kVNodeBigMsgSize];
  int32_t n = 0;
  WriteVNodeRegister(out, kVNodeMsgSize, &n, "a", "b");
  // The null result pointer makes the reader only check the datagram, so readers of this shape
  // must accept null.
  kinds.push_back({1, AsText(out, n), [](auto d, auto l, auto e) { return ReadVNodeRegister(d, l, nullptr, e); }});
  kinds.push_back({2, KeepAlive("ab", "10.0.0.1"),
                   [](auto d, auto l, auto e) { return ReadVNodeKeepAlive(d, l, nullptr, e); }});
  kinds.push_back({3, Relay("ab", 5, "cd", 7, "xyz"),
                   [](auto d, auto l, auto e) { return ReadVNodeRelay(d, l, nullptr, e); }});
  WriteVNodeAck(out, kVNodeMsgSize, &n, "ok");
  kinds.push_back({4, AsText(out, n), [](auto d, auto l, auto e) {
                     // This reader takes a reference to an array of exactly this size, so null
                     // cannot be passed and a scratch array is needed.
                     char t[kVNodeTextSize];
                     return ReadVNodeAck(d, l, t, e);
                   }});
  WriteVNodeAckRegistration(out, kVNodeMsgSize, &n, "1.2.3.4");
  kinds.push_back({5, AsText(out, n), [](auto d, auto l, auto e) {
                     char t[kVNodeTextSize];
                     return ReadVNodeAckRegistration(d, l, t, e);
                   }});
  kinds.push_back({7, Pair("cd", "1.2.3.4", 4464, "10.0.0.2"),
                   [](auto d, auto l, auto e) { return ReadVNodePair(d, l, nullptr, e); }});
  WriteVNodePairingReq(out, kVNodeMsgSize, &n, "ab", "cd");
  kinds.push_back({8, AsText(out, n), [](auto d, auto l, auto e) { return ReadVNodePairingReq(d, l, nullptr, e); }});
  std::unique_ptr<MutableNameList> names(CreateMutableNameList());
  names->Add("ab");
  names->Add("cd");
  WriteVNodeNodeListRsp(out, kVNodeBigMsgSize, &n, names.get());
  kinds.push_back({33, AsText(out, n), [](auto d, auto l, auto e) {
                     // The reader hands over a new list, which the unique_ptr frees. Success here
                     // also requires both names, not just a list.
                     std::unique_ptr<NameList> got(ReadVNodeNodeListRsp(d, l, e));
                     return got && got->Count() == 2;
                   }});
  WriteVNodeNodeInfoReq(out, kVNodeMsgSize, &n, "x", "cd");
  kinds.push_back({10, AsText(out, n), [](auto d, auto l, auto e) { return ReadVNodeNodeInfoReq(d, l, nullptr, e); }});
  VNodeInfo info;
  std::strcpy(info.publicAddress, "1.2.3.4");
  info.port = 4464;
  WriteVNodeNodeInfoRsp(out, kVNodeMsgSize, &n, info);
  kinds.push_back({34, AsText(out, n), [](auto d, auto l, auto e) { return ReadVNodeNodeInfoRsp(d, l, nullptr, e); }});
  return kinds;
}

} // namespace

TEST(VNodeMsgs, KeepAliveForTwoLettersIs33Bytes) {
  // 1 command byte, 12 header bytes and a body of 20: "ab" takes 4 + 3 and the address 4 + 9,
  // since each count includes the closing zero.
  const std::string alive = KeepAlive("ab", "10.0.0.1");
  ASSERT_EQ(alive.size(), 33u);
  EXPECT_EQ(alive[0], 2);
  const std::string header = alive.substr(1, 12);
  // The length 12 must be given, because a string built from the literal alone would end at its
  // first zero byte.
  EXPECT_EQ(header, std::string("\x02\0\0\0\x64\0\0\0\x14\0\0\0", 12)); // type 2, version 100, body 20
  VNodeTwoTexts got;
  ASSERT_TRUE(ReadVNodeKeepAlive(Bytes(alive), Size(alive), &got, nullptr));
  EXPECT_STREQ(got.first, "ab");
  EXPECT_STREQ(got.second, "10.0.0.1");
}

TEST(VNodeMsgs, EveryReaderReadsItsKindAndNamesOthersByTheirText) {
  const auto kinds = EveryKind();
  const std::map<int, std::string> texts = {
      {1, "Not a Register command"},        {2, "Not a Keep Alive command"},
      {3, "Not a Relay command"},           {4, "Not a ACK command"},
      {5, "Not ACKREGISTRATION command"},   {7, "Not a PAIR command"},
      {8, "Not a PAIRINGREQ command"},      {33, "Not a EXNODELISTRSP response"},
      {10, "Not a Get EXVNode info REQ command"}, {34, "Not a EXVNode info Response"}};
  for (const auto &kind : kinds) {
    SCOPED_TRACE(kind.command);
    const char *error = nullptr;
    EXPECT_TRUE(kind.read(Bytes(kind.datagram), Size(kind.datagram), &error)) << (error ? error : "");
    EXPECT_EQ(VNodePeek(Bytes(kind.datagram), Size(kind.datagram)), kind.command);
    for (const auto &other : kinds) {
      if (other.command == kind.command)
        continue;
      // Reset for each pair, so that a text left by an earlier reader cannot satisfy the
      // comparison.
      error = nullptr;
      EXPECT_FALSE(kind.read(Bytes(other.datagram), Size(other.datagram), &error));
      EXPECT_EQ(std::string(error ? error : ""), texts.at(kind.command));
    }
  }
}

// The upper bound is the highest command, 34. 6 passes although no command has that value: the
// check is on the range alone, and one byte is enough without any record behind it.
TEST(VNodeMsgs, PeekTakesOnlyOneTo34) {
  const struct {
    uint8_t first;
    int expected;
  } cases[] = {{0, 0}, {1, 1}, {6, 6}, {34, 34}, {35, 0}, {255, 0}};
  for (const auto &c : cases)
    EXPECT_EQ(VNodePeek(&c.first, 1), c.expected) << int(c.first);
  EXPECT_EQ(VNodePeek(nullptr, 0), 0);
}

TEST(VNodeMsgs, TypeAndVersionChecks) {
  std::string pair = Pair("cd", "1.2.3.4", 4464, "10.0.0.2");
  const char *error = nullptr;
  std::string wrongType = pair;
  // The command byte stays 7, so the reader gets past its kind check and fails on the record type
  // instead.
  PutWord(wrongType, 1, 7); // command byte 7 with the PAIRINGREQ record type
  EXPECT_FALSE(ReadVNodePair(Bytes(wrongType), Size(wrongType), nullptr, &error));
  EXPECT_STREQ(error, "unexpected type");

  const struct {
    uint32_t version;
    bool passes;
  } versions[] = {{100, true}, {1100, true}, {1101, false}};
  // Newer versions are accepted up to 1000 above the current 100; 1100 and 1101 sit on either side
  // of that limit.
  for (const auto &v : versions) {
    std::string alive = KeepAlive("ab", "10.0.0.1");
    PutWord(alive, 5, v.version);
    error = nullptr;
    EXPECT_EQ(ReadVNodeKeepAlive(Bytes(alive), Size(alive), nullptr, &error), v.passes) << v.version;
    if (!v.passes) {
      EXPECT_STREQ(error, "unexpected version");
    }
  }
}

TEST(VNodeMsgs, NodeListCarriesTwentyNamesAndSkipsTheCheck) {
  std::unique_ptr<MutableNameList> names(CreateMutableNameList());
  for (int i = 0; i < 25; ++i)
    names->Add(("node" + std::to_string(100 + i)).c_str());
  uint8_t out[kVNodeBigMsgSize];
  int32_t n = 0;
  ASSERT_TRUE(WriteVNodeNodeListRsp(out, sizeof out, &n, names.get()));
  std::string rsp = AsText(out, n);
  uint32_t count = 0;
  // The name count is the first body field, directly after the command byte and the 12-byte
  // header.
  std::memcpy(&count, rsp.data() + 13, 4);
  EXPECT_EQ(count, 20u);
  PutWord(rsp, 1, 999); // another type and version: still read
  PutWord(rsp, 5, 5000);
  std::unique_ptr<NameList> got(ReadVNodeNodeListRsp(Bytes(rsp), Size(rsp), nullptr));
  ASSERT_TRUE(got);
  ASSERT_EQ(got->Count(), 20);
  for (int i = 0; i < 20; ++i)
    EXPECT_EQ(std::string(got->Name(i)), "node" + std::to_string(100 + i));
}

TEST(VNodeMsgs, RelayPayloadFollowsTheRecord) {
  // Covers no payload, one byte and a large one; the largest datagram is 13 + 22 + 1350 = 1385
  // bytes, within the 1450 of the buffer.
  const struct {
    std::string payload;
  } cases[] = {{""}, {"x"}, {std::string(1350, 'p')}};
  for (const auto &c : cases) {
    // 0x8005 has the top bit of a 16-bit port set, so a port passed through a signed 16-bit value
    // would come back changed.
    const std::string relay = Relay("ab", 0x8005, "cd", 7, c.payload);
    VNodeRelayMsg got;
    ASSERT_TRUE(ReadVNodeRelay(Bytes(relay), Size(relay), &got, nullptr));
    EXPECT_STREQ(got.source, "ab");
    EXPECT_EQ(got.sourcePort, 0x8005u);
    EXPECT_STREQ(got.destination, "cd");
    EXPECT_EQ(got.destinationPort, 7u);
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(got.payload), static_cast<size_t>(got.payloadLength)),
              c.payload);
  }
}

TEST(VNodeMsgs, NamesAreCut) {
  // 80 characters still fit the Keep Alive buffer (13 + 85 + 13 = 111 bytes), so the cut to 31
  // happens in the reader. List names have the larger limit of 63.
  const std::string longName(80, 'n');
  const std::string alive = KeepAlive(longName.c_str(), "10.0.0.1");
  VNodeTwoTexts got;
  ASSERT_TRUE(ReadVNodeKeepAlive(Bytes(alive), Size(alive), &got, nullptr));
  EXPECT_EQ(std::string(got.first), std::string(31, 'n'));

  std::unique_ptr<MutableNameList> names(CreateMutableNameList());
  names->Add(longName.c_str());
  uint8_t out[kVNodeBigMsgSize];
  int32_t n = 0;
  ASSERT_TRUE(WriteVNodeNodeListRsp(out, sizeof out, &n, names.get()));
  std::unique_ptr<NameList> list(ReadVNodeNodeListRsp(out, n, nullptr));
  ASSERT_TRUE(list && list->Count() == 1);
  EXPECT_EQ(std::string(list->Name(0)), std::string(63, 'n'));
}

TEST(VNodeMsgs, ReadersStayInsideTheDatagram) {
  for (const auto &kind : EveryKind()) {
    SCOPED_TRACE(kind.command);
    // Every cut of the datagram, copied so that a read past it is caught.
    for (size_t cut = 0; cut < kind.datagram.size(); ++cut) {
      // From size - 3 on, the record is whole and only "xyz" is shortened. A Relay has no field
      // for its payload length, so these cuts are valid messages.
      if (kind.command == kVNodeRelay && cut >= kind.datagram.size() - 3)
        continue; // only the payload is shorter
      std::unique_ptr<uint8_t[]> copy(new uint8_t[cut + 1]);
      std::memcpy(copy.get(), kind.datagram.data(), cut);
      EXPECT_FALSE(kind.read(copy.get(), static_cast<int32_t>(cut), nullptr)) << cut;
    }
    // Counts that claim more than there is.
    std::string huge = kind.datagram;
    // Offset 9 is the body length. The value is just below the largest int32, so adding an offset
    // to it before comparing could overflow; every reader must refuse it.
    PutWord(huge, 9, 0x7FFFFFF0);
    EXPECT_FALSE(kind.read(Bytes(huge), Size(huge), nullptr));
    std::string bigText = kind.datagram;
    PutWord(bigText, 13, 0x7FFFFFF0);
    // Offset 13 is the first body field, such as a text's count or the number of names. No result
    // is asserted; the call only has to return without leaving the datagram.
    kind.read(Bytes(bigText), Size(bigText), nullptr);
  }
}

TEST(VNodeMsgs, WritersStayInsideTheirBuffer) {
  const std::string payload(1400, 'p');
  for (int32_t capacity = 0; capacity < 1500; capacity += 7) {
    // The 16 extra bytes hold a known pattern, and any write running on past capacity changes it.
    std::vector<uint8_t> buffer(static_cast<size_t>(capacity) + 16, 0xEE);
    int32_t n = -1;
    const bool ok = WriteVNodeRelay(buffer.data(), capacity, &n, "ab", 5, "cd", 7, Bytes(payload), Size(payload));
    // The sum is 1435, a multiple of the step 7, so the loop tests the exact fit as well as 1428,
    // the last size that must fail.
    EXPECT_EQ(ok, capacity >= 1 + 12 + 22 + 1400) << capacity;
    for (size_t i = static_cast<size_t>(capacity); i < buffer.size(); ++i)
      ASSERT_EQ(buffer[i], 0xEE) << capacity;
    n = -1;
    WriteVNodeKeepAlive(buffer.data(), capacity, &n, std::string(200, 'k').c_str(), "10.0.0.1");
    for (size_t i = static_cast<size_t>(capacity); i < buffer.size(); ++i)
      ASSERT_EQ(buffer[i], 0xEE) << capacity;
  }
  uint8_t small[kVNodeMsgSize];
  int32_t n = 0;
  // Needs 13 + 205 + 13 = 231 bytes against 128: a text too long for the buffer is refused, not
  // shortened.
  EXPECT_FALSE(WriteVNodeKeepAlive(small, sizeof small, &n, std::string(200, 'k').c_str(), "10.0.0.1"));
}

TEST(VNodeMsgs, APythonDecoderReadsOurMessages) {
  SKIP_WITHOUT_PEER(HavePython(), "python3");
  TempFolder folder;
  const std::string files[] = {folder.Path() + "alive", folder.Path() + "relay", folder.Path() + "pair"};
  // Each stream is a temporary that closes at the end of its statement, so the files are complete
  // before the decoder starts.
  std::ofstream(files[0], std::ios::binary) << KeepAlive("ab", "10.0.0.1");
  std::ofstream(files[1], std::ios::binary) << Relay("ab", 0x8005, "cd", 7, "hello");
  std::ofstream(files[2], std::ios::binary) << Pair("cd", "1.2.3.4", 4464, "10.0.0.2");
  // Written from the message table: command byte, record header, texts with
  // their counts, u32 fields, the Relay payload behind the record.
  const std::string script = R"(
import struct, sys
def text(b, o):
    (n,) = struct.unpack_from('<i', b, o)
    return b[o + 4:o + 4 + n].split(b'\0')[0].decode(), o + 4 + n
out = []
for path in sys.argv[1:]:
    b = open(path, 'rb').read()
    cmd = b[0]
    rtype, ver, blen = struct.unpack_from('<IIi', b, 1)
    o = 13
    f = [cmd, rtype, ver, blen]
    if cmd == 2:
        a, o = text(b, o); c, o = text(b, o); f += [a, c]
    elif cmd == 3:
        a, o = text(b, o); (sp,) = struct.unpack_from('<I', b, o); o += 4
        d, o = text(b, o); (dp,) = struct.unpack_from('<I', b, o); o += 4
        f += [a, hex(sp), d, dp, b[13 + blen:].decode()]
    elif cmd == 7:
        a, o = text(b, o); p, o = text(b, o); (port,) = struct.unpack_from('<I', b, o); o += 4
        l, o = text(b, o); f += [a, p, port, l]
    f.append(o == 13 + blen)
    out.append(' '.join(str(x) for x in f))
print('|'.join(out))
)";
  std::ofstream(folder.Path() + "decode.py") << script;
  const auto got = RunPeer("python3 " + folder.Path() + "decode.py " + files[0] + " " + files[1] + " " + files[2]);
  ASSERT_TRUE(got);
  // The True ending each part says that the fields read end exactly where the header's body length
  // does; for the Relay that is before "hello".
  EXPECT_EQ(*got, "2 2 100 20 ab 10.0.0.1 True|3 3 100 22 ab 0x8005 cd 7 hello True|"
                  "7 6 100 36 cd 1.2.3.4 4464 10.0.0.2 True\n");
}
