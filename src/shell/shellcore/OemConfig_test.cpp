/*
 * Checks how OEM configuration text becomes the program's global settings: the built-in values,
 * the parsing rules for flags, integers, texts and lists, the lookups by model code, and reading
 * the text from a resource set. The settings are globals, so the fixture restores the built-in
 * values around each test, and tests that loop over texts restore them again per case. Changes go
 * in through Apply or ReadOemConfig. OemState copies the settings into one comparable value, and
 * the snapshot taken at load is the reference for texts that must change nothing.
 */
#include "shellcore/OemConfig.h"

#include "base/ApplicationName.h"
#include "base/LogNameMgr.h"
#include "platform/ResourceSet.h"

#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstring>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

// Every configuration value, copied, so two states compare as a whole.
struct OemState {
  // The nine single texts come first, then the 32 entries of each list. A test reads texts[0] as
  // ApplicationName, so that one has to stay in front.
  std::vector<std::string> texts;
  // Eight flags as 0 or 1, then NSupportedDevices and Marlo6Icon, then the 18 device codes.
  std::vector<int32_t> numbers;

  // Reads the globals as they stand at the call. A setting that is not pushed here escapes every
  // whole-state comparison, so a new one has to be added to these loops.
  static OemState Take() {
    OemState s;
    for (const char *t : {ApplicationName, ApplicationBaseName, MeshelName, NCCloudDNS, ViewerServerDNS,
                          PellowServerDNS, UDPCloudServerDNS, HistCloudServerDNS, DeveloperText})
      s.texts.emplace_back(t);
    for (const auto *list : {&HwCoreNames, &ShortHwCoreNames, &HexFileSearchStr})
      for (const char *t : *list)
        s.texts.emplace_back(t);
    for (bool b : {NetworkControllerNodes, SaveBinProgram, HelpMenu, CreateViewerMenuItem, MeshelCommOption,
                   WendalWirelessCommOption, TCPIPServerGatewayCommOption, RAVEL6_Switches})
      s.numbers.push_back(b);
    s.numbers.push_back(NSupportedDevices);
    s.numbers.push_back(Marlo6Icon);
    s.numbers.insert(s.numbers.end(), SupportedDevices.begin(), SupportedDevices.end());
    return s;
  }
  // Compares both vectors element by element, so one changed character or code makes two states
  // differ.
  bool operator==(const OemState &) const = default;
};

// The values as the program loads them, before any test changes one.
const OemState kAtLoad = OemState::Take();

// Passes the length explicitly, so a zero byte inside the text reaches the parser instead of
// cutting the text short here.
void Apply(const std::string &text) { ApplyOemConfigText(text.data(), text.size()); }

// The hardware-core table of the shipped text, by model code.
const char *const kShippedNames[32][3] = {
    {"Unknown device", "Unknown", "Unknown"},
    {"Bexley", "BEX1", "BEX1"},
    {"Granby", "Granby", "Granby"},
    {"Revod Rerov5A", "Rerov5A", "ABCD"},
    {"Revod Rerov5B", "Rerov5B", "ABCD"},
    {"Revod Rerov5B2", "Rerov5B2", "ABCD"},
    {"Revod Rerov5C", "Rerov5C", "ABCD"},
    {"Revod Rerov5D", "Rerov5D", "ABCD"},
    {"Revod Rerov5E", "Rerov5E", "5E"},
    {"Revod R4-8IOA", "R4-8IOA", "8I8O"},
    {"Revod R4-8I13O", "R4-8I13O", "8I13"},
    {"Revod Rerov5PIR", "Rerov5PIR", "Rerov5PIR"},
    {"Arvik Dornel", "Dornel", "Dornel"},
    {"Revod R4-32I", "R4-32I", "32I"},
    {"hwcNETDEV_PC", "hwcNETDEV_PC", "hwcNETDEV_PC"},
    {"Revod MX-9", "MX-9", "5E"},
    {"Revod R44AO", "R44AO", "4AO"},
    {"Revod Zozuv6", "Zozuv6", "T6"},
    {"Revod MX9TA", "MX9TA", "5E"},
    {"Marlo6", "Marlo6", "MARLO6"},
    {"Ravel6", "Ravel6", "RAVEL6"},
    {"Generic Modbus Device", "MB-Dev", "MB-Dev"},
    {"Ravel6LCD", "Ravel6LCD", "RAVEL6LCD"},
    {"Dunmore", "Dunmore", "Dunmore"},
    {"Corla", "Corla", "Corla"},
    {"Harrow", "Harrow", "Harrow"},
    {"SaberE", "SaberE", "SaberE"},
    {"VexoE", "VexoE", "VexoE"},
    {"HarrowE", "HarrowE", "HarrowE"},
    {"HarrowE", "HarrowE", "HarrowE"},
    {"Hamlin", "Hamlin", "Hamlin"},
    {"MARLOE", "MARLOE", "MARLOE"},
};

// Same order as the columns of kShippedNames: kLists[2] belongs to kShippedNames[code][2].
// Reordering one without the other would compare the wrong names.
const std::array<const char *, 32> *const kLists[3] = {&HwCoreNames, &ShortHwCoreNames, &HexFileSearchStr};

class OemConfigTest : public ::testing::Test {
protected:
  // Lets a test expect built-in values for whatever its text does not set.
  void SetUp() override { RestoreOemDefaults(); }
  // Keeps changed globals from leaking into other tests of the same executable.
  void TearDown() override { RestoreOemDefaults(); }
};

TEST_F(OemConfigTest, BuiltInValuesHoldAtLoadAndAfterRestoring) {
  // SetUp has already restored the defaults, so equality with the load-time snapshot shows that
  // restoring gives exactly the values the program started with.
  EXPECT_TRUE(OemState::Take() == kAtLoad);
  EXPECT_STREQ(kAtLoad.texts[0].c_str(), "QuillonPro");
  EXPECT_STREQ(ApplicationBaseName, "Quillon");
  EXPECT_TRUE(NetworkControllerNodes && SaveBinProgram && HelpMenu && CreateViewerMenuItem && MeshelCommOption &&
              WendalWirelessCommOption && TCPIPServerGatewayCommOption && RAVEL6_Switches);
  // The order counts as well as the codes: 16 stands before 15, so sorting the list would fail
  // here.
  EXPECT_EQ(SupportedDevices,
            (std::array<int32_t, 18>{19, 20, 3, 4, 5, 6, 7, 8, 9, 10, 13, 16, 15, 17, 18, 21, 23, 24}));
  EXPECT_EQ(NSupportedDevices, 18);
  EXPECT_STREQ(MeshelName, "Meshel");
  EXPECT_EQ(Marlo6Icon, 2102);
  for (const char *host : {NCCloudDNS, ViewerServerDNS, PellowServerDNS, UDPCloudServerDNS, HistCloudServerDNS})
    EXPECT_STREQ(host, "");
  EXPECT_STREQ(DeveloperText, "Talvora");
}

TEST_F(OemConfigTest, BuiltInListsDifferFromTheShippedTableOnlyWhereStated) {
  // (code, list) -> built-in entry, where it is not the shipped one.
  const std::map<std::pair<int, int>, std::string> differences = {
      {{22, 0}, "Ravel6D"}, {{22, 1}, "Ravel6D"}, {{22, 2}, "RAVEL6D"}, {{24, 0}, "Corla6"},
      {{24, 1}, "Corla6"},  {{24, 2}, "Corla6"},  {{26, 2}, "Saber"},   {{28, 2}, "Harrow"},
      {{29, 2}, "Harrow"},
  };
  // Walks all 96 entries. Code 22 in list 0 is found in the map and must be "Ravel6D", while code
  // 21 is not found and must equal the shipped "Generic Modbus Device".
  for (int code = 0; code < 32; ++code)
    for (int list = 0; list < 3; ++list) {
      auto found = differences.find({code, list});
      // A std::string makes the comparison below go by characters; two const char pointers would
      // be compared by address.
      std::string expected = found == differences.end() ? kShippedNames[code][list] : found->second;
      EXPECT_EQ((*kLists[list])[static_cast<size_t>(code)], expected) << "code " << code << ", list " << list;
    }
}

TEST_F(OemConfigTest, ApplicationNameIsTheProgramsApplicationName) {
  // Equal addresses mean two names for one object, so a name set by the configuration is seen by
  // code that reads theApplicationName.
  EXPECT_EQ(&ApplicationName, &theApplicationName);
  EXPECT_STREQ(theApplicationName, "QuillonPro");
  Apply("ApplicationName= Acme Pro \n");
  // The blanks around the value are trimmed, while the one inside it stays.
  EXPECT_STREQ(theApplicationName, "Acme Pro");
  // A blank value keeps the name as it was.
  Apply("ApplicationName= ,\t\n");
  EXPECT_STREQ(theApplicationName, "Acme Pro");
}

struct TextCase {
  const char *what;
  // A std::string rather than a C string, because one case holds a zero byte in the middle.
  std::string text;
  // Runs after the text is applied. Some checks capture longName by reference, which is sound
  // because it outlives the loop that calls them.
  std::function<void()> check;
};

TEST_F(OemConfigTest, ConfigurationTextsSetTheValues) {
  const std::string longName(300, 'n');
  const TextCase cases[] = {
      {"a key given twice applies its first value", "HelpMenu=false\nHelpMenu=true\n",
       [] { EXPECT_FALSE(HelpMenu); }},
      {"flags: only the exact word true is true",
       "NetworkControllerNodes=TRUE\nSaveBinProgram=True\nHelpMenu=on\nMeshelCommOption=1\n"
       "WendalWirelessCommOption=yes\nTCPIPServerGatewayCommOption= true \nRAVEL6_Switches=truee\n",
       [] {
         // The flags start as true, so false here shows that the line was applied and its value
         // refused as the word true, not that the line was skipped.
         EXPECT_FALSE(NetworkControllerNodes);
         EXPECT_FALSE(SaveBinProgram);
         EXPECT_FALSE(HelpMenu);
         EXPECT_FALSE(MeshelCommOption);
         EXPECT_FALSE(WendalWirelessCommOption);
         EXPECT_TRUE(TCPIPServerGatewayCommOption); // the value is trimmed
         EXPECT_FALSE(RAVEL6_Switches);
       }},
      {"a blank flag keeps its value", "CreateViewerMenuItem= , \t\r\n", [] { EXPECT_TRUE(CreateViewerMenuItem); }},
      {"a \"!\" line is a comment", "!HelpMenu=false\n  !SaveBinProgram=false\n", [] {
         // Both flags are true by default and would turn false if the "!" lines were read as
         // settings, with or without the leading blanks.
         EXPECT_TRUE(HelpMenu);
         EXPECT_TRUE(SaveBinProgram);
       }},
      {"blanks and commas keep the built-in integer", "Marlo6Icon=, ,\n", [] { EXPECT_EQ(Marlo6Icon, 2102); }},
      {"an integer without digits is 0", "Marlo6Icon=abc\n", [] { EXPECT_EQ(Marlo6Icon, 0); }},
      {"an integer takes its leading digits and sign", "Marlo6Icon=-12x\nNSupportedDevices=+3,4\n", [] {
         EXPECT_EQ(Marlo6Icon, -12);
         // The number ends at the comma, so "+3,4" gives 3.
         EXPECT_EQ(NSupportedDevices, 3);
       }},
      {"an integer beyond the range is held at its end", "Marlo6Icon=99999999999\n",
       [] { EXPECT_EQ(Marlo6Icon, INT_MAX); }},
      {"names compare without regard to case", "helpmenu=false\nMESHELNAME=Web gateway\n", [] {
         EXPECT_FALSE(HelpMenu);
         EXPECT_STREQ(MeshelName, "Web gateway");
       }},
      {"unknown keys and lines without \"=\" are ignored", "Bogus=1\nHelpMenu\nCloudSaveSetting=0\n",
       [] { EXPECT_TRUE(OemState::Take() == kAtLoad); }},
      {"a byte 0xBB in a text value is a line feed", "DeveloperText=Talvora\xBB" "Second line\n",
       [] { EXPECT_STREQ(DeveloperText, "Talvora\nSecond line"); }},
      {"a text keeps 255 characters", "ApplicationBaseName=" + longName + "\n",
       [&] { EXPECT_EQ(std::string(ApplicationBaseName), longName.substr(0, 255)); }},
      {"an \"=\" inside a value belongs to it", "MeshelName=a=b\n", [] { EXPECT_STREQ(MeshelName, "a=b"); }},
      {"CR LF line ends", "HelpMenu=false\r\nNCCloudDNS=cloud.example\r\n", [] {
         EXPECT_FALSE(HelpMenu);
         // This is the check that tells: a carriage return left on the line would become part of
         // the host name, whereas a flag reads false for any word but true.
         EXPECT_STREQ(NCCloudDNS, "cloud.example");
       }},
      {"a last line without a line feed does not count", "HelpMenu=false\nSaveBinProgram=false", [] {
         EXPECT_FALSE(HelpMenu);
         EXPECT_TRUE(SaveBinProgram);
       }},
      {"the text ends at a zero byte", std::string("HelpMenu=false\n\0SaveBinProgram=false\n", 37), [] {
         // The length of 37 is 15 bytes for the first line, 1 for the zero byte and 21 for the
         // second line. It carries the second line into the parser, which must still stop at the
         // zero.
         EXPECT_FALSE(HelpMenu);
         EXPECT_TRUE(SaveBinProgram);
       }},
      {"every host name", "ViewerServerDNS=v\nPellowServerDNS=p\nUDPCloudServerDNS=u\nHistCloudServerDNS=h\n", [] {
         // Each host gets its own letter, so two keys wired to each other's setting would show.
         EXPECT_STREQ(ViewerServerDNS, "v");
         EXPECT_STREQ(PellowServerDNS, "p");
         EXPECT_STREQ(UDPCloudServerDNS, "u");
         EXPECT_STREQ(HistCloudServerDNS, "h");
       }},
      {"list items are trimmed, quotes group, a doubled quote is one",
       "HwCoreNames=\" Quoted, name \",  plain  ,\"say \"\"hi\"\"\"\n", [] {
         // The quotes keep the comma inside the item, yet the blanks just within the quotes are
         // trimmed too.
         EXPECT_STREQ(HwCoreNames[0], "Quoted, name");
         EXPECT_STREQ(HwCoreNames[1], "plain");
         EXPECT_STREQ(HwCoreNames[2], "say \"hi\"");
         EXPECT_STREQ(HwCoreNames[3], "Revod Rerov5A"); // beyond the last item
       }},
      {"a list item keeps 255 characters", "ShortHwCoreNames=x," + longName + "\n",
       [&] { EXPECT_EQ(std::string(ShortHwCoreNames[1]), longName.substr(0, 255)); }},
      {"an empty list item is an empty name", "HexFileSearchStr=a,,c\n", [] {
         // An empty item between filled ones overwrites its entry with an empty name. This differs
         // from a list of nothing but blanks and commas, which changes no entry.
         EXPECT_STREQ(HexFileSearchStr[1], "");
         EXPECT_STREQ(HexFileSearchStr[2], "c");
       }},
      {"a blank list keeps every entry", "HwCoreNames= , ,\n", [] { EXPECT_TRUE(OemState::Take() == kAtLoad); }},
      {"model codes are integers of the items", "SupportedDevices= 26 , x, -3,\"27\"\n", [] {
         EXPECT_EQ(SupportedDevices[0], 26);
         // An item without digits becomes code 0 and still takes up its place, so the items after
         // it do not move forward.
         EXPECT_EQ(SupportedDevices[1], 0);
         EXPECT_EQ(SupportedDevices[2], -3);
         EXPECT_EQ(SupportedDevices[3], 27);
         EXPECT_EQ(SupportedDevices[4], 5); // beyond the last item
       }},
  };
  for (const TextCase &c : cases) {
    SCOPED_TRACE(c.what);
    // SetUp runs once for the whole test, so without this a case would start from the values left
    // by the one before it.
    RestoreOemDefaults();
    Apply(c.text);
    c.check();
  }
}

TEST_F(OemConfigTest, SevenDevicesOfSevenItemsLeaveTheOtherEntriesAsBuilt) {
  Apply("SupportedDevices=19, 20, 22, 24, 21, 26, 31\nNSupportedDevices=7\n");
  // Seven items replace entries 0 to 6; from entry 7 on, the built-in 8, 9, 10 and so forth
  // remain.
  EXPECT_EQ(SupportedDevices,
            (std::array<int32_t, 18>{19, 20, 22, 24, 21, 26, 31, 8, 9, 10, 13, 16, 15, 17, 18, 21, 23, 24}));
  // The leftover codes are not offered, because NSupportedDevices limits the result to the first
  // seven entries.
  EXPECT_EQ(SupportedDeviceModels(), (std::vector<int32_t>{19, 20, 22, 24, 21, 26, 31}));
}

TEST_F(OemConfigTest, ListsNeverWritePastTheirEntries) {
  std::string codes, names;
  // Forty items exceed both the 18 device codes and the 32 names of a list, so the surplus has to
  // be dropped.
  for (int i = 0; i < 40; ++i) {
    codes += std::to_string(i) + ",";
    names += "name" + std::to_string(i) + ",";
  }
  Apply("SupportedDevices=" + codes + "\nHwCoreNames=" + names + "\nShortHwCoreNames=" + names +
        "\nHexFileSearchStr=" + names + "\n");
  for (size_t i = 0; i < SupportedDevices.size(); ++i)
    EXPECT_EQ(SupportedDevices[i], static_cast<int32_t>(i));
  for (const auto *list : kLists)
    for (size_t i = 0; i < list->size(); ++i)
      EXPECT_EQ((*list)[i], "name" + std::to_string(i));
  // The values beside the lists are untouched.
  EXPECT_EQ(NSupportedDevices, 18);
  EXPECT_STREQ(MeshelName, "Meshel");
  EXPECT_TRUE(RAVEL6_Switches);
}

// The count is held between 0 and the 18 entries, so -5 offers nothing and 1000 offers the full
// list. In the last case six codes are counted, but 32, -1 and 2147483647 lie outside 0 to 31 and
// drop out, leaving 0, 31 and 26 in their original order.
TEST_F(OemConfigTest, OfferedModelsHoldOnlyCountedCodesThatNameAModel) {
  struct Case {
    const char *text;
    std::vector<int32_t> models;
  } cases[] = {
      {"NSupportedDevices=0\n", {}},
      {"NSupportedDevices=-5\n", {}},
      {"NSupportedDevices=3\n", {19, 20, 3}},
      {"NSupportedDevices=18\n", {19, 20, 3, 4, 5, 6, 7, 8, 9, 10, 13, 16, 15, 17, 18, 21, 23, 24}},
      {"NSupportedDevices=1000\n", {19, 20, 3, 4, 5, 6, 7, 8, 9, 10, 13, 16, 15, 17, 18, 21, 23, 24}},
      {"SupportedDevices=0,31,32,-1,2147483647,26\nNSupportedDevices=6\n", {0, 31, 26}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    RestoreOemDefaults();
    Apply(c.text);
    EXPECT_EQ(SupportedDeviceModels(), c.models);
  }
}

TEST_F(OemConfigTest, HexFileSearchWordTakesCodesThreeToThirtyOne) {
  // Takes both sides of each limit, plus the extreme integers, which must not be used as an index.
  const std::pair<int32_t, const char *> builtIn[] = {
      {INT_MIN, "Unknown Device"}, {-1, "Unknown Device"}, {0, "Unknown Device"}, {2, "Unknown Device"},
      {3, "ABCD"},                 {26, "Saber"},          {31, "MARLOE"},        {32, "Unknown Device"},
      {INT_MAX, "Unknown Device"},
  };
  for (const auto &[code, word] : builtIn)
    EXPECT_STREQ(HexFileSearchWord(code), word) << code;
  Apply("HexFileSearchStr=a,b,c,d\n");
  // Entry 2 now holds "c", but codes below 3 get the fallback whatever the list contains.
  EXPECT_STREQ(HexFileSearchWord(2), "Unknown Device");
  EXPECT_STREQ(HexFileSearchWord(3), "d");
}

TEST_F(OemConfigTest, AMissingOrEmptyResourceFailsAndChangesNothing) {
  // Moves some settings away from their defaults first, so a failed read that reset them would be
  // noticed as well as one that applied something.
  Apply("HelpMenu=false\nApplicationName=Before\nSupportedDevices=1,2\n");
  const OemState before = OemState::Take();
  const char *scripts[] = {
      "125 RCDATA BEGIN \"HelpMenu=true\\n\" END\n", // another id
      "124 RCDATA BEGIN END\n",                      // empty
  };
  for (const char *script : scripts) {
    SCOPED_TRACE(script);
    ResourceSet resources;
    ASSERT_TRUE(resources.AddScript(script, std::strlen(script), "test.rc", nullptr)) << resources.ErrorText();
    // Starts with other text to show that a failed read replaces the message rather than appending
    // to it.
    std::string detail = "unchanged";
    EXPECT_FALSE(ReadOemConfig(detail, resources));
    EXPECT_EQ(detail, "Read OEM RCData Error:");
    EXPECT_TRUE(OemState::Take() == before);
  }
  // A set without any script fails in the same way as one with a wrong id or an empty resource.
  ResourceSet none;
  std::string detail;
  EXPECT_FALSE(ReadOemConfig(detail, none));
  EXPECT_EQ(detail, "Read OEM RCData Error:");
  EXPECT_TRUE(OemState::Take() == before);
}

TEST_F(OemConfigTest, ReadsTheTextOfAResourceSet) {
  // The strings are joined into one text, each bringing its own line feed, and the final 0 adds
  // zero bytes, at which the text ends.
  const char script[] = "124 RCDATA BEGIN \"HelpMenu=false\\n\", \"MeshelName=Gateway\\n\", 0 END\n";
  ResourceSet resources;
  // The size leaves out the literal's terminating zero.
  ASSERT_TRUE(resources.AddScript(script, sizeof script - 1, "test.rc", nullptr)) << resources.ErrorText();
  std::string detail;
  EXPECT_TRUE(ReadOemConfig(detail, resources));
  EXPECT_FALSE(HelpMenu);
  EXPECT_STREQ(MeshelName, "Gateway");
}

TEST_F(OemConfigTest, TheShippedTextGivesThePrograms) {
  ResourceSet &program = ProgramResources();
  ASSERT_STREQ(program.ErrorText(), "");
  const RcDataResource *text = program.FindRcData(kOemConfigRcDataId);
  ASSERT_NE(text, nullptr);
  ASSERT_FALSE(text->bytes.empty());
  EXPECT_EQ(text->bytes.back(), '\n'); // so its last key counts
  const std::string shipped(text->bytes.begin(), text->bytes.end());
  // Looks the keys up directly, because several shipped values equal the built-in ones. If
  // ApplicationName were missing from the text, the value checks further down would still pass.
  std::unique_ptr<LogNameMgr> keys(CreateLogNameMgrFromText(shipped.c_str()));
  for (const char *key : {"ApplicationName", "ApplicationBaseName", "NetworkControllerNodes", "SaveBinProgram",
                          "HelpMenu", "CreateViewerMenuItem", "MeshelCommOption", "WendalWirelessCommOption",
                          "TCPIPServerGatewayCommOption", "SupportedDevices", "NSupportedDevices", "MeshelName",
                          "HwCoreNames", "ShortHwCoreNames", "HexFileSearchStr", "RAVEL6_Switches", "DeveloperText"})
    EXPECT_STRNE(keys->Get(key), "") << key;

  std::string detail;
  ASSERT_TRUE(ReadOemConfig(detail, program));
  EXPECT_STREQ(ApplicationName, "QuillonPro");
  EXPECT_STREQ(ApplicationBaseName, "Quillon");
  EXPECT_TRUE(NetworkControllerNodes);
  EXPECT_TRUE(SaveBinProgram);
  EXPECT_TRUE(HelpMenu);
  // Differs from the built-in true, so it shows that the shipped text was really applied.
  EXPECT_FALSE(CreateViewerMenuItem);
  EXPECT_TRUE(MeshelCommOption);
  EXPECT_TRUE(WendalWirelessCommOption);
  EXPECT_TRUE(TCPIPServerGatewayCommOption);
  EXPECT_EQ(SupportedDeviceModels(), (std::vector<int32_t>{19, 20, 22, 24, 21, 26, 31}));
  EXPECT_EQ(NSupportedDevices, 7);
  EXPECT_STREQ(MeshelName, "Meshel");
  EXPECT_FALSE(RAVEL6_Switches); // the text's last key
  // Neither this setting nor the host names are among the keys required above; they are expected
  // to equal their built-in values.
  EXPECT_EQ(Marlo6Icon, 2102);
  for (const char *host : {NCCloudDNS, ViewerServerDNS, PellowServerDNS, UDPCloudServerDNS, HistCloudServerDNS})
    EXPECT_STREQ(host, "");
  EXPECT_STREQ(DeveloperText, "Talvora");
  // After the read, the differences between the built-in lists and the shipped table must be gone:
  // code 22 now reads "Ravel6LCD" instead of "Ravel6D".
  for (int code = 0; code < 32; ++code)
    for (int list = 0; list < 3; ++list)
      EXPECT_STREQ((*kLists[list])[static_cast<size_t>(code)], kShippedNames[code][list])
          << "code " << code << ", list " << list;

  EXPECT_STREQ(HexFileSearchWord(19), "MARLO6");
  // Several models share one search word, so a word does not identify a single code.
  for (int32_t code : {8, 15, 18})
    EXPECT_STREQ(HexFileSearchWord(code), "5E") << code;
  // Code 2 has the shipped entry "Granby" but lies below the first code the lookup accepts.
  for (int32_t code : {2, 32, -1})
    EXPECT_STREQ(HexFileSearchWord(code), "Unknown Device") << code;
}

} // namespace
