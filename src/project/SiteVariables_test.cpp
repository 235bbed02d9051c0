/*
 * Pins down the reading of variable lines, the replacement of references and the service built on
 * both. The first tests feed lines and texts straight to SiteVariables, one compares its reading
 * of CSV with Python's, and the last ones go through real files in a temporary folder, which they
 * rewrite or remove between loads.
 */
#include "project/SiteEnvironmentVars.h"
#include "project/SiteVariables.h"

#include "base/TestPeer.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

std::string Value(const SiteVariables &vars, const char *name) {
  const std::string *value = vars.Find(name);
  return value ? *value : "<none>";
}

TEST(SiteVariables, FileLines) {
  const struct {
    const char *line;
    const char *name;
    const char *value;
  } cases[] = {
      {" RATE , 15 ", "RATE", "15"},
      {"RATE,", "RATE", "<none>"},
      {"RATE", "RATE", "<none>"},
      {"!RATE,15", "RATE", "<none>"},
      {"  !RATE,15", "RATE", "<none>"}, // a comment once trimmed
      {"", "", "<none>"},
      {"\t,,RATE,15,,\r\n", "RATE", "15"},
      {"RATE,15,extra,fields", "RATE", "15"},
      {"HOST,\"10.0.0.1,backup\"", "HOST", "10.0.0.1,backup"},
      {"\"A NAME\", a value with spaces ", "A NAME", "a value with spaces"},
      {"PW,pa$$w&rd`", "PW", "pa$$w&rd`"},
      {"EMPTY,\"\"", "EMPTY", ""},
  };
  for (const auto &c : cases) {
    SiteVariables vars;
    vars.AddLine(c.line);
    EXPECT_EQ(Value(vars, c.name), c.value) << c.line;
    // A line that yields no pair must leave the set empty, so the count also catches a pair stored
    // under some other name.
    EXPECT_EQ(vars.Count(), std::string(c.value) == "<none>" ? 0u : 1u) << c.line;
  }
}

TEST(SiteVariables, TextOfLines) {
  SiteVariables vars;
  vars.AddText("A,1\r\n! comment,x\n\nB,2\nA,3\nC,4"); // the last line has no line feed
  EXPECT_EQ(vars.Count(), 3u);
  EXPECT_EQ(Value(vars, "A"), "3"); // a name given again takes the later value
  EXPECT_EQ(Value(vars, "B"), "2");
  EXPECT_EQ(Value(vars, "C"), "4");
  EXPECT_EQ(Value(vars, "a"), "<none>"); // names are case-sensitive

  // Lines are taken in pieces of 1023 characters.
  SiteVariables pieces;
  // The first piece holds "LONG," and 1018 of the 1100 letters; the other 82 form a line with a
  // single field, which is dropped. "X," with 1021 letters fills a piece exactly, so "TAIL,9" is
  // read as a line of its own with no line feed before it.
  pieces.AddText("LONG," + std::string(1100, 'v') + "\nX," + std::string(1021, 'y') + "TAIL,9\n");
  EXPECT_EQ(Value(pieces, "LONG"), std::string(1018, 'v'));
  EXPECT_EQ(Value(pieces, "X"), std::string(1021, 'y'));
  EXPECT_EQ(Value(pieces, "TAIL"), "9");
  EXPECT_EQ(pieces.Count(), 3u);

  SiteVariables zero;
  // The length 15 is given because the text holds a zero byte, at which a plain C string would
  // end. That byte cuts only its own line: "junk,2" is lost, and Y on the next line is still read.
  zero.AddText(std::string("Z,1\0junk,2\nY,3\n", 15));
  EXPECT_EQ(Value(zero, "Z"), "1");
  EXPECT_EQ(Value(zero, "junk"), "<none>");
  EXPECT_EQ(Value(zero, "Y"), "3");
}

TEST(SiteVariables, Substitute) {
  SiteVariables vars;
  vars.Set("RATE", "15");
  vars.Set("HOST", "10.1.2.3");
  vars.Set("NEST", "<${RATE}>");
  vars.Set("SELF", "${SELF}!");
  vars.Set("BRACE", "{RATE}");
  vars.Set("A B", "spaced");
  // Values are inserted as they stand, "$" sequences included.
  vars.Set("PW", "a$$b$&c$`d$'e$1f");
  // Two references more than the budget of 10: ten become 15 and the last two stay.
  std::string twelve;
  for (int i = 0; i < 12; ++i)
    twelve += "${RATE}";
  const struct {
    std::string text;
    std::string result;
    bool replaced;
  } cases[] = {
      {"A${RATE}B${RATE}", "A15B15", true},
      {"no reference", "no reference", false},
      {"x${NONE}y", "xy", true},
      {"${}", "${}", false},
      {"${} ${RATE}", "${} 15", true},
      {"${RATE", "${RATE", false},
      {"$RATE {RATE}", "$RATE {RATE}", false},
      {"${A B}", "spaced", true},
      {"${${RATE}", "", true}, // the name is "${RATE"
      {twelve, "15151515151515151515${RATE}${RATE}", true},
      {"${NEST}", "<15>", true},
      {"${SELF}", "${SELF}!!!!!!!!!!", true}, // ten passes, the eleventh reference stays
      {"$${BRACE}", "15", true},              // a reference made by a value with what stood before
      {"pw=${PW}", "pw=a$$b$&c$`d$'e$1f", true},
      {"$$${HOST}$$", "$$10.1.2.3$$", true},
  };
  for (const auto &c : cases) {
    // Starting from the opposite of the expected flag shows that Substitute writes it in both
    // cases.
    bool replaced = !c.replaced;
    EXPECT_EQ(vars.Substitute(c.text, &replaced), c.result) << c.text;
    EXPECT_EQ(replaced, c.replaced) << c.text;
  }

  char buffer[8] = "${HOST}";
  EXPECT_TRUE(vars.SubstituteInPlace(buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "10.1.2.");
  char plain[8] = "host";
  EXPECT_FALSE(vars.SubstituteInPlace(plain, sizeof plain));
  EXPECT_STREQ(plain, "host");
}

TEST(SiteVariables, PythonCsvAgrees) {
  SKIP_WITHOUT_PEER(HavePython(), "python3");
  const std::vector<std::string> lines = {
      " RATE , 15 ", "HOST,\"10.0.0.1,backup\",x", "\"A NAME\",\"quoted, \"\"inner\"\" text\"",
      "PW,pa$$word", "\tTAB\t,\tv\t", "ONLY",
  };
  TempFolder folder;
  std::string file;
  for (const auto &l : lines)
    file += l + "\n";
  folder.Write("vars.txt", file);
  // The script prints name=value for each row with at least two fields, so "ONLY" gives no row and
  // five of the six lines remain.
  auto got = RunPeer("python3 -c \"\nimport csv, sys\nfor row in csv.reader(open(sys.argv[1], newline='')):\n"
                     "    f = [x.strip(' ,\\t\\r\\n') for x in row]\n    if len(f) >= 2: print(f[0] + '=' + f[1])\n\" " +
                     (folder / "vars.txt"));
  ASSERT_TRUE(got.has_value());
  SiteVariables vars;
  vars.AddText(file);
  size_t rows = 0;
  for (size_t start = 0, end; (end = got->find('\n', start)) != std::string::npos; start = end + 1, ++rows) {
    const std::string row = got->substr(start, end - start);
    // The first equals sign ends the name, which works because none of the names used here holds
    // one.
    const size_t equals = row.find('=');
    EXPECT_EQ(Value(vars, row.substr(0, equals).c_str()), row.substr(equals + 1)) << row;
  }
  EXPECT_EQ(rows, 5u);
  EXPECT_EQ(vars.Count(), rows);
}

TEST(SiteEnvironmentVars, LoadAndSubstitute) {
  TempFolder folder;
  const std::string path = folder / "Site_Environment_Variables.txt";
  folder.Write("Site_Environment_Variables.txt", "RATE,15\nHOST , plant.example ,\n");
  std::unique_ptr<SiteEnvironmentVars> site(CreateSiteEnvironmentVars(path.c_str()));
  // A successful Load must leave the caller's pointer as it was; this marker text would reveal a
  // write.
  const char *error = "untouched";
  ASSERT_TRUE(site->Load(&error));
  EXPECT_STREQ(error, "untouched");
  EXPECT_EQ(site->Variables().Count(), 2u);

  const char *plain = "no references";
  EXPECT_EQ(site->Substitute(plain), plain); // the same text, not a copy
  const char *text = "${HOST}:${RATE}";
  const char *result = site->Substitute(text);
  EXPECT_NE(result, text);
  EXPECT_STREQ(result, "plant.example:15");
  EXPECT_EQ(site->Substitute(nullptr), nullptr);

  // Read once per open: the copy keeps serving every controller while the
  // service goes on.
  SiteVariables forOpen = site->Variables();
  char host[256] = "${HOST}";
  EXPECT_TRUE(forOpen.SubstituteInPlace(host, sizeof host));
  EXPECT_STREQ(host, "plant.example");

  // A variable removed from the file is gone at the next load.
  folder.Write("Site_Environment_Variables.txt", "RATE,16\n");
  ASSERT_TRUE(site->Load(nullptr));
  // HOST is unknown by now and gives nothing, while RATE has its new value.
  EXPECT_STREQ(site->Substitute("[${HOST}${RATE}]"), "[16]");
}

TEST(SiteEnvironmentVars, MissingOrUnreadableFile) {
  TempFolder folder;
  const std::string path = folder / "Site_Environment_Variables.txt";
  std::unique_ptr<SiteEnvironmentVars> site(CreateSiteEnvironmentVars(path.c_str()));
  folder.Write("Site_Environment_Variables.txt", "RATE,15\n");
  // Loaded once before the file is removed, so that the failing load has a variable to empty.
  ASSERT_TRUE(site->Load(nullptr));
  std::filesystem::remove(path);
  const char *error = nullptr;
  EXPECT_FALSE(site->Load(&error));
  ASSERT_NE(error, nullptr);
  EXPECT_EQ(std::string(error), "File(" + path + ") not found");
  EXPECT_STREQ(site->Substitute("a${RATE}b"), "ab"); // no variables any more

  // A path that exists but cannot be read as a file: true, no variables.
  std::filesystem::create_directory(path);
  EXPECT_TRUE(site->Load(&error));
  EXPECT_EQ(site->Variables().Count(), 0u);
}

TEST(SiteEnvironmentVars, ProcessWideServiceReadsTheDataFolder) {
  TempFolder folder;
  // SiteVariablesPath follows this environment variable, and the service works out its path at
  // each Load, so the temporary folder takes effect although the service was built with no path.
  // The first Load finds the folder still empty and fails; the second one finds the file.
  ScopedEnv home("QUILLON_HOME", folder.Path());
  EXPECT_EQ(SiteVariablesPath(), folder / "Site_Environment_Variables.txt");
  ASSERT_NE(theSiteEnvironmentVars, nullptr);
  const char *error = nullptr;
  EXPECT_FALSE(theSiteEnvironmentVars->Load(&error));
  folder.Write("Site_Environment_Variables.txt", "SITE,north\n");
  EXPECT_TRUE(theSiteEnvironmentVars->Load(&error));
  EXPECT_STREQ(theSiteEnvironmentVars->Substitute("${SITE}"), "north");
}

} // namespace
