// The account manager: whether the user is logged in to a cloud account and
// under which name. It runs the login form (dialog 110), in which the user
// logs in or switches to the panels that create an account, reset a
// forgotten password, edit the account information or change the password,
// and it keeps the last login in the settings store (LoginInfo).
//
// One manager serves the program (TheAccountMgr, made at its first use); it
// starts logged out and makes no connection until a request. GUI thread only.
#pragma once

#include "accountcore/AccountsIntf.h"
#include "accountcore/LoginInfo.h"
// The login form's and its panels' ids, named in the script.
#include "resources/quillon/account_ids.h"

#include <cstdint>
#include <memory>

class Form;
struct MainWindowPages;

/// The panels of the login form, by kind.
enum class AccountPanel : int32_t { kLogin = 0, kNewAccount = 1, kForgotPassword = 2, kAccountInfo = 3,
                                    kChangePassword = 5 };

class QNAccountMgr {
public:
  virtual ~QNAccountMgr() = default;
  /// Always runs the login form; on a login saves the LoginInfo, takes its
  /// account as the account name and is logged in. False on Cancel, with
  /// nothing changed.
  virtual bool ShowLogin(Form *parent) = 0;
  /// The account name (at most size - 1 characters): at once when logged
  /// in, else after loading the saved login and running the login form.
  virtual bool GetAccountName(Form *parent, char *buffer, int32_t size) = 0;
  /// Logged out; the saved login keeps its account but loses its password
  /// and AutoLogin.
  virtual void Logout() = 0;
  /// Logged in under exactly this name (letter case counts).
  virtual bool IsLoggedInAs(const char *name) = 0;
};

/// The program's manager, made at its first use.
QNAccountMgr &TheAccountMgr();
/// A manager of its own (tests), with its own accounts client.
std::unique_ptr<QNAccountMgr> NewAccountMgr();

/// Runs the login form over a copy of info; on a login copies the account,
/// password and AutoLogin back. A password change the server accepted
/// replaces the password where one was kept: in the form's login, in the
/// saved login (remembered, same account) and, when the form is cancelled,
/// in info (same account). The client is the caller's.
bool ShowLoginDialog(Form *parent, LoginInfo &info, AccountsIntf *client);

/// The panel of that kind in a login form (null when the form is none),
/// for tests that drive the panels as a user does.
Form *AccountPanelForm(Form &loginForm, AccountPanel kind);

/// Fills the main window's Login and Logout entries with the program's
/// manager.
void FillAccountEntries(MainWindowPages &pages);
