// The uploader's OEM text: the shipped resource, the ESP32 choice, and a
// missing resource.
#include "ferrant/FerrantOem.h"

#include "base/ApplicationName.h"
#include "platform/ResourceSet.h"
#include "shellcore/OemConfig.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Puts the shared tables and the application name back after a test.
class OemRestorer {
public:
  ~OemRestorer() { RestoreOemDefaults(); }
};

TEST(FerrantOem, TheShippedTextNamesTheProgramAndItsTables) {
  OemRestorer restore;
  FerrantOem oem;
  std::string detail;
  ASSERT_TRUE(ReadFerrantOemConfig(ProgramResources(), oem, detail)) << ProgramResources().ErrorText();
  EXPECT_STREQ(theApplicationName, "Ferrant");
  EXPECT_TRUE(oem.espChoiceVisible);
  EXPECT_STREQ(ShortHwCoreNames[0], "Unknown");
  EXPECT_STREQ(ShortHwCoreNames[22], "Ravel6D");
  // Code 19's search word is the uploader's own; the ones past the list keep
  // the built-in words.
  EXPECT_STREQ(HexFileSearchStr[19], "RAVEL6D");
  EXPECT_STREQ(HexFileSearchStr[20], "RAVEL6");
}

TEST(FerrantOem, OnlyTheExactLowerCaseFalseHidesTheEspChoice) {
  OemRestorer restore;
  struct Case {
    const char *text;
    bool visible;
  } cases[] = {{"HarrowE=false\n", false},  {"HarrowE=False\n", true}, {"HarrowE=FALSE\n", true},
               {"HarrowE=true\n", true},    {"HarrowE=\n", true},      {"ApplicationName=X\n", true}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(ApplyFerrantOemText(c.text, std::strlen(c.text)).espChoiceVisible, c.visible);
  }
  const char *text = "ServerGateway=1\nShortHwCoreNames=Zero,One,Two\n";
  const FerrantOem oem = ApplyFerrantOemText(text, std::strlen(text));
  EXPECT_EQ(oem.serverGateway, "1");
  EXPECT_STREQ(ShortHwCoreNames[0], "Zero");
  EXPECT_STREQ(ShortHwCoreNames[2], "Two");
  EXPECT_STREQ(ShortHwCoreNames[3], "Rerov5A"); // kept
}

TEST(FerrantOem, AMissingResourceKeepsTheBuiltInValues) {
  OemRestorer restore;
  ResourceSet empty;
  FerrantOem oem;
  oem.espChoiceVisible = false;
  std::string detail;
  EXPECT_FALSE(ReadFerrantOemConfig(empty, oem, detail));
  EXPECT_EQ(detail, "Read OEM RCData Error:");
  EXPECT_STREQ(theApplicationName, "DEBUGFerrant");
  EXPECT_TRUE(oem.espChoiceVisible);
}

} // namespace
