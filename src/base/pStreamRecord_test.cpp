/*
 * Checks that records written through the top-level and nested writers have the exact byte layout
 * expected, and that readers get the same values back without leaving a record's bounds. Most
 * tests follow one path: a writer fills a memory or file stream inside a block, the end of the
 * block closes the record and patches its length, and then a reader walks the bytes or they are
 * compared with a hand-built image. Malformed, cut and failing input is built by hand, so that
 * stated lengths and real sizes can disagree. The last tests cover the result and error holders,
 * whose texts are cut to a fixed size.
 */
#include "base/Blob.h"
#include "base/ErrorHandler.h"
#include "base/RefHolder.h"
#include "base/StatusResult.h"
#include "base/bStream.h"
#include "base/pStreamChunk.h"
#include "base/pStreamRecord.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <unistd.h>
#include <vector>

namespace {

// Copies all the stream holds, wherever its position is. A record still open on the stream has to
// be flushed or closed first, since the stream's size lags behind until then.
std::vector<uint8_t> Bytes(bStreamPlus &s) { return {s.Data(), s.Data() + s.Size()}; }

// Builds the expected bytes by shifting, so they do not depend on the host's byte order: 9000 is
// 0x2328 and gives 28 23 00 00. A negative argument wraps, so -1 gives four FF bytes.
std::vector<uint8_t> Le32(uint32_t v) {
  return {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
}

// Joins the parts in the order given, with no padding, so an expected image reads like the
// record's layout.
std::vector<uint8_t> Cat(std::initializer_list<std::vector<uint8_t>> parts) {
  std::vector<uint8_t> out;
  for (const auto &p : parts)
    out.insert(out.end(), p.begin(), p.end());
  return out;
}

TEST(pStreamRecord, StatusResultRecordIsTheDocumentedBytes) {
  RefHolder<bStreamPlus> s(CreatebStreamPlus(4096));
  {
    // The writer lives in its own block because the header's length is final only once the
    // destructor has run.
    pStreamWriter w(s.get(), 9000, 100);
    EXPECT_EQ(w.PutInt32(5), 4);
    // Seven bytes: a 4-byte count, then two letters and the terminator, which the count includes.
    EXPECT_EQ(w.PutString("ok"), 7);
  }
  // The stated length 11 is 4 for the integer, 4 for the string's count and 3 for its text; with
  // the 12 header bytes the image is 23 bytes long.
  const auto expected = Cat({Le32(9000), Le32(100), Le32(11), Le32(5), Le32(3), {'o', 'k', 0}});
  EXPECT_EQ(Bytes(*s), expected);

  StatusResult r(5, "ok");
  // The result's own conversion must give the same 23 bytes as the writer calls above, so the two
  // ways of storing a result cannot drift apart.
  RefHolder<Blob> blob(StatusResultToBlob(&r));
  ASSERT_EQ(blob->Size(), 23);
  EXPECT_EQ(std::vector<uint8_t>(blob->Data(), blob->Data() + 23), expected);

  pStreamReader reader(blob.get());
  ASSERT_TRUE(reader.Check(StatusResult::kRecordType, StatusResult::kRecordVersion));
  StatusResult back;
  back.ReadFrom(reader);
  EXPECT_EQ(back.code, 5);
  EXPECT_STREQ(back.text, "ok");
}

TEST(pStreamRecord, NestedLengthsArePatchedThroughEveryParent) {
  RefHolder<bStreamPlus> s(CreatebStreamPlus(4096));
  {
    // Each child gets its own block and closes before the next one opens. A child's length is
    // whatever the top-level body has gained since the child's header, so a sibling written while
    // it was open would be counted in it.
    pStreamWriter top(s.get(), 1, 100);
    { pStreamWChild a(top, 2, 100); a.PutInt32(7); }
    { pStreamWChild b(top, 3, 100); b.PutString("abc"); }
  }
  // top: 12 + (12 + 4) + (12 + 8) = 48 bytes
  ASSERT_EQ(s->Size(), 48);
  pStreamReader top(s->AsBlob());
  EXPECT_EQ(top.Length(), 36);
  // Constructing the nested reader is what moves the parent: its 36 unread bytes drop by 12 + 4 to
  // 20 here, and by 12 + 8 to 0 with the next one.
  pStreamReader a(&top);
  EXPECT_EQ(a.Type(), 2u);
  EXPECT_EQ(a.Length(), 4);
  pStreamReader b(&top);
  EXPECT_EQ(b.Type(), 3u);
  EXPECT_EQ(b.Length(), 8);
  EXPECT_EQ(top.Remaining(), 0);
}

TEST(pStreamRecord, ARecordHoldingOnlyAnEmptyChild) {
  RefHolder<bStreamPlus> s(CreatebStreamPlus(4096));
  {
    pStreamWriter top(s.get(), 1, 100);
    // Sharing a block with the parent is fine here: locals are destroyed in reverse order, so the
    // child closes first and its 12 header bytes count in the parent's length.
    pStreamWChild inner(top, 2, 101);
  }
  pStreamReader top(s->AsBlob());
  EXPECT_EQ(top.Length(), 12);
  pStreamReader inner(&top);
  EXPECT_EQ(inner.Version(), 101u);
  EXPECT_EQ(inner.Length(), 0);
  // A length of zero is not the same as an empty reader: the body pointer is set, just past the
  // header, while an empty reader has none.
  EXPECT_FALSE(inner.IsEmpty());
}

// Writes a three-level tree of records with every field kind.
void WriteTree(bStream *stream) {
  // The record closes when the function returns, so callers can compare or read the stream
  // straight afterwards.
  pStreamWriter top(stream, 1123456789, 5607);
  top.PutString("saved by test");
  for (int c = 0; c < 3; ++c) {
    pStreamWChild controller(top, 3003, 5018);
    controller.PutInt32(c);
    // The value needs more than 32 bits and is negative for c above 0, so a lost upper half or
    // sign would show when it is read back.
    controller.PutInt64(-1234567890123LL * c);
    for (int d = 0; d < 2; ++d) {
      pStreamWChild device(controller, 3001, 112);
      device.PutByte(d);
      device.PutInt16(static_cast<int16_t>(-d));
      device.PutUInt32(0xDEADBEEF);
      device.PutUInt64(0x0123456789ABCDEFULL);
      device.PutFloat(1.5f * d);
      device.PutDouble(-2.25 * d);
      // The initializer zero-fills the rest of the array, so all 48 bytes are defined and come out
      // the same on each run and each kind of stream.
      char raw[48] = "raw fixed-width name";
      device.Write(raw, sizeof raw);
      BlobWrapper blob("blobby", 6);
      device.PutBlob(&blob);
    }
    controller.PutString("after the devices");
  }
  top.PutInt32(42);
}

TEST(pStreamRecord, FileAndMemoryStreamsGiveTheSameBytes) {
  RefHolder<bStreamPlus> memory(CreatebStreamPlus(4096));
  WriteTree(memory.get());

  // The process id keeps test runs going on at the same time from writing to one another's file.
  const auto path = std::filesystem::temp_directory_path() / ("tree_" + std::to_string(getpid()) + ".bin");
  {
    // The file is read back only after this block, when the holder is gone; bytes that an open
    // stream still held in a buffer would be missing from the comparison.
    RefHolder<bStream> file(CreatebStreamFileWrite(path.c_str()));
    ASSERT_FALSE(file.isNull());
    WriteTree(file.get());
  }
  std::ifstream in(path, std::ios::binary);
  // The extra parentheses around the first iterator keep this from being parsed as a function
  // declaration.
  std::vector<uint8_t> fileBytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(path);
  EXPECT_EQ(fileBytes, Bytes(*memory));

  // and it reads back, each level skipping what its children leave unread
  pStreamReader top(memory->AsBlob());
  char text[64];
  ASSERT_GT(top.GetString(text, sizeof text), 0);
  EXPECT_STREQ(text, "saved by test");
  for (int c = 0; c < 3; ++c) {
    pStreamReader controller(&top);
    ASSERT_EQ(controller.Type(), 3003u);
    int32_t index = -1;
    int64_t big = 0;
    controller.GetInt32(&index);
    controller.GetInt64(&big);
    EXPECT_EQ(index, c);
    EXPECT_EQ(big, -1234567890123LL * c);
    for (int d = 0; d < 2; ++d) {
      pStreamReader device(&controller);
      // Starts at a value that no device stores (they hold 0 and 1), so a read that failed and
      // left it alone cannot pass.
      uint8_t b = 9;
      device.GetByte(&b); // only the first field: the rest is skipped by the parent
      EXPECT_EQ(b, d);
    }
    // This string lies after both devices, whose bodies were left mostly unread; it is found only
    // because opening a nested reader moves the parent past the whole nested record.
    ASSERT_GT(controller.GetString(text, sizeof text), 0);
    EXPECT_STREQ(text, "after the devices");
  }
  int32_t last = 0;
  EXPECT_EQ(top.GetInt32(&last), 4);
  EXPECT_EQ(last, 42);
}

// Nested records go straight into the top-level stream and are patched
// there: a memory block that moves and turns into mapped pages while they
// are open must not change a byte.
TEST(pStreamRecord, ALargeTreeIsTheSameInAGrowingBlockAndInAFile) {
  auto write = [](bStream *stream) {
    pStreamWriter top(stream, 3002, 5607);
    for (int c = 0; c < 70; ++c) {
      pStreamWChild controller(top, 3003, 5018);
      controller.PutInt32(c);
      for (int d = 0; d < 60; ++d) {
        pStreamWChild device(controller, 3030, 110);
        device.PutString("device name");
        for (int b = 0; b < 20; ++b) {
          pStreamWChild block(device, 1000 + b, 126);
          block.PutDouble(b * 0.5);
          block.PutByte(b);
          block.PutString(b % 2 ? "odd" : "");
        }
        // The header went out as type 3030 when the record opened, and twenty nested records have
        // followed it, so the new type has to be patched far behind the point of writing.
        device.SetTypeVersion(3031, 111);
      }
      // Flushing in the middle stores a length that is soon out of date: the 16-bit value below
      // adds two bytes, and closing has to patch the header again.
      controller.Flush();
      controller.PutInt16(-1);
    }
  };
  // Starting from 64 bytes forces the block to grow over and over while three levels of records
  // are open, so any address kept from an older block would corrupt the image.
  RefHolder<bStreamPlus> memory(CreatebStreamPlus(64));
  write(memory.get());
  // The tree takes 2,428,872 bytes: a device is 12 + 16 + 550 = 578, a controller 12 + 4 + 60 *
  // 578 + 2 = 34,698, and 70 of those follow the top header's 12. The check keeps the test large
  // enough if the loops are changed.
  ASSERT_GT(memory->Size(), 2 << 20);
  RefHolder<bStream> file(CreatebStreamTempFile());
  ASSERT_FALSE(file.isNull());
  write(file.get());
  std::vector<uint8_t> fileBytes(static_cast<size_t>(file->Size()));
  // Writing left the position at the end, so it has to go back to the start or the read would find
  // nothing.
  ASSERT_TRUE(file->Seek(0));
  ASSERT_EQ(file->Read(fileBytes.data(), static_cast<int32_t>(fileBytes.size())), memory->Size());
  EXPECT_EQ(fileBytes, Bytes(*memory));

  // Moving the bytes out hands over the same image and empties the stream.
  std::vector<uint8_t> moved(static_cast<size_t>(memory->Size()));
  memory->MoveTo(moved.data());
  EXPECT_EQ(moved, fileBytes);
  EXPECT_EQ(memory->Size(), 0);
  // The reader views the vector without copying it, so the vector has to stay alive and unchanged
  // while the reader is used.
  pStreamReader top(moved.data(), static_cast<int32_t>(moved.size()));
  EXPECT_EQ(top.Type(), 3002u);
  EXPECT_EQ(top.Length(), static_cast<int32_t>(moved.size()) - 12);

  // A record written after the stream was moved back patches through seeks.
  RefHolder<bStreamPlus> s(CreatebStreamPlus(16));
  { pStreamWriter first(s.get(), 1, 1); first.PutInt32(7); }
  // The stream now stands at byte 0 of 16 existing bytes. The new record takes 25 (12 + 12 + 1),
  // so it covers the old one completely and the comparison below finds no leftovers.
  ASSERT_TRUE(s->Seek(0));
  {
    pStreamWriter again(s.get(), 2, 1);
    pStreamWChild child(again, 3, 1);
    child.PutByte(1);
  }
  EXPECT_EQ(Bytes(*s), Cat({Le32(2), Le32(1), Le32(13), Le32(3), Le32(1), Le32(1), {1}}));
}

TEST(pStreamRecord, ReaderFromAStreamCopiesTheRecordAndMovesPastIt) {
  RefHolder<bStreamPlus> s(CreatebStreamPlus(4096));
  { pStreamWriter a(s.get(), 10, 1); a.PutInt32(1); }
  { pStreamWriter b(s.get(), 11, 1); b.PutInt32(2); }
  ASSERT_TRUE(s->Seek(0));
  // This constructor copies the record and moves the stream, unlike the readers made from a blob,
  // so two records in a row can be read without any seek. Each record here is 12 + 4 = 16 bytes.
  pStreamReader first(static_cast<bStream *>(s.get()));
  EXPECT_EQ(first.Type(), 10u);
  EXPECT_EQ(s->Tell(), 16);
  pStreamReader second(static_cast<bStream *>(s.get()));
  int32_t v = 0;
  second.GetInt32(&v);
  EXPECT_EQ(v, 2);
  // With the stream at its end at byte 32 there is no header left; the reader comes out empty and
  // the position does not change.
  pStreamReader none(static_cast<bStream *>(s.get()));
  EXPECT_TRUE(none.IsEmpty());
  EXPECT_EQ(s->Tell(), 32);

  // a header that claims more than the stream holds leaves the stream alone
  RefHolder<bStreamPlus> cut(CreatebStreamPlus(4096));
  { pStreamWriter w(cut.get(), 10, 1); w.PutInt32(1); }
  // One byte less than the 16-byte record: the header is whole and states 4 body bytes, but only 3
  // are there.
  uint8_t shortCopy[15];
  std::memcpy(shortCopy, cut->Data(), sizeof shortCopy);
  RefHolder<bStream> mem(CreatebStreamMem(shortCopy, sizeof shortCopy));
  pStreamReader bad(mem.get());
  EXPECT_TRUE(bad.IsEmpty());
  EXPECT_EQ(mem->Tell(), 0);
}

TEST(pStreamRecord, Check) {
  RefHolder<bStreamPlus> s(CreatebStreamPlus(4096));
  struct Case {
    uint32_t storedType, storedVersion, type, version;
    bool ok;
    const char *text;
  };
  // The highest accepted version is the expected one plus 1000, so 1102 passes against 102 and
  // 1103 does not. Older versions pass. When both type and version are wrong, the type is what
  // gets reported. On success the text pointer is left as it was, hence "untouched".
  const Case cases[] = {
      {3004, 1102, 3004, 102, true, "untouched"},
      {3004, 1103, 3004, 102, false, "unexpected version"},
      {3004, 50, 3004, 102, true, "untouched"},
      {3005, 102, 3004, 102, false, "unexpected type"},
      {3005, 5000, 3004, 102, false, "unexpected type"},
      {3004, 0xFFFFFFFF, 3004, 102, true, "untouched"}, // stored -1: signed comparison
  };
  for (const Case &c : cases) {
    // The reader below starts at the stream's first byte, so the record of the previous case has
    // to be gone.
    s->Clear();
    { pStreamWriter w(s.get(), c.storedType, c.storedVersion); }
    pStreamReader r(s->AsBlob());
    const char *text = "untouched";
    EXPECT_EQ(r.Check(c.type, c.version, &text), c.ok) << c.storedType << "/" << c.storedVersion;
    EXPECT_STREQ(text, c.text);
  }
  // An empty reader has type 0, so it fails on the type before its version matters.
  pStreamReader empty;
  const char *text = nullptr;
  EXPECT_FALSE(empty.Check(9000, 100, &text));
  EXPECT_STREQ(text, "unexpected type");
}

// Builds a record {type 7, version 1} with the given body.
std::vector<uint8_t> Record(const std::vector<uint8_t> &body, int32_t statedLength = -2) {
  // The default of -2 stands for the body's real size. It cannot be -1, because a case below needs
  // -1 as the stated length itself.
  return Cat({Le32(7), Le32(1), Le32(statedLength == -2 ? static_cast<uint32_t>(body.size()) : statedLength), body});
}

TEST(pStreamRecord, ReaderEdgeCases) {
  struct Case {
    const char *name;
    std::vector<uint8_t> bytes;
    bool empty;
    int32_t length;
  };
  // The pair with lengths 9 and 8 differs only in the stated length, with 8 bytes following the
  // header both times, which pins the limit to the byte. The huge length is one to which the 12
  // header bytes cannot be added in 32 bits without overflowing.
  const Case cases[] = {
      {"shorter than a header", {1, 2, 3}, true, 0},
      {"length beyond the blob", Cat({Record({}, 9), std::vector<uint8_t>(8)}), true, 0},
      {"length that fits", Cat({Record({}, 8), std::vector<uint8_t>(8)}), false, 8},
      {"negative length", Record({}, -1), true, 0},
      {"huge length", Record({}, 0x7FFFFFFF), true, 0},
      {"empty body", Record({}), false, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    BlobWrapper blob(c.bytes.data(), static_cast<int32_t>(c.bytes.size()));
    pStreamReader r(&blob);
    EXPECT_EQ(r.IsEmpty(), c.empty);
    EXPECT_EQ(r.Length(), c.length);
    EXPECT_EQ(r.Remaining(), c.length);
    if (c.empty) {
      // The stored type is 7 in the cases that have a full header; an empty reader shows none of
      // it and answers from its own all-zero header.
      EXPECT_EQ(r.Type(), 0u);
    }
    int32_t v = 77;
    // Only bodies too short for the integer are tried, and the 77 must survive the failed read.
    if (c.length < 4) {
      EXPECT_EQ(r.GetInt32(&v), 0);
      EXPECT_EQ(v, 77);
    }
    // the bytes also fail the same way through a stream
    std::vector<uint8_t> copy = c.bytes;
    RefHolder<bStream> mem(CreatebStreamMem(copy.data(), static_cast<int32_t>(copy.size())));
    pStreamReader fromStream(mem.get());
    EXPECT_EQ(fromStream.IsEmpty(), c.empty);
  }
}

TEST(pStreamRecord, ShortGettersLeaveTheirDestinations) {
  // Three body bytes are too few for each 4- and 8-byte getter, but enough for a 16-bit value and
  // then a single byte.
  auto bytes = Record({1, 2, 3});
  BlobWrapper blob(bytes.data(), static_cast<int32_t>(bytes.size()));
  pStreamReader r(&blob);
  int32_t i32 = -5;
  int64_t i64 = -6;
  double d = 2.5;
  float f = 1.5f;
  uint32_t u32 = 9;
  EXPECT_EQ(r.GetInt32(&i32), 0);
  EXPECT_EQ(r.GetInt64(&i64), 0);
  EXPECT_EQ(r.GetDouble(&d), 0);
  EXPECT_EQ(r.GetFloat(&f), 0);
  EXPECT_EQ(r.GetUInt32(&u32), 0);
  EXPECT_EQ(i32, -5);
  EXPECT_EQ(i64, -6);
  EXPECT_EQ(d, 2.5);
  EXPECT_EQ(f, 1.5f);
  EXPECT_EQ(u32, 9u);
  // Failed reads do not use up bytes, which is why the smaller fields below can still be read from
  // the start.
  EXPECT_EQ(r.Offset(), 0);
  int16_t i16 = 0;
  EXPECT_EQ(r.GetInt16(&i16), 2);
  EXPECT_EQ(i16, 0x0201);
  uint8_t b = 0;
  EXPECT_EQ(r.GetByte(&b), 1);
  // The body is used up, so this returns 0 and the 3 from the read before stays in place.
  EXPECT_EQ(r.GetByte(&b), 0);
  EXPECT_EQ(b, 3);
}

TEST(pStreamRecord, GetStringCases) {
  struct Case {
    const char *name;
    std::vector<uint8_t> body;
    int32_t size;
    int32_t result;
    const char *text;
    int32_t offsetAfter;
  };
  // The result is the stored count plus 4 even when the text is cut: a count of 6 gives 10 with a
  // buffer of 4 that keeps only "abc". A count that is there but cannot be met is still passed
  // over, leaving the offset at 4; when the count itself is incomplete nothing is consumed.
  const Case cases[] = {
      {"fits", Cat({Le32(6), {'a', 'b', 'c', 'd', 'e', 0}}), 16, 10, "abcde", 10},
      {"cut to the buffer", Cat({Le32(6), {'a', 'b', 'c', 'd', 'e', 0}}), 4, 10, "abc", 10},
      {"count beyond the body", Cat({Le32(60), {'a', 'b'}}), 16, 0, "", 4},
      {"negative count", Cat({Le32(0xFFFFFFFF), {'a'}}), 16, 0, "", 4},
      {"nothing after the count", Le32(1), 16, 0, "", 4},
      {"missing count", {1, 0}, 16, 0, "", 0},
      {"unterminated stored text", Cat({Le32(3), {'x', 'y', 'z'}}), 16, 7, "xyz", 7},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto bytes = Record(c.body);
    BlobWrapper blob(bytes.data(), static_cast<int32_t>(bytes.size()));
    pStreamReader r(&blob);
    char text[16];
    // Filling the buffer with a letter proves that the terminator comes from GetString, also in
    // the failing cases, which must give an empty string rather than old contents.
    std::memset(text, 'q', sizeof text);
    EXPECT_EQ(r.GetString(text, c.size), c.result);
    EXPECT_STREQ(text, c.text);
    EXPECT_EQ(r.Offset(), c.offsetAfter);
  }
}

TEST(pStreamRecord, GetBlobReadsWhatFitsAndFailsOnBadSizes) {
  struct Case {
    const char *name;
    std::vector<uint8_t> body;
    int32_t result;      // bytes consumed, 0 for a failure
    int32_t blobSize;    // -1: no blob
    int32_t offsetAfter; // where the next read starts
  };
  // A size of 4 against 3 remaining bytes is the closest miss. A size of zero is a success, with 4
  // bytes consumed and a blob of no bytes, and so differs from a failure, which gives no blob at
  // all.
  const Case cases[] = {
      {"fits", Cat({Le32(3), {1, 2, 3}, {9}}), 7, 3, 7},
      {"fills the rest", Cat({Le32(3), {1, 2, 3}}), 7, 3, 7},
      {"empty", Le32(0), 4, 0, 4},
      {"longer than the rest", Cat({Le32(100), {1, 2, 3}}), 0, -1, 4},
      {"one byte too long", Cat({Le32(4), {1, 2, 3}}), 0, -1, 4},
      {"negative", Cat({Le32(-1), {1, 2, 3}}), 0, -1, 4},
      {"size missing", {1, 2}, 0, -1, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    auto bytes = Record(c.body);
    BlobWrapper blob(bytes.data(), static_cast<int32_t>(bytes.size()));
    pStreamReader r(&blob);
    Blob *out = &blob; // replaced by GetBlob in every case
    EXPECT_EQ(r.GetBlob(&out), c.result);
    // This has to stop the test before the holder below takes the pointer: the blob on the stack
    // is not one the holder may release.
    ASSERT_NE(out, &blob);
    RefHolder<Blob> held(out);
    if (c.blobSize < 0) {
      EXPECT_EQ(out, nullptr);
    } else {
      ASSERT_NE(out, nullptr);
      ASSERT_EQ(held->Size(), c.blobSize);
      if (c.blobSize) {
        EXPECT_EQ(held->Data()[2], 3);
      }
    }
    EXPECT_EQ(r.Offset(), c.offsetAfter);
  }
}

TEST(pStreamRecord, NestedReadersNeverLeaveTheirParent) {
  // parent body: a child header claiming 100 bytes, with 4 body bytes present
  auto child = Cat({Le32(8), Le32(1), Le32(100), Le32(0xAAAAAAAA)});
  // The parent's length is 16, the child's header and 4 bytes. The child's claim of 100 would run
  // over the parent's end and into these last four bytes.
  auto bytes = Cat({Record(child), Le32(0x55555555)}); // bytes after the parent must stay unseen
  BlobWrapper blob(bytes.data(), static_cast<int32_t>(bytes.size()));
  pStreamReader parent(&blob);
  pStreamReader nested(&parent);
  EXPECT_TRUE(nested.IsEmpty());
  EXPECT_EQ(nested.Remaining(), 0);
  // A child that does not fit also ends its parent, since without a usable length there is no
  // telling where the next record would start.
  EXPECT_EQ(parent.Remaining(), 0);

  // fewer than 12 bytes left in the parent
  auto small = Record({1, 2, 3, 4, 5});
  BlobWrapper smallBlob(small.data(), static_cast<int32_t>(small.size()));
  pStreamReader smallParent(&smallBlob);
  pStreamReader none(&smallParent);
  EXPECT_TRUE(none.IsEmpty());
  EXPECT_EQ(smallParent.Remaining(), 0);

  // a child of an empty reader is empty
  pStreamReader empty;
  pStreamReader fromEmpty(&empty);
  EXPECT_TRUE(fromEmpty.IsEmpty());
}

TEST(pStreamRecord, AWatchKeepsTheFirstDamageWithTheRecordAndItsOffset) {
  // Each tree is a record 7 (version 1) at byte 0 whose body the read
  // walks; the damage is reported with the record it lies in and its byte.
  const auto child = [](uint32_t type, int32_t length, std::vector<uint8_t> body) {
    // The length is stated apart from the body, so a child can claim more or less than it holds.
    return Cat({Le32(type), Le32(1), Le32(static_cast<uint32_t>(length)), body});
  };
  struct Case {
    const char *name;
    std::vector<uint8_t> body;
    void (*read)(pStreamReader &top);
    RecordDamage damage;
    uint32_t type;
    int64_t offset;
    const char *text;
  };
  // Offsets count from the outer record's first byte: its body starts at 12, a child opened first
  // has its header at 12 and its own body at 24. With an integer in front, that child's header
  // moves to 16. A misfitting child is reported under its own type, a missing one under the type
  // of the record that ended.
  const Case cases[] = {
      {"a child with a negative length", Cat({Le32(1), child(9, -4, {1, 2, 3, 4})}),
       [](pStreamReader &top) {
         int32_t v;
         top.GetInt32(&v);
         pStreamReader c(&top);
       },
       RecordDamage::NegativeLength, 9, 16, "record 9 at byte 16 has a negative length"},
      {"a child longer than its parent", Cat({child(9, 40, {1, 2, 3, 4})}),
       [](pStreamReader &top) { pStreamReader c(&top); }, RecordDamage::PastParent, 9, 12,
       "record 9 at byte 12 is longer than the record holding it"},
      {"a child where the parent has ended", Cat({Le32(1)}),
       [](pStreamReader &top) {
         int32_t v;
         top.GetInt32(&v);
         pStreamReader c(&top);
       },
       RecordDamage::MissingRecord, 7, 16, "record 7 ends at byte 16 where a record should follow"},
      {"a field past the child's end", Cat({child(9, 2, {1, 2}), Le32(5)}),
       [](pStreamReader &top) {
         pStreamReader c(&top);
         int32_t v;
         c.GetInt32(&v); // the only failure: the parent reads on
         top.GetInt32(&v);
       },
       RecordDamage::ShortField, 9, 24, "record 9 ends before its field at byte 24"},
      {"a string count past the end", Cat({Le32(50), {'a', 0}}),
       [](pStreamReader &top) {
         char text[8];
         // The report points at the count, at byte 12, although the reader has already passed over
         // it to byte 16 when it gives up.
         top.GetString(text, sizeof text);
       },
       RecordDamage::ShortField, 7, 12, "record 7 ends before its field at byte 12"},
      {"a blob size past the end", Cat({Le32(9), {1}}),
       [](pStreamReader &top) {
         Blob *blob = nullptr;
         top.GetBlob(&blob);
       },
       RecordDamage::ShortField, 7, 12, "record 7 ends before its field at byte 12"},
      {"a skip past the end", Cat({Le32(9)}), [](pStreamReader &top) { top.Skip(5); }, RecordDamage::ShortField, 7,
       12, "record 7 ends before its field at byte 12"},
      {"the first of two damages", Cat({child(9, 1, {1}), child(8, -1, {})}),
       [](pStreamReader &top) {
         {
           pStreamReader c(&top);
           int16_t v;
           c.GetInt16(&v);
         }
         // This child has a negative length at byte 25, right behind the 13 bytes of record 9.
         // That is damage too, but the short field before it was first and stays the one reported.
         pStreamReader d(&top);
       },
       RecordDamage::ShortField, 9, 24, "record 9 ends before its field at byte 24"},
      {"trailing bytes of a record of the current version", Cat({child(9, 6, {1, 2, 3, 4, 5, 6})}),
       [](pStreamReader &top) {
         pStreamReader c(&top);
         int32_t v;
         c.GetInt32(&v);
         // Four of the six bytes are read, so the leftover starts at 24 + 4 = 28. The argument
         // equals the stored version 1, and only then do leftovers count as damage.
         c.ReportTrailingBytes(1);
       },
       RecordDamage::TrailingBytes, 9, 28, "record 9 has 2 bytes past its last field at byte 28"},
      {"a record of another type than expected", Cat({child(9, 0, {})}),
       [](pStreamReader &top) {
         pStreamReader c(&top);
         c.ExpectType(8);
       },
       RecordDamage::UnknownType, 9, 12, "record 9 at byte 12 is of an unknown type"},
      // What is no damage: reading to the end exactly, a child left partly
      // unread, trailing bytes of an older or newer version, the right type.
      {"sound reads", Cat({child(9, 6, {1, 2, 3, 4, 5, 6}), Le32(3)}),
       [](pStreamReader &top) {
         {
           pStreamReader c(&top);
           // Two bytes are still unread here, but the stored version is 1, so neither 0 nor 2
           // makes them damage.
           c.ReportTrailingBytes(0);
           c.ReportTrailingBytes(2);
           c.ExpectType(9);
         }
         int32_t v;
         top.GetInt32(&v);
         top.ReportTrailingBytes(1);
         // Asking for zero bytes returns before the length is looked at, so even at the very end
         // of the record it reports nothing.
         top.Read(&v, 0);
       },
       RecordDamage::None, 0, 0, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const auto bytes = Record(c.body);
    RecordWatch watch;
    pStreamReader top(bytes.data(), static_cast<int32_t>(bytes.size()));
    // The watch goes on before any nested reader is opened: a nested reader takes over its
    // parent's watch when it is constructed, and one made earlier would report nowhere.
    top.Watch(&watch);
    c.read(top);
    EXPECT_EQ(watch.Damage(), c.damage);
    EXPECT_EQ(watch.Type(), c.type);
    EXPECT_EQ(watch.Offset(), c.offset);
    EXPECT_EQ(watch.Text(), c.text);
    // Unwatched, the same reads report nothing and read the same.
    pStreamReader plain(bytes.data(), static_cast<int32_t>(bytes.size()));
    c.read(plain);
    // Watching must only observe: the reader without a watch has to end with the same number of
    // unread bytes.
    EXPECT_EQ(plain.Remaining(), top.Remaining());
  }

  // Bytes of newer programs may hold types this one does not know.
  const auto bytes = Record(child(9, 0, {}));
  RecordWatch newer;
  // With this off, the mismatch that counted as damage in the table above is let pass.
  newer.allTypesKnown = false;
  pStreamReader top(bytes.data(), static_cast<int32_t>(bytes.size()));
  top.Watch(&newer);
  pStreamReader c(&top);
  c.ExpectType(8);
  EXPECT_FALSE(newer.Damaged());
}

TEST(pStreamRecord, ACutRecordReadsAsFarAsItsBytesGoAndTellsWhichRecordsTheyEndIn) {
  // Record 7 holds an int, record 8 (holding an int and record 9 of 8
  // bytes), then record 10; the bytes end inside record 9.
  const auto nested = [](uint32_t type, std::vector<uint8_t> body) {
    return Cat({Le32(type), Le32(1), Le32(static_cast<uint32_t>(body.size())), body});
  };
  const auto whole = Cat({Le32(7), Le32(1), Le32(0),
                          Le32(5), nested(8, Cat({Le32(6), nested(9, Cat({Le32(1), Le32(2)}))})), nested(10, {})});
  std::vector<uint8_t> bytes = whole;
  // The total is known only once the tree is built: 64 bytes, of which 52 are body. That length
  // replaces the 0 put there as a filler.
  const uint32_t length = static_cast<uint32_t>(whole.size()) - kRecordHeaderSize;
  std::memcpy(bytes.data() + 8, &length, 4);
  // This makes 50 of the 64 bytes: record 9 keeps 6 of its 8 body bytes, which is one whole
  // integer and half of the next.
  const int32_t end = 12 + 4 + 12 + 4 + 12 + 6; // two bytes into record 9's body
  pStreamReader top = pStreamReader::CutRecordAt(bytes.data(), end);
  EXPECT_EQ(top.Type(), 7u);
  EXPECT_EQ(top.Length(), end - kRecordHeaderSize);
  RecordWatch watch;
  // Set before the nested readers exist, because each one decides while it is constructed whether
  // to read a record that runs past the end.
  watch.FollowCut();
  top.Watch(&watch);
  int32_t v = 0;
  top.GetInt32(&v);
  EXPECT_EQ(v, 5);
  {
    // 34 bytes are left, 22 after the header, against a stated length of 24. The reader therefore
    // takes the 22, notes type 8 and moves the parent to its end.
    pStreamReader eight(&top);
    EXPECT_EQ(eight.Type(), 8u);
    eight.GetInt32(&v);
    EXPECT_EQ(v, 6);
    // 18 bytes are left in record 8 after its integer, and record 9 would need 20, so it is cut in
    // turn and gets the 6 bytes behind its header.
    pStreamReader nine(&eight);
    EXPECT_EQ(nine.Type(), 9u);
    EXPECT_EQ(nine.Remaining(), 6);
    nine.GetInt32(&v);
    EXPECT_EQ(v, 1);
  }
  EXPECT_EQ(top.Remaining(), 0) << "the cut record takes the rest";
  EXPECT_EQ(watch.CutRecords(), (std::vector<uint32_t>{8, 9}));

  // The message names the record in words where the caller has them.
  RecordWatch cut;
  cut.ReportAt(RecordDamage::CutFile, 9, end);
  EXPECT_EQ(cut.Text(), "it ends at byte 50, inside record 9");
  EXPECT_EQ(cut.Text([](uint32_t type) -> const char * { return type == 9 ? "a nine record" : nullptr; }),
            "it ends at byte 50, inside a nine record");

  // Without following the cut, the same bytes read as a record that does
  // not fit, as ever; a whole record reads the same either way.
  pStreamReader plain = pStreamReader::CutRecordAt(bytes.data(), end);
  RecordWatch damage;
  plain.Watch(&damage);
  plain.GetInt32(&v);
  // The same 34 bytes against the 36 needed: with no cut being followed, the record reads as empty
  // and is reported as reaching past its parent.
  pStreamReader eight(&plain);
  EXPECT_TRUE(eight.IsEmpty());
  EXPECT_EQ(damage.Damage(), RecordDamage::PastParent);
  // One byte short of a header gives an empty reader, since not even the type can be told.
  EXPECT_TRUE(pStreamReader::CutRecordAt(bytes.data(), 11).IsEmpty());
  pStreamReader full = pStreamReader::CutRecordAt(bytes.data(), static_cast<int32_t>(bytes.size()));
  EXPECT_EQ(full.Length(), static_cast<int32_t>(length));
}

TEST(pStreamRecord, SkipStaysInsideTheBody) {
  auto bytes = Record({1, 2, 3, 4});
  BlobWrapper blob(bytes.data(), static_cast<int32_t>(bytes.size()));
  pStreamReader r(&blob);
  // A skip past either end stops at that end: 100 lands on offset 4 and -100 goes back to 0, so
  // the offset stays usable afterwards.
  r.Skip(100);
  EXPECT_EQ(r.Remaining(), 0);
  r.Skip(-100);
  EXPECT_EQ(r.Offset(), 0);
  r.Skip(2);
  EXPECT_EQ(*r.Next(), 3);
}

TEST(pStreamRecord, AWriterReportsWhatAFullStreamDidNotStore) {
  // Room for the 12-byte header, the integer and 4 bytes more. The string's count fills those, and
  // its 24 bytes of text find no space.
  uint8_t buffer[20];
  RefHolder<bStream> mem(CreatebStreamMem(buffer, sizeof buffer));
  pStreamWriter w(mem.get(), 1, 1);
  EXPECT_EQ(w.PutInt32(1), 4);
  EXPECT_FALSE(w.Failed());
  // A complete string would have returned 4 + 24 = 28.
  EXPECT_LT(w.PutString("too long for the buffer"), 28);
  EXPECT_TRUE(w.Failed());
  EXPECT_EQ(w.Length(), 8); // what the buffer really holds
  // A record opened in a failed one counts as failed from the start, so code that sees only the
  // nested writer learns of it too.
  pStreamWChild child(w, 2, 1);
  EXPECT_TRUE(child.Failed());
}

TEST(pStreamRecord, AWriterReportsAFailingFile) {
  // On Linux this device can be opened for writing, but each write to it fails as if the disk were
  // full.
  RefHolder<bStream> full(CreatebStreamFileWrite("/dev/full"));
  ASSERT_FALSE(full.isNull());
  pStreamWriter w(full.get(), 1, 1);
  std::vector<uint8_t> big(1 << 16, 1);
  w.Write(big.data(), static_cast<int32_t>(big.size()));
  // An error may show only when buffered bytes are pushed out, so the check comes after the flush.
  w.Flush();
  EXPECT_TRUE(w.Failed());
}

TEST(pStreamRecord, UnattachedWriterIgnoresWritesUntilOpened) {
  RefHolder<bStreamPlus> s(CreatebStreamPlus(4096)); // must outlive the writer
  pStreamWriter w;
  EXPECT_EQ(w.PutInt32(1), 0);
  EXPECT_EQ(w.Length(), 0);
  // What was written before opening is gone rather than kept for later: the length below is 4,
  // from the one integer that follows.
  w.Open(s.get(), 5, 6);
  w.PutInt32(1);
  w.SetTypeVersion(9, 10);
  // The writer is still open when the stream is read, and without the flush the stream would not
  // know the record's size.
  w.Flush();
  pStreamReader r(s->AsBlob());
  EXPECT_EQ(r.Type(), 9u);
  EXPECT_EQ(r.Version(), 10u);
  EXPECT_EQ(r.Length(), 4);
}

// A record on a growing memory stream writes into the stream's block and
// tells the stream its position and size when flushed, reopened or closed,
// also when it was opened in the middle of bytes already there.
TEST(pStreamRecord, AMemoryStreamLearnsWhereAnOpenRecordEnds) {
  const std::vector<uint8_t> tail(64, 0xEE);
  struct Case {
    const char *what;
    int32_t capacity;     // the block's, before the record grows it
    int32_t startAt;      // bytes before the record
    int32_t existingSize; // bytes the stream held before (0xEE past startAt)
  };
  const Case cases[] = {
      {"empty stream with room", 4096, 0, 0},
      {"block outgrown by the record", 8, 0, 0},
      {"after other bytes", 4096, 4, 4},
      {"over the middle of longer bytes", 4096, 4, 60},
      {"over the end of bytes there, outgrowing the block", 24, 4, 24},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    RefHolder<bStreamPlus> s(CreatebStreamPlus(c.capacity));
    ASSERT_EQ(s->Write(tail.data(), c.existingSize), c.existingSize);
    ASSERT_TRUE(s->Seek(c.startAt));
    {
      pStreamWriter w(s.get(), 7, 1);
      EXPECT_EQ(w.PutInt32(0x01020304), 4);
      {
        pStreamWChild child(w, 8, 1);
        child.PutString("abc");
      }
      w.Flush();
      EXPECT_EQ(s->Tell(), c.startAt + 12 + 4 + 12 + 8);
      // Writing over existing bytes must not shorten the stream: in the case of 60 bytes the
      // record ends at 40 and the size stays 60, while 24 bytes with a record at 4 grow to 40.
      EXPECT_EQ(s->Size(), std::max(c.existingSize, c.startAt + 36));
      // Writing goes on after the flush, so the writer has to pick up again exactly where the
      // record ended. The body is then 4 + 20 + 1 = 25 bytes.
      EXPECT_EQ(w.PutByte(9), 1);
      EXPECT_EQ(w.Length(), 25);
    }
    EXPECT_EQ(s->Tell(), c.startAt + 37);
    EXPECT_EQ(s->Size(), std::max(c.existingSize, c.startAt + 37));
    std::vector<uint8_t> expected(tail.begin(), tail.begin() + c.startAt);
    const std::vector<uint8_t> record =
        Cat({Le32(7), Le32(1), Le32(25), Le32(0x01020304), Le32(8), Le32(1), Le32(8), Le32(4), {'a', 'b', 'c', 0, 9}});
    expected.insert(expected.end(), record.begin(), record.end());
    // Only the case of 60 bytes gets here: its record ends at 41 and the 19 bytes behind it must
    // be as they were.
    if (c.existingSize > c.startAt + 37)
      expected.insert(expected.end(), tail.begin() + c.startAt + 37, tail.begin() + c.existingSize);
    EXPECT_EQ(Bytes(*s), expected);
  }

  // Opening the writer on another stream closes the first record there.
  RefHolder<bStreamPlus> first(CreatebStreamPlus(64));
  RefHolder<bStreamPlus> second(CreatebStreamPlus(64));
  pStreamWriter w(first.get(), 1, 1);
  w.PutInt64(5);
  w.Open(second.get(), 2, 1);
  // The length 8 shows that reopening closed the first record properly; the 64-bit 5 is stored as
  // its low half and then a zero high half.
  EXPECT_EQ(Bytes(*first), Cat({Le32(1), Le32(1), Le32(8), Le32(5), Le32(0)}));
  w.PutByte(3);
  w.Flush();
  EXPECT_EQ(Bytes(*second), Cat({Le32(2), Le32(1), Le32(1), {3}}));
}

TEST(pStreamChunk, CopiesARecordOrStartsAFrame) {
  RefHolder<bStreamPlus> s(CreatebStreamPlus(4096));
  {
    pStreamWriter w(s.get(), 3, 4);
    std::vector<uint8_t> body(20, 0xAB);
    w.Write(body.data(), 20);
  }
  pStreamReader r(s->AsBlob());
  pStreamChunk copy(r);
  // The chunk holds the header as well as the body, 12 + 20 bytes, and so equals the stream's
  // whole content.
  EXPECT_EQ(copy.Size(), 32);
  EXPECT_EQ(std::memcmp(copy.Data(), s->Data(), 32), 0);

  pStreamChunk frame(0);
  EXPECT_EQ(frame.Size(), 12);
  EXPECT_EQ(std::vector<uint8_t>(frame.Data(), frame.Data() + 12), Cat({Le32(ShpFrameMarker), Le32(0), Le32(0)}));
}

TEST(StatusResult, TextsAreCutAndTerminated) {
  StatusResult r;
  std::string longText(400, 'x');
  r.Set(101004, longText.c_str());
  EXPECT_EQ(std::strlen(r.text), 255u);
  r.Set(1, nullptr);
  EXPECT_STREQ(r.text, "");
  ResultPrintf(r, 101006, "Device(%d) not found", 12);
  EXPECT_EQ(r.code, 101006);
  EXPECT_STREQ(r.text, "Device(12) not found");
  // The return value is the full length of the formatted text, as with snprintf, so a caller can
  // tell that the text was cut to 255.
  EXPECT_EQ(r.Format(7, "%s", longText.c_str()), 400);
  EXPECT_EQ(std::strlen(r.text), 255u);
}

// Run-time results succeed with 101001, base results with 0; neither code
// passes the other convention's test.
TEST(StatusResult, EachConventionHasItsOwnSuccess) {
  const struct {
    int32_t code;
    bool ok, success;
  } cases[] = {{101001, true, false}, {0, false, true}, {101007, false, false}, {-1, false, false}};
  for (const auto &c : cases) {
    // The codes 101007 and -1 fail both tests, which shows that neither success test is just the
    // opposite of the other.
    const StatusResult r(c.code, "");
    EXPECT_EQ(r.IsOK(), c.ok) << c.code;
    EXPECT_EQ(r.IsError(), !c.ok) << c.code;
    EXPECT_EQ(r.IsSuccess(), c.success) << c.code;
    EXPECT_EQ(r.IsFailed(), !c.success) << c.code;
  }
}

TEST(StatusResult, DefaultClearCopyAndBaseForm) {
  StatusResult fresh;
  EXPECT_TRUE(fresh.IsOK()) << "a new result is a run-time success";
  EXPECT_STREQ(fresh.text, "");
  fresh.Printf(101014, "Comm name (%s) not found", "Bus");
  StatusResult copy;
  copy.Copy(fresh);
  EXPECT_EQ(copy.code, 101014);
  EXPECT_STREQ(copy.text, "Comm name (Bus) not found");
  // Copying a result onto itself has to leave the text intact.
  copy.Copy(copy);
  EXPECT_STREQ(copy.text, "Comm name (Bus) not found");
  // Clearing gives the base success, code 0, and not the run-time success that a new result starts
  // with.
  copy.Clear();
  EXPECT_TRUE(copy.IsSuccess());
  EXPECT_STREQ(copy.text, "");

  const struct {
    int32_t code;
    const char *text;
    int32_t baseCode;
  } cases[] = {{101001, "", 0}, {101001, "done", 0}, {101014, "Comm name (Bus) not found", 101014}, {0, "x", 0}};
  for (const auto &c : cases) {
    // Starts with another code and text, so that both must be replaced for the case to pass.
    StatusResult base(7, "old");
    StatusResult(c.code, c.text).ToBaseResult(base);
    EXPECT_EQ(base.code, c.baseCode) << c.code;
    EXPECT_STREQ(base.text, c.text) << c.code;
  }
  StatusResult self(101001, "kept");
  // Source and target are the same object here: the code changes from 101001 to 0 and the text
  // must survive.
  self.ToBaseResult(self);
  EXPECT_EQ(self.code, 0);
  EXPECT_STREQ(self.text, "kept");
}

TEST(StatusResult, LongTextsAreCutEverywhere) {
  const std::string longText(300, 'z');
  StatusResult made(1, longText.c_str());
  EXPECT_EQ(std::strlen(made.text), 255u);
  StatusResult printed;
  // The two arguments make 600 characters, so the cut falls inside the first one, and the
  // formatted text is held to the same 255 as the constructor's and the copied one.
  printed.Printf(2, "%s%s", longText.c_str(), longText.c_str());
  EXPECT_EQ(std::strlen(printed.text), 255u);
  StatusResult copied;
  copied.Copy(made);
  EXPECT_EQ(std::strlen(copied.text), 255u);
  EXPECT_EQ(StatusResult(3, nullptr).text[0], 0);
}

TEST(StatusResult, SharedAnswers) {
  const struct {
    const StatusResult &result;
    int32_t code;
    const char *text;
  } cases[] = {{kResultOK, 101001, ""},
               {kResultSuccess, 0, "Success"},
               {kResultNotImplemented, 101007, "Not Implemented Yet"},
               {kResultNotSupported, 101007, "Not Supported"}};
  for (const auto &c : cases) {
    EXPECT_EQ(c.result.code, c.code);
    EXPECT_STREQ(c.result.text, c.text);
  }
}

TEST(ErrorHandler, SetErrorCutsAt1023) {
  ErrorHandler e;
  EXPECT_STREQ(e.ErrorText(), "");
  std::string longText(2000, 'y');
  e.SetError("%s", longText.c_str());
  EXPECT_EQ(std::strlen(e.ErrorText()), 1023u);
  e.SetError("code %d", 3);
  EXPECT_STREQ(e.ErrorText(), "code 3");
}

} // namespace
