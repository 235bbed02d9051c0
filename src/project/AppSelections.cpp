/*
 * Keeps the settings in a LogNameMgr that is loaded from the settings file at the first Get or
 * Set. Set marks the store as changed, and the destructor saves only a changed one. The two free
 * functions put flags and small numbers on top of that text store and accept a null store.
 */
#include "project/AppSelections.h"

#include "base/ApplicationName.h"
#include "base/LogNameMgr.h"
#include "base/NumberText.h"
#include "base/ProgramFolders.h"
#include "base/RefHolder.h"

namespace {

class AppSelectionsImpl : public AppSelections {
public:
  ~AppSelectionsImpl() override {
    if (opened_ && changed_)
      store_->Save(path_.c_str());
  }

  void Set(const char *key, const char *text) override {
    Open();
    changed_ = 1;
    store_->Set(key, text ? text : "");
  }

  bool Get(const char *key, std::string &text) override {
    Open();
    return store_->GetNew(key, text);
  }

private:
  // The path is worked out once, at first use, so a later change of theApplicationName or of the
  // environment does not move the file that the destructor saves.
  void Open() {
    if (opened_)
      return;
    path_ = AppSelectionsPath();
    store_.reset(CreateLogNameMgrFromFile(path_.c_str()));
    opened_ = 1;
  }

  uint8_t opened_ = 0;
  uint8_t changed_ = 0;
  RefHolder<LogNameMgr> store_;
  std::string path_;
};

AppSelectionsImpl theInstance;

} // namespace

AppSelections *const theAppSelections = &theInstance;

std::unique_ptr<AppSelections> CreateAppSelections() { return std::make_unique<AppSelectionsImpl>(); }

std::string AppSelectionsPath() { return DataFolder() + (theApplicationName ? theApplicationName : "QuillonPro") + ".ini"; }

// A null store counts as an absent key. A key that is present never yields the default: "-3" gives
// 1 and "abc" gives 0, both with true.
bool GetSettingBool(const char *key, uint8_t &out, uint8_t defaultValue, AppSelections *store) {
  std::string text;
  if (!store || !store->Get(key, text)) {
    out = defaultValue;
    return false;
  }
  const char *digits = text.c_str();
  while (*digits == ' ' || *digits == '\t')
    ++digits;
  int value;
  ParseInt(value, digits, 0, 10);
  out = value != 0 ? 1 : 0;
  return true;
}

void PutSettingByte(const char *key, uint8_t value, AppSelections *store) {
  // to_string takes the byte as an int, so 7 is stored as the digit "7" and not as a character
  // code.
  if (store)
    store->Set(key, std::to_string(value).c_str());
}
