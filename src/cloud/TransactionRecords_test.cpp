// The request records: the checksum, the header child written and read
// back, and every header TxHeaderRead refuses.
#include "cloud/TransactionRecords.h"

#include "base/ByteOrder.h"
#include "base/bStream.h"
#include "cloud/ScrambleFrame.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Records are built either with the production writers or byte by byte, then handed to the
// readers. The hand-built path lets a stored length, type or version disagree with the bytes
// actually present, which the writers cannot produce. FrameOf, HeaderBody and HeaderChild nest in
// that order: body, scrambled frame, child inside a request record. Tables drive the refusal
// tests, with one deviation from a good record in each refused row, so a failing row points at one
// check.
TEST(TransactionRecordsTest, Djb2Hash) {
  const struct {
    std::string bytes;
    uint32_t hash;
  } cases[] = {
      {"", 5381u},
      {"abc", 0x0B885C8Bu},
      {"\x80", 5381u * 33 + 0x80},                         // bytes count unsigned
      {"\xFF\xFF", (5381u * 33 + 0xFF) * 33 + 0xFF},
      {"hello world, wrapping", 0x0CE6D775u},             // wraps at 32 bits
  };
  // The "\x80" row catches signed bytes: unsigned gives 177573 + 128 = 177701, while a signed char
  // would give 177445.
  for (const auto &c : cases) {
    BlobWrapper blob(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
    EXPECT_EQ(c.hash, Djb2Hash(&blob)) << c.bytes;
  }
  // A plain nullptr selects the Blob overload, as the other one takes two arguments.
  EXPECT_EQ(5381u, Djb2Hash(nullptr));
}

// A request record {header child, payload child} as the client writes it.
std::vector<uint8_t> RequestRecord(const TxHeader &header, const std::string &payload, uint32_t payloadType) {
  std::unique_ptr<bStreamPlus> stream(CreatebStreamPlus(4096));
  {
    // The writer lives in its own block so that it is finished before the stream's bytes are taken
    // below.
    pStreamWriter writer(stream.get(), kTxRequestType, kTxVersion);
    TxHeaderWrite(header, writer);
    BlobWrapper blob(payload.data(), static_cast<int32_t>(payload.size()));
    // The type is a parameter because the net-transaction variant writes its payload under 3011,
    // the header's type.
    TxPayloadWrite(&blob, writer, payloadType);
  }
  Blob *b = stream->AsBlob();
  return std::vector<uint8_t>(b->Data(), b->Data() + b->Size());
}

TxHeader SampleHeader() {
  TxHeader header;
  header.transactionId = 1354790;
  // Has the top bit set, so it is negative as int32_t; this checks that the casts in TxHeaderWrite
  // and TxHeaderRead bring the same 32 bits back.
  header.checksum = 0xDEADBEEF;
  std::strcpy(header.accessString, "pkwnz38h");
  return header;
}

TEST(TransactionRecordsTest, HeaderAndPayloadComeBack) {
  // Runs once per payload type. Under 3011 both children have the same type, so only their order
  // tells header from payload.
  for (uint32_t payloadType : {kTxPayloadType, kTxHeaderType}) {
    SCOPED_TRACE(payloadType);
    std::vector<uint8_t> bytes = RequestRecord(SampleHeader(), "payload", payloadType);
    // 12 + (12 + 4 + 256) + (12 + 4 + 7)
    EXPECT_EQ(307u, bytes.size());
    pStreamReader record(bytes.data(), static_cast<int32_t>(bytes.size()));
    TxHeader header;
    ASSERT_TRUE(TxHeaderRead(&header, record));
    EXPECT_EQ(1354790u, header.transactionId);
    EXPECT_EQ(0xDEADBEEFu, header.checksum);
    EXPECT_STREQ("pkwnz38h", header.accessString);
    // Works only after TxHeaderRead, which has moved the parent past the header child.
    std::unique_ptr<Blob> payload = TxPayloadRead(record);
    ASSERT_NE(nullptr, payload);
    EXPECT_EQ("payload", std::string(reinterpret_cast<char *>(payload->Data()), payload->Size()));
  }
}

// The header child of a request record, built by hand: type, version,
// stored frame length, frame.
std::vector<uint8_t> HeaderChild(uint32_t type, uint32_t version, int32_t storedLength,
                                 const std::vector<uint8_t> &frame) {
  std::vector<uint8_t> child(kRecordHeaderSize + 4);
  // The child's own length comes from the real frame size, not from storedLength, so the record
  // stays well formed while the length inside it may lie.
  pStreamHeader{type, version, static_cast<int32_t>(4 + frame.size())}.Encode(child.data());
  StoreInt32(child.data() + kRecordHeaderSize, storedLength);
  child.insert(child.end(), frame.begin(), frame.end());
  std::vector<uint8_t> record(kRecordHeaderSize);
  pStreamHeader{kTxRequestType, kTxVersion, static_cast<int32_t>(child.size())}.Encode(record.data());
  record.insert(record.end(), child.begin(), child.end());
  return record;
}

std::vector<uint8_t> FrameOf(const std::vector<uint8_t> &body) {
  int32_t n = 0;
  // Frames are rounded up to multiples of 256 bytes including 16 bytes of frame header: 84 bytes
  // give 256, and 500 give 768.
  std::unique_ptr<uint8_t[]> frame = ScrambleFrame(body.data(), static_cast<int32_t>(body.size()), &n);
  return std::vector<uint8_t>(frame.get(), frame.get() + n);
}

// The 84-byte header record, with the type and version given.
std::vector<uint8_t> HeaderBody(uint32_t type, uint32_t version, int32_t bodyLength = 72) {
  // The 'x' filling makes id and checksum 0x78787878 and leaves the access string without a NUL. A
  // bodyLength of 70 leaves only 62 bytes for the 64-byte string.
  std::vector<uint8_t> body(static_cast<size_t>(kRecordHeaderSize + bodyLength), 'x');
  pStreamHeader{type, version, bodyLength}.Encode(body.data());
  return body;
}

// A request record of 12 header bytes and no children, for the case where the reader finds nothing
// to open.
std::vector<uint8_t> EmptyRequestRecord() {
  std::vector<uint8_t> record(kRecordHeaderSize);
  pStreamHeader{kTxRequestType, kTxVersion, 0}.Encode(record.data());
  return record;
}

TEST(TransactionRecordsTest, TxHeaderReadRefuses) {
  const std::vector<uint8_t> good = FrameOf(HeaderBody(kTxHeaderType, kTxVersion));
  std::vector<uint8_t> broken = good;
  // Flips one bit in the scrambled body, which starts at byte 16, so the frame CRC no longer
  // matches. A flip past byte 99 would land in the padding, which the CRC does not cover.
  broken[20] ^= 1;
  // Larger than 513 bytes on purpose: the child then really holds the stored length, and the row
  // can fail only on the 512 limit.
  const std::vector<uint8_t> big = FrameOf(std::vector<uint8_t>(500, 1)); // 768 bytes
  const struct {
    const char *what;
    std::vector<uint8_t> record;
    bool read;
  } cases[] = {
      {"a good header", HeaderChild(kTxHeaderType, kTxVersion, 256, good), true},
      {"an older version", HeaderChild(kTxHeaderType, 100, 256, good), true},
      {"child of another type", HeaderChild(kTxPayloadType, kTxVersion, 256, good), false},
      {"child version 102", HeaderChild(kTxHeaderType, 102, 256, good), false},
      {"stored length 0", HeaderChild(kTxHeaderType, kTxVersion, 0, good), false},
      {"stored length -1", HeaderChild(kTxHeaderType, kTxVersion, -1, good), false},
      {"stored length 513", HeaderChild(kTxHeaderType, kTxVersion, 513, big), false},
      {"stored length beyond the child", HeaderChild(kTxHeaderType, kTxVersion, 300, good), false},
      {"a damaged frame", HeaderChild(kTxHeaderType, kTxVersion, 256, broken), false},
      {"inner record of another type",
       HeaderChild(kTxHeaderType, kTxVersion, 256, FrameOf(HeaderBody(kTxPayloadType, kTxVersion))), false},
      {"inner record version 102",
       HeaderChild(kTxHeaderType, kTxVersion, 256, FrameOf(HeaderBody(kTxHeaderType, 102))), false},
      {"inner record too short",
       HeaderChild(kTxHeaderType, kTxVersion, 256, FrameOf(HeaderBody(kTxHeaderType, kTxVersion, 70))), false},
      {"no header child at all", EmptyRequestRecord(), false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // The reader works on the row's own bytes, which outlive it because the table stays in scope.
    pStreamReader record(c.record.data(), static_cast<int32_t>(c.record.size()));
    TxHeader header;
    EXPECT_EQ(c.read, TxHeaderRead(&header, record));
  }
}

TEST(TransactionRecordsTest, AccessStringIsTerminatedWhateverTheFrameHolds) {
  // The header reader must not rely on the sender for the terminator, so the frame is valid but
  // its string field is full.
  std::vector<uint8_t> body = HeaderBody(kTxHeaderType, kTxVersion); // 'x' everywhere, no NUL
  std::vector<uint8_t> bytes = HeaderChild(kTxHeaderType, kTxVersion, 256, FrameOf(body));
  pStreamReader record(bytes.data(), static_cast<int32_t>(bytes.size()));
  TxHeader header;
  ASSERT_TRUE(TxHeaderRead(&header, record));
  // 63 of the 64 characters survive, as the last one is overwritten with NUL.
  EXPECT_EQ(std::string(63, 'x'), header.accessString);
}

// The payload reader ignores the child's type, so even type 7 passes; only the stored length
// decides. The type 7 row also fixes that a zero length gives an empty blob and not null.
TEST(TransactionRecordsTest, TxPayloadReadTakesAnyTypeAndRefusesBadLengths) {
  const struct {
    const char *what;
    uint32_t type;
    int32_t stored;
    int32_t present;
    bool read;
  } cases[] = {
      {"type 3012", kTxPayloadType, 3, 3, true},
      {"type 3011", kTxHeaderType, 3, 3, true},
      {"type 7", 7, 0, 0, true},
      {"negative length", kTxPayloadType, -1, 3, false},
      {"length beyond the child", kTxPayloadType, 4, 3, false},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.what);
    // Two record headers, the length field and the bytes: with 3 present that is 24 + 4 + 3 = 31.
    std::vector<uint8_t> bytes(kRecordHeaderSize * 2 + 4 + static_cast<size_t>(c.present), 'p');
    pStreamHeader{kTxRequestType, kTxVersion, kRecordHeaderSize + 4 + c.present}.Encode(bytes.data());
    // Both record lengths follow the bytes present, so in the refused rows only the stored length
    // is wrong.
    pStreamHeader{c.type, kTxVersion, 4 + c.present}.Encode(bytes.data() + kRecordHeaderSize);
    StoreInt32(bytes.data() + 2 * kRecordHeaderSize, c.stored);
    pStreamReader record(bytes.data(), static_cast<int32_t>(bytes.size()));
    std::unique_ptr<Blob> payload = TxPayloadRead(record);
    EXPECT_EQ(c.read, payload != nullptr);
    if (payload) {
      EXPECT_EQ(c.stored, payload->Size());
    }
  }
}

} // namespace
