/*
 * Runs stores against settings files in a temporary folder that the environment variables point
 * to. Each store lives in a block of its own, because the file is written only when the store is
 * destroyed. The tests then compare the file's whole text or load it into a new store.
 */
#include "base/ApplicationName.h"
#include "project/AppSelections.h"

#include "base/TestPeer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>

namespace {

namespace fs = std::filesystem;

// Each test gets a fresh folder, removed with all its content afterwards. Passing null for
// QUILLON_HOME keeps a value from the surrounding environment out of the tests that set none
// themselves.
class AppSelectionsTest : public ::testing::Test {
protected:
  AppSelectionsTest() {
    // mkdtemp replaces the six X in place, so it needs a buffer it can write to.
    std::string pattern = (fs::temp_directory_path() / "appselections.XXXXXX").string();
    folder_ = mkdtemp(pattern.data());
  }
  ~AppSelectionsTest() override { fs::remove_all(folder_); }

  std::string Read(const fs::path &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // The temporary stream closes at the end of the statement, so the text is in the file before a
  // store loads it.
  void Write(const fs::path &path, const std::string &text) { std::ofstream(path, std::ios::binary) << text; }

  fs::path folder_;
  ScopedEnv home_{"QUILLON_HOME", nullptr};
};

TEST_F(AppSelectionsTest, TheFlagDefaultsToOneAndNothingIsWrittenUnlessSet) {
  ScopedEnv home("QUILLON_HOME", folder_.c_str());
  fs::path file = folder_ / "QuillonPro.ini";
  EXPECT_EQ(AppSelectionsPath(), file.string());
  {
    std::unique_ptr<AppSelections> store(CreateAppSelections());
    // 7 is neither answer, so a call that left the flag alone would be noticed.
    uint8_t flag = 7;
    EXPECT_FALSE(GetSettingBool("CloudSaveSetting", flag, 1, store.get()));
    EXPECT_EQ(flag, 1);
  }
  EXPECT_FALSE(fs::exists(file));
  {
    std::unique_ptr<AppSelections> store(CreateAppSelections());
    PutSettingByte("CloudSaveSetting", 0, store.get());
    uint8_t flag = 7;
    EXPECT_TRUE(GetSettingBool("cloudsavesetting", flag, 1, store.get())) << "seen at once, in any case";
    EXPECT_EQ(flag, 0);
    EXPECT_FALSE(fs::exists(file)) << "written when the store goes";
  }
  EXPECT_EQ(Read(file), "CloudSaveSetting=0\n");
}

TEST_F(AppSelectionsTest, ValuesInTheFileAndKeysInAnyCase) {
  // The trailing slash must lead to the same file as the plain folder name does in the test
  // before.
  ScopedEnv home("QUILLON_HOME", (folder_.string() + "/").c_str());
  fs::path file = folder_ / "QuillonPro.ini";
  // The default passed below is 1, so the 0 for "abc" shows that text without a number reads as 0
  // and does not fall back to the default.
  struct Case {
    const char *line;
    uint8_t flag;
  } cases[] = {{"CloudSaveSetting=2\n", 1}, {"CloudSaveSetting=abc\n", 0}, {"cloudSAVEsetting = 0 \n", 0},
               {"CloudSaveSetting=1\n", 1}, {"CloudSaveSetting=-3\n", 1}};
  for (const Case &c : cases) {
    Write(file, std::string("Other=kept\n") + c.line);
    std::unique_ptr<AppSelections> store(CreateAppSelections());
    uint8_t flag = 7;
    EXPECT_TRUE(GetSettingBool("CLOUDSAVESETTING", flag, 1, store.get())) << c.line;
    EXPECT_EQ(flag, c.flag) << c.line;
  }
  {
    // The file spells the key in lower case and the test sets it in mixed case. The saved file
    // keeps the file's spelling and has the two lines in the other order.
    Write(file, "Other=kept\ncloudsavesetting=1\n");
    std::unique_ptr<AppSelections> store(CreateAppSelections());
    store->Set("CloudSaveSetting", "0");
    std::string text;
    EXPECT_TRUE(store->Get("OTHER", text));
    EXPECT_EQ(text, "kept");
    EXPECT_FALSE(store->Get("Missing", text));
  }
  EXPECT_EQ(Read(file), "cloudsavesetting=0\nOther=kept\n") << "the existing key is replaced, others kept";
}

TEST_F(AppSelectionsTest, TheFileLivesInTheDataFolderOfTheEnvironment) {
  ScopedEnv data("XDG_DATA_HOME", (folder_ / "xdg").c_str());
  const char *savedName = theApplicationName;
  theApplicationName = "Ferrant";
  fs::path file = folder_ / "xdg" / "quillon" / "Ferrant.ini";
  EXPECT_EQ(AppSelectionsPath(), file.string());
  {
    std::unique_ptr<AppSelections> store(CreateAppSelections());
    PutSettingByte("CloudSaveSetting", 1, store.get());
  }
  // Restored only after the store has gone, and needed before the last check, which expects the
  // name QuillonPro again.
  theApplicationName = savedName;
  EXPECT_EQ(Read(file), "CloudSaveSetting=1\n");
  {
    ScopedEnv noData("XDG_DATA_HOME", nullptr);
    ScopedEnv user("HOME", folder_.c_str());
    EXPECT_EQ(AppSelectionsPath(), (folder_ / ".local/share/quillon/QuillonPro.ini").string());
  }
}

} // namespace
