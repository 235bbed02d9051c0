/*
 * Checks the bounded image, the row tables placed in it, and the layout, capacity and listing
 * helpers that image builders share. TestProg is a minimal builder that does its whole build in
 * the constructor, so a test picks the row counts and then compares raw bytes, the answers of the
 * base class, or a view created from the same bytes. Overflow is a flag on the image, not an early
 * exit: the build runs to its end and the capacity check refuses the result afterwards.
 */
#include "compiler/qnHwProg.h"

#include "base/ErrorHandler.h"
#include "project/DeviceDef.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// A real device definition of model 23 named "Boiler" with a password and
// a known program stamp.
RefHolder<DeviceDef> Device() {
  RefHolder<DeviceDef> device = CreateDeviceDef(23, "Boiler", 5, 0);
  device->SetPassword("secret");
  device->SetStamps(DefStamps(1, 0x0102030405060708)); // program id = the second stamp
  return device;
}

// A small builder in the Revod manner: 29-byte header, info section at 29,
// a block table of 9-byte rows at 90 and an input table of 2-byte rows.
class TestProg final : public qnHwProgBase {
public:
  // The base takes a plain pointer it does not own, while holder_ keeps the definition alive.
  // Tests that pass Device() directly depend on this, because that temporary is gone once the
  // declaration ends.
  TestProg(const RefHolder<DeviceDef> &device, int32_t capacity, int32_t blocks, int32_t inputs, int32_t inputPlaces)
      : qnHwProgBase(device.get(), capacity, 9, 9), holder_(device) {
    ProgHeader29 h;
    h.blockTable = 90;
    h.blockRowSize = 9;
    h.modelType = static_cast<uint8_t>(device->GetModelType());
    h.imageVersion = 9;
    WriteInfoSection(image_, 29, static_cast<uint64_t>(device->GetStamps().Second()), "Project", device->GetName());
    // The digital byte count goes to 29 + 49 = 78, and blocks_.digitalBytes below repeats the same
    // 4. BlockInfo answers from blocks_, so the two must agree.
    image_.PutU8(29 + ProgInfoLayout::kDigitalBytes, 4);
    for (int32_t i = 0; i < blocks; ++i) {
      // The data index is one above the block index, so a test can tell the two apart. Odd blocks
      // get bit 7 in the format byte (0x81) and count as digital; even ones are analog.
      image_.PutU8(90 + 9 * i, static_cast<uint32_t>(i + 1));        // data index
      image_.PutU8(90 + 9 * i + 1, i % 2 ? 0x81u : 0x01u);           // format byte
    }
    // The input table starts right after the last block row: three blocks put it at 90 + 27 = 117.
    // Its size is bounded by inputPlaces, which may be smaller than the number of inputs added.
    ImageTable inputTable(image_, 90 + 9 * blocks, 2, inputPlaces);
    // Once the places run out, Add returns -1 and PutU16 refuses that offset, so the loop needs no
    // check of its own.
    for (int32_t i = 0; i < inputs; ++i)
      image_.PutU16(inputTable.Add(), static_cast<uint32_t>(i));
    h.inputTable = static_cast<uint16_t>(inputTable.Offset());
    h.inputRowSize = 2;
    const int32_t end = inputTable.End();
    h.roundedSize = static_cast<uint16_t>(RoundUpTo128(end));
    // The header is written last because the input table's offset and the rounded size are known
    // only after the rows are added. It sits at the image's start, so the order does not move
    // anything.
    WriteHeader29(image_, h);
    SetSize(end);
    // The field covers bytes 81 to 88, just after the shared info fields and before the block
    // table at 90; byte 89 stays free.
    passwordOffset_ = 29 + 52;
    blocks_.tableOffset = 90;
    blocks_.rowSize = 9;
    blocks_.blockCount = blocks;
    blocks_.dataIndexAt = 0;
    blocks_.formatAt = 1;
    blocks_.digitalBytes = 4;
  }

private:
  RefHolder<DeviceDef> holder_;
};


TEST(ProgImage, StartsZeroedAndRefusesWritesPastItsEnd) {
  ProgImage image(64);
  for (int i = 0; i < 64; ++i)
    ASSERT_EQ(image.Data()[i], 0);
  // Offset 60 is the last one where four bytes fit into 64.
  EXPECT_TRUE(image.PutU32(60, 0xAABBCCDD));
  EXPECT_EQ(image.GetU32(60), 0xAABBCCDDu);
  EXPECT_EQ(image.Data()[60], 0xDD); // little-endian
  EXPECT_FALSE(image.Overflowed());

  // 61 + 4 = 65 is one byte too many. The write is refused as a whole, so the value at 60 must
  // survive, including the bytes the two ranges share.
  EXPECT_FALSE(image.PutU32(61, 1));
  EXPECT_TRUE(image.Overflowed());
  EXPECT_EQ(image.GetU32(60), 0xAABBCCDDu); // nothing written
  // The unary plus turns each lambda into a plain function pointer, giving the list one element
  // type. Each case breaks a bound, for example 57 + 8 = 65 or a negative offset. PutText is
  // judged by its 16-byte field (50 + 16 = 66), not by the three characters of its text.
  for (auto write : {+[](ProgImage &i) { return i.PutU8(64, 1); }, +[](ProgImage &i) { return i.PutU16(-1, 1); },
                     +[](ProgImage &i) { return i.PutU64(57, 1); }, +[](ProgImage &i) { return i.PutF64(60, 1); },
                     +[](ProgImage &i) { return i.PutBytes(10, "x", 60); },
                     +[](ProgImage &i) { return i.Fill(0, 1, 65); },
                     +[](ProgImage &i) { return i.PutText(50, "abc", 16); }}) {
    // The overflow flag stays set, so each case needs a new image to show that it raised the flag
    // itself.
    ProgImage fresh(64);
    EXPECT_FALSE(write(fresh));
    EXPECT_TRUE(fresh.Overflowed());
  }
  // A read past the end gives 0 rather than failing.
  EXPECT_EQ(image.GetU64(100), 0u);
  // A negative capacity counts as 0, so even the first byte is refused.
  ProgImage none(-5);
  EXPECT_EQ(none.Capacity(), 0);
  EXPECT_FALSE(none.PutU8(0, 1));
}

TEST(ProgImage, TextFields) {
  ProgImage image(48);
  // The 0xEE background shows that the zeros found later were written by PutText and not left from
  // construction.
  image.Fill(0, 0xEE, 48);
  image.PutText(0, "abc", 16);
  EXPECT_EQ(std::memcmp(image.Data(), "abc", 3), 0);
  for (int i = 3; i < 16; ++i)
    EXPECT_EQ(image.Data()[i], 0) << i;
  image.PutText(16, "ABCDEFGHIJKLMNOPQR", 16); // cut, no terminator
  EXPECT_EQ(std::memcmp(image.Data() + 16, "ABCDEFGHIJKLMNOP", 16), 0);
  EXPECT_EQ(image.Data()[32], 0xEE);
  image.PutText(32, nullptr, 16);
  for (int i = 32; i < 48; ++i)
    EXPECT_EQ(image.Data()[i], 0);
}

TEST(ProgImage, TableRowsAreBoundedByPlacesAndImage) {
  ProgImage image(20);
  // Three rows of two bytes end at 16, inside the 20-byte image, so the fourth is refused by the
  // place count alone.
  ImageTable table(image, 10, 2, 3);
  EXPECT_EQ(table.Add(), 10);
  EXPECT_EQ(table.Add(), 12);
  EXPECT_EQ(table.Add(), 14);
  EXPECT_FALSE(image.Overflowed());
  EXPECT_EQ(table.Add(), -1); // the fourth row has no place
  EXPECT_TRUE(image.Overflowed());
  EXPECT_EQ(table.Count(), 3);
  EXPECT_EQ(table.End(), 16);

  ProgImage small(12);
  // Here the places would suffice, but the second row would end at 14, past the 12-byte image.
  ImageTable tight(small, 10, 2, 10);
  EXPECT_EQ(tight.Add(), 10);
  EXPECT_EQ(tight.Add(), -1); // would end past the image
  EXPECT_TRUE(small.Overflowed());
}

TEST(qnHwProg, SharedLayoutAndHeader) {
  RefHolder<DeviceDef> device = Device();
  TestProg prog(device, 512, 3, 2, 10);
  const uint8_t *image = prog.Data();
  // Three block rows and two input rows give 90 + 27 + 4 = 121, which the header carries rounded
  // up: (121 + 127) / 128 * 128 = 128.
  EXPECT_EQ(prog.Size(), 90 + 27 + 4);
  EXPECT_EQ(image[0], 0);
  EXPECT_EQ(image[1], 0);
  EXPECT_EQ(image[2], 29);
  EXPECT_EQ(image[4], 90);
  EXPECT_EQ(image[6], 9);
  EXPECT_EQ(image[14], 255);
  EXPECT_EQ(image[18] | image[19] << 8, 128);
  EXPECT_EQ(image[22], 23);
  EXPECT_EQ(image[23], 9);
  for (int i = 24; i < 29; ++i)
    EXPECT_EQ(image[i], 0) << i; // not written: left zero
  EXPECT_EQ(prog.ProgramId(), 0x0102030405060708u);
  EXPECT_EQ(std::memcmp(image + 29 + 8, "Project\0\0\0\0\0\0\0\0\0", 16), 0);
  EXPECT_EQ(std::memcmp(image + 29 + 24, "Boiler\0", 7), 0);
  EXPECT_EQ(std::memcmp(image + 29 + 40, "V636\0\0\0\0", 8), 0);
  EXPECT_EQ(prog.ModelType(), 23);
  EXPECT_STREQ(prog.Password(), "secret");
  device->SetPassword("other"); // read through the definition at call time
  EXPECT_STREQ(prog.Password(), "other");
  EXPECT_FALSE(prog.Overflowed());

  // The image view that the uploads use reads the same header.
  RefHolder<HwProgBuf> view(CreateHwProgBufFromBytes(prog.Data(), prog.Size()));
  EXPECT_EQ(view->ProgramId(), prog.ProgramId());
  EXPECT_EQ(view->ModelType(), 23);
}

TEST(qnHwProg, SetPasswordPatterns) {
  struct Case {
    const char *text;
    std::vector<uint8_t> field;
  };
  const Case cases[] = {
      {"", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {nullptr, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"abc", {'a', 'b', 'c', 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}},
      {"abcdefghij", {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}},
  };
  for (const Case &c : cases) {
    // SetPassword changes the image, whereas the builder's own Password() answers from the
    // definition. The result is therefore checked in the raw bytes and through a view of them.
    TestProg prog(Device(), 512, 1, 0, 0);
    prog.SetPassword(c.text);
    EXPECT_EQ(std::vector<uint8_t>(prog.Data() + 81, prog.Data() + 89), c.field) << (c.text ? c.text : "null");
    // The byte after the field must stay untouched, even for the ten-character text that is cut to
    // eight.
    EXPECT_EQ(prog.Data()[89], 0);
    RefHolder<HwProgBuf> view(CreateHwProgBufFromBytes(prog.Data(), prog.Size()));
    // The null case is left out because a std::string cannot be built from a null pointer.
    if (c.text) {
      EXPECT_EQ(std::string(view->Password()), std::string(c.text).substr(0, 8));
    }
  }
}

TEST(qnHwProg, BlockInfo) {
  TestProg prog(Device(), 512, 3, 0, 0);
  // 77 and true are values that a lookup outside the table must leave alone; block 0 then has to
  // change all three.
  uint16_t index = 77, base = 77;
  bool digital = true;
  for (int32_t outside : {-1, 3}) {
    prog.BlockInfo(index, base, digital, outside);
    EXPECT_EQ(index, 77);
    EXPECT_EQ(base, 77);
    EXPECT_TRUE(digital);
  }
  prog.BlockInfo(index, base, digital, 0);
  EXPECT_EQ(index, 1);
  EXPECT_FALSE(digital);
  EXPECT_EQ(base, 4); // analog values follow the digital bytes
  prog.BlockInfo(index, base, digital, 1);
  EXPECT_EQ(index, 2);
  EXPECT_TRUE(digital);
  EXPECT_EQ(base, 0);
}

TEST(qnHwProg, ProgramsThatDoNotFitAreRefused) {
  ErrorHandler errors;
  TestProg fits(Device(), 512, 3, 5, 10);
  EXPECT_TRUE(CheckDeviceCapacity(fits, errors));

  // More inputs than the table has places.
  TestProg tooManyInputs(Device(), 512, 3, 11, 10);
  EXPECT_TRUE(tooManyInputs.Overflowed());
  EXPECT_FALSE(CheckDeviceCapacity(tooManyInputs, errors));
  EXPECT_STREQ(errors.ErrorText(), "Program exceeds device capacity.");

  // More blocks than the image holds: the writes stop at its end.
  TestProg tooManyBlocks(Device(), 128, 20, 0, 0);
  EXPECT_TRUE(tooManyBlocks.Overflowed());
  EXPECT_LE(tooManyBlocks.Size(), 128);
  EXPECT_FALSE(CheckDeviceCapacity(tooManyBlocks, errors));

  // The limits themselves still pass: a count of 5 and a share of 100 are accepted, while 6 and
  // 100.5 are not.
  ResourceUsageRecord usage;
  EXPECT_FALSE(ExceedsDeviceCapacity(usage));
  usage.count = 5;
  usage.extra = 100;
  EXPECT_FALSE(ExceedsDeviceCapacity(usage));
  usage.count = 6;
  EXPECT_TRUE(ExceedsDeviceCapacity(usage));
  usage = {};
  usage.data = 100.5f;
  EXPECT_TRUE(ExceedsDeviceCapacity(usage));
}

// Collects what print writes as a string. The stream must be closed before text and size are read,
// since open_memstream settles them on a flush or close, and the buffer then belongs to the
// caller, who frees it.
std::string Listing(void (*print)(FILE *)) {
  char *text = nullptr;
  size_t size = 0;
  FILE *file = open_memstream(&text, &size);
  print(file);
  std::fclose(file);
  std::string result(text, size);
  std::free(text);
  return result;
}

TEST(qnHwProg, DumpPrefixAndText) {
  // Offset 0 prints as E000, and the decimal number is one higher than that address: 57344 + 1 =
  // 57345.
  EXPECT_EQ(Listing([](FILE *f) {
              const uint8_t image[] = {0x00, 0x1D, 0xAB};
              PrintDumpPrefix(f, image, 0, 3);
            }),
            "E000(57345) [ 00 1D AB ] ");
  EXPECT_EQ(Listing([](FILE *f) {
              const uint8_t image[40] = {};
              PrintDumpPrefix(f, image, 31, 1);
            }),
            "E01F(57376) [ 00 ] ");
  // The tab (9) is below 32 and becomes "~"; the 0 ends the text, so "c" is not printed.
  EXPECT_EQ(Listing([](FILE *f) {
              const uint8_t text[] = {'a', 9, 'b', 0, 'c'};
              PrintDumpText(f, text, 5);
            }),
            "a~b ");
  // Without a terminator the length is what stops the output, here after two characters.
  EXPECT_EQ(Listing([](FILE *f) {
              const uint8_t text[] = {'x', 'y', 'z'};
              PrintDumpText(f, text, 2);
            }),
            "xy ");
}

} // namespace
