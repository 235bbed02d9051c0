// The icon templates file: its bytes as an independent reader sees them, an
// old file with 20-entry arrays, files that are cut short or lie about their
// counts, and the list's loading and saving over real files.
#include "nodepagescore/IconTemplates.h"

#include "base/FileServices.h"
#include "base/ProgramFolders.h"
#include "base/TestPeer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Appends the lowest byte first, so the expected layout does not depend on the byte order of the
// machine running the test.
void Put32(Bytes &b, uint32_t v) {
  for (int s = 0; s < 32; s += 8)
    b.push_back(static_cast<uint8_t>(v >> s));
}

/// One template record as the file holds it, every field given.
Bytes TemplateRecord(int32_t count, const std::string &name, int pairs, uint32_t version = 101,
                     uint32_t outerType = 0, int32_t icon0 = 5) {
  // The fields go in file order: count, name length with its terminator, name, zero byte, values,
  // icons. The count is written as given and need not agree with pairs, which lets a case claim
  // more than the record holds.
  Bytes content;
  Put32(content, static_cast<uint32_t>(count));
  Put32(content, static_cast<uint32_t>(name.size() + 1));
  content.insert(content.end(), name.begin(), name.end());
  content.push_back(0);
  for (int i = 0; i < pairs; ++i) {
    float v = static_cast<float>(i) * 10;
    uint32_t bits;
    // Copies the float's bit pattern; a cast to an integer would store the rounded number instead.
    std::memcpy(&bits, &v, 4);
    Put32(content, bits);
  }
  for (int i = 0; i < pairs; ++i)
    Put32(content, static_cast<uint32_t>(i == 0 ? icon0 : i));
  Bytes inner;
  // Both lengths are taken from the bytes really built, so the record is well framed by default
  // and a test damages the framing on purpose.
  Put32(inner, 0);
  Put32(inner, version);
  Put32(inner, static_cast<uint32_t>(content.size()));
  inner.insert(inner.end(), content.begin(), content.end());
  Bytes outer;
  Put32(outer, outerType);
  Put32(outer, 0);
  Put32(outer, static_cast<uint32_t>(inner.size()));
  outer.insert(outer.end(), inner.begin(), inner.end());
  return outer;
}

// The claimed count is independent of the number of records, so a file can announce more templates
// than it holds.
Bytes File(uint32_t claimed, const std::vector<Bytes> &records) {
  Bytes b;
  Put32(b, claimed);
  for (const Bytes &r : records)
    b.insert(b.end(), r.begin(), r.end());
  return b;
}

// Joins name and count, as in "A/3", so that one comparison covers order, names and counts.
std::vector<std::string> Names(const std::vector<IconTemplate> &templates) {
  std::vector<std::string> out;
  for (const IconTemplate &t : templates)
    out.push_back(t.name + "/" + std::to_string(t.count));
  return out;
}

std::string WriteFile(const std::string &name, const Bytes &bytes) {
  const std::string path = DataFolder() + name;
  EXPECT_TRUE(WriteWholeFile(path.c_str(), bytes.data(), bytes.size()));
  return path;
}

TEST(IconTemplatesTest, TheBuiltInTemplates) {
  const std::vector<IconTemplate> built = BuiltInIconTemplates();
  EXPECT_EQ(Names(built), (std::vector<std::string>{"Weather Icons/9", "High Low Icons/5", "ON/OFF Icons/2"}));
  // The five icons run from 9 to 13, so entry i must hold 9 + i.
  const IconTemplate &highLow = built[1];
  for (int i = 0; i < 5; ++i)
    EXPECT_EQ(highLow.icon[static_cast<size_t>(i)], 9 + i);
  EXPECT_EQ(highLow.value[2], 40.0f);
  EXPECT_EQ(built[0].icon[8], 34);
  EXPECT_EQ(built[2].icon[1], 8);
}

TEST(IconTemplatesTest, AnIndependentReaderReadsOurFileAndWeReadItsOldFile) {
  // The peer is a Python script, so the test is skipped where python3 is not available.
  SKIP_WITHOUT_PEER(HavePython(), "python3");
  const std::string script = std::string(QUILLON_TESTDATA_DIR) + "/nodepages/icon_templates.py";
  // The new list already holds the three built-in templates; the one added below makes four.
  IconTemplateList list;
  IconTemplate five;
  five.name = "Five Lines";
  five.count = 5;
  for (int i = 0; i < 5; ++i) {
    // Multiples of 1.5 are exact in a float, so the script can print them back without rounding.
    five.value[static_cast<size_t>(i)] = 1.5f * static_cast<float>(i);
    five.icon[static_cast<size_t>(i)] = 20 + i;
  }
  five.value[10] = 99; // past the count: written as zero
  five.icon[10] = 99;
  list.Add(five);
  // The fixed parts take 4 + 4 x 544 = 2180 bytes and the names with their terminators 14 + 15 +
  // 13 + 11 = 53, together 2233. For "Weather Icons" the nested body is 4 + 4 + 14 + 512 = 534,
  // and the outer one adds a 12-byte header to reach 546.
  const std::string ours = DataFolder() + "prefabs-ours.dat";
  ASSERT_TRUE(list.SaveFile(ours));
  // 4 + 4 x (12 + 12 + 4 + 4 + name and terminator + 512).
  EXPECT_EQ(RunPeer("python3 '" + script + "' read '" + ours + "'"),
            "templates 4 size 2233\n"
            "0 0 546 / 0 101 534 / 9|Weather Icons|0:26 1:27 2:28 3:29 4:30 5:31 6:32 7:33 8:34|zeros\n"
            "0 0 547 / 0 101 535 / 5|High Low Icons|10:9 20:10 40:11 60:12 80:13|zeros\n"
            "0 0 545 / 0 101 533 / 2|ON/OFF Icons|0:7 1:8|zeros\n"
            "0 0 543 / 0 101 531 / 5|Five Lines|0:20 1.5:21 3:22 4.5:23 6:24|zeros\n"
            "end 2233\n");

  // Here the script is the writer, so the old layout is not produced by the code under test.
  const std::string theirs = DataFolder() + "prefabs-old.dat";
  ASSERT_TRUE(RunPeer("python3 '" + script + "' write100 '" + theirs + "'").has_value());
  std::string error;
  ASSERT_EQ(list.LoadFile(theirs, &error), IconTemplateList::LoadResult::kLoaded) << error;
  ASSERT_EQ(Names(list.Templates()), (std::vector<std::string>{"Old Fans/3", "Twenty/20"}));
  const IconTemplate &fans = list.Templates()[0];
  EXPECT_EQ(fans.value[2], 2.5f);
  EXPECT_EQ(fans.icon[2], 5);
  const IconTemplate &twenty = list.Templates()[1];
  EXPECT_EQ(twenty.value[19], 19.0f);
  EXPECT_EQ(twenty.icon[19], 19);
  // Index 20 is the first one that the old arrays do not cover, so it must show the default zero.
  EXPECT_EQ(twenty.value[20], 0.0f) << "an old file's arrays end at 20";
  // What the old file gave is written in the current layout.
  ASSERT_TRUE(list.SaveFile(ours));
  EXPECT_EQ(RunPeer("python3 '" + script + "' read '" + ours + "' | head -3 | tail -1"),
            "0 0 539 / 0 101 527 / 20|Twenty|0:0 1:1 2:2 3:3 4:4 5:5 6:6 7:7 8:8 9:9 10:10 11:11 12:12 13:13 14:14 "
            "15:15 16:16 17:17 18:18 19:19|zeros\n");
}

TEST(IconTemplatesTest, ReadingTakesTheWholeTemplatesAndSaysWhatIsWrong) {
  Bytes overrun = TemplateRecord(2, "Overrun", 64);
  // Byte 20 is the low byte of the nested length, after the 12-byte outer header, the type and the
  // version. The true length 528 (0x210) becomes 752 (0x2F0). The outer length stays right, so the
  // template behind it can still be reached.
  overrun[12 + 8] = 0xF0; // the nested record claims more than its parent holds
  // Each case gives the templates that must survive and whether an error must be reported, since a
  // damaged file can still yield some. In the "Short" case, version 101 calls for 256 bytes of
  // values, but only 160 bytes of arrays follow the name. The count near 2^32 also shows that the
  // loop ends at the first missing record.
  struct Case {
    const char *what;
    Bytes bytes;
    std::vector<std::string> names;
    bool damaged;
  } cases[] = {
      {"no bytes", {}, {}, true},
      {"three bytes", {1, 0, 0}, {}, true},
      {"no templates", File(0, {}), {}, false},
      {"two templates", File(2, {TemplateRecord(3, "A", 64), TemplateRecord(64, "B", 64)}), {"A/3", "B/64"}, false},
      {"an old template", File(1, {TemplateRecord(20, "Old", 20, 100)}), {"Old/20"}, false},
      {"count 3, one record", File(3, {TemplateRecord(1, "A", 64)}), {"A/1"}, true},
      {"a count near 2^32", File(0xFFFFFFFF, {TemplateRecord(1, "A", 64)}), {"A/1"}, true},
      {"a record cut short", [] { Bytes b = File(1, {TemplateRecord(1, "A", 64)}); b.resize(b.size() - 1); return b; }(),
       {}, true},
      {"a nested record that overruns its parent", File(2, {overrun, TemplateRecord(1, "B", 64)}), {"B/1"}, true},
      {"a negative count", File(2, {TemplateRecord(-1, "Neg", 64), TemplateRecord(1, "B", 64)}), {"B/1"}, true},
      {"a count above 64", File(1, {TemplateRecord(65, "Big", 64)}), {}, true},
      {"a count above an old file's 20", File(1, {TemplateRecord(21, "Old", 20, 100)}), {}, true},
      {"arrays shorter than the version says", File(1, {TemplateRecord(3, "Short", 20, 101)}), {}, true},
      {"record types are not compared", File(1, {TemplateRecord(2, "Typed", 64, 101, 77)}), {"Typed/2"}, false},
      {"bytes after the templates are let be", [] { Bytes b = File(1, {TemplateRecord(1, "A", 64)}); b.push_back(9); return b; }(),
       {"A/1"}, false},
  };
  for (const Case &c : cases) {
    const IconTemplatesRead read = ReadIconTemplates(c.bytes.data(), c.bytes.size());
    EXPECT_EQ(Names(read.templates), c.names) << c.what;
    EXPECT_EQ(!read.error.empty(), c.damaged) << c.what << ": " << read.error;
  }
  // One record is there and two are missing; the reason names template 2, the first that could not
  // be found.
  const Bytes short3 = File(3, {TemplateRecord(1, "A", 64)});
  EXPECT_EQ(ReadIconTemplates(short3.data(), short3.size()).error,
            "2 of the 3 templates the file announces could not be read (template 2 is not whole in the file)");
  EXPECT_EQ(ReadIconTemplates(nullptr, 0).error, "the file is too short to hold its template count");
  // This record is whole, so the message gives the count as the reason and quotes the template's
  // name.
  const Bytes big = File(1, {TemplateRecord(65, "Big", 64)});
  EXPECT_EQ(ReadIconTemplates(big.data(), big.size()).error,
            "1 of the 1 templates the file announces could not be read (template 1: \"Big\" claims 65 pairs where 64 "
            "fit)");
}

TEST(IconTemplatesTest, NamesAreCutAndIconIndexesKeptAsRead) {
  const std::string longName(100, 'n');
  // The last argument puts 99, an index without a picture, in the first icon; reading must not
  // refuse or change it.
  const Bytes b = File(1, {TemplateRecord(2, longName, 64, 101, 0, 99)});
  const IconTemplatesRead read = ReadIconTemplates(b.data(), b.size());
  // Stops the test here if nothing was read, because the next lines index the first template.
  ASSERT_EQ(read.templates.size(), 1u);
  EXPECT_EQ(read.templates[0].name, std::string(63, 'n'));
  EXPECT_EQ(read.templates[0].icon[0], 99);
  EXPECT_FALSE(IsThermostatIconIndex(99));
  EXPECT_FALSE(IsThermostatIconIndex(-1));
  EXPECT_TRUE(IsThermostatIconIndex(37));
  // Written back, the name keeps 63 characters and a count out of range is held to 0-64.
  IconTemplate odd = read.templates[0];
  odd.name = longName;
  // 70 is more than the arrays hold, so the writer must lower it to 64; otherwise the reader would
  // refuse the record.
  odd.count = 70;
  const Bytes written = IconTemplateBytes({odd});
  const IconTemplatesRead back = ReadIconTemplates(written.data(), written.size());
  ASSERT_EQ(back.templates.size(), 1u) << back.error;
  EXPECT_EQ(back.templates[0].name.size(), 63u);
  EXPECT_EQ(back.templates[0].count, 64);
}

TEST(IconTemplatesTest, LoadingAndSavingFiles) {
  IconTemplateList list;
  std::string error;
  EXPECT_EQ(list.LoadFile(DataFolder() + "no such prefabs.dat", &error), IconTemplateList::LoadResult::kMissing);
  EXPECT_EQ(list.Count(), 3u) << "a missing file keeps the list as it is";

  // A count of zero is a whole file, not a damaged one, so the load succeeds.
  EXPECT_EQ(list.LoadFile(WriteFile("prefabs-none.dat", File(0, {})), &error), IconTemplateList::LoadResult::kLoaded);
  EXPECT_EQ(list.Count(), 0u) << "a file without templates empties the list, built-ins included";

  // The file announces two templates and holds one. The list takes that one although the result is
  // kDamaged, and the saves below write it.
  EXPECT_EQ(list.LoadFile(WriteFile("prefabs-damaged.dat", File(2, {TemplateRecord(1, "Kept", 64)})), &error),
            IconTemplateList::LoadResult::kDamaged);
  EXPECT_EQ(Names(list.Templates()), (std::vector<std::string>{"Kept/1"}));
  EXPECT_NE(error.find("1 of the 2 templates"), std::string::npos) << error;

  // A save that cannot be made says why and leaves what was there.
  const std::string good = WriteFile("prefabs-good.dat", File(0, {}));
  // A folder at the target path makes the write fail.
  std::filesystem::create_directories(DataFolder() + "prefabs-folder.dat");
  // The text from the damaged load is still in error; without clearing it, the check after the
  // failed save would pass even if no new reason were given.
  error.clear();
  EXPECT_FALSE(list.SaveFile(DataFolder() + "prefabs-folder.dat", &error));
  EXPECT_FALSE(error.empty());
  EXPECT_TRUE(std::filesystem::is_directory(DataFolder() + "prefabs-folder.dat"));
  // Here the failure comes from a parent folder that does not exist.
  EXPECT_FALSE(list.SaveFile(DataFolder() + "no such folder/prefabs.dat", &error));
  ASSERT_TRUE(list.SaveFile(good));
  // A fresh list starts with three built-ins, so finding only "Kept" proves that loading replaced
  // them.
  IconTemplateList again;
  EXPECT_EQ(again.LoadFile(good), IconTemplateList::LoadResult::kLoaded);
  EXPECT_EQ(Names(again.Templates()), (std::vector<std::string>{"Kept/1"}));

  // The list holds one template: the first call empties it, and the same index is then out of
  // range.
  EXPECT_TRUE(list.Remove(0));
  EXPECT_FALSE(list.Remove(0));
  EXPECT_EQ(IconTemplatesFilePath(), DataFolder() + "prefabs.dat");
}

} // namespace
