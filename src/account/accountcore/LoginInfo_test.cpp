// The saved login in the settings store (the test main gives each run a
// temporary home, whose configuration folder holds the store).
#include "accountcore/LoginInfo.h"

#include "base/BrokenSettingsStore_test.h"
#include "base/RegKey.h"

#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

namespace {

std::string Value(const char *name) {
  std::string value;
  RegKey key(RegKey::kCurrentUser, kUserAccountInfoKey);
  return key.GetString(name, value) ? value : "<none>";
}

LoginInfo Info(const char *account, const char *password, bool autoLogin) {
  LoginInfo info;
  std::snprintf(info.Account, sizeof info.Account, "%s", account);
  std::snprintf(info.Password, sizeof info.Password, "%s", password);
  info.AutoLogin = autoLogin;
  return info;
}

class LoginInfoTest : public testing::Test {
protected:
  void TearDown() override { RegKey(RegKey::kCurrentUser, "SOFTWARE\\Talvora").DeleteKey("UserAccountInfo"); }
};

TEST_F(LoginInfoTest, ARememberedPasswordIsStoredOwnerOnlyAndReadBack) {
  SaveLoginInfo(Info("a@b.c", "pw-1", true));
  EXPECT_EQ("100", Value("Version"));
  EXPECT_EQ("a@b.c", Value("Account"));
  EXPECT_EQ("pw-1", Value("Password"));
  EXPECT_EQ("ON", Value("AutoLogin"));
  struct stat st {};
  ASSERT_EQ(0, stat(RegKey::StorePath().c_str(), &st));
  EXPECT_EQ(0600u, st.st_mode & 0777);
  LoginInfo back;
  ASSERT_TRUE(LoadLoginInfo(&back));
  EXPECT_STREQ("a@b.c", back.Account);
  EXPECT_STREQ("pw-1", back.Password);
  EXPECT_TRUE(back.AutoLogin);
}

TEST_F(LoginInfoTest, WithoutRememberPasswordNoPasswordIsStored) {
  SaveLoginInfo(Info("a@b.c", "pw-2", false));
  EXPECT_EQ("", Value("Password"));
  EXPECT_EQ("OFF", Value("AutoLogin"));
  LoginInfo back = Info("x", "y", true);
  ASSERT_TRUE(LoadLoginInfo(&back));
  EXPECT_STREQ("a@b.c", back.Account);
  EXPECT_STREQ("", back.Password);
  EXPECT_FALSE(back.AutoLogin);
  // A password a hand or an older program left in the store is dropped
  // when AutoLogin is off; "on" counts in any letter case.
  RegKey(RegKey::kCurrentUser, kUserAccountInfoKey).PutString("Password", "left");
  ASSERT_TRUE(LoadLoginInfo(&back));
  EXPECT_STREQ("", back.Password);
  RegKey(RegKey::kCurrentUser, kUserAccountInfoKey).PutString("AutoLogin", "on");
  ASSERT_TRUE(LoadLoginInfo(&back));
  EXPECT_STREQ("left", back.Password);
}

TEST_F(LoginInfoTest, AnotherVersionIsIgnoredAndTheNextSaveWrites100) {
  LoginInfo info = Info("kept@x", "kept", true);
  EXPECT_FALSE(LoadLoginInfo(&info)); // nothing stored
  SaveLoginInfo(Info("a@b.c", "pw", true));
  for (const char *version : {"101", "", "abc"}) {
    RegKey(RegKey::kCurrentUser, kUserAccountInfoKey).PutString("Version", version);
    EXPECT_FALSE(LoadLoginInfo(&info)) << version;
    EXPECT_STREQ("kept@x", info.Account);
  }
  SaveLoginInfo(Info("a@b.c", "pw", true));
  EXPECT_EQ("100", Value("Version"));
  EXPECT_TRUE(LoadLoginInfo(&info));
}

// A store that cannot be read or written ends a save quietly, and a load
// that fails leaves the login as it was; neither throws.
TEST_F(LoginInfoTest, ABrokenStoreEndsQuietlyAndKeepsTheLogin) {
  for (BrokenSettingsStore::Kind kind : {BrokenSettingsStore::kUnreadable, BrokenSettingsStore::kReadOnly}) {
    SCOPED_TRACE(kind == BrokenSettingsStore::kUnreadable ? "unreadable" : "read-only");
    SaveLoginInfo(Info("saved@x", "pw-s", true));
    {
      BrokenSettingsStore broken(kind);
      LoginInfo info = Info("kept@x", "kept", true);
      const bool loaded = LoadLoginInfo(&info);
      if (kind == BrokenSettingsStore::kUnreadable) {
        EXPECT_FALSE(loaded);
        EXPECT_STREQ("kept@x", info.Account);
        EXPECT_STREQ("kept", info.Password);
        EXPECT_TRUE(info.AutoLogin);
      } else {
        // Read-only still reads.
        EXPECT_TRUE(loaded);
        EXPECT_STREQ("saved@x", info.Account);
      }
      SaveLoginInfo(Info("new@x", "pw-n", false));
    }
    // Nothing was written while the store was broken.
    EXPECT_EQ("saved@x", Value("Account"));
    EXPECT_EQ("pw-s", Value("Password"));
  }
}

} // namespace
