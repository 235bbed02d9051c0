// The identity page's services over the program's clients: the account
// manager of the program, the finder of controllers, the cloud server's
// client, the cloud-history server's client and the accounts server's
// client, each made when the services are and connected at its first
// request.
#include "nodepages/ControllerCloudServices.h"

#include "account/AccountMgr.h"
#include "account/CloudHistDialogs.h"
#include "accountcore/AccountsIntf.h"
#include "accountcore/CloudHistClient.h"
#include "base/NameList.h"
#include "base/StatusResult.h"
#include "cloud/QNCloudIntf.h"
#include "cloud/VexoFinder.h"

namespace {

// Answers the identity page's requests by passing them to the program's account manager, the
// controller finder and three server clients. The cloud and history clients are made at first use
// and kept as long as this object, while an accounts client is made anew for each call that needs
// one. The list, capacity and price requests share one rule: on failure they return false with the
// server's text in error and leave the caller's result as it was.
class ProgramCloudServices : public ControllerCloudServices {
public:
  QNAccountMgr &Accounts() override { return TheAccountMgr(); }
  const char *FindController(const char **error) override { return FindVexoOrServer(error); }

  bool CloudNames(const char *account, std::vector<std::string> &names, std::string &error) override {
    std::unique_ptr<MutableNameList> list(CreateMutableNameList());
    const StatusResult result = Cloud().GetNameList(account, list.get());
    if (result.code != 0) {
      error = result.text;
      return false;
    }
    // The names are cleared after the request has succeeded, so a failed one keeps the caller's
    // earlier list.
    names.clear();
    for (int32_t i = 0; i < list->Count(); ++i)
      names.push_back(list->Name(i));
    return true;
  }
  bool HistNames(const char *account, std::vector<std::string> &names, std::string &error) override {
    NameList *list = nullptr;
    if (!Succeeded(History().GetHistNames(account, &list), error))
      return false;
    // The history client hands back a list that the caller must delete, so it is held from here
    // on. A null list with a success code gives an empty result, not an error.
    std::unique_ptr<NameList> held(list);
    names.clear();
    for (int32_t i = 0; held && i < held->Count(); ++i)
      names.push_back(held->Name(i) ? held->Name(i) : "");
    return true;
  }
  bool GetHistCapacity(const char *account, const char *storage, int32_t &days, std::string &error) override {
    HistUsageEntry entry;
    if (!Succeeded(History().GetCloudHistInfo(account, storage, &entry), error))
      return false;
    days = entry.capacity;
    return true;
  }
  bool SetHistCapacity(const char *account, const char *storage, int32_t days, bool free,
                       std::string &error) override {
    return Succeeded(History().SetCloudHistInfo(account, storage, days, free ? 1 : 0), error);
  }
  bool StorageUnits(const char *text, int32_t days, int64_t kilobytesPerDay, float &units,
                    std::string &error) override {
    // The answer goes into a local first, so units changes just when the request succeeds.
    float cost = 0.0f;
    if (!Succeeded(History().GetCloudHistCost(text, days, kilobytesPerDay, &cost), error))
      return false;
    units = cost;
    return true;
  }
  bool PricePerUnit(const char *account, float &price, std::string &error) override {
    std::unique_ptr<AccountsIntf> client(AccountsIntfFactory());
    float first = 0.0f, second = 0.0f, third = 0.0f;
    const StatusResult result = client->GetCloudHistCosts(account, &first, &second, &third);
    // The accounts server has its own success code, so this result is compared with
    // kAccountsSuccess and not passed to Succeeded, which expects 0.
    if (result.code != kAccountsSuccess.code) {
      error = result.text;
      return false;
    }
    // Of the three costs returned, the second is the price handed on; the other two are dropped.
    price = second;
    return true;
  }
  bool ManageHistNames(Form *parent, const char *account, char *name, int32_t size) override {
    // The accounts client lives as long as the dialog.
    std::unique_ptr<AccountsIntf> accounts(AccountsIntfFactory());
    // The dialog gets plain pointers to both clients. The accounts client is deleted on return,
    // while the history client stays with this object for later requests.
    return ShowCloudHistStorageManager(parent, account, name, size, accounts.get(), &History());
  }

private:
  /// The cloud-history server's requests succeed with code 0.
  static bool Succeeded(const StatusResult &result, std::string &error) {
    // Success leaves error as it was, so callers must go by the returned bool and not by whether
    // the text is empty.
    if (result.code == 0)
      return true;
    error = result.text;
    return false;
  }
  CloudHistDataClientIntf &History() {
    // The first request makes the client and later ones reuse it, so a page that asks nothing of
    // this server creates no client.
    if (!history_)
      history_.reset(CreateCloudHistDataClient());
    return *history_;
  }
  QNCloudIntf &Cloud() {
    if (!cloud_)
      cloud_.reset(QNCloudIntfFactory(nullptr));
    return *cloud_;
  }

  std::unique_ptr<QNCloudIntf> cloud_;
  std::unique_ptr<CloudHistDataClientIntf> history_;
};

} // namespace

// Each call gives a separate object with its own cloud and history clients, but Accounts() leads
// to the account manager from TheAccountMgr in all of them.
std::unique_ptr<ControllerCloudServices> NewControllerCloudServices() {
  return std::make_unique<ProgramCloudServices>();
}
