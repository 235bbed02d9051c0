// The non-volatile values blob: sizes, round trips, cut names, foreign and
// damaged blobs, and the layout as an independent reader sees it.
#include "runtime/NonVolatile.h"

#include "base/RefHolder.h"
#include "base/TestPeer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// ToBlob hands over an array that unique_ptr frees with delete[], and it sets size as it does so.
// The blob must therefore be made before size is used to bound the copy.
std::vector<uint8_t> NonVolatileBytes(NonVolatileWriter &writer) {
  int32_t size = 0;
  std::unique_ptr<uint8_t[]> bytes(writer.ToBlob(size));
  return std::vector<uint8_t>(bytes.get(), bytes.get() + size);
}

std::unique_ptr<NonVolatileReader> ReadNonVolatile(const std::vector<uint8_t> &bytes) {
  return std::unique_ptr<NonVolatileReader>(
      CreateNonVolatileReader(bytes.data(), static_cast<int32_t>(bytes.size())));
}

// Overwrites four bytes in place, low byte first, so at + 4 must not pass the end. 2003 is 0x7D3
// and is written as D3 07 00 00.
void PutU32(std::vector<uint8_t> &bytes, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i)
    bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(NonVolatileTest, SizesAndRoundTrip) {
  std::unique_ptr<NonVolatileWriter> empty(CreateNonVolatileWriter());
  const std::vector<uint8_t> none = NonVolatileBytes(*empty);
  // The header alone: three 32-bit numbers (12 bytes), a 64-byte name and a 32-bit count make 80.
  EXPECT_EQ(80u, none.size());
  auto emptyBack = ReadNonVolatile(none);
  EXPECT_EQ(0, emptyBack->GetCount());
  EXPECT_STRNE("", emptyBack->GetName()); // stamped

  std::unique_ptr<NonVolatileWriter> writer(CreateNonVolatileWriter());
  EXPECT_EQ(1, writer->Add("SETPOINT", 21.5f));
  EXPECT_EQ(2, writer->Add("HYST", -0.25f));
  const std::vector<uint8_t> two = NonVolatileBytes(*writer);
  // 80 header bytes plus two records of 68, each a 64-byte name and a 4-byte float.
  ASSERT_EQ(216u, two.size());
  auto back = ReadNonVolatile(two);
  ASSERT_EQ(2, back->GetCount());
  EXPECT_STREQ(emptyBack->GetName(), back->GetName()); // same second, or a minute apart at worst
  EXPECT_STREQ("SETPOINT", back->GetRecord(0)->name);
  EXPECT_FLOAT_EQ(21.5f, back->GetValue(0));
  EXPECT_STREQ("HYST", back->GetRecord(1)->name);
  EXPECT_FLOAT_EQ(-0.25f, back->GetValue(1));
  // The nearest indexes outside 0..1. Both getters must answer with null or zero instead of
  // reading past the records.
  for (int32_t i : {-1, 2}) {
    EXPECT_EQ(nullptr, back->GetRecord(i));
    EXPECT_EQ(0.0f, back->GetValue(i));
  }
}

TEST(NonVolatileTest, LongNamesKeepSixtyThreeCharacters) {
  std::unique_ptr<NonVolatileWriter> writer(CreateNonVolatileWriter());
  // Seven characters more than fit: the 64-byte name field keeps its last byte for the terminating
  // zero, which leaves 63.
  const std::string name(70, 'N');
  writer->Add(name.c_str(), 1.0f);
  auto back = ReadNonVolatile(NonVolatileBytes(*writer));
  ASSERT_EQ(1, back->GetCount());
  EXPECT_EQ(name.substr(0, 63), back->GetRecord(0)->name);
}

TEST(NonVolatileTest, UnusableBlobsReadEmpty) {
  std::unique_ptr<NonVolatileWriter> writer(CreateNonVolatileWriter());
  writer->Add("A", 1.0f);
  writer->Add("B", 2.0f);
  const std::vector<uint8_t> good = NonVolatileBytes(*writer);
  struct Case {
    const char *what;
    std::vector<uint8_t> bytes;
  };
  std::vector<Case> cases;
  // Each case takes its own copy of good and damages it through cases.back(), so good stays intact
  // for the next one.
  cases.push_back({"type 2003", good});
  PutU32(cases.back().bytes, 0, 2003);
  cases.push_back({"count beyond the body", good});
  // The count is at offset 76, the last field of the header. Three records would need 80 + 3 * 68
  // = 284 bytes, but the blob has 216.
  PutU32(cases.back().bytes, 76, 3);
  cases.push_back({"huge count", good});
  // This count times 68 does not fit in 32 bits, so a size check done in 32-bit arithmetic could
  // wrap and let it through.
  PutU32(cases.back().bytes, 76, 0x7FFFFFFF);
  cases.push_back({"negative count", good});
  // As a signed 32-bit number this is -1, which a check against an upper bound alone would accept.
  PutU32(cases.back().bytes, 76, 0xFFFFFFFF);
  // 206 bytes remain: the first record (80 to 147) is whole and the second (148 to 215) is cut.
  // The reader must give up the whole blob, not return one record.
  cases.push_back({"cut in the second record", std::vector<uint8_t>(good.begin(), good.end() - 10)});
  // 40 bytes end inside the name field (12 to 75), before there is any count to read.
  cases.push_back({"cut in the header", std::vector<uint8_t>(good.begin(), good.begin() + 40)});
  cases.push_back({"nothing", {}});
  for (const Case &c : cases) {
    auto reader = ReadNonVolatile(c.bytes);
    EXPECT_EQ(0, reader->GetCount()) << c.what;
    EXPECT_STREQ("", reader->GetName()) << c.what;
    EXPECT_EQ(nullptr, reader->GetRecord(0)) << c.what;
  }
  std::unique_ptr<NonVolatileReader> null(CreateNonVolatileReader(nullptr, 0));
  EXPECT_EQ(0, null->GetCount());
}

TEST(NonVolatileTest, LayoutDecodesWithPythonStruct) {
  SKIP_WITHOUT_PEER(HavePython(), "python3");
  std::unique_ptr<NonVolatileWriter> writer(CreateNonVolatileWriter());
  writer->Add("SETPOINT", 21.5f);
  writer->Add("HYST", -0.25f);
  const std::vector<uint8_t> bytes = NonVolatileBytes(*writer);
  TempFolder folder;
  folder.Write("nv.bin", std::string(bytes.begin(), bytes.end()));
  // The '<' formats read little-endian without padding, so the offsets are those of the bytes
  // themselves. Record i starts at 80 + 68 * i.
  const std::string script =
      "import struct,sys\n"
      "b=open(sys.argv[1],'rb').read()\n"
      "t,v,n=struct.unpack_from('<III',b,0)\n"
      "h=struct.unpack_from('64s',b,12)[0].split(b'\\0')[0].decode()\n"
      "c=struct.unpack_from('<I',b,76)[0]\n"
      "r=[struct.unpack_from('<64sf',b,80+68*i) for i in range(c)]\n"
      "print(t,v,n,len(b),c,';'.join('%s=%g'%(x.split(b'\\0')[0].decode(),y) for x,y in r),h)\n";
  folder.Write("nv.py", script);
  const auto out = RunPeer("python3 " + (folder / "nv.py") + " " + (folder / "nv.bin"));
  ASSERT_TRUE(out.has_value());
  auto reader = ReadNonVolatile(bytes);
  // The third number, 204, is the 216-byte length less the 12 bytes of the three leading numbers.
  // The stamped name comes from the C++ reader, so both decoders have to agree on it.
  EXPECT_EQ(std::string("2004 100 204 216 2 SETPOINT=21.5;HYST=-0.25 ") + reader->GetName() + "\n", *out);
}

} // namespace
