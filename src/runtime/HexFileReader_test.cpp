/*
 * Checks a reader that turns Intel HEX text into a memory image served in 128-byte pages. Readers
 * are made from text in memory, from a file or from a stream record, and then asked for validity,
 * error text, page count and bytes. The helpers at the top wrap the raw pointers of the factory
 * functions and look up bytes by address, and the tests share them. Expected images come from
 * hand-written records first, and later from random binaries converted by objcopy and srec_cat.
 * The last tests write a reader into a record and rebuild it, from intact bytes and from damaged
 * ones.
 */
#include "runtime/HexFileReader.h"

#include "base/RecordBytes_test.h"
#include "base/TestPeer.h"
#include "base/pStreamRecord.h"
#include "runtime/JobFixtures_test.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace {

using jobtest::HexRecordLine;

std::unique_ptr<HexFileReader> HexFromText(const std::string &text) {
  // The size is passed along with the pointer, so a NUL inside the text counts as a character and
  // does not end the input; one case below depends on that.
  return std::unique_ptr<HexFileReader>(CreateHexFileReaderFromText(text.data(), text.size(), "mem.hex"));
}

// Splits the address into page and offset: 300 is page 2, offset 44. The address must lie within
// the image, because PageData gives null for a page outside it and the result is indexed
// unchecked. Addresses past PageCount but inside the image are fine and read 0xFF where nothing
// was loaded.
uint8_t HexImageByte(const HexFileReader &reader, int32_t address) {
  return reader.PageData(address / HexFileReader::kPageSize)[address % HexFileReader::kPageSize];
}

std::string HexError(const HexFileReader &reader) {
  // Starts as null so that a reader that leaves the pointer unset shows up as "(null)", distinct
  // from the empty text of a valid reader.
  const char *error = nullptr;
  reader.IsValid(&error);
  return error ? error : "(null)";
}

// Runs a table of HEX texts through the in-memory factory. Corrupt inputs are checked for their
// image as well as their message, since records before the bad line stay loaded and nothing of the
// bad line itself is stored.
TEST(HexFileReader, ReadsRecordsAsTheDeviceLoaderExpects) {
  const std::string eof = HexRecordLine(1, 0, {}) + "\n";
  const std::string at127 = HexRecordLine(0, 127, {0x5A}) + "\n";
  const std::string at128 = HexRecordLine(0, 128, {0x5B}) + "\n";
  struct Case {
    const char *what;
    std::string text;
    std::string error; ///< empty: valid
    // Follows from the highest address loaded, as highest / 128 + 1: address 127 gives 1 page, 128
    // gives 2. With no data it is still 1.
    int32_t pages;
    std::vector<std::pair<int32_t, uint8_t>> bytes; ///< address, expected byte
  };
  // A record is a colon, byte count, 16-bit address, type, data and a checksum that brings the
  // byte sum to 0 modulo 256. In ":0100000000FF" the sum is 01 + FF = 0x100, so it passes; ending
  // in FE it fails. Bases add to the record address: type 04 with 0x0001 and address 0x10 gives
  // 0x10010, type 02 with 0x0123 and address 2 gives 0x1230 + 2 = 0x1232. Line numbers in messages
  // count from 1.
  const Case cases[] = {
      {"one data byte", ":0100000000FF\n", "", 1, {{0, 0x00}, {1, 0xFF}}},
      {"its last digit changed", ":0100000000FE\n", "Hex file is corrupt, can't interpret line 1", 1, {}},
      {"a blank line after the last record", ":0100000000FF\n" + eof + "\n",
       "Hex file is corrupt, can't interpret line 3", 1, {}},
      {"no line end after the last record", ":0100000000FF\n:00000001FF", "", 1, {{0, 0x00}}},
      {"lower-case digits", ":02002000abcd66\n", "", 1, {{0x20, 0xAB}, {0x21, 0xCD}}},
      {"a character that is no digit counts as 0", ":01000000zzFF\n", "", 1, {{0, 0x00}}},
      {"so does a NUL", std::string(":01000000\0\0FF\n", 14) + ":0100010011ED\n", "", 1, {{0, 0x00}, {1, 0x11}}},
      {"type 04 then data at 0x0010", HexRecordLine(4, 0, {0x00, 0x01}) + "\n" + HexRecordLine(0, 0x10, {1, 2}) + "\n",
       "", (0x10011 + 128) / 128, {{0x10010, 1}, {0x10011, 2}, {0x10, 0xFF}}},
      {"data ending past 0x1FFFF makes the file corrupt, not a cut image",
       HexRecordLine(4, 0, {0x00, 0x01}) + "\n" + HexRecordLine(0, 0xFFFE, {9}) + "\n" + HexRecordLine(0, 0xFFFF, {7, 8}) + "\n",
       "Hex file is corrupt, can't interpret line 3", (0x1FFFE + 128) / 128, {{0x1FFFE, 9}, {0x1FFFF, 0xFF}}},
      {"so does data far past it",
       HexRecordLine(4, 0, {0x00, 0x30}) + "\n" + HexRecordLine(0, 0, {1, 2}) + "\n",
       "Hex file is corrupt, can't interpret line 2", 1, {{0, 0xFF}}},
      {"types 1, 3 and 5 are passed over, also data after the end of file",
       HexRecordLine(3, 0, {0, 0, 0, 0}) + "\n" + HexRecordLine(5, 0, {0, 0, 1, 0}) + "\n" + eof +
           HexRecordLine(0, 4, {0x44}) + "\n",
       "", 1, {{4, 0x44}}},
      {"type 02 sets the base to its value times 16",
       HexRecordLine(2, 0, {0x10, 0x00}) + "\n" + HexRecordLine(0, 4, {0x44}) + "\n" + eof, "",
       (0x10004 + 128) / 128, {{0x10004, 0x44}, {4, 0xFF}}},
      {"a type-02 base not on a 64 KiB boundary",
       HexRecordLine(2, 0, {0x01, 0x23}) + "\n" + HexRecordLine(0, 2, {7}) + "\n", "", (0x1232 + 128) / 128,
       {{0x1232, 7}}},
      {"type 04 after type 02 replaces the base",
       HexRecordLine(2, 0, {0x10, 0x00}) + "\n" + HexRecordLine(4, 0, {0x00, 0x00}) + "\n" +
           HexRecordLine(0, 4, {0x44}) + "\n",
       "", 1, {{4, 0x44}, {0x10004, 0xFF}}},
      {"type-02 data ending past 0x1FFFF makes the file corrupt, not a cut image",
       HexRecordLine(2, 0, {0x1F, 0xFF}) + "\n" + HexRecordLine(0, 0xFFFF, {7, 8}) + "\n",
       "Hex file is corrupt, can't interpret line 2", 1, {{0x1FFFF, 0xFF}}},
      {"a type-02 record without its two bytes", HexRecordLine(2, 0, {0x10}) + "\n",
       "Hex file is corrupt, can't interpret line 1", 1, {}},
      {"highest address 127", at127, "", 1, {{127, 0x5A}}},
      {"highest address 128", at128, "", 2, {{128, 0x5B}}},
      {"CR LF line ends", ":0100000000FF\r\n" + HexRecordLine(0, 1, {0x11}) + "\r\n:00000001FF\r\n", "", 1,
       {{0, 0x00}, {1, 0x11}}},
      {"a blank CR LF line", ":0100000000FF\r\n\r\n", "Hex file is corrupt, can't interpret line 2", 1, {}},
      {"no data at all", "", "", 1, {}},
      {"type 6", HexRecordLine(6, 0, {}) + "\n", "Hex file is corrupt, can't interpret line 1", 1, {}},
      {"more bytes than counted", ":0100000000110EE\n", "Hex file is corrupt, can't interpret line 1", 1, {}},
      {"a line without colon", eof + "0100000000FF\n", "Hex file is corrupt, can't interpret line 2", 1, {}},
      {"a type-04 record without its two bytes", HexRecordLine(4, 0, {}) + "\n",
       "Hex file is corrupt, can't interpret line 1", 1, {}},
      {"data before the corrupt line stays in the image", at127 + ":00000001FE\n",
       "Hex file is corrupt, can't interpret line 2", 1, {{127, 0x5A}}},
  };
  for (const Case &c : cases) {
    std::unique_ptr<HexFileReader> reader = HexFromText(c.text);
    const char *error = nullptr;
    EXPECT_EQ(reader->IsValid(&error), c.error.empty()) << c.what;
    // Building a string from null is undefined, so this relies on IsValid setting the pointer for
    // a valid reader too, to an empty text.
    EXPECT_EQ(std::string(error), c.error) << c.what;
    EXPECT_EQ(reader->PageCount(), c.pages) << c.what;
    // Many entries name addresses that must have stayed 0xFF, which shows that data landed under
    // the right base and nowhere else.
    for (const auto &[address, byte] : c.bytes)
      EXPECT_EQ(HexImageByte(*reader, address), byte) << c.what << " at " << address;
    EXPECT_STREQ(reader->FileName(), "mem.hex");
  }
}

TEST(HexFileReader, PagesAre128BytesAtTheirAddresses) {
  // One byte at address 300 makes pages 0 to 2 exist, though the first two hold no data: the count
  // runs from address 0, not from the lowest address loaded.
  std::unique_ptr<HexFileReader> reader = HexFromText(HexRecordLine(0, 300, {1}) + "\n");
  ASSERT_EQ(reader->PageCount(), 3);
  for (int32_t page = 0; page < 3; ++page) {
    EXPECT_EQ(reader->PageAddress(page), 128 * page);
    EXPECT_EQ(reader->PageSize(page), 128);
  }
  EXPECT_EQ(reader->PageData(2)[300 - 256], 1);
  // Page 1023, the last one, is readable although PageCount is 3, and lies exactly 0x20000 - 128
  // bytes after page 0: the image is one contiguous block. Page 1024 and page -1 lie outside it
  // and give null.
  EXPECT_EQ(reader->PageData(0x20000 / 128 - 1), reader->PageData(0) + 0x20000 - 128);
  EXPECT_EQ(reader->PageData(0x20000 / 128), nullptr);
  EXPECT_EQ(reader->PageData(-1), nullptr);
}

// Covers the factory that takes a file name: both line-end styles must load alike, and each
// failure must yield a reader with a message, not a null pointer.
TEST(HexFileReader, FilesAndTheirFailures) {
  TempFolder folder;
  // Address 200 falls into page 1 (128 to 255), hence the two pages expected below.
  const std::string lines = ":0100000000FF\n" + HexRecordLine(0, 200, {0x22}) + "\n:00000001FF\n";
  folder.Write("lf.hex", lines);
  std::string crlf;
  for (char c : lines)
    crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
  folder.Write("crlf.hex", crlf);
  folder.Write("blank-line.hex", crlf + "\r\n");
  for (const char *name : {"lf.hex", "crlf.hex"}) {
    std::unique_ptr<HexFileReader> reader(CreateHexFileReader((folder / name).c_str()));
    EXPECT_TRUE(reader->IsValid(nullptr)) << name << ": " << HexError(*reader);
    EXPECT_EQ(HexError(*reader), "");
    EXPECT_EQ(reader->PageCount(), 2) << name;
    EXPECT_EQ(HexImageByte(*reader, 200), 0x22) << name;
    EXPECT_EQ(reader->FileName(), folder / name);
  }
  struct Case {
    std::string name;
    std::string error;
  };
  const Case failures[] = {
      {"", "Hex filename is blank, please enter a valid hex file"},
      {"  ", "Hex filename is blank, please enter a valid hex file"},
      {folder / "missing.hex", "File(" + (folder / "missing.hex") + ") doesn't exists"},
      {folder / "blank-line.hex", "Hex file is corrupt, can't interpret line 4"},
  };
  for (const Case &c : failures) {
    std::unique_ptr<HexFileReader> reader(CreateHexFileReader(c.name.c_str()));
    EXPECT_FALSE(reader->IsValid(nullptr)) << c.name;
    EXPECT_EQ(HexError(*reader), c.error);
  }
  // A null name is answered like a blank one, with a reader that can be queried.
  std::unique_ptr<HexFileReader> none(CreateHexFileReader(nullptr));
  EXPECT_EQ(HexError(*none), "Hex filename is blank, please enter a valid hex file");
}

// Only a regular file read to its end is an image: a folder or a read that
// fails must not pass for a valid empty image, which a flash would erase the
// device for.
TEST(HexFileReader, WhatIsNoReadableRegularFileIsRefused) {
  TempFolder folder;
  std::filesystem::create_directories(folder / "folder.hex");
  const std::string fifo = folder / "fifo.hex";
  // Nothing ever opens this pipe for writing, so a plain blocking open for reading would wait
  // forever; the reader has to refuse it without getting stuck.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  struct Case {
    std::string name;
    std::string error;
  };
  // The last entry relies on Linux: /proc/self/mem reports itself as a regular file, but a read at
  // offset 0 addresses unmapped memory and fails with EIO. The open succeeds, so the failure shows
  // up in the read.
  const Case cases[] = {
      {folder / "folder.hex", "Error(Is a directory) opening " + (folder / "folder.hex")},
      {fifo, "Error(Not a regular file) opening " + fifo},
      // A regular file whose first read fails.
      {"/proc/self/mem", "Error(Input/output error) opening /proc/self/mem"},
  };
  for (const Case &c : cases) {
    std::unique_ptr<HexFileReader> reader(CreateHexFileReader(c.name.c_str()));
    EXPECT_FALSE(reader->IsValid(nullptr)) << c.name;
    EXPECT_EQ(HexError(*reader), c.error);
    EXPECT_FALSE(reader->HasData()) << c.name;
  }
  // An empty file stays a valid image without data; one data byte is data.
  folder.Write("empty.hex", "");
  folder.Write("one.hex", ":0100000000FF\n");
  std::unique_ptr<HexFileReader> empty(CreateHexFileReader((folder / "empty.hex").c_str()));
  EXPECT_TRUE(empty->IsValid(nullptr));
  EXPECT_FALSE(empty->HasData());
  // An empty image still counts one page, so PageCount cannot tell it from a small one; HasData
  // can.
  EXPECT_EQ(empty->PageCount(), 1);
  std::unique_ptr<HexFileReader> one(CreateHexFileReader((folder / "one.hex").c_str()));
  EXPECT_TRUE(one->IsValid(nullptr));
  EXPECT_TRUE(one->HasData());
}

// Random binaries converted by the usual tools read back to the same image.
TEST(HexFileReader, ReadsWhatObjcopyAndSrecCatWrite) {
  const bool haveObjcopy = RunPeer("objcopy --version >/dev/null 2>&1").has_value();
  const bool haveSrecCat = RunPeer("srec_cat -version >/dev/null 2>&1").has_value();
  SKIP_WITHOUT_PEER(haveObjcopy, "objcopy");
  SKIP_WITHOUT_PEER(haveSrecCat, "srec_cat");
  TempFolder folder;
  // The fixed seed yields the same binaries on each run, so a mismatch can be reproduced.
  std::mt19937 random(29);
  struct Case {
    const char *tool;
    int32_t size;
    std::string command; ///< %in and %out are the files
    const char *upperRecord; ///< a record the tool must have written, or null
  };
  constexpr const char *kObjcopy = "objcopy -I binary -O ihex %in %out";
  // Reads as two data bytes, address 0000, type 02. The colon ties the search to a record's start,
  // so equal digits inside data cannot match.
  constexpr const char *kSegment = ":02000002"; // objcopy's base past 64 KiB
  // The sizes sit around the 16-bit address limit: 60 KiB needs no base record, 64 KiB + 1 is the
  // smallest that does, and kImageSize fills the image to its last byte. The srec_cat entry
  // expects a type-04 record with value 0001, so both kinds of base are read from real tool
  // output.
  const Case cases[] = {
      {"objcopy", 60 * 1024, kObjcopy, nullptr},
      {"objcopy", 64 * 1024 + 1, kObjcopy, kSegment},
      {"objcopy", 100 * 1024, kObjcopy, kSegment},
      {"objcopy", HexFileReader::kImageSize, kObjcopy, kSegment},
      {"srec_cat", 100 * 1024, "srec_cat %in -binary -o %out -intel", ":020000040001F9"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.tool) + " " + std::to_string(c.size));
    std::string binary(static_cast<size_t>(c.size), '\0');
    for (char &b : binary)
      b = static_cast<char>(random());
    const std::string in = folder / (std::string(c.tool) + ".bin");
    const std::string out = folder / (std::string(c.tool) + ".hex");
    folder.Write(std::string(c.tool) + ".bin", binary);
    std::string command = c.command;
    // Each command must contain both marks: for a missing one find returns npos, and replace then
    // throws std::out_of_range.
    command.replace(command.find("%in"), 3, in);
    command.replace(command.find("%out"), 4, out);
    ASSERT_TRUE(RunPeer(command + " 2>&1").has_value()) << command;
    const std::string hex = folder.Read(std::string(c.tool) + ".hex");
    // Without an expected record the file must hold neither kind of base, which confirms that this
    // size exercises plain 16-bit addressing.
    if (c.upperRecord) {
      EXPECT_NE(hex.find(c.upperRecord), std::string::npos) << c.tool << " wrote no base record";
    } else {
      EXPECT_EQ(hex.find(":02000004"), std::string::npos);
      EXPECT_EQ(hex.find(":02000002"), std::string::npos);
    }
    std::unique_ptr<HexFileReader> reader(CreateHexFileReader(out.c_str()));
    ASSERT_TRUE(reader->IsValid(nullptr)) << c.tool << ": " << HexError(*reader);
    // Rounds up to whole pages: 65537 bytes give (65537 + 127) / 128 = 513, the last page holding
    // one byte of the binary and 127 blank ones.
    EXPECT_EQ(reader->PageCount(), (c.size + 127) / 128) << c.tool;
    for (int32_t page = 0; page < reader->PageCount(); ++page) {
      const size_t at = static_cast<size_t>(reader->PageAddress(page));
      std::string expected = binary.substr(at, 128);
      expected.resize(128, '\xFF'); // past the binary's end the image is blank
      const std::string served(reinterpret_cast<const char *>(reader->PageData(page)), 128);
      // Comparing inside ASSERT_TRUE keeps 128 bytes of binary out of the failure message; the
      // page number is enough to find the place.
      ASSERT_TRUE(served == expected) << "page " << page;
    }
    // A binary that fills the image has no byte after it: the lookup would index the null page
    // beyond the end.
    if (c.size < HexFileReader::kImageSize)
      EXPECT_EQ(HexImageByte(*reader, c.size), 0xFF) << c.tool;
  }
}

// One byte more than the image holds: objcopy puts it under a type-02 base
// past the image, and the file is refused rather than read cut.
TEST(HexFileReader, AnObjcopyFileLargerThanTheImageIsRefused) {
  SKIP_WITHOUT_PEER(RunPeer("objcopy --version >/dev/null 2>&1").has_value(), "objcopy");
  TempFolder folder;
  folder.Write("big.bin", std::string(HexFileReader::kImageSize + 1, '\x5A'));
  const std::string in = folder / "big.bin";
  const std::string out = folder / "big.hex";
  ASSERT_TRUE(RunPeer("objcopy -I binary -O ihex " + in + " " + out + " 2>&1").has_value());
  const std::string hex = folder.Read("big.hex");
  // Type 02 with value 0x2000 sets the base to 0x2000 * 16 = 0x20000, the first address past the
  // image.
  const size_t past = hex.find(":020000022000DC");
  ASSERT_NE(past, std::string::npos) << "objcopy wrote no base past the image";
  const int line = static_cast<int>(std::count(hex.begin(), hex.begin() + static_cast<std::ptrdiff_t>(past), '\n')) + 2;
  std::unique_ptr<HexFileReader> reader(CreateHexFileReader(out.c_str()));
  EXPECT_FALSE(reader->IsValid(nullptr));
  EXPECT_EQ(HexError(*reader), "Hex file is corrupt, can't interpret line " + std::to_string(line));
}

// Returns the complete record, header included, in the form HexFromRecord takes.
std::vector<uint8_t> HexRecordOf(const HexFileReader &reader) {
  return RecordBytes([&](pStreamWriter &w) { reader.Write(w); });
}

// Hands back a reader for damaged bytes too; callers learn of the damage through IsValid, not
// through a null pointer.
std::unique_ptr<HexFileReader> HexFromRecord(const std::vector<uint8_t> &bytes) {
  pStreamReader record(bytes.data(), static_cast<int32_t>(bytes.size()));
  return std::unique_ptr<HexFileReader>(CreateHexFileReaderFromStream(record));
}

// Saves a loaded file as a record and rebuilds it from the bytes alone, then does the same with a
// corrupt reader to show that its error text is carried along.
TEST(HexFileReader, RecordRoundTripsWithoutTheFile) {
  TempFolder folder;
  // The base 0x10000 plus 0x20 places the bytes 1, 2, 3 at 0x10020 to 0x10022, so the 3 is looked
  // for at 0x10022 after the rebuild.
  folder.Write("fw.hex", HexRecordLine(4, 0, {0, 1}) + "\n" + HexRecordLine(0, 0x20, {1, 2, 3}) + "\n");
  std::unique_ptr<HexFileReader> original(CreateHexFileReader((folder / "fw.hex").c_str()));
  ASSERT_TRUE(original->IsValid(nullptr));
  const std::vector<uint8_t> bytes = HexRecordOf(*original);
  // The body has a fixed size whatever was loaded: three data bytes still store the whole
  // 131072-byte image plus 521 bytes of other fields. The number is spelled out so that a change
  // of layout fails here.
  ASSERT_EQ(bytes.size(), size_t{kRecordHeaderSize} + 131593u);
  EXPECT_EQ(HexFileReader::kRecordBodySize, 131593);
  const pStreamHeader header = pStreamHeader::Decode(bytes.data());
  EXPECT_EQ(header.type, 5001u);
  EXPECT_EQ(header.version, 100u);
  // With the file gone, the rebuilt reader can have its image and name from nowhere but the
  // record.
  std::filesystem::remove(folder / "fw.hex");

  std::unique_ptr<HexFileReader> rebuilt = HexFromRecord(bytes);
  EXPECT_TRUE(rebuilt->IsValid(nullptr));
  EXPECT_EQ(HexError(*rebuilt), "");
  EXPECT_EQ(rebuilt->FileName(), folder / "fw.hex");
  EXPECT_EQ(rebuilt->PageCount(), original->PageCount());
  EXPECT_EQ(HexImageByte(*rebuilt, 0x10022), 3);
  EXPECT_EQ(HexRecordOf(*rebuilt), bytes) << "byte-identical";

  // An invalid reader keeps its text through the record.
  std::unique_ptr<HexFileReader> corrupt = HexFromText(":0100000000FE\n");
  std::unique_ptr<HexFileReader> corruptAgain = HexFromRecord(HexRecordOf(*corrupt));
  EXPECT_FALSE(corruptAgain->IsValid(nullptr));
  EXPECT_EQ(HexError(*corruptAgain), "Hex file is corrupt, can't interpret line 1");
}

TEST(HexFileReader, ShortOrMalformedRecordsGiveAnInvalidReader) {
  // Address 0 holds 0x42 here, so finding 0xFF there later proves that a rejected record left
  // nothing in the image.
  const std::vector<uint8_t> good = HexRecordOf(*HexFromText(HexRecordLine(0, 0, {0x42}) + "\n"));
  // Overwrites four bytes of a copy, in the machine's own byte order, and leaves the good record
  // untouched for the next case. The offset must be at least four bytes before the end.
  auto patched = [&](size_t at, int32_t value) {
    std::vector<uint8_t> bytes = good;
    std::memcpy(bytes.data() + at, &value, 4);
    return bytes;
  };
  // The highest address is stored after the header, the image, one text field and a single byte;
  // the lowest address follows it four bytes later.
  const size_t highestAt = kRecordHeaderSize + HexFileReader::kImageSize + HexFileReader::kTextSize + 1;
  struct Case {
    const char *what;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"nothing", {}},
      {"a header only", std::vector<uint8_t>(good.begin(), good.begin() + kRecordHeaderSize)},
      {"one byte short", std::vector<uint8_t>(good.begin(), good.end() - 1)},
      {"a body one byte short of its fields", [&] {
         // Shortens the record and corrects the length at header offset 8 to match, so header and
         // data agree and the fault lies in the body being too small for its fields. In the case
         // before, the header still claims the full length.
         std::vector<uint8_t> bytes(good.begin(), good.end() - 1);
         const int32_t length = HexFileReader::kRecordBodySize - 1;
         std::memcpy(bytes.data() + 8, &length, 4);
         return bytes;
       }()},
      {"another record type", patched(0, 3005)},
      {"a later version", patched(4, 1101)},
      {"a highest address past the image", patched(highestAt, 0x20000)},
      {"a negative highest address", patched(highestAt, -1)},
      {"a lowest address past the image", patched(highestAt + 4, 0x20001)},
  };
  // Each kind of damage must end in the same state: one common message and the blank single-page
  // image of a reader without data.
  for (const Case &c : cases) {
    std::unique_ptr<HexFileReader> reader = HexFromRecord(c.bytes);
    EXPECT_FALSE(reader->IsValid(nullptr)) << c.what;
    EXPECT_EQ(HexError(*reader), "Hex file record is corrupt") << c.what;
    EXPECT_EQ(reader->PageCount(), 1) << c.what;
    EXPECT_EQ(HexImageByte(*reader, 0), 0xFF) << c.what << ": nothing of the record is taken";
  }
}

} // namespace
