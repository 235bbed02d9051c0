/*
 * Checks the answer records byte by byte, then has a separate Python program read them back, so
 * that a mistake shared by the writer and the C++ reader would still show. Expected bytes are
 * built a 32-bit word at a time, header first. The history record is made from a streamer's buffer
 * through the same reader type the manager's tests use.
 */
#include "webviewer/VSDataRecords.h"

#include "base/Blob.h"
#include "base/TestPeer.h"
#include "base/bStream.h"
#include "webviewer/VSHistDataStreamer.h"

#include "VSFixtures_test.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using vstest::Bytes;
using vstest::Time;
using vstest::Word;

// Runs one write on a fresh stream, expects it to succeed and copies the bytes out before the
// stream is destroyed.
Bytes Written(const std::function<bool(bStream *)> &write) {
  std::unique_ptr<bStreamPlus> out(CreatebStreamPlus(4096));
  EXPECT_TRUE(write(out.get()));
  return Bytes(out->Data(), out->Data() + out->Size());
}

TEST(VSDataRecords, ValuesRecordIsTheCountAndTheFloats) {
  // Unaligned payload bytes, as a queue message may hold them.
  const float values[3] = {21.5f, -1e37f, 0.0f};
  // The extra byte in front shifts the floats off their natural alignment.
  uint8_t payload[1 + sizeof values];
  std::memcpy(payload + 1, values, sizeof values);
  Bytes expected;
  Word(expected, 101);
  Word(expected, 100);
  // The body length leaves out the 12-byte header: 4 for the count and 3 x 4 for the floats.
  Word(expected, 16);
  Word(expected, 3);
  Word(expected, 0x41AC0000); // 21.5
  Word(expected, 0xFCF0BDC2); // -1e37
  Word(expected, 0);
  EXPECT_EQ(Written([&](bStream *s) { return WriteValuesResponse(s, payload + 1, sizeof values); }), expected);

  // A length that is no multiple of 4 drops the rest; none gives n = 0.
  EXPECT_EQ(Written([&](bStream *s) { return WriteValuesResponse(s, payload + 1, 7); }).size(), 12u + 4 + 4);
  // Even without values the body holds its count, so its length is 4. The null pointer is allowed
  // because nothing is read from it.
  Bytes empty;
  Word(empty, 101);
  Word(empty, 100);
  Word(empty, 4);
  Word(empty, 0);
  EXPECT_EQ(Written([](bStream *s) { return WriteValuesResponse(s, nullptr, 0); }), empty);
}

TEST(VSDataRecords, OKRecordIsOneTextField) {
  Bytes expected;
  Word(expected, 102);
  Word(expected, 100);
  // 4 bytes of text length and the 3 bytes of "OK" with its NUL, which the length counts.
  Word(expected, 7);
  Word(expected, 3);
  expected.push_back('O');
  expected.push_back('K');
  expected.push_back(0);
  EXPECT_EQ(Written([](bStream *s) { return WriteOKResponse(s); }), expected);
}

TEST(VSDataRecords, AStreamThatCannotTakeTheRecordIsReported) {
  // The record needs 12 + 4 + 16 = 32 bytes, so the stream runs out within the values and the
  // writer must return false.
  uint8_t small[20];
  std::unique_ptr<bStream> out(CreatebStreamMem(small, sizeof small));
  const float values[4] = {1, 2, 3, 4};
  EXPECT_FALSE(WriteValuesResponse(out.get(), values, sizeof values));
}

TEST(VSDataRecords, AnIndependentReaderWalksRecords101And103Back) {
  SKIP_WITHOUT_PEER(HavePython(), "python3");
  TempFolder folder;
  std::unique_ptr<bStreamPlus> out(CreatebStreamPlus(4096));
  const float values[4] = {1.25f, -7.5f, 1e30f, 0.0f};
  ASSERT_TRUE(WriteValuesResponse(out.get(), values, sizeof values));
  // Three points: two segments of 2 and 1 records, a point without
  // segments, one segment of one record.
  std::unique_ptr<VSHistDataStreamer> s(CreateVSHistDataStreamer(3));
  // Counts come first: each AddPoint is followed by as many AddSegment calls as it announces, and
  // each AddSegment by as many records.
  s->AddPoint(2);
  s->AddSegment(2);
  s->AddRecord(133500000000000000, 20.5f, 20.0f, 21.0f);
  s->AddRecord(133500000600000000, 21.5f, 21.0f, 22.0f);
  s->AddSegment(1);
  s->AddRecord(133500720000000000, -3.0f, -4.0f, -2.0f);
  s->AddPoint(0);
  s->AddPoint(1);
  s->AddSegment(1);
  // A time of -1 has all 64 bits set, which shows that the time's bytes pass through unchanged.
  s->AddRecord(-1, 0.5f, 0.25f, 0.75f);
  Blob *buffer = s->GetBlob();
  std::unique_ptr<VSHistDataReader> reader(CreateVSHistDataReader(buffer->Data(), buffer->Size()));
  // Goes right behind the values record in the same stream. Its body is 108 bytes: 4 for the point
  // count, then 72, 4 and 28 for the three points.
  ASSERT_TRUE(WriteHistResponse(out.get(), *reader));
  // The size is given because the records contain zero bytes, at which a plain C string would end.
  folder.Write("answers.bin", std::string(reinterpret_cast<const char *>(out->Data()), out->Size()));

  // Steps from record to record by the header's length alone, and asserts that the history's
  // counts lead to exactly the same end.
  const char *script = R"PY(
import struct, sys
b = open(sys.argv[1], 'rb').read()
at, out = 0, []
while at < len(b):
    kind, version, length = struct.unpack_from('<IIi', b, at)
    body, at = at + 12, at + 12 + length
    if kind == 101:
        n = struct.unpack_from('<i', b, body)[0]
        out.append('101/%d: %s' % (version, ' '.join('%g' % v for v in struct.unpack_from('<%df' % n, b, body + 4))))
    elif kind == 103:
        p = body
        P = struct.unpack_from('<i', b, p)[0]; p += 4
        points = []
        for i in range(P):
            S = struct.unpack_from('<i', b, p)[0]; p += 4
            segs = []
            for j in range(S):
                R = struct.unpack_from('<i', b, p)[0]; p += 4
                recs = []
                for k in range(R):
                    t, v, lo, hi = struct.unpack_from('<Qfff', b, p); p += 20
                    recs.append('%d %g %g %g' % (t, v, lo, hi))
                segs.append(','.join(recs))
            points.append('[' + ';'.join(segs) + ']')
        assert p == at, 'the body ends with the last record'
        out.append('103/%d: %d %s' % (version, P, ' '.join(points)))
print('|'.join(out))
)PY";
  folder.Write("read.py", script);
  const auto got = RunPeer("python3 " + (folder / "read.py") + " " + (folder / "answers.bin"));
  ASSERT_TRUE(got.has_value());
  // The last time is printed as 2^64 - 1, since the script reads times as unsigned. The empty
  // brackets are the point without segments.
  EXPECT_EQ(*got, "101/100: 1.25 -7.5 1e+30 0|"
                  "103/100: 3 [133500000000000000 20.5 20 21,133500000600000000 21.5 21 22;"
                  "133500720000000000 -3 -4 -2] [] [18446744073709551615 0.5 0.25 0.75]\n");
}

} // namespace
