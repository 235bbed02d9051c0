#include "compiler/HwProgBuf.h"

#include "base/RefHolder.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// An image with the 29-byte header: info section at info, the given image
// version, and an 8-byte password field filled from pw (0xFF elsewhere).
std::vector<uint8_t> MakeImage(int32_t size, int32_t info, uint8_t version, const std::vector<uint8_t> &pw = {}) {
  std::vector<uint8_t> image(static_cast<size_t>(size));
  for (int32_t i = 0; i < size; ++i)
    image[static_cast<size_t>(i)] = static_cast<uint8_t>(i * 7 + 1);
  image[2] = static_cast<uint8_t>(info);
  image[3] = static_cast<uint8_t>(info >> 8);
  image[22] = 23;
  image[23] = version;
  if (size > 24)
    image[24] = 5;
  auto put = [&](int32_t at, uint8_t v) {
    if (at < size)
      image[static_cast<size_t>(at)] = v;
  };
  for (int i = 0; i < 8; ++i)
    put(info + i, static_cast<uint8_t>(0x10 + i));
  const int32_t at = info + (version <= 16 ? 52 : 53);
  for (size_t i = 0; i < 8; ++i)
    put(at + static_cast<int32_t>(i), i < pw.size() ? pw[i] : 0xFF);
  return image;
}

RefHolder<HwProgBuf> FromBytes(const std::vector<uint8_t> &bytes) {
  return RefHolder<HwProgBuf>(CreateHwProgBufFromBytes(bytes.data(), static_cast<int32_t>(bytes.size())));
}

void ExpectNoHeader(const HwProgBuf &b) {
  EXPECT_EQ(b.ModelType(), 0);
  EXPECT_EQ(b.ImageVersion(), 0);
  EXPECT_EQ(b.ProgramVersion(), 0);
  EXPECT_EQ(b.ProgramId(), 0u);
  EXPECT_STREQ(b.Password(), "");
}

TEST(HwProgBuf, ReadsTheHeaderOfAnImage) {
  const auto image = MakeImage(200, 29, 17, {'a', 'b'});
  auto b = FromBytes(image);
  ASSERT_EQ(b->Size(), 200);
  EXPECT_EQ(std::memcmp(b->Data(), image.data(), image.size()), 0);
  EXPECT_NE(b->Data(), image.data()); // a copy
  EXPECT_EQ(b->ModelType(), 23);
  EXPECT_EQ(b->ImageVersion(), 17);
  EXPECT_EQ(b->ProgramVersion(), 5);
  EXPECT_EQ(b->ProgramId(), 0x1716151413121110u);
  EXPECT_STREQ(b->Password(), "ab");
}

TEST(HwProgBuf, PasswordPlaceDependsOnTheImageVersion) {
  // Version 16 reads at info + 52, version 17 at info + 53.
  auto v16 = MakeImage(120, 30, 16, {'x', 'y', 'z'});
  EXPECT_STREQ(FromBytes(v16)->Password(), "xyz");
  auto v17 = MakeImage(120, 30, 17, {'x', 'y', 'z'});
  EXPECT_STREQ(FromBytes(v17)->Password(), "xyz");
  // Read at the other place, the same bytes give another text.
  v17[23] = 16;
  EXPECT_STRNE(FromBytes(v17)->Password(), "xyz");

  // Eight bytes none of which is 0xFF; a zero byte ends the text there.
  EXPECT_STREQ(FromBytes(MakeImage(120, 29, 17, {'1', '2', '3', '4', '5', '6', '7', '8'}))->Password(), "12345678");
  EXPECT_STREQ(FromBytes(MakeImage(120, 29, 17, {'q', 0, 'r'}))->Password(), "q");
}

TEST(HwProgBuf, ImagesWithoutAHeaderCarryTheirBytesOnly) {
  auto shortImage = FromBytes(MakeImage(28, 25, 17));
  EXPECT_EQ(shortImage->Size(), 28);
  ASSERT_NE(shortImage->Data(), nullptr);
  ExpectNoHeader(*shortImage);

  auto image = MakeImage(200, 29, 17);
  image[2] = 24; // info offset below 25
  auto lowInfo = FromBytes(image);
  EXPECT_EQ(lowInfo->Size(), 200);
  ExpectNoHeader(*lowInfo);

  // An info section that does not reach past the password field: 61 bytes
  // are needed from the info offset for version 17, 60 for version 16.
  auto v17 = MakeImage(29 + 61, 29, 17, {'p'});
  EXPECT_STREQ(FromBytes(v17)->Password(), "p");
  v17.pop_back();
  ExpectNoHeader(*FromBytes(v17));
  auto v16 = MakeImage(29 + 60, 29, 16, {'p'});
  EXPECT_STREQ(FromBytes(v16)->Password(), "p");
  v16.pop_back();
  ExpectNoHeader(*FromBytes(v16));
  // An info offset far beyond the end.
  auto far = MakeImage(100, 29, 17);
  far[2] = 0xFF;
  far[3] = 0xFF;
  ExpectNoHeader(*FromBytes(far));
}

TEST(HwProgBuf, ByteCountsOutsideTheLimitsGiveAnEmptyBuffer) {
  std::vector<uint8_t> big(1000001, 0x55);
  for (int32_t n : {0, -1, 1000001}) {
    RefHolder<HwProgBuf> b(CreateHwProgBufFromBytes(big.data(), n));
    EXPECT_EQ(b->Data(), nullptr) << n;
    EXPECT_EQ(b->Size(), 0) << n;
    ExpectNoHeader(*b);
  }
  RefHolder<HwProgBuf> nullBytes(CreateHwProgBufFromBytes(nullptr, 10));
  EXPECT_EQ(nullBytes->Size(), 0);
  RefHolder<HwProgBuf> largest(CreateHwProgBufFromBytes(big.data(), 1000000));
  EXPECT_EQ(largest->Size(), 1000000);
}

// The image written as record 3005 inside a parent record, then read back.
RefHolder<HwProgBuf> RoundTrip(const HwProgBuf &b) {
  RefHolder<bStreamPlus> s(CreatebStreamPlus(1024));
  {
    pStreamWriter top(s.get(), 1, 100);
    HwProgBuf::Write(b, top);
    top.PutInt32(4242); // what follows the nested record stays readable
  }
  pStreamReader top(s->AsBlob());
  RefHolder<HwProgBuf> back(CreateHwProgBufFromStream(top));
  int32_t after = 0;
  EXPECT_EQ(top.GetInt32(&after), 4);
  EXPECT_EQ(after, 4242);
  return back;
}

TEST(HwProgBuf, RecordRoundTripKeepsBytesAndHeader) {
  const auto image = MakeImage(300, 40, 16, {'p', 'w'});
  auto b = FromBytes(image);
  auto back = RoundTrip(*b);
  ASSERT_EQ(back->Size(), 300);
  EXPECT_EQ(std::memcmp(back->Data(), image.data(), image.size()), 0);
  EXPECT_EQ(back->ModelType(), b->ModelType());
  EXPECT_EQ(back->ImageVersion(), 16);
  EXPECT_EQ(back->ProgramVersion(), b->ProgramVersion());
  EXPECT_EQ(back->ProgramId(), b->ProgramId());
  EXPECT_STREQ(back->Password(), "pw");

  // The record's layout: type 3005, version 100, i32 n, the bytes.
  RefHolder<bStreamPlus> s(CreatebStreamPlus(1024));
  { pStreamWriter top(s.get(), 1, 100); HwProgBuf::Write(*b, top); }
  const uint8_t *bytes = s->Data();
  pStreamHeader header = pStreamHeader::Decode(bytes + 12);
  EXPECT_EQ(header.type, 3005u);
  EXPECT_EQ(header.version, 100u);
  EXPECT_EQ(header.length, 304);
  int32_t n;
  std::memcpy(&n, bytes + 24, 4);
  EXPECT_EQ(n, 300);

  // An empty buffer writes n = 0 and reads back empty.
  RefHolder<HwProgBuf> empty(CreateHwProgBufFromBytes(nullptr, 0));
  EXPECT_EQ(RoundTrip(*empty)->Size(), 0);
}

TEST(HwProgBuf, BadRecordsGiveAnEmptyBuffer) {
  auto read = [](uint32_t type, int32_t n, int32_t bytesHeld) {
    RefHolder<bStreamPlus> s(CreatebStreamPlus(1024));
    {
      pStreamWriter top(s.get(), 1, 100);
      pStreamWChild child(top, type, 100);
      child.PutInt32(n);
      std::vector<uint8_t> bytes(static_cast<size_t>(bytesHeld), 0x33);
      if (bytesHeld > 0)
        child.Write(bytes.data(), bytesHeld);
    }
    pStreamReader top(s->AsBlob());
    RefHolder<HwProgBuf> b(CreateHwProgBufFromStream(top));
    EXPECT_EQ(top.Remaining(), 0); // the parent moved past the record
    return b->Size();
  };
  EXPECT_EQ(read(3005, 50, 50), 50);
  EXPECT_EQ(read(3006, 50, 50), 0);   // another type
  EXPECT_EQ(read(3005, 0, 0), 0);
  EXPECT_EQ(read(3005, 1000001, 8), 0);
  EXPECT_EQ(read(3005, 50, 49), 0);   // fewer bytes than announced
  EXPECT_EQ(read(3005, -5, 0), 0);

  pStreamReader missing;
  RefHolder<HwProgBuf> none(CreateHwProgBufFromStream(missing));
  EXPECT_EQ(none->Size(), 0);
}

TEST(HwProgBuf, PagesOf64Bytes) {
  struct Case {
    int32_t size, pages, lastSize;
  };
  for (const Case c : {Case{128, 2, 64}, Case{129, 3, 1}, Case{0, 0, 0}, Case{1, 1, 1}, Case{64, 1, 64}}) {
    std::vector<uint8_t> bytes(static_cast<size_t>(c.size) + 1, 9);
    RefHolder<HwProgBuf> b(CreateHwProgBufFromBytes(bytes.data(), c.size));
    EXPECT_EQ(HwProgBuf::PageCount(*b), c.pages) << c.size;
    if (c.pages > 0) {
      EXPECT_EQ(HwProgBuf::PageSize(*b, c.pages - 1), c.lastSize) << c.size;
      EXPECT_EQ(HwProgBuf::PageData(*b, c.pages - 1), b->Data() + 64 * (c.pages - 1));
      EXPECT_EQ(HwProgBuf::PageData(*b, 0), b->Data());
    }
    // Pages the image does not have.
    EXPECT_EQ(HwProgBuf::PageData(*b, c.pages), nullptr);
    EXPECT_EQ(HwProgBuf::PageSize(*b, c.pages), 0);
    EXPECT_EQ(HwProgBuf::PageSize(*b, -1), 0);
  }
}

} // namespace
