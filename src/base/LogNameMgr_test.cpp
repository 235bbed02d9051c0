/*
 * Exercises the store through its public interface: texts go in through Load, LoadText,
 * LoadDefines or the adding calls, and come out through the getters, Write or Save. Most tests
 * build their own store, and those that need files keep them in a TempFolder that goes away with
 * the test. The save tests compare exact file bytes as well as reloaded values, so both the file
 * format and the way back are pinned down.
 */
#include "base/LogNameMgr.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Gives one test a private folder and removes it with everything inside when the test's scope
// ends, also when an ASSERT leaves the test early.
class TempFolder {
public:
  TempFolder() {
    // mkdtemp overwrites the six X characters in place, so the pattern has to be a writable
    // string.
    std::string pattern = (fs::temp_directory_path() / "lognamemgr.XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~TempFolder() { fs::remove_all(path_); }
  fs::path operator/(const char *name) const { return path_ / name; }

private:
  fs::path path_;
};

// Reads in binary so that carriage returns and 0xBB bytes reach the comparison unchanged. A file
// that cannot be opened reads as an empty string.
std::string ReadFile(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The stream is a temporary, so it is flushed and closed at the end of the statement and the file
// is complete before the test goes on.
void WriteFile(const fs::path &path, const std::string &text) {
  std::ofstream(path, std::ios::binary) << text;
}

using Store = std::unique_ptr<LogNameMgr>;

TEST(LogNameMgrTest, SeveralValuesPerNameWithoutRegardToCase) {
  Store store(CreateLogNameMgrFromText("Name=a\nname=b\nOther=x\n"));
  EXPECT_STREQ(store->Get("NAME", 0), "a");
  EXPECT_STREQ(store->Get("NAME", 1), "b");
  EXPECT_STREQ(store->Get("NAME", 2), "");
  EXPECT_STREQ(store->Get("NAME", -1), "");
  EXPECT_STREQ(store->Get("missing"), "");
  EXPECT_STREQ(store->Get(nullptr), "");

  // Set finds the name without regard to case and replaces only its first value: "a" becomes "c"
  // while "b" stays at position 1. The pair keeps its old spelling "Name", as the written lines
  // below show.
  EXPECT_STREQ(store->Set("NAME", "c"), "c");
  EXPECT_STREQ(store->Get("name", 0), "c");
  EXPECT_STREQ(store->Get("name", 1), "b");
  store->AddInt("NAME", 5);
  EXPECT_STREQ(store->Get("name", 2), "5");
  store->AddFloat("Ratio", 1.5f);
  EXPECT_STREQ(store->Get("ratio"), "1.500000");
  EXPECT_STREQ(store->Set("New", "n"), "n");
  // Three loaded pairs plus "5", Ratio and New make six; replacing "a" added none.
  EXPECT_EQ(store->Count(), 6);

  std::string saved;
  {
    char *buffer = nullptr;
    size_t size = 0;
    // The memory stream settles buffer and size only on a flush or close, so fclose has to come
    // before they are read. The buffer then belongs to the caller, who frees it.
    std::FILE *memory = open_memstream(&buffer, &size);
    ASSERT_TRUE(store->Write(memory));
    std::fclose(memory);
    saved.assign(buffer, size);
    std::free(buffer);
  }
  // In name order, equal names in the order added, each with its own spelling.
  EXPECT_EQ(saved, "Name=c\nname=b\nNAME=5\nNew=n\nOther=x\nRatio=1.500000\n");
}

// Each row is loaded as a whole text of its own. Blanks and commas around a name or value are
// dropped, so " , " leaves no name and the line adds nothing. The split is at the first equals
// sign, which makes "Eq=a=b" the value "a=b", and an empty value still counts as a pair.
TEST(LogNameMgrTest, LinesAsTheParserTakesThem) {
  struct Case {
    const char *text;
    const char *name; // null: the line adds nothing
    const char *value;
  } cases[] = {
      {"  Port =  9901 ,\n", "Port", "9901"},
      {"\tHost\t=\tlocalhost\r\n", "Host", "localhost"},
      {"!Commented=1\n", nullptr, nullptr},
      {"=value\n", nullptr, nullptr},
      {" , =value\n", nullptr, nullptr},
      {"no equals sign\n", nullptr, nullptr},
      {"\n", nullptr, nullptr},
      {"Empty=\n", "Empty", ""},
      {"Eq=a=b\n", "Eq", "a=b"},
      {"Lines=one\xBBtwo\n", "Lines", "one\ntwo"},
      {"Unended=1", nullptr, nullptr},
  };
  for (const Case &c : cases) {
    Store store(CreateLogNameMgrFromText(c.text));
    if (!c.name) {
      EXPECT_EQ(store->Count(), 0) << c.text;
      continue;
    }
    ASSERT_EQ(store->Count(), 1) << c.text;
    EXPECT_STREQ(store->Get(c.name), c.value) << c.text;
  }
  Store none(CreateLogNameMgrFromText(nullptr));
  EXPECT_EQ(none->Count(), 0);
}

TEST(LogNameMgrTest, TypedGetters) {
  Store store(CreateLogNameMgrFromText("Flag=ON\nOne=1\nTrue=tRuE\nNum=42abc\nNeg=-7\nF=2.5e1x\n"
                                       "Blank= , \nList=a,b,c\nQuoted=\"x,y\",z\nWord=abc\nHuge=1e300\n"));
  bool flag = false;
  EXPECT_TRUE(store->GetBool("flag", flag));
  EXPECT_TRUE(flag);
  // "1" is present but is neither "true" nor "on", so the getter succeeds and writes false over
  // the true left by the check before.
  EXPECT_TRUE(store->GetBool("one", flag));
  EXPECT_FALSE(flag);
  EXPECT_TRUE(store->GetBool("true", flag));
  EXPECT_TRUE(flag);

  int32_t number = 99;
  EXPECT_TRUE(store->GetInt("num", number));
  EXPECT_EQ(number, 42);
  EXPECT_TRUE(store->GetInt("neg", number));
  EXPECT_EQ(number, -7);
  // A value without digits is still a value: the call answers true and stores 0, unlike a blank
  // one, which leaves the output alone.
  EXPECT_TRUE(store->GetInt("word", number));
  EXPECT_EQ(number, 0);
  float real = 0;
  EXPECT_TRUE(store->GetFloat("f", real));
  EXPECT_FLOAT_EQ(real, 25.0f);
  // 1e300 is beyond the range of float and arrives as infinity, not as a failure.
  EXPECT_TRUE(store->GetFloat("huge", real));
  EXPECT_TRUE(std::isinf(real));

  // The old entry shows that GetList replaces the contents instead of appending. A count of 2
  // stops after "a" and "b", and quotes keep the comma of "x,y" inside one field.
  std::vector<std::string> list{"kept"};
  EXPECT_TRUE(store->GetList("list", list, 2));
  EXPECT_EQ(list, (std::vector<std::string>{"a", "b"}));
  EXPECT_TRUE(store->GetList("list", list, 10));
  EXPECT_EQ(list, (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(store->GetList("quoted", list, 10));
  EXPECT_EQ(list, (std::vector<std::string>{"x,y", "z"}));

  std::string copy;
  EXPECT_TRUE(store->GetNew("LIST", copy));
  EXPECT_EQ(copy, "a,b,c");
  // Four bytes hold three characters and the zero byte, so "a,b,c" is cut to "a,b".
  char buffer[4] = "zzz";
  EXPECT_TRUE(store->GetText("list", buffer, sizeof buffer));
  EXPECT_STREQ(buffer, "a,b");

  // Missing and blank values answer false and leave the outputs alone.
  for (const char *name : {"Blank", "Missing"}) {
    // Every output is set again for each name, so a getter that wrote during the first round
    // cannot hide a write in the second.
    number = 99;
    real = 9;
    flag = true;
    list = {"kept"};
    copy = "kept";
    std::strcpy(buffer, "zzz");
    EXPECT_FALSE(store->GetInt(name, number));
    EXPECT_FALSE(store->GetFloat(name, real));
    EXPECT_FALSE(store->GetBool(name, flag));
    EXPECT_FALSE(store->GetList(name, list, 3));
    EXPECT_FALSE(store->GetNew(name, copy));
    EXPECT_FALSE(store->GetText(name, buffer, sizeof buffer));
    EXPECT_EQ(number, 99);
    EXPECT_EQ(real, 9);
    EXPECT_TRUE(flag);
    EXPECT_EQ(list, std::vector<std::string>{"kept"});
    EXPECT_EQ(copy, "kept");
    EXPECT_STREQ(buffer, "zzz");
  }
  EXPECT_FALSE(store->GetInt("num", number, 1)) << "no second value";
}

TEST(LogNameMgrTest, SaveAndLoadKeepEveryValue) {
  TempFolder folder;
  fs::path path = folder / "QuillonPro.ini";
  Store store(CreateLogNameMgr());
  store->Add("Note", "first line\nsecond line");
  store->Add("Note", "again");
  // The line feed becomes 0xBB in the file, so the carriage return before it is no longer at a
  // line's end, where reading would trim it.
  store->Add("Crlf", "a\r\nb");
  // Far longer than a usual line, so that a reader with a short fixed line buffer would cut or
  // split it.
  std::string longValue(5000, 'v');
  store->Add("Long", longValue.c_str());
  store->Set("CloudSaveSetting", "0");
  ASSERT_TRUE(store->Save(path.c_str()));
  // The literal is split after \xBB because a hex escape takes every hex digit that follows and
  // would swallow the "b".
  EXPECT_EQ(ReadFile(path), "CloudSaveSetting=0\nCrlf=a\r\xBB" "b\nLong=" + longValue +
                                "\nNote=first line\xBBsecond line\nNote=again\n");

  Store loaded(CreateLogNameMgrFromFile(path.c_str()));
  EXPECT_EQ(loaded->Count(), 5);
  EXPECT_STREQ(loaded->Get("note", 0), "first line\nsecond line");
  EXPECT_STREQ(loaded->Get("note", 1), "again");
  EXPECT_STREQ(loaded->Get("crlf"), "a\r\nb");
  EXPECT_EQ(loaded->Get("long"), longValue);
  EXPECT_STREQ(loaded->Get("cloudsavesetting"), "0");

  // Load adds to what the store holds.
  WriteFile(folder / "more.ini", "Note=third\n");
  loaded->Load((folder / "more.ini").c_str());
  EXPECT_STREQ(loaded->Get("note", 2), "third");
  loaded->Load((folder / "missing.ini").c_str());
  loaded->Load(nullptr);
  // Five pairs from the saved file and one from more.ini; the missing file and the null path added
  // nothing.
  EXPECT_EQ(loaded->Count(), 6);
}

// UTF-8 holds the byte 0xBB inside characters ("»" is C2 BB, "л" D0 BB):
// those come back as written, names as well as values, and a line feed in a
// name stays inside its name.
TEST(LogNameMgrTest, Utf8NamesAndValuesComeBackAsWritten) {
  TempFolder folder;
  fs::path path = folder / "QuillonPro.ini";
  // In "Lines" the line feed directly follows "»", so the file holds C2 BB BB: the first BB
  // completes the character and only the second is the mark.
  const struct {
    const char *name;
    const char *value;
  } pairs[] = {
      {"Email", "Алло@x.ru"},
      {"Next", "Next »"},
      {"Lines", "Grüße »\nзвонок"},
      {"Ключ»", "л"},
      {"A\nAutoLogin", "ON"},
      {"Latin", "caf\xE9 \xBB"}, // not UTF-8: its 0xBB is the line-feed mark
  };
  Store store(CreateLogNameMgr());
  for (const auto &pair : pairs)
    store->Add(pair.name, pair.value);
  ASSERT_TRUE(store->Save(path.c_str()));
  Store loaded(CreateLogNameMgrFromFile(path.c_str()));
  EXPECT_EQ(loaded->Count(), store->Count());
  for (const auto &pair : pairs) {
    if (std::string_view(pair.name) == "Latin")
      continue;
    EXPECT_STREQ(loaded->Get(pair.name), pair.value) << pair.name;
  }
  // E9 would begin a three-byte UTF-8 character, but a space follows, so the 0xBB stands alone and
  // is read as a line feed.
  EXPECT_STREQ(loaded->Get("Latin"), "caf\xE9 \n");
  EXPECT_STREQ(loaded->Get("AutoLogin"), "") << "a name's line feed made a line of its own";

  // The same through a text in memory (the OEM configuration, Pellow's).
  Store text(CreateLogNameMgrFromText("Next=Next \xC2\xBB\nOld=one\xBBtwo\n"));
  EXPECT_STREQ(text->Get("Next"), "Next »");
  EXPECT_STREQ(text->Get("Old"), "one\ntwo");
}

TEST(LogNameMgrTest, AFailedSaveLeavesTheOldFileAndNoLeftovers) {
  TempFolder folder;
  fs::path path = folder / "settings.ini";
  WriteFile(path, "Old=1\n");
  // An unusual mode is set before saving, so that a save which swaps in a new file with default
  // permissions would be noticed.
  chmod(path.c_str(), 0640);
  Store store(CreateLogNameMgrFromText("New=2\n"));
  ASSERT_TRUE(store->Save(path.c_str()));
  EXPECT_EQ(ReadFile(path), "New=2\n");
  EXPECT_EQ(fs::status(path).permissions() & fs::perms::all, fs::perms(0640)) << "the file keeps its mode";

  EXPECT_FALSE(store->Save((folder / "no/such/folder.ini").c_str()));
  EXPECT_FALSE(store->Save(""));
  EXPECT_FALSE(store->Save(nullptr));
  if (geteuid() != 0) { // root writes into read-only folders
    fs::path locked = folder / "locked";
    fs::create_directory(locked);
    WriteFile(locked / "s.ini", "Old=1\n");
    // Without write permission the folder accepts no new entries, so the save has to fail while
    // the old file stays readable.
    fs::permissions(locked, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(store->Save((locked / "s.ini").c_str()));
    EXPECT_EQ(ReadFile(locked / "s.ini"), "Old=1\n");
    // TempFolder can delete the file inside only once the folder is writable again. The checks in
    // between are EXPECTs, so a failed one still reaches this line.
    fs::permissions(locked, fs::perms::owner_all);
  }
  int files = 0;
  for (const auto &entry : fs::recursive_directory_iterator(folder / ""))
    files += entry.is_regular_file();
  // settings.ini is one file; locked/s.ini is the second and exists only when the test does not
  // run as root.
  EXPECT_EQ(files, geteuid() != 0 ? 2 : 1) << "no temporary file stays behind";
}

// Three of the seven lines count: VERSION, INDENTED and LAST. A name without a value, an
// upper-case directive and a tab right after "#define" add nothing. Quotes are removed and the
// text after them is ignored, and unlike in LoadText the last line needs no line feed.
TEST(LogNameMgrTest, DefineLines) {
  TempFolder folder;
  fs::path path = folder / "defs.h";
  WriteFile(path, "#define  VERSION   \"5.6 beta\"  extra\n"
                  "#define ONLY_NAME\n"
                  "#DEFINE UPPER 1\n"
                  "  #define INDENTED 2\n"
                  "#define\tTABBED 3\n"
                  "int x = 4;\n"
                  "#define LAST 7");
  Store store(CreateLogNameMgr());
  store->LoadDefines(path.c_str());
  store->LoadDefines((folder / "missing.h").c_str());
  EXPECT_STREQ(store->Get("version"), "5.6 beta");
  EXPECT_STREQ(store->Get("INDENTED"), "2");
  EXPECT_STREQ(store->Get("LAST"), "7");
  EXPECT_EQ(store->Count(), 3);
}

} // namespace
