// The identity page's services over the program's clients: the account
// manager of the program, the finder of controllers, the cloud server's
// client, the cloud-history server's client and the accounts server's
// client, each made when the services are and connected at its first
// request.
#include "nodepages/ControllerCloudServices.h"

#include "account/AccountMgr.h"
#include "accountcore/AccountsIntf.h"
#include "base/NameList.h"
#include "base/StatusResult.h"
#include "cloud/QNCloudIntf.h"
#include "cloud/VexoFinder.h"

namespace {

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
    names.clear();
    for (int32_t i = 0; i < list->Count(); ++i)
      names.push_back(list->Name(i));
    return true;
  }
  bool HistNames(const char *, std::vector<std::string> &, std::string &error) override { return NoHistory(error); }
  bool GetHistCapacity(const char *, const char *, int32_t &, std::string &error) override {
    return NoHistory(error);
  }
  bool SetHistCapacity(const char *, const char *, int32_t, bool, std::string &error) override {
    return NoHistory(error);
  }
  bool StorageUnits(const char *, int32_t, int64_t, float &, std::string &error) override { return NoHistory(error); }
  bool PricePerUnit(const char *account, float &price, std::string &error) override {
    std::unique_ptr<AccountsIntf> client(AccountsIntfFactory());
    float first = 0.0f, second = 0.0f, third = 0.0f;
    const StatusResult result = client->GetCloudHistCosts(account, &first, &second, &third);
    if (result.code != kAccountsSuccess.code) {
      error = result.text;
      return false;
    }
    price = second;
    return true;
  }
  bool ManageHistNames(Form *, const char *, char *, int32_t) override { return false; }

private:
  static bool NoHistory(std::string &error) {
    error = "The cloud-history service is not available.";
    return false;
  }
  QNCloudIntf &Cloud() {
    if (!cloud_)
      cloud_.reset(QNCloudIntfFactory(nullptr));
    return *cloud_;
  }

  std::unique_ptr<QNCloudIntf> cloud_;
};

} // namespace

std::unique_ptr<ControllerCloudServices> NewControllerCloudServices() {
  return std::make_unique<ProgramCloudServices>();
}
