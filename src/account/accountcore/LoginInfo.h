// LoginInfo: the saved login of the cloud account, kept under the current
// user at "SOFTWARE\Talvora\UserAccountInfo" with the text values
// "Version" ("100"), "Account", "Password" and "AutoLogin" ("ON"/"OFF").
//
// The password is a secret: it is written only while "Remember Password"
// (AutoLogin) is on, the value stays empty otherwise, and the settings store
// that holds it is readable by its owner only.
#pragma once

#include <cstdint>

inline constexpr const char *kUserAccountInfoKey = "SOFTWARE\\Talvora\\UserAccountInfo";
inline constexpr int32_t kLoginInfoVersion = 100;

struct LoginInfo {
  char Account[128] = {};
  char Password[128] = {};
  bool AutoLogin = false; ///< "Remember Password"
};

/// Writes the login; a store that cannot be written ends the save quietly.
void SaveLoginInfo(const LoginInfo &info);
/// Reads the saved login into *info; false, *info untouched, when there is
/// none or its "Version" is not 100. Without AutoLogin the password is
/// empty.
bool LoadLoginInfo(LoginInfo *info);
/// A password change the accounts server has accepted: when the saved login
/// is that account's with its password remembered, the new password
/// replaces the stored one. Nothing else changes; a store that cannot be
/// read or written is left as it is.
void KeepChangedPassword(const char *account, const char *password);
