// The network-controller configuration records and the cloud's controller
// information: writers, readers by stored version, and the record files.
#include "cloud/NcConfigRecords.h"

#include "base/EthernetAdapters.h"
#include "base/RecordFiles.h"
#include "base/bStream.h"
#include "base/pStreamRecord.h"
#include "cloud/ScrambleFrame.h"
#include "cloud/ServerHosts.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using ConfigBody = std::function<void(pStreamW &)>;

// Builds one complete top-level record in memory. The body callback adds the content, so a test
// can write valid fields as well as broken ones.
std::vector<uint8_t> ConfigRecordBytes(uint32_t type, uint32_t version, const ConfigBody &body) {
  std::unique_ptr<bStreamPlus> stream(CreatebStreamPlus(4096));
  {
    // The writer lives in its own block so that it is finished before the stream's bytes are
    // copied out.
    pStreamWriter w(stream.get(), type, version);
    body(w);
  }
  return std::vector<uint8_t>(stream->Data(), stream->Data() + stream->Size());
}

// Writes the entry by hand, with the type and version as plain numbers, so a changed constant in
// the header shows up as a failing test. The name must be shorter than 256 characters, since it is
// copied without a check.
void PutPlainEntry(pStreamW &parent, uint8_t used, const std::string &name) {
  pStreamWChild w(parent, 3008, 100);
  w.PutByte(used);
  char field[256] = {};
  std::memcpy(field, name.data(), name.size());
  w.Write(field, 256);
}

// The scrambled counterpart: flag, frame length, frame. It calls ScrambleFrame itself, so reading
// the entry back also runs UnscrambleFrame on a good frame.
void PutScrambledEntry(pStreamW &parent, uint8_t used, const std::string &name) {
  pStreamWChild w(parent, 3009, 100);
  w.PutByte(used);
  char field[256] = {};
  std::memcpy(field, name.data(), name.size());
  int32_t n = 0;
  auto frame = ScrambleFrame(reinterpret_cast<const uint8_t *>(field), 256, &n);
  w.PutInt32(n);
  w.Write(frame.get(), n);
}

/// A record 3006 of that stored version with every field that version has,
/// names "v<entry>" and flags alternating.
std::vector<uint8_t> StoredConfig(uint32_t version) {
  // The steps mirror the version rules of ReadDiVerereConfigRecord and must keep its order. Below
  // 103 the body stays empty.
  return ConfigRecordBytes(3006, version, [&](pStreamW &w) {
    if (version < 103)
      return;
    PutScrambledEntry(w, 1, "v0");
    // Entries 1 and 3 are stored as used and 2 as unused, so a reader that ignored the flag would
    // be noticed.
    for (int i = 1; i <= 3; ++i)
      PutPlainEntry(w, i % 2, "v" + std::to_string(i));
    if (version >= 104) {
      pStreamWChild c(w, 3019, 100);
      c.PutByte(7);
      c.PutFloat(2.5f);
    }
    if (version >= 104)
      w.PutInt32(4242);
    // Stored as unused, while the default host that replaces a missing entry is set as used.
    if (version >= 105)
      PutPlainEntry(w, 0, "v4");
    if (version >= 107)
      PutPlainEntry(w, 0, "v5");
    if (version >= 108) {
      PutPlainEntry(w, 1, "v6");
      PutPlainEntry(w, 1, "v7");
    }
    if (version >= 110)
      PutPlainEntry(w, 0, "v8");
  });
}

/// A configuration whose every field differs from what any record holds.
DiVerereConfig Marked() {
  DiVerereConfig c;
  // All flags are set here, so that a cleared one can only come from the reading.
  for (int i = 0; i < kDiVerereEntryCount; ++i)
    c.entry[i].Set(true, ("old" + std::to_string(i)).c_str());
  c.clock.mode = 1;
  c.clock.offset = -1.0f;
  c.value = -9;
  return c;
}

// The bytes are the configuration record itself, so this goes to the version rules directly and
// not through DiVerereConfig::Read, which expects a parent around it.
void ReadStored(const std::vector<uint8_t> &bytes, DiVerereConfig &config) {
  pStreamReader record(bytes.data(), static_cast<int32_t>(bytes.size()));
  ReadDiVerereConfigRecord(record, config);
}

// The hosts are compared with the look-ups the constructor uses, so the test does not depend on
// their text; the pool's name alone is spelled out.
TEST(DiVerereConfig, DefaultsNameTheMakersServersAndThePool) {
  DiVerereConfig c;
  EXPECT_EQ(0, c.entry[0].used);
  EXPECT_STREQ("", c.entry[0].name);
  EXPECT_EQ(1, c.entry[1].used);
  EXPECT_STREQ("", c.entry[1].name);
  EXPECT_STREQ(GetPellowServerHost(), c.entry[2].name);
  EXPECT_STREQ("pool.ntp.org", c.entry[3].name);
  EXPECT_STREQ(GetCloudServerHost(), c.entry[4].name);
  EXPECT_STREQ(GetCloudHistHost(), c.entry[5].name);
  EXPECT_EQ(0, c.entry[6].used);
  EXPECT_EQ(0, c.entry[7].used);
  EXPECT_STREQ(GetWeatherServerHost(), c.entry[8].name);
  EXPECT_EQ(0, c.value);
  EXPECT_EQ(0, c.clock.mode);
}

// Walks through the written record field by field first, then reads the same bytes back. The walk
// is needed because a writer and a reader that share a wrong order would still agree in a round
// trip.
TEST(DiVerereConfig, WritesEntryZeroScrambledAndTheClockAfterEntryThree) {
  DiVerereConfig c = Marked();
  c.entry[0].Set(true, "secret");
  // Write nests its record into a parent, so an outer record is needed; its type and version of 1
  // play no part.
  const std::vector<uint8_t> bytes = ConfigRecordBytes(1, 1, [&](pStreamW &w) { c.Write(w); });
  pStreamReader outer(bytes.data(), static_cast<int32_t>(bytes.size()));
  pStreamReader config(&outer);
  ASSERT_EQ(3006u, config.Type());
  EXPECT_EQ(110u, config.Version());
  std::vector<uint32_t> types;
  for (int i = 0; i < 4; ++i) {
    // Each reader built on config takes the next nested record, so the loop has to run in the
    // written order.
    pStreamReader entry(&config);
    types.push_back(entry.Type());
    if (i == 0) {
      uint8_t used = 0;
      int32_t n = 0;
      entry.GetByte(&used);
      entry.GetInt32(&n);
      EXPECT_EQ(512, n) << "a frame of the 256-byte name";
      EXPECT_EQ(n, entry.Remaining());
      // Searches the frame's raw bytes for the text, which a writer that forgot to scramble would
      // leave in view.
      EXPECT_EQ(nullptr, memmem(entry.Next(), static_cast<size_t>(n), "secret", 6)) << "never plain";
    }
  }
  pStreamReader clock(&config);
  EXPECT_EQ(3019u, clock.Type());
  int32_t value = 0;
  // The value lies in the configuration record itself, right after the clock, so it is read from
  // config and not from a nested reader.
  ASSERT_TRUE(config.GetInt32(&value));
  EXPECT_EQ(-9, value);
  for (int i = 4; i < 9; ++i) {
    pStreamReader entry(&config);
    types.push_back(entry.Type());
  }
  // Entry 0 followed by the eight plain ones; the clock's type was checked apart and is not in the
  // list.
  EXPECT_EQ((std::vector<uint32_t>{3009, 3008, 3008, 3008, 3008, 3008, 3008, 3008, 3008}), types);
  // With all fields taken nothing may be left over, which rules out an extra field at the end.
  EXPECT_EQ(0, config.Remaining());

  DiVerereConfig back;
  // The outer reader above has already moved past its content, so the second pass starts from a
  // new one.
  pStreamReader again(bytes.data(), static_cast<int32_t>(bytes.size()));
  back.Read(again);
  for (int i = 0; i < kDiVerereEntryCount; ++i) {
    EXPECT_EQ(c.entry[i].used, back.entry[i].used) << i;
    EXPECT_STREQ(c.entry[i].name, back.entry[i].name) << i;
  }
  EXPECT_EQ(1, back.clock.mode);
  EXPECT_EQ(-1.0f, back.clock.offset);
  EXPECT_EQ(-9, back.value);
}

TEST(DiVerereConfig, ReadsEachStoredVersionByItsRules) {
  // What each entry holds after reading: "old" keeps the marked value,
  // "cloud"/"hist" the default hosts, "v" the stored one; unused(n) keeps
  // the old name with the flag cleared.
  struct Case {
    // The versions are those at which the rules change, with 102 as the last one that is refused.
    uint32_t version;
    bool entries0to3, clockAndValue;
    const char *entry4, *entry5, *entries67, *entry8;
  } cases[] = {
      {102, false, false, "old", "old", "old", "old"},
      {103, true, false, "cloud", "hist", "unused", "old"},
      {104, true, true, "cloud", "hist", "unused", "old"},
      {105, true, true, "v", "hist", "unused", "old"},
      {107, true, true, "v", "v", "unused", "old"},
      {108, true, true, "v", "v", "v", "old"},
      {110, true, true, "v", "v", "v", "v"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.version);
    // Starting from marked values shows which fields were left alone; with a default
    // configuration, a kept host and a host set by the reader would look the same.
    DiVerereConfig c = Marked();
    ReadStored(StoredConfig(k.version), c);
    for (int i = 0; i <= 3; ++i)
      EXPECT_EQ((k.entries0to3 ? "v" : "old") + std::to_string(i), c.entry[i].name) << i;
    // Flags as StoredConfig wrote them. Entry 2 shows a stored 0 replacing the marked 1.
    if (k.entries0to3) {
      EXPECT_EQ(1, c.entry[0].used);
      EXPECT_EQ(1, c.entry[1].used);
      EXPECT_EQ(0, c.entry[2].used);
    }
    EXPECT_EQ(k.clockAndValue ? 7 : 1, c.clock.mode);
    // Three outcomes: 4242 from the record, 0 where version 103 has no value, and the marked -9
    // where the record is refused as a whole.
    EXPECT_EQ(k.clockAndValue ? 4242 : (k.version >= 103 ? 0 : -9), c.value);
    auto expectEntry = [&](int i, const std::string &rule) {
      // The flag is checked with the name, since "old" and "unused" keep the same text and differ
      // in the flag alone.
      if (rule == "old") {
        EXPECT_STREQ(("old" + std::to_string(i)).c_str(), c.entry[i].name) << i;
        EXPECT_EQ(1, c.entry[i].used) << i;
      } else if (rule == "cloud" || rule == "hist") {
        EXPECT_STREQ(rule == "cloud" ? GetCloudServerHost() : GetCloudHistHost(), c.entry[i].name) << i;
        EXPECT_EQ(1, c.entry[i].used) << i;
      } else if (rule == "unused") {
        EXPECT_STREQ(("old" + std::to_string(i)).c_str(), c.entry[i].name) << i;
        EXPECT_EQ(0, c.entry[i].used) << i;
      } else {
        EXPECT_STREQ(("v" + std::to_string(i)).c_str(), c.entry[i].name) << i;
      }
    };
    expectEntry(4, k.entry4);
    expectEntry(5, k.entry5);
    expectEntry(6, k.entries67);
    expectEntry(7, k.entries67);
    expectEntry(8, k.entry8);
  }
}

// Each record holds entry 0 and ends there, although version 110 promises more. Reading must stop
// at the record's end, and the checks look at entry 0 only.
TEST(DiVerereConfig, EntryReadersStayWithinTheirRecords) {
  struct Case {
    const char *what;
    ConfigBody entry0;
    const char *name;
  } cases[] = {
      {"damaged frame reads as an empty name",
       [](pStreamW &w) {
         pStreamWChild e(w, 3009, 100);
         e.PutByte(1);
         // The length of a real frame, with that many bytes behind it, so the count passes its
         // check and the content alone is wrong.
         e.PutInt32(512);
         std::vector<uint8_t> junk(512, 0x5A);
         e.Write(junk.data(), 512);
       },
       ""},
      {"frame count past the record",
       [](pStreamW &w) {
         pStreamWChild e(w, 3009, 100);
         e.PutByte(1);
         // No frame bytes follow at all, so the count has to be refused before anything is read
         // with it.
         e.PutInt32(100000);
       },
       ""},
      {"negative frame count",
       [](pStreamW &w) {
         pStreamWChild e(w, 3009, 100);
         e.PutByte(1);
         // A negative count is below whatever remains in the record, so it needs a check of its
         // own.
         e.PutInt32(-4);
       },
       ""},
      {"plain name filling its width ends within it",
       [](pStreamW &w) {
         pStreamWChild e(w, 3008, 100);
         e.PutByte(1);
         // All 256 bytes are letters and none ends the text; the reader gives up the last one,
         // which leaves 255.
         std::string full(256, 'x');
         e.Write(full.data(), 256);
       },
       nullptr},
      {"plain entry cut short keeps the name",
       [](pStreamW &w) {
         pStreamWChild e(w, 3008, 100);
         e.PutByte(1);
         // The flag is there but only 3 of the 256 name bytes, so the name from Marked() stays.
         e.Write("abc", 3);
       },
       "old0"},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    DiVerereConfig c = Marked();
    ReadStored(ConfigRecordBytes(3006, 110, [&](pStreamW &w) { k.entry0(w); }), c);
    // A null name stands for the full-width case, whose expected text is built here.
    if (k.name)
      EXPECT_STREQ(k.name, c.entry[0].name);
    else
      EXPECT_EQ(std::string(255, 'x'), c.entry[0].name);
    EXPECT_EQ(1, c.entry[0].used);
  }
}

// An unused entry loses its text when it is switched on, while one already in use is not touched.
TEST(DiVerereConfig, KeepNameFlagOnlySetsAnUnusedName) {
  DiVerereConfig c;
  c.entry[1].Set(false, "kept");
  c.KeepNameFlag();
  EXPECT_EQ(1, c.entry[1].used);
  EXPECT_STREQ("", c.entry[1].name);
  c.entry[1].Set(true, "named");
  c.KeepNameFlag();
  EXPECT_STREQ("named", c.entry[1].name);
}

// The expected name worked out separately from MakeVexoNames: the six highest bytes of the
// address, highest first. It takes this computer's own address, so no fixed name is assumed.
std::string VexoPcName() {
  const uint64_t mac = GetMacAddress64();
  char name[64];
  std::snprintf(name, sizeof name, "VexoPC%02X%02X%02X%02X%02X%02X", static_cast<unsigned>(mac >> 56 & 0xFF),
                static_cast<unsigned>(mac >> 48 & 0xFF), static_cast<unsigned>(mac >> 40 & 0xFF),
                static_cast<unsigned>(mac >> 32 & 0xFF), static_cast<unsigned>(mac >> 24 & 0xFF),
                static_cast<unsigned>(mac >> 16 & 0xFF));
  return name;
}

class ConfigFiles : public ::testing::Test {
protected:
  // The record files and the serial number outlast a test, so both are cleared or a later test
  // would read what this one left.
  void TearDown() override {
    DeleteRecFile("config", nullptr);
    DeleteRecFile("configOK", nullptr);
    SetNcControllerSerialNumber(0);
  }
  // A failed assertion here leaves this helper only; the calling test goes on and is reported as
  // failed.
  static void Store(const char *name, const std::vector<uint8_t> &bytes) {
    ASSERT_TRUE(WriteRecFile(name, bytes.data(), static_cast<int64_t>(bytes.size()), nullptr));
  }
};

// Runs the factory on both sides of each size limit: 256 and 257 bytes for "configOK", 7999 and
// 8000 for "config".
TEST_F(ConfigFiles, TheFactoryReadsTheFilesOrNamesTheController) {
  std::vector<uint8_t> stored = StoredConfig(110);
  struct Case {
    const char *what;
    size_t okBytes;   // 0: no file
    size_t configPad; // bytes of zeros after the record (-1: no file)
    bool used;
  } cases[] = {
      {"both files", 1, 0, true},       {"256-byte configOK", 256, 0, true},
      {"no configOK", 0, 0, false},     {"257-byte configOK", 257, 0, false},
      {"7999-byte config", 1, 7999 - stored.size(), true},
      {"8000-byte config", 1, 8000 - stored.size(), false},
  };
  for (const Case &k : cases) {
    SCOPED_TRACE(k.what);
    // Removes the previous case's files, without which the case with no "configOK" would find the
    // old one.
    TearDown();
    if (k.okBytes)
      Store("configOK", std::vector<uint8_t>(k.okBytes, '1'));
    std::vector<uint8_t> file = stored;
    // Zeros after the record bring the file to the exact size under test. They do not disturb the
    // reading, which takes its fields from the front.
    file.resize(stored.size() + k.configPad, 0);
    Store("config", file);
    std::unique_ptr<DiVerereConfig> c(DiVerereConfigFactory());
    // The value tells the sources apart as well: 4242 comes from the file and 0 from the defaults.
    if (k.used) {
      EXPECT_STREQ("v1", c->entry[1].name) << "the stored name";
      EXPECT_EQ(4242, c->value);
    } else {
      EXPECT_EQ(VexoPcName(), c->entry[1].name);
      EXPECT_EQ(0, c->value);
    }
    EXPECT_EQ(1, c->entry[1].used);
  }
}

// The stored name is dropped and not replaced by a generated one, because the files loaded and the
// factory then calls KeepNameFlag alone.
TEST_F(ConfigFiles, AStoredUnusedNameIsKeptEmptyAndUsed) {
  Store("configOK", {'1'});
  // Version 103 ends after entry 3, so four entries make a complete record.
  Store("config", ConfigRecordBytes(3006, 103, [](pStreamW &w) {
          PutScrambledEntry(w, 0, "");
          PutPlainEntry(w, 0, "stored");
          PutPlainEntry(w, 1, "");
          PutPlainEntry(w, 1, "");
        }));
  std::unique_ptr<DiVerereConfig> c(DiVerereConfigFactory());
  EXPECT_EQ(1, c->entry[1].used);
  EXPECT_STREQ("", c->entry[1].name);
}

// 0 and 1 give the name built from the address; 2 is the first serial number that is used. The
// cases also show padding to four digits and a longer number left whole.
TEST_F(ConfigFiles, ASerialNumberNamesTheControllerBySerial) {
  struct Case {
    int32_t serial;
    std::string name;
  } cases[] = {{0, VexoPcName()}, {1, VexoPcName()}, {2, "VexoSN0002"}, {12345, "VexoSN12345"}};
  for (const Case &k : cases) {
    SetNcControllerSerialNumber(k.serial);
    DiVerereConfig c;
    MakeVexoNames(c);
    EXPECT_EQ(k.name, c.entry[1].name) << k.serial;
  }
}

TEST(NcIpSettings, DefaultsRoundTripAndCutTexts) {
  NcIpSettings d;
  for (const char *text : d.address)
    EXPECT_STREQ("0.0.0.0", text);
  EXPECT_EQ(0, d.value);

  NcIpSettings s;
  std::snprintf(s.address[0], kNcIpTextSize, "192.168.1.10");
  std::snprintf(s.address[3], kNcIpTextSize, "8.8.8.8");
  s.value = 3;
  // Read takes the next nested record of its parent, so the settings are wrapped in an outer
  // record, as in a reply.
  const std::vector<uint8_t> bytes = ConfigRecordBytes(14113, 112, [&](pStreamW &w) { s.Write(w); });
  pStreamReader reply(bytes.data(), static_cast<int32_t>(bytes.size()));
  NcIpSettings back;
  back.Read(reply);
  EXPECT_STREQ("192.168.1.10", back.address[0]);
  EXPECT_STREQ("0.0.0.0", back.address[1]);
  EXPECT_STREQ("8.8.8.8", back.address[3]);
  EXPECT_EQ(3, back.value);

  // 40 characters are more than the 32-byte buffer holds, so 31 and the terminator remain. The
  // record ends after this one text, which also makes it the case for missing fields.
  const std::string longText(40, '9');
  const std::vector<uint8_t> wide = ConfigRecordBytes(1, 1, [&](pStreamW &w) {
    pStreamWChild r(w, 3018, 100);
    r.PutString(longText.c_str());
  });
  pStreamReader cut(wide.data(), static_cast<int32_t>(wide.size()));
  NcIpSettings partial;
  partial.Read(cut);
  EXPECT_EQ(std::string(kNcIpTextSize - 1, '9'), partial.address[0]);
  EXPECT_STREQ("0.0.0.0", partial.address[1]) << "fields not there keep their values";
}

// Writes the reply's fields in wire order as far as version v has them. The values differ from
// field to field, so two fields read in the wrong order would show.
void PutInfoFields(pStreamW &w, uint32_t v) {
  w.PutString("name");
  w.PutInt64(1);
  w.PutString("second");
  w.PutString("third");
  w.PutInt32(2);
  w.PutInt32(3);
  if (v >= 101) {
    w.PutInt64(4);
    w.PutInt64(5);
    w.PutInt64(6);
    w.PutInt64(7);
  } else {
    // Two 32-bit numbers take the place of D to G in version 100. If the reader did not take them,
    // flagH and everything after it would come out wrong.
    w.PutInt32(99);
    w.PutInt32(98);
  }
  w.PutByte(1);
  w.PutUInt64(8);
  w.PutString("fourth");
  if (v >= 102) {
    w.PutInt32(9);  // K
    w.PutInt32(10); // J
  }
  if (v >= 103)
    w.PutInt64(11);
  if (v >= 104) {
    w.PutString("M");
    w.PutString("N");
    w.PutString("O");
  }
  if (v >= 106) {
    w.PutInt32(12);
    w.PutByte(1);
  }
}

// Goes through all versions from 100 to 106, including 105, which must give the same result as
// 104.
TEST(CloudControllerInfo, ReadsTheReplyOfEachVersion) {
  for (uint32_t v = 100; v <= 106; ++v) {
    SCOPED_TRACE(v);
    const std::vector<uint8_t> bytes = ConfigRecordBytes(21102, v, [&](pStreamW &w) { PutInfoFields(w, v); });
    pStreamReader reply(bytes.data(), static_cast<int32_t>(bytes.size()));
    CloudControllerInfo c;
    // Stale values, to show that a reply without these fields resets them and does not leave them
    // standing.
    c.numberK = c.numberJ = -1;
    c.valueL = -1;
    std::strcpy(c.textM, "stale");
    ASSERT_TRUE(ReadCloudControllerInfoReply(reply, &c));
    EXPECT_STREQ("name", c.name);
    EXPECT_EQ(1, c.valueA);
    EXPECT_STREQ("third", c.thirdName);
    EXPECT_EQ(2, c.numberB);
    EXPECT_EQ(3, c.numberC);
    // For version 100 the reader sets 1000000 itself, which is neither a stored value nor the
    // 50500 a new CloudControllerInfo starts with.
    EXPECT_EQ(v >= 101 ? 4 : 1000000, c.valueD);
    EXPECT_EQ(v >= 101 ? 5 : 0, c.valueE);
    EXPECT_EQ(v >= 101 ? 6 : 0, c.valueF);
    EXPECT_EQ(v >= 101 ? 7 : 0, c.valueG);
    EXPECT_EQ(1, c.flagH);
    EXPECT_EQ(8u, c.valueI);
    EXPECT_STREQ("fourth", c.fourthName);
    EXPECT_EQ(v >= 102 ? 9 : 0, c.numberK) << "K comes first";
    EXPECT_EQ(v >= 102 ? 10 : 0, c.numberJ);
    EXPECT_EQ(v >= 103 ? 11 : 0, c.valueL);
    EXPECT_STREQ(v >= 104 ? "M" : "", c.textM);
    EXPECT_STREQ(v >= 104 ? "O" : "", c.textO);
    EXPECT_EQ(v >= 106 ? 12 : 0, c.numberP);
    EXPECT_EQ(v >= 106 ? 1 : 0, c.flagQ);
  }
}

// Cuts the reply at many places, within numbers as well as within texts, and expects each cut to
// be refused with the caller's name untouched.
TEST(CloudControllerInfo, AShortReplyLeavesTheCallersInfo) {
  const std::vector<uint8_t> whole = ConfigRecordBytes(21102, 106, [&](pStreamW &w) { PutInfoFields(w, 106); });
  // The first 12 bytes are the record's header, so the first cut leaves an empty body and the next
  // one 7 bytes. The loop ends before the full size, where reading would succeed.
  for (size_t cut = 12; cut < whole.size(); cut += 7) {
    std::vector<uint8_t> bytes(whole.begin(), whole.begin() + static_cast<long>(cut));
    const auto length = static_cast<int32_t>(cut - 12);
    // The length in the header, at offset 8, is set to the shortened body. The record then agrees
    // with its own bytes and is short only of fields.
    std::memcpy(bytes.data() + 8, &length, 4);
    pStreamReader reply(bytes.data(), static_cast<int32_t>(bytes.size()));
    CloudControllerInfo c;
    std::strcpy(c.name, "mine");
    EXPECT_FALSE(ReadCloudControllerInfoReply(reply, &c)) << cut;
    EXPECT_STREQ("mine", c.name);
  }
}

// Covers the nested record: its fixed length, the way back through the reader, the refusal of
// another type and the reset.
TEST(CloudControllerInfo, Record3007KeepsRawNamesAndRefusesOtherTypes) {
  CloudControllerInfo d;
  EXPECT_EQ(5, d.numberB);
  EXPECT_EQ(50500, d.valueD);
  CloudControllerInfo s;
  std::strcpy(s.name, "n1");
  std::strcpy(s.thirdName, "n3");
  s.valueA = -3;
  s.valueG = 77;
  s.flagH = 1;
  s.valueI = 99;
  const std::vector<uint8_t> bytes = ConfigRecordBytes(1, 1, [&](pStreamW &w) { WriteCloudInfoRecord(w, s); });
  {
    pStreamReader outer(bytes.data(), static_cast<int32_t>(bytes.size()));
    pStreamReader peek(&outer);
    EXPECT_EQ(3007u, peek.Type());
    EXPECT_EQ(101u, peek.Version());
    // Adds up to 249 bytes. Short names such as "n1" do not shorten the record, since each takes
    // its full width.
    EXPECT_EQ(64 + 8 + 64 + 64 + 4 + 4 + 32 + 1 + 8, peek.Length()) << "raw 64-byte names";
  }
  pStreamReader outer(bytes.data(), static_cast<int32_t>(bytes.size()));
  CloudControllerInfo back;
  ASSERT_TRUE(ReadCloudInfoRecord(outer, &back));
  EXPECT_STREQ("n1", back.name);
  EXPECT_STREQ("n3", back.thirdName);
  EXPECT_EQ(-3, back.valueA);
  EXPECT_EQ(77, back.valueG);
  EXPECT_EQ(99u, back.valueI);

  const std::vector<uint8_t> other = ConfigRecordBytes(1, 1, [&](pStreamW &w) {
    pStreamWChild r(w, 3008, 101);
    // 300 bytes are more than the 249 the reader needs, so the refusal can only come from the type
    // and not from missing data.
    std::vector<uint8_t> filler(300, 'a');
    r.Write(filler.data(), 300);
  });
  pStreamReader wrong(other.data(), static_cast<int32_t>(other.size()));
  CloudControllerInfo kept;
  EXPECT_FALSE(ReadCloudInfoRecord(wrong, &kept));
  EXPECT_STREQ("", kept.name);

  // back still holds "n1" and 77 from the read above, so the empty name and the zero below come
  // from the reset.
  SetCloudInfoRecordDefaults(back);
  EXPECT_STREQ("", back.name);
  EXPECT_EQ(5, back.numberB);
  EXPECT_EQ(50500, back.valueD);
  EXPECT_EQ(0, back.valueG);
}

} // namespace
