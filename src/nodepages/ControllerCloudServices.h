// ControllerCloudServices: what the network controller's identity page asks
// of the servers beyond the controller itself: the account manager, the
// finder of controllers on the local network, the cloud server's names, the
// cloud-history server's storages, settings and costs, and the accounts
// server's price. The program's services speak to the real clients; tests
// install scripted ones. GUI thread only; every call blocks.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class Form;
class QNAccountMgr;

class ControllerCloudServices {
public:
  virtual ~ControllerCloudServices() = default;

  /// The manager that knows (and asks for) the logged-in account.
  virtual QNAccountMgr &Accounts() = 0;
  /// A controller on the local network: its address, or null with the
  /// reason in *error.
  virtual const char *FindController(const char **error) = 0;

  // Each request answers true on success; otherwise false with the
  // server's or the link's text in error and the out values untouched.

  /// The names the cloud knows the account's controllers by.
  virtual bool CloudNames(const char *account, std::vector<std::string> &names, std::string &error) = 0;
  /// The account's history storage names.
  virtual bool HistNames(const char *account, std::vector<std::string> &names, std::string &error) = 0;
  /// The days the storage keeps (its usage setting).
  virtual bool GetHistCapacity(const char *account, const char *storage, int32_t &days, std::string &error) = 0;
  /// Registers the storage's days and whether the client counts it free.
  virtual bool SetHistCapacity(const char *account, const char *storage, int32_t days, bool free,
                               std::string &error) = 0;
  /// The storage units of keeping kilobytesPerDay for days.
  virtual bool StorageUnits(const char *text, int32_t days, int64_t kilobytesPerDay, float &units,
                            std::string &error) = 0;
  /// The account's price of one storage unit, in credits.
  virtual bool PricePerUnit(const char *account, float &price, std::string &error) = 0;
  /// The account's history names dialog; true with the chosen storage name
  /// (at most size - 1 characters) in name.
  virtual bool ManageHistNames(Form *parent, const char *account, char *name, int32_t size) = 0;
};

/// The services over the program's clients (made per page; they connect at
/// their first request).
std::unique_ptr<ControllerCloudServices> NewControllerCloudServices();
/// Pages made after the call take their services from maker (tests); an
/// empty maker restores the program's.
void SetControllerCloudServicesMaker(std::function<std::unique_ptr<ControllerCloudServices>()> maker);
