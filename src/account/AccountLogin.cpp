// The login form, its five panels and the account manager.
#include "account/AccountMgr.h"
#include "account/WebSitesDialog.h"

#include "accountcore/AccountTexts.h"
#include "base/TextHelpers.h"
#include "forms/CommonDialogs.h"
#include "forms/Form.h"
#include "forms/FormValue.h"
#include "forms/ItemDef.h"
#include "net/Emailer.h"
#include "shell/MainWindowPages.h"
#include "shellcore/OemConfig.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace {

constexpr int32_t kPanelTextSize = 256;
constexpr int32_t kSuccessPicture = 2063;
constexpr int32_t kSuccessTicks = 15;

const char *ValueText(FormValue *value) { return value && value->text() ? value->text() : ""; }

// Copies a text into a field, cut to the field and wiped behind its end.
template <size_t N> void Take(char (&field)[N], const char *text) {
  std::memset(field, 0, N);
  SafeStrCopy(field, text, static_cast<int>(N));
}

void SendTemporaryPassword(const char *format, const std::string &password, const char *address) {
  char body[256];
  std::snprintf(body, sizeof body, format, password.c_str());
  const char *error = nullptr;
  // The e-mailer's answer does not change what the user is told.
  GetEmailer()->Send(body, address, address, "Password Reset", "USER_APP", ApplicationName, &error);
  std::memset(body, 0, sizeof body);
}

// The login form as its panels see it.
class QNAccountDlgParent {
public:
  virtual void ShowLoginPanel() = 0;
  virtual void CancelLogin() = 0;
  virtual void PasswordResetSent() = 0;
  virtual void ShowForgotPasswordPanel() = 0;
  virtual void ShowNewAccountPanel() = 0;
  virtual void LoginSucceeded() = 0;
  virtual void ShowAccountInfoPanel() = 0;
  virtual void ShowChangePasswordPanel() = 0;
  /// The accounts server accepted this new password for the login's account.
  virtual void PasswordChanged(const char *password) = 0;

protected:
  ~QNAccountDlgParent() = default;
};

// One panel of the login form.
class QNAccountDlg {
public:
  virtual ~QNAccountDlg() = default;
  virtual void Show() = 0;
  virtual void Hide() = 0;
  virtual void SetAccount(const char *name) = 0;
  virtual const char *PanelText() { return ""; }
};

const EditItemDef kEmailDef(kAcctEmailEdit, EditItemDef::kReportEveryChange);
const EditItemDef kPasswordDef(kAcctPasswordEdit, EditItemDef::kReportEveryChange);
const EditItemDef kConfirmDef(kAcctConfirmPasswordEdit, EditItemDef::kReportEveryChange);
const EditItemDef kAccountDef(kAcctAccountEdit, EditItemDef::kReportEveryChange);
const EditItemDef kContactDef(kAcctContactEdit, EditItemDef::kReportEveryChange);
const EditItemDef kCompanyDef(kAcctCompanyEdit, EditItemDef::kReportEveryChange);
const EditItemDef kAddress1Def(kAcctAddress1Edit, EditItemDef::kReportEveryChange);
const EditItemDef kAddress2Def(kAcctAddress2Edit, EditItemDef::kReportEveryChange);
const EditItemDef kAddress3Def(kAcctAddress3Edit, EditItemDef::kReportEveryChange);
const EditItemDef kTelephoneDef(kAcctTelephoneEdit, EditItemDef::kReportEveryChange);
const ItemDef *const kLoginPanelDefs[] = {&kEmailDef, &kPasswordDef, nullptr};
const ItemDef *const kForgotPanelDefs[] = {&kEmailDef, nullptr};
const ItemDef *const kRecordPanelDefs[] = {&kAccountDef,  &kContactDef,  &kCompanyDef,   &kAddress1Def,
                                           &kAddress2Def, &kAddress3Def, &kTelephoneDef, nullptr};
const ItemDef *const kChangePanelDefs[] = {&kPasswordDef, &kConfirmDef, nullptr};

// What every panel shares: a child form of the login form at its top left.
class PanelForm : public Form, public QNAccountDlg {
public:
  PanelForm(int32_t dialog, const ItemDef *const *defs, Form *owner, QNAccountDlgParent *parent,
            AccountsIntf *client)
      : Form(dialog, defs, owner, true), parent_(parent), client_(client) {}

  void Show() override {
    moveform(0, 0);
    showform();
  }
  void Hide() override { hideform(); }
  void SetAccount(const char *) override {}

protected:
  /// Asks the server for the account's record: record holds it when the
  /// answer is 0, else only the account's name. The password read goes
  /// no further than this call.
  StatusResult LoadRecord(const char *name, AccountRecord &record) {
    record = AccountRecord();
    Take(record.Account, name);
    AccountRecord read;
    const StatusResult result = client_->GetAccount(name, &read);
    if (result.code == 0) {
      record = read;
      Take(record.Account, name);
    }
    std::memset(read.Password, 0, sizeof read.Password);
    return result;
  }

  QNAccountDlgParent *parent_;
  AccountsIntf *client_;
};

// The login panel: account, password, "Remember Password" and the ways on.
class QNAccountLoginDlgImpl final : public PanelForm {
public:
  QNAccountLoginDlgImpl(Form *owner, QNAccountDlgParent *parent, AccountsIntf *client, LoginInfo &info)
      : PanelForm(kLoginPanelDialog, kLoginPanelDefs, owner, parent, client), info_(info) {}

  void Show() override {
    // The texts first: filling the edits reports them back.
    const LoginInfo shown = info_;
    settext(kAcctEmailEdit, shown.Account);
    settext(kAcctPasswordEdit, shown.Password);
    setnum(kAcctRememberCheck, shown.AutoLogin ? 1 : 0);
    info_ = shown;
    PanelForm::Show();
  }

  bool Action(int32_t id) override {
    switch (id) {
    case kAcctLoginButton:
      if (CheckLogin())
        parent_->LoginSucceeded();
      break;
    case kAcctNewAccountButton:
      parent_->ShowNewAccountPanel();
      break;
    case kAcctChangePasswordButton:
      if (CheckLogin())
        parent_->ShowChangePasswordPanel();
      break;
    case kAcctForgotPasswordButton:
      parent_->ShowForgotPasswordPanel();
      break;
    case kAcctInfoButton:
      if (CheckLogin())
        parent_->ShowAccountInfoPanel();
      break;
    default:
      break;
    }
    return true;
  }

  bool newvalue(int32_t id, FormValue *value, int32_t) override {
    if (id == kAcctEmailEdit)
      Take(info_.Account, ValueText(value));
    else if (id == kAcctPasswordEdit)
      Take(info_.Password, ValueText(value));
    return true;
  }

  bool newselect(int32_t id, int32_t, int32_t select) override {
    if (id == kAcctRememberCheck)
      info_.AutoLogin = select != 0;
    return true;
  }

private:
  bool CheckLogin() {
    const StatusResult result = client_->Login(info_.Account, info_.Password);
    if (result.code == 0)
      return true;
    char text[StatusResult::kTextSize + 32];
    std::snprintf(text, sizeof text, "Login error: %s", result.text);
    ErrorDialog("Web Server Login error", text, this, kAcctLoginButton);
    return false;
  }

  LoginInfo &info_;
};

// The forgot-password panel: a temporary password for the entered e-mail.
class ForgotPasswordPanel final : public PanelForm {
public:
  ForgotPasswordPanel(Form *owner, QNAccountDlgParent *parent, AccountsIntf *client)
      : PanelForm(kForgotPasswordPanelDialog, kForgotPanelDefs, owner, parent, client) {}

  void SetAccount(const char *name) override {
    Take(email_, name);
    settext(kAcctEmailEdit, email_);
  }

  bool Action(int32_t id) override {
    if (id == kAcctNewAccountButton)
      SendPasswordReset();
    else if (id == kAcctPanelCancel)
      parent_->ShowLoginPanel();
    return true;
  }

  bool newvalue(int32_t id, FormValue *value, int32_t) override {
    if (id == kAcctEmailEdit)
      Take(email_, ValueText(value));
    return true;
  }

private:
  void SendPasswordReset() {
    const std::string password = TemporaryPassword();
    const StatusResult result = client_->ResetPassword(email_, password.c_str());
    if (result.code != 0) {
      ErrorDialog("Error", result.text, this, kAcctNewAccountButton);
      return;
    }
    SendTemporaryPassword("Your account be accessed with this temporary password: %s", password, email_);
    SplashSuccessDialog("Success", kSuccessPicture, "Password Reset email has been sent", this, kSuccessTicks);
    parent_->PasswordResetSent();
    parent_->ShowLoginPanel();
  }

  char email_[kPanelTextSize] = {};
};

// The panels that show the account record's contact fields.
class RecordPanel : public PanelForm {
public:
  using PanelForm::PanelForm;

  bool newvalue(int32_t id, FormValue *value, int32_t) override {
    const char *text = ValueText(value);
    switch (id) {
    case kAcctAccountEdit:
      Take(record_.Account, text);
      break;
    case kAcctContactEdit:
      Take(record_.ContactName, text);
      break;
    case kAcctCompanyEdit:
      Take(record_.CompanyName, text);
      break;
    case kAcctAddress1Edit:
      Take(record_.Address1, text);
      break;
    case kAcctAddress2Edit:
      Take(record_.Address2, text);
      break;
    case kAcctAddress3Edit:
      Take(record_.Address3, text);
      break;
    case kAcctTelephoneEdit:
      Take(record_.Telephone, text);
      break;
    default:
      return true;
    }
    if (!filling_)
      Edited();
    return true;
  }

protected:
  virtual void Edited() {}

  void FillEdits() {
    const AccountRecord shown = record_;
    filling_ = true;
    settext(kAcctAccountEdit, shown.Account);
    settext(kAcctContactEdit, shown.ContactName);
    settext(kAcctCompanyEdit, shown.CompanyName);
    settext(kAcctAddress1Edit, shown.Address1);
    settext(kAcctAddress2Edit, shown.Address2);
    settext(kAcctAddress3Edit, shown.Address3);
    settext(kAcctTelephoneEdit, shown.Telephone);
    filling_ = false;
    record_ = shown;
  }

  AccountRecord record_;
  bool filling_ = false;
};

// The new-account panel: the server makes the account with a temporary
// password that is e-mailed to it.
class NewAccountPanel final : public RecordPanel {
public:
  NewAccountPanel(Form *owner, QNAccountDlgParent *parent, AccountsIntf *client)
      : RecordPanel(kNewAccountPanelDialog, kRecordPanelDefs, owner, parent, client) {}

  void SetAccount(const char *name) override { Take(record_.Account, name); }

  bool Action(int32_t id) override {
    if (id == kAcctNewAccountButton)
      CreateNewAccount();
    else if (id == kAcctPanelCancel)
      parent_->ShowLoginPanel();
    return true;
  }

private:
  void CreateNewAccount() {
    if (!IsAccountEmail(record_.Account)) {
      ErrorDialog("Create Account Error", "Error: You must provide a valid email address", this,
                  kAcctNewAccountButton);
      return;
    }
    if (IsBlankText(record_.ContactName)) {
      ErrorDialog("Create Account Error", "Error: You must provide a name for your account", this,
                  kAcctNewAccountButton);
      return;
    }
    const std::string password = TemporaryPassword();
    Take(record_.Password, password.c_str());
    char text[StatusResult::kTextSize + 48];
    StatusResult result = client_->CreateAccount(record_.Account, record_.Password);
    if (result.code != 0) {
      std::snprintf(text, sizeof text, "Create Account error: %s", result.text);
      ErrorDialog("Web Server Login error", text, this, kAcctNewAccountButton);
      return;
    }
    SendTemporaryPassword("Your account can be accessed with this temporary password: %s", password,
                          record_.Account);
    Take(record_.NotifyAddresses, NewAccountNotifyAddresses(record_.Account).c_str());
    result = client_->UpdateAccount(record_.Account, record_);
    if (result.code != 0) {
      std::snprintf(text, sizeof text, "Set Account Info error: %s", result.text);
      ErrorDialog("Web Server Login error", text, this, kAcctNewAccountButton);
      return;
    }
    OkCancelDialog("temporary password emailed", 0,
                   "A temporary password was emailed to you, use the temporary password to login or change your "
                   "password. If you did not receive an email click 'forgot password' ",
                   this, kAcctNewAccountButton, "OK", "Cancel");
    parent_->ShowLoginPanel();
  }
};

// The account-info panel: the contact fields of the logged-in account;
// "Save" waits for an edit.
class AccountInfoPanel final : public RecordPanel {
public:
  AccountInfoPanel(Form *owner, QNAccountDlgParent *parent, AccountsIntf *client)
      : RecordPanel(kAccountInfoPanelDialog, kRecordPanelDefs, owner, parent, client) {
    enable(kAcctNewAccountButton, false);
  }

  void SetAccount(const char *name) override {
    // Only a record the server gave for this account may be saved: until it
    // came, the edits show none and "Save" stays off.
    loaded_ = false;
    enable(kAcctNewAccountButton, false);
    const StatusResult result = LoadRecord(name, record_);
    loaded_ = result.code == 0;
    FillEdits();
    enable(kAcctAccountEdit, false);
    if (result.code != 0) {
      char text[StatusResult::kTextSize + 32];
      std::snprintf(text, sizeof text, "Login error: %s", result.text);
      ErrorDialog("Web Server Login error", text, this, 0);
    }
  }

  bool Action(int32_t id) override {
    if (id == kAcctNewAccountButton) {
      if (!loaded_)
        return true;
      const StatusResult result = client_->UpdateAccount(record_.Account, record_);
      if (result.code != 0) {
        char text[StatusResult::kTextSize + 32];
        std::snprintf(text, sizeof text, "Login error: %s", result.text);
        ErrorDialog("Web Server Login error", text, this, kAcctNewAccountButton);
        return true;
      }
      parent_->ShowLoginPanel();
    } else if (id == kAcctPanelCancel)
      parent_->ShowLoginPanel();
    return true;
  }

private:
  void Edited() override { enable(kAcctNewAccountButton, loaded_); }

  bool loaded_ = false; // record_ is the server's record of its account
};

// The change-password panel: the new password goes into the account
// record, which is written back whole.
class ChangePasswordPanel final : public PanelForm {
public:
  ChangePasswordPanel(Form *owner, QNAccountDlgParent *parent, AccountsIntf *client)
      : PanelForm(kChangePasswordPanelDialog, kChangePanelDefs, owner, parent, client) {}
  ~ChangePasswordPanel() override {
    std::memset(newPassword_, 0, sizeof newPassword_);
    std::memset(confirm_, 0, sizeof confirm_);
    std::memset(record_.Password, 0, sizeof record_.Password);
  }

  void Show() override {
    settext(kAcctPasswordEdit, "");
    settext(kAcctConfirmPasswordEdit, "");
    Take(newPassword_, "");
    Take(confirm_, "");
    PanelForm::Show();
  }

  void SetAccount(const char *name) override {
    // The record goes back whole with the new password: without the
    // server's record of this account there is nothing to save.
    const StatusResult result = LoadRecord(name, record_);
    loaded_ = result.code == 0;
    enable(kAcctNewAccountButton, loaded_);
    if (result.code != 0) {
      char text[StatusResult::kTextSize + 16];
      std::snprintf(text, sizeof text, "Error: %s", result.text);
      ErrorDialog("Error", text, this, 0);
    }
  }

  const char *PanelText() override { return newPassword_; }

  bool Action(int32_t id) override {
    if (id == kAcctNewAccountButton)
      SaveNewPassword();
    else if (id == kAcctPanelCancel)
      parent_->ShowLoginPanel();
    return true;
  }

  bool newvalue(int32_t id, FormValue *value, int32_t) override {
    if (id == kAcctPasswordEdit)
      Take(newPassword_, ValueText(value));
    else if (id == kAcctConfirmPasswordEdit)
      Take(confirm_, ValueText(value));
    return true;
  }

private:
  void SaveNewPassword() {
    if (IsBlankText(newPassword_)) {
      ErrorDialog("Input Error", "Password must not be blank", this, kAcctNewAccountButton);
      return;
    }
    if (std::strcmp(newPassword_, confirm_) != 0) {
      ErrorDialog("Input Error", "Passwords do not match", this, kAcctNewAccountButton);
      return;
    }
    // The account record holds no longer password: a cut one would not be
    // the password the user typed.
    if (std::strlen(newPassword_) >= sizeof record_.Password) {
      char text[64];
      std::snprintf(text, sizeof text, "Password must not be longer than %zu characters",
                    sizeof record_.Password - 1);
      ErrorDialog("Input Error", text, this, kAcctNewAccountButton);
      return;
    }
    if (!loaded_)
      return;
    Take(record_.Password, newPassword_);
    const StatusResult result = client_->UpdateAccount(record_.Account, record_);
    if (result.code != 0) {
      char text[StatusResult::kTextSize + 32];
      std::snprintf(text, sizeof text, "Login error: %s", result.text);
      ErrorDialog("Web Server Login error", text, this, kAcctNewAccountButton);
      return;
    }
    // The password as the server has it now (cut to the record's field).
    parent_->PasswordChanged(record_.Password);
    parent_->ShowLoginPanel();
  }

  AccountRecord record_;
  bool loaded_ = false; // record_ is the server's record of its account
  char newPassword_[kPanelTextSize] = {};
  char confirm_[kPanelTextSize] = {};
};

// The login form: the five panels, one shown at a time.
class QNAccountLoginImpl final : public Form, public QNAccountDlgParent {
public:
  QNAccountLoginImpl(Form *parent, const LoginInfo &info, AccountsIntf *client)
      : Form(kLoginFormDialog, nullptr, parent), info_(info),
        login_(std::make_unique<QNAccountLoginDlgImpl>(this, this, client, info_)),
        forgot_(std::make_unique<ForgotPasswordPanel>(this, this, client)),
        newAccount_(std::make_unique<NewAccountPanel>(this, this, client)),
        accountInfo_(std::make_unique<AccountInfoPanel>(this, this, client)),
        changePassword_(std::make_unique<ChangePasswordPanel>(this, this, client)) {
    ShowPanel(AccountPanel::kLogin);
  }
  ~QNAccountLoginImpl() override { std::memset(info_.Password, 0, sizeof info_.Password); }

  bool Result() const { return result_; }
  Form *Panel(AccountPanel kind) {
    switch (kind) {
    case AccountPanel::kLogin:
      return login_.get();
    case AccountPanel::kNewAccount:
      return newAccount_.get();
    case AccountPanel::kForgotPassword:
      return forgot_.get();
    case AccountPanel::kAccountInfo:
      return accountInfo_.get();
    case AccountPanel::kChangePassword:
      return changePassword_.get();
    }
    return nullptr;
  }
  const LoginInfo &Info() const { return info_; }

  bool Action(int32_t id) override {
    if (id == 2 || id == 5) // Cancel, or the close box
      CancelLogin();
    return true;
  }

  void ShowLoginPanel() override { ShowPanel(AccountPanel::kLogin); }
  void CancelLogin() override {
    result_ = false;
    close();
  }
  void PasswordResetSent() override {}
  void ShowForgotPasswordPanel() override { ShowPanel(AccountPanel::kForgotPassword); }
  void ShowNewAccountPanel() override { ShowPanel(AccountPanel::kNewAccount); }
  void LoginSucceeded() override {
    result_ = true;
    close();
  }
  void ShowAccountInfoPanel() override { ShowPanel(AccountPanel::kAccountInfo); }
  void ShowChangePasswordPanel() override { ShowPanel(AccountPanel::kChangePassword); }
  void PasswordChanged(const char *password) override {
    // The old password is refused from now on: the login panel offers the
    // new one, and a remembered login keeps it in place of the old.
    Take(info_.Password, password);
    KeepChangedPassword(info_.Account, info_.Password);
    passwordChanged_ = true;
  }
  /// A password change was accepted while the form was open.
  bool ChangedPassword() const { return passwordChanged_; }

private:
  void ShowPanel(AccountPanel kind) {
    if (kind == AccountPanel::kAccountInfo) {
      accountInfo_->SetAccount(info_.Account);
      accountInfo_->Show();
    } else
      accountInfo_->Hide();
    if (kind == AccountPanel::kNewAccount)
      newAccount_->Show();
    else
      newAccount_->Hide();
    if (kind == AccountPanel::kForgotPassword)
      forgot_->Show();
    else
      forgot_->Hide();
    if (kind == AccountPanel::kChangePassword) {
      changePassword_->SetAccount(info_.Account);
      changePassword_->Show();
    } else
      changePassword_->Hide();
    if (kind == AccountPanel::kLogin) {
      settext(0, "Login");
      login_->Show();
    } else
      login_->Hide();
  }

  LoginInfo info_;
  bool result_ = false;
  bool passwordChanged_ = false;
  std::unique_ptr<QNAccountLoginDlgImpl> login_;
  std::unique_ptr<ForgotPasswordPanel> forgot_;
  std::unique_ptr<NewAccountPanel> newAccount_;
  std::unique_ptr<AccountInfoPanel> accountInfo_;
  std::unique_ptr<ChangePasswordPanel> changePassword_;
};

class QNAccountMgrImpl final : public QNAccountMgr {
public:
  QNAccountMgrImpl() = default;
  ~QNAccountMgrImpl() override { std::memset(info_.Password, 0, sizeof info_.Password); }

  bool ShowLogin(Form *parent) override {
    // The accounts client is made on the first login, with the server
    // settings in force then: the pages that ask the manager for the
    // account name at start-up do not fix them.
    if (!client_)
      client_.reset(AccountsIntfFactory());
    // The form offers the remembered login, also when it is the first
    // thing the program asks of the manager.
    if (!savedLoaded_) {
      LoadLoginInfo(&info_);
      savedLoaded_ = true;
    }
    if (!ShowLoginDialog(parent, info_, client_.get()))
      return false;
    SaveLoginInfo(info_);
    Take(accountName_, info_.Account);
    loggedIn_ = true;
    return true;
  }

  bool GetAccountName(Form *parent, char *buffer, int32_t size) override {
    if (!EnsureLoggedIn(parent))
      return false;
    if (buffer && size > 0)
      SafeStrCopy(buffer, accountName_, size);
    return true;
  }

  void Logout() override {
    loggedIn_ = false;
    info_.AutoLogin = false;
    std::memset(info_.Password, 0, sizeof info_.Password);
    SaveLoginInfo(info_);
  }

  bool IsLoggedInAs(const char *name) override {
    return loggedIn_ && name && std::strcmp(accountName_, name) == 0;
  }

private:
  bool EnsureLoggedIn(Form *parent) {
    if (loggedIn_)
      return true;
    LoadLoginInfo(&info_);
    savedLoaded_ = true;
    return ShowLogin(parent);
  }

  bool loggedIn_ = false;
  bool savedLoaded_ = false; // info_ started from the saved login
  char accountName_[256] = {};
  LoginInfo info_;
  std::unique_ptr<AccountsIntf> client_;
};

} // namespace

bool ShowLoginDialog(Form *parent, LoginInfo &info, AccountsIntf *client) {
  auto form = std::make_unique<QNAccountLoginImpl>(parent, info, client);
  form->showform();
  form->domodal();
  const bool result = form->Result();
  if (result) {
    Take(info.Account, form->Info().Account);
    Take(info.Password, form->Info().Password);
    info.AutoLogin = form->Info().AutoLogin;
  } else if (form->ChangedPassword() && info.Password[0] && std::strcmp(info.Account, form->Info().Account) == 0) {
    // Cancelled after a password change: the caller's login of that account
    // no longer holds a password the server takes.
    Take(info.Password, form->Info().Password);
  }
  return result;
}

Form *AccountPanelForm(Form &loginForm, AccountPanel kind) {
  auto *form = dynamic_cast<QNAccountLoginImpl *>(&loginForm);
  return form ? form->Panel(kind) : nullptr;
}

QNAccountMgr &TheAccountMgr() {
  static QNAccountMgrImpl manager;
  return manager;
}

std::unique_ptr<QNAccountMgr> NewAccountMgr() { return std::make_unique<QNAccountMgrImpl>(); }

void FillAccountEntries(MainWindowPages &pages) {
  pages.login = [](Form &parent) { TheAccountMgr().ShowLogin(&parent); };
  pages.logout = [] { TheAccountMgr().Logout(); };
  FillWebSitesEntry(pages);
}
