/*
 * Checks the record writers and readers in two ways: by sending a value through a writer and back
 * through its reader, and by giving readers byte sequences built by hand. The hand-built ones
 * supply what the writers cannot be asked for, such as version-1 bodies, false counts and bodies
 * that stop early. RawRecord gathers body fields in call order and puts the 12-byte header in
 * front when Make is called, so the order of the chained calls is the wire layout. Several tests
 * preset the target with a value other than the expected one, so that a reader which leaves the
 * field alone is noticed. The tests share no state.
 */
#include "esp32/KelvarRecords.h"

#include "base/Blob.h"
#include "base/NameList.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

using BlobPtr = std::unique_ptr<Blob>;

// Builds a record by hand: header, then the body as given.
class RawRecord {
public:
  // The value's bytes go in as they lie in memory, so the body has the byte order of the machine
  // that runs the test.
  RawRecord &I32(int32_t v) { return Put(&v, 4); }
  RawRecord &U32(uint32_t v) { return Put(&v, 4); }
  RawRecord &I64(int64_t v) { return Put(&v, 8); }
  RawRecord &Byte(uint8_t v) { return Put(&v, 1); }
  // The stored length counts the terminator: "pw" becomes 3, 'p', 'w', 0, and an empty text
  // becomes 1 and a single zero byte.
  RawRecord &Text(const std::string &s) {
    I32(static_cast<int32_t>(s.size() + 1));
    Put(s.c_str(), static_cast<int32_t>(s.size() + 1));
    return *this;
  }
  // Appends bare bytes without a length in front. The typed methods end up here, and the returned
  // reference is what lets calls be chained.
  RawRecord &Put(const void *p, int32_t n) {
    body_.insert(body_.end(), static_cast<const uint8_t *>(p), static_cast<const uint8_t *>(p) + n);
    return *this;
  }
  /// The record with its header; length may claim more than the body holds.
  BlobPtr Make(uint32_t type, uint32_t version) const {
    std::vector<uint8_t> bytes(12);
    // Counts the body alone: two I32 fields give 8 here and a blob of 20 bytes.
    const int32_t length = static_cast<int32_t>(body_.size());
    std::memcpy(bytes.data(), &type, 4);
    std::memcpy(bytes.data() + 4, &version, 4);
    std::memcpy(bytes.data() + 8, &length, 4);
    bytes.insert(bytes.end(), body_.begin(), body_.end());
    // The vector dies on return, so the blob has to hold bytes of its own.
    return BlobPtr(CreateBlobCopy(bytes.data(), static_cast<int32_t>(bytes.size())));
  }

private:
  std::vector<uint8_t> body_;
};

// The parts go in the order of the dotted text: "a", "b", "c", "x" prints as a.b.c.x. An empty
// last part is used for a path that names a device only.
QNPointDef Point(const char *c, const char *m, const char *d, const char *p) {
  QNPointDef point;
  point.Set(c, m, d, p);
  return point;
}

TEST(KelvarRecords, EspComSettingsVersions) {
  EspComSettings written;
  written.baud = 9600;
  written.deviceAddress = 12;
  written.parity = 'E';
  written.master = 0;
  written.enabled = 0;
  BlobPtr blob(EspComSettingsWrite(written, nullptr));
  ASSERT_TRUE(blob);
  uint32_t version = 0;
  std::memcpy(&version, blob->Data() + 4, 4);
  // Bytes 4 to 7 of the header hold the version, between the type and the body length.
  EXPECT_EQ(2u, version);
  EspComSettings read;
  // Set against the written 0, so the 0 expected below can only come from the record.
  read.enabled = 1;
  ASSERT_TRUE(EspComSettingsRead(read, blob.get(), nullptr));
  EXPECT_EQ(0, read.enabled);
  EXPECT_EQ(9600, read.baud);
  EXPECT_EQ('E', read.parity);
  EXPECT_STREQ("Slave", read.MasterText());

  // The version-1 body ends with the master byte. The target starts with enabled at 0, so the 1
  // expected afterwards must be supplied by the reader.
  BlobPtr v1 = RawRecord().I32(4800).I32(3).I32('O').Byte(1).Make(9018, 1);
  EspComSettings old;
  old.enabled = 0;
  ASSERT_TRUE(EspComSettingsRead(old, v1.get(), nullptr));
  EXPECT_EQ(1, old.enabled);
  EXPECT_EQ(4800, old.baud);
  EXPECT_STREQ("Master", old.MasterText());
}

TEST(KelvarRecords, ImageInfoVersionOneReadsBlankZero) {
  // This body opens with the i64 value because version 1 has no blank byte before it. A new
  // ImageInfo has blank at 1, so the reader must set 0 itself; reading a blank byte here would
  // also shift every later field.
  BlobPtr v1 = RawRecord().I64(77).Text("proj.qpj").Text("prog").Text("1.2").Byte(1).Byte(9).Byte(0).Make(9007, 1);
  ImageInfo info;
  ASSERT_TRUE(ImageInfoRead(info, v1.get(), nullptr));
  EXPECT_EQ(0, info.blank);
  EXPECT_EQ(77, info.value);
  EXPECT_STREQ("proj.qpj", info.projectFile);
  EXPECT_EQ(9, info.raw);

  ImageInfo written;
  // Differs from the default of 1, which shows that a version-2 record really carries the byte.
  written.blank = 0;
  written.value = -5;
  std::strcpy(written.compilerVersion, "7.0.1");
  BlobPtr v2(ImageInfoWrite(written, nullptr));
  ImageInfo back;
  ASSERT_TRUE(ImageInfoRead(back, v2.get(), nullptr));
  EXPECT_EQ(0, back.blank);
  EXPECT_EQ(-5, back.value);
  EXPECT_STREQ("7.0.1", back.compilerVersion);
}

TEST(KelvarRecords, HeapFiguresTravelZeroExtended) {
  HeapStatus heap;
  heap.figures[0] = 0xFFFFFFFFu;
  heap.figures[3] = 7;
  BlobPtr blob(HeapStatusWrite(heap, nullptr));
  // The 12-byte header and four figures of 8 bytes each.
  ASSERT_EQ(12 + 32, blob->Size());
  int64_t first = 0;
  std::memcpy(&first, blob->Data() + 12, 8);
  // Had the figure been sign-extended, the stored i64 would be -1.
  EXPECT_EQ(0xFFFFFFFFll, first);
  // A wide stored value keeps its low 32 bits.
  BlobPtr wide = RawRecord().I64(0x1234567890ll).I64(-1).I64(0).I64(5).Make(9001, 1);
  HeapStatus read;
  ASSERT_TRUE(HeapStatusRead(read, wide.get(), nullptr));
  EXPECT_EQ(0x34567890u, read.figures[0]);
  // The stored -1 is 64 one bits, so its low half is 0xFFFFFFFF.
  EXPECT_EQ(0xFFFFFFFFu, read.figures[1]);
  EXPECT_EQ(5u, read.figures[3]);

  AllStatus all;
  all.heap.figures[2] = 0x80000000u;
  std::strcpy(all.alive.runningName, "factory");
  BlobPtr allBlob(AllStatusWrite(all, nullptr));
  AllStatus allBack;
  ASSERT_TRUE(AllStatusRead(allBack, allBlob.get(), nullptr));
  EXPECT_EQ(0x80000000u, allBack.heap.figures[2]);
  EXPECT_STREQ("factory", allBack.alive.runningName);
}

TEST(KelvarRecords, RecListGroupsByDevice) {
  const std::vector<QNPointDef> points = {Point("a", "b", "c", "x"), Point("a", "b", "d", "y"),
                                          Point("a", "b", "c", "z")};
  BlobPtr blob(RecListRecordWrite(points, 42, nullptr));
  ASSERT_TRUE(blob);
  int32_t groups = 0;
  // The body starts with the 8-byte list id, so the group count follows at offset 8.
  std::memcpy(&groups, blob->Data() + 12 + 8, 4);
  EXPECT_EQ(2, groups);
  std::vector<QNPointDef> back;
  int64_t listId = 0;
  ASSERT_TRUE(RecListRecordRead(back, listId, blob.get(), nullptr));
  EXPECT_EQ(42, listId);
  ASSERT_EQ(3u, back.size());
  // Reading does not restore the input order x, y, z. Device c comes first because x opened its
  // group, z joins it there, and d with y follows.
  const char *expected[] = {"a.b.c.x", "a.b.c.z", "a.b.d.y"};
  for (size_t i = 0; i < 3; ++i) {
    char text[256];
    EXPECT_STREQ(expected[i], back[i].ToText(text, sizeof text));
    EXPECT_EQ(4, back[i].count);
  }
}

TEST(KelvarRecords, AutoManBitsClampCount) {
  uint8_t source[4] = {0xA5, 0x5A, 0xFF, 0x01};
  // The capacity of 20 bits wins over the requested 30, and 20 bits round up to 3 bytes of data
  // after the 4-byte count.
  BlobPtr blob(AutoManBitsWrite(BitSpan{source, 20}, 30, nullptr));
  uint32_t stored = 0;
  std::memcpy(&stored, blob->Data() + 12, 4);
  EXPECT_EQ(20u, stored);
  EXPECT_EQ(12 + 4 + 3, blob->Size());

  uint8_t target[2] = {};
  uint32_t count = 0;
  // Nine bits need two bytes. The last byte arrives whole, 0x5A, although only one of its bits is
  // counted, so callers must go by count and not by the bits beyond it.
  ASSERT_TRUE(AutoManBitsRead(BitSpan{target, 9}, count, blob.get(), nullptr));
  EXPECT_EQ(9u, count);
  EXPECT_EQ(0xA5, target[0]);
  EXPECT_EQ(0x5A, target[1]);

  // A stored count far beyond the body reads only what the body holds.
  BlobPtr lying = RawRecord().U32(0xFFFFFFF0u).Byte(0x0F).Make(9027, 1);
  uint8_t big[64] = {};
  ASSERT_TRUE(AutoManBitsRead(BitSpan{big, 512}, count, lying.get(), nullptr));
  // The smallest of the three limits applies: the claimed 0xFFFFFFF0, the capacity of 512, and the
  // 8 bits of the one byte present.
  EXPECT_EQ(8u, count);
  EXPECT_EQ(0x0F, big[0]);
}

TEST(KelvarRecords, TextsAreCutToCapacity) {
  // The reader must step over all 41 stored bytes of the first text, not just the 31 it keeps, or
  // the password would be read from the middle of the run of 's'.
  BlobPtr blob = RawRecord().Text(std::string(40, 's')).Text("pw").Make(9003, 1);
  WifiConfig wifi;
  ASSERT_TRUE(WifiConfigRead(wifi, blob.get(), nullptr));
  EXPECT_EQ(std::string(31, 's'), wifi.ssid);
  EXPECT_STREQ("pw", wifi.password);
  // A body cut short leaves the fields it no longer reaches as they were.
  EXPECT_EQ(1, wifi.ip.dhcp);
  EXPECT_EQ(1, wifi.ip.enabled);

  // Our own writer never sends more than the buffer holds.
  WifiConfig full;
  std::memset(full.ssid, 'q', sizeof full.ssid); // no terminator
  BlobPtr out(WifiConfigWrite(full, nullptr));
  WifiConfig back;
  ASSERT_TRUE(WifiConfigRead(back, out.get(), nullptr));
  // The writer has to stop at the buffer's size, since no zero byte ends the text; 31 of the 32
  // characters come back.
  EXPECT_EQ(std::string(31, 'q'), back.ssid);
}

TEST(KelvarRecords, WifiFlagByteNeverTravels) {
  WifiConfig off;
  std::strcpy(off.ssid, "plant");
  std::strcpy(off.password, "pw");
  off.ip.dhcp = 0;
  off.ip.address.Parse("10.0.0.9");
  WifiConfig on = off;
  on.wifiOn = 1;
  BlobPtr a(WifiConfigWrite(off, nullptr));
  BlobPtr b(WifiConfigWrite(on, nullptr));
  // Both are the 9003 record as it always was: the texts, then DHCP, the
  // four addresses (octets and valid byte) and the enabled byte.
  const uint8_t address[5] = {10, 0, 0, 9, 1}, unset[5] = {};
  // The last byte is ip.enabled. Neither wifiOn nor the record's own valid byte has a place in
  // this layout.
  BlobPtr expected = RawRecord()
                         .Text("plant")
                         .Text("pw")
                         .Byte(0)
                         .Put(address, 5)
                         .Put(unset, 5)
                         .Put(unset, 5)
                         .Put(unset, 5)
                         .Byte(1)
                         .Make(9003, 1);
  // Pointers are used because an initializer list copies its elements and a unique_ptr cannot be
  // copied.
  for (const BlobPtr *written : {&a, &b}) {
    // Equal sizes are required first, so the comparison below cannot run past the shorter blob.
    ASSERT_EQ(expected->Size(), (*written)->Size());
    EXPECT_EQ(0, std::memcmp(expected->Data(), (*written)->Data(), static_cast<size_t>(expected->Size())));
  }

  // Reading leaves the caller's flag byte as it was.
  WifiConfig back;
  back.wifiOn = 1;
  ASSERT_TRUE(WifiConfigRead(back, a.get(), nullptr));
  EXPECT_EQ(1, back.wifiOn);
  EXPECT_STREQ("plant", back.ssid);
  EXPECT_EQ(0, back.ip.dhcp);
  EXPECT_EQ(0, WifiConfig{}.wifiOn);
}

TEST(KelvarRecords, WrongTypeAndVersion) {
  BlobPtr other = RawRecord().I32(1).Make(9099, 1);
  const char *error = nullptr;
  DevAddressRecord address;
  EXPECT_FALSE(DevAddressRecordRead(address, other.get(), &error));
  EXPECT_STREQ("unexpected type", error);
  // DevAddressRecord is version 1, so 1001 is the highest version accepted and 1002 the first one
  // refused.
  BlobPtr newer = RawRecord().I32(1).Make(9023, 1002);
  EXPECT_FALSE(DevAddressRecordRead(address, newer.get(), &error));
  EXPECT_STREQ("unexpected version", error);
  BlobPtr accepted = RawRecord().I32(17).Make(9023, 1001);
  EXPECT_TRUE(DevAddressRecordRead(address, accepted.get(), &error));
  EXPECT_EQ(17, address.address);
  EXPECT_FALSE(DevAddressRecordRead(address, nullptr, &error));
  // A blob without data cannot hold even the header, and must fail just as the null payload above
  // does.
  BlobWrapper empty(nullptr, 0);
  EXPECT_FALSE(DevAddressRecordRead(address, &empty, &error));
}

TEST(KelvarRecords, ModbusLengthsAbove256Fail) {
  MbTransaction mb;
  // 257 is one more than the PDU buffer holds.
  BlobPtr tooLong = RawRecord().I32(1000).Byte(1).I32(5).U32(257).Make(9025, 1);
  const char *error = nullptr;
  EXPECT_FALSE(MbTransactionRecordRead(mb, tooLong.get(), &error));
  EXPECT_NE(nullptr, error);
  ProxyFrame proxy;
  BlobPtr proxyLong = RawRecord().U32(0x7FFFFFFF).Make(9030, 1);
  EXPECT_FALSE(ModbusProxyRecordRead(proxy, proxyLong.get(), &error));

  mb.timeoutMs = 8000;
  mb.flag = 1;
  mb.frame.address = 9;
  // Exactly fills the buffer, the longest frame that must still pass.
  mb.frame.length = 256;
  for (int i = 0; i < 256; ++i)
    mb.frame.pdu[i] = static_cast<uint8_t>(i);
  BlobPtr blob(MbTransactionRecordWrite(mb, nullptr));
  MbTransaction back;
  ASSERT_TRUE(MbTransactionRecordRead(back, blob.get(), nullptr));
  EXPECT_EQ(8000, back.timeoutMs);
  EXPECT_EQ(9, back.frame.address);
  EXPECT_EQ(256, back.frame.length);
  EXPECT_EQ(0, std::memcmp(mb.frame.pdu, back.frame.pdu, 256));
  // A record that ends before its frame does is no frame, not an empty one.
  const BlobPtr cuts[] = {
      RawRecord().I32(1).Byte(0).I32(2).U32(10).Byte(1).Make(9025, 1), // 1 of 10 PDU bytes
      RawRecord().I32(1).Byte(0).I32(2).Make(9025, 1),                 // no length
      RawRecord().I32(1).Make(9025, 1),                                // no address
  };
  for (const BlobPtr &cut : cuts) {
    MbTransaction partial;
    // A marker: a reader that stored the length, or cleared the record, before finding the cut
    // would change this 3.
    partial.frame.length = 3;
    // Cleared in each round, so the text checked below comes from this read and not from an
    // earlier one.
    error = nullptr;
    EXPECT_FALSE(MbTransactionRecordRead(partial, cut.get(), &error));
    EXPECT_STREQ("frame record cut short", error);
    EXPECT_EQ(3, partial.frame.length) << "the record is left as it was";
  }
  ProxyFrame cutProxy;
  // Claims 4 bytes but holds 2.
  BlobPtr proxyCut = RawRecord().U32(4).Byte(1).Byte(2).Make(9030, 1);
  EXPECT_FALSE(ModbusProxyRecordRead(cutProxy, proxyCut.get(), &error));
  EXPECT_EQ(0u, cutProxy.length);
}

// Count-driven readers stop at the end of the body.
TEST(KelvarRecords, CountsBeyondTheBody) {
  // A point is its part count followed by four texts, with the unused ones empty. One complete
  // point follows the huge count, so one is read.
  BlobPtr points = RawRecord().I32(0x7FFFFFFF).I32(2).Text("a").Text("b").Text("").Text("").Make(9026, 1);
  std::vector<QNPointDef> list;
  ASSERT_TRUE(PointListRecordRead(list, points.get(), nullptr));
  EXPECT_EQ(1u, list.size());

  // After the device come a count of 1 << 30 and just two indexes. Reserving space by the claimed
  // count would ask for 4 GB.
  BlobPtr indexes = RawRecord().I32(3).Text("c").Text("m").Text("d").Text("").I32(1 << 30).I32(4).I32(5).Make(9007, 2);
  QNPointDef device;
  std::vector<int32_t> ix;
  ASSERT_TRUE(PointIndexesRecordRead(device, ix, indexes.get(), nullptr));
  EXPECT_EQ((std::vector<int32_t>{4, 5}), ix);

  BlobPtr names = RawRecord().I32(3).Text("c").Text("m").Text("d").Text("").I32(1 << 30).Text("p1").Make(9008, 2);
  MutableNameList *nameList = nullptr;
  ASSERT_TRUE(PointNamesRecordRead(device, &nameList, names.get(), nullptr));
  // Ownership is taken before the next ASSERT, which returns from the test on failure and would
  // otherwise leak the list.
  std::unique_ptr<MutableNameList> owned(nameList);
  ASSERT_EQ(1, owned->Count());
  EXPECT_STREQ("p1", owned->Name(0));

  BlobPtr recList =
      RawRecord().I64(1).I32(1 << 30).I32(3).Text("c").Text("m").Text("d").Text("").I32(1 << 30).Text("p").Make(9012, 1);
  std::vector<QNPointDef> recPoints;
  int64_t id = 0;
  ASSERT_TRUE(RecListRecordRead(recPoints, id, recList.get(), nullptr));
  // Both the group count and the name count inside the group are false here, so both loops must
  // stop at the end of the body.
  EXPECT_EQ(1u, recPoints.size());
}

TEST(KelvarRecords, RoundTripsOfTheOtherRecords) {
  AllIdentInfo ident;
  ident.uptime = 99;
  ident.bootloader = 1;
  std::strcpy(ident.cloudName, "cloudy");
  ident.wifi.address.Parse("10.1.2.3");
  ident.deviceClock = 0x01D0000000000000ull;
  ident.deviceAddress = 247;
  BlobPtr identBlob(AllIdentInfoWrite(ident, nullptr));
  AllIdentInfo identBack;
  ASSERT_TRUE(AllIdentInfoRead(identBack, identBlob.get(), nullptr));
  EXPECT_EQ(99u, identBack.uptime);
  EXPECT_STREQ("cloudy", identBack.cloudName);
  // The comparison covers the valid byte as well as the four octets.
  EXPECT_EQ(ident.wifi.address, identBack.wifi.address);
  EXPECT_EQ(ident.deviceClock, identBack.deviceClock);
  EXPECT_EQ(247, identBack.deviceAddress);

  HistRequest request;
  request.device = Point("c", "m", "d", "");
  request.start = 5;
  request.end = 6;
  request.option = 2;
  std::unique_ptr<MutableNameList> names(CreateMutableNameList());
  names->Add("p1");
  names->Add("p2");
  BlobPtr hist(HistRequestRecordWrite(request, names.get(), nullptr));
  HistRequest requestBack;
  NameList *namesBack = nullptr;
  ASSERT_TRUE(HistRequestRecordRead(requestBack, &namesBack, hist.get(), nullptr));
  std::unique_ptr<NameList> ownedNames(namesBack);
  EXPECT_EQ(6u, requestBack.end);
  EXPECT_EQ(2, requestBack.option);
  ASSERT_EQ(2, ownedNames->Count());
  EXPECT_STREQ("p2", ownedNames->Name(1));

  const uint8_t page[] = {1, 2, 3};
  BlobPtr pic(PicPageRecordWrite(7, page, 3, nullptr));
  int32_t pageNo = 0, size = 0;
  uint8_t *bytes = nullptr;
  ASSERT_TRUE(PicPageRecordRead(pageNo, &bytes, size, pic.get(), nullptr));
  // The array form is needed because the page bytes must be released with delete[].
  std::unique_ptr<uint8_t[]> ownedBytes(bytes);
  EXPECT_EQ(7, pageNo);
  ASSERT_EQ(3, size);
  EXPECT_EQ(3, bytes[2]);

  NameFlagRecord nameFlag;
  std::strcpy(nameFlag.text, "host.example");
  nameFlag.flag = 3;
  BlobPtr nf(NameFlagRecordWrite(nameFlag, nullptr));
  NameFlagRecord nfBack;
  ASSERT_TRUE(NameFlagRecordRead(nfBack, nf.get(), nullptr));
  EXPECT_STREQ("host.example", nfBack.text);
  EXPECT_EQ(3, nfBack.flag);

  ClockPairRecord pair{-1, 2};
  BlobPtr cp(ClockPairRecordWrite(pair, nullptr));
  ClockPairRecord pairBack;
  ASSERT_TRUE(ClockPairRecordRead(pairBack, cp.get(), nullptr));
  EXPECT_EQ(-1, pairBack.first);
  EXPECT_EQ(2, pairBack.second);

  BlobPtr clearNV(ClearNVRecordWrite(nullptr));
  // The record is a bare header with no body, so its type number is all that tells it from the
  // send-history record, whose reader must refuse it below.
  EXPECT_EQ(12, clearNV->Size());
  EXPECT_TRUE(ClearNVRecordRead(clearNV.get(), nullptr));
  EXPECT_FALSE(SendHistoryRecordRead(clearNV.get(), nullptr));
}

TEST(KelvarRecords, IPv4ValueText) {
  struct Case {
    const char *text;
    bool valid;
  };
  const Case cases[] = {{"192.168.1.20", true}, {"0.0.0.0", true},   {"256.1.1.1", false}, {"1.2.3", false},
                        {"1.2.3.4 ", false},    {"0001.2.3.4", false}, {"", false},       {"a.b.c.d", false}};
  for (const auto &c : cases) {
    IPv4Value value;
    value.Parse(c.text);
    EXPECT_EQ(c.valid ? 1 : 0, value.valid) << c.text;
    if (c.valid) {
      char text[32];
      // The text comes back unchanged because the valid cases have no leading zeros, which "%d"
      // would drop.
      EXPECT_STREQ(c.text, value.Format(text, sizeof text));
    }
  }
}

} // namespace
