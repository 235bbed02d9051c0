// The saved login in the settings store.
#include "accountcore/LoginInfo.h"

#include "base/RegKey.h"
#include "base/TextHelpers.h"
#include "base/ToolsException.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <strings.h>

void SaveLoginInfo(const LoginInfo &info) {
  try {
    RegKey key(RegKey::kCurrentUser, kUserAccountInfoKey);
    char version[16];
    std::snprintf(version, sizeof version, "%d", kLoginInfoVersion);
    key.PutString("Version", version);
    key.PutString("Account", info.Account);
    // Only a remembered password is stored.
    key.PutString("Password", info.AutoLogin ? info.Password : "");
    key.PutString("AutoLogin", info.AutoLogin ? "ON" : "OFF");
  } catch (const RegistryError &) {
    // A store that cannot be opened or written ends the save quietly: the
    // login in memory stays as it was; nothing to tell the user.
  }
}

bool LoadLoginInfo(LoginInfo *info) {
  try {
    RegKey key(RegKey::kCurrentUser, kUserAccountInfoKey);
    std::string value;
    if (!key.GetString("Version", value) || std::atoi(value.c_str()) != kLoginInfoVersion)
      throw ToolsException("Version Missmatch");
    LoginInfo read;
    if (key.GetString("Account", value))
      SafeStrCopy(read.Account, value.c_str(), sizeof read.Account);
    if (key.GetString("Password", value))
      SafeStrCopy(read.Password, value.c_str(), sizeof read.Password);
    read.AutoLogin = key.GetString("AutoLogin", value) && strcasecmp(value.c_str(), "ON") == 0;
    if (!read.AutoLogin)
      read.Password[0] = 0;
    *info = read;
    return true;
  } catch (const ToolsException &) {
    return false;
  } catch (const RegistryError &) {
    // A store that cannot be read leaves the login as it was.
    return false;
  }
}

void KeepChangedPassword(const char *account, const char *password) {
  LoginInfo saved;
  if (!account || !password || !LoadLoginInfo(&saved))
    return;
  // Only where the old password was kept: a login saved without "Remember
  // Password" holds none, and another account's is not this one's.
  if (saved.AutoLogin && std::strcmp(saved.Account, account) == 0) {
    SafeStrCopy(saved.Password, password, sizeof saved.Password);
    SaveLoginInfo(saved);
  }
  std::memset(saved.Password, 0, sizeof saved.Password);
}
