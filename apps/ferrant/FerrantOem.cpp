#include "ferrant/FerrantOem.h"

#include "base/ApplicationName.h"
#include "base/LogNameMgr.h"
#include "base/TextHelpers.h"
#include "platform/ResourceSet.h"
#include "shellcore/OemConfig.h"

#include <cstring>
#include <memory>

namespace {

constexpr const char *kFerrantBuiltInName = "DEBUGFerrant";

} // namespace

FerrantOem ApplyFerrantOemText(const char *text, size_t length) {
  FerrantOem oem;
  // The shared reader takes the keys both programs know (the application
  // name and the two name tables); the uploader's own keys are read here.
  ApplyOemConfigText(text, length);
  std::string copy(text ? text : "", text ? strnlen(text, length) : 0);
  std::unique_ptr<LogNameMgr> store(CreateLogNameMgrFromText(copy.c_str()));
  if (const char *value = store->Get("HarrowE"))
    oem.espChoiceVisible = std::strcmp(value, "false") != 0;
  if (const char *value = store->Get("ServerGateway"))
    oem.serverGateway = value;
  return oem;
}

bool ReadFerrantOemConfig(const ResourceSet &resources, FerrantOem &oem, std::string &detail) {
  ApplicationName = kFerrantBuiltInName;
  oem = FerrantOem();
  const RcDataResource *data = resources.FindRcData(kFerrantOemRcDataId);
  if (!data || data->bytes.empty()) {
    detail = "Read OEM RCData Error:";
    return false;
  }
  oem = ApplyFerrantOemText(reinterpret_cast<const char *>(data->bytes.data()), data->bytes.size());
  return true;
}
