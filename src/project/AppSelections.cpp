#include "project/AppSelections.h"

#include "base/ApplicationName.h"
#include "base/LogNameMgr.h"
#include "base/NumberText.h"
#include "base/RefHolder.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace {

std::string FolderFromEnvironment(const char *variable) {
  const char *value = std::getenv(variable);
  if (!value || !*value)
    return {};
  std::string folder = value;
  if (folder.back() != '/')
    folder += '/';
  return folder;
}

// The per-user data folder that stands in for the program's folder.
std::string DataFolder() {
  std::string folder = FolderFromEnvironment("QUILLON_HOME");
  if (!folder.empty())
    return folder;
  std::string base = FolderFromEnvironment("XDG_DATA_HOME");
  if (base.empty()) {
    std::string home = FolderFromEnvironment("HOME");
    if (home.empty()) {
      const passwd *user = getpwuid(getuid());
      home = user && user->pw_dir ? std::string(user->pw_dir) + "/" : "/tmp/";
    }
    base = home + ".local/share/";
  }
  return base + "quillon/";
}

// Creates the folder and its parents; true when it exists afterwards.
bool MakeFolder(const std::string &folder) {
  for (size_t at = 1; at <= folder.size(); ++at) {
    if (at < folder.size() && folder[at] != '/')
      continue;
    std::string part = folder.substr(0, at);
    if (::mkdir(part.c_str(), 0777) != 0 && errno != EEXIST)
      return false;
  }
  struct stat st;
  return ::stat(folder.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

class AppSelectionsImpl : public AppSelections {
public:
  ~AppSelectionsImpl() override {
    if (opened_ && changed_ && MakeFolder(path_.substr(0, path_.rfind('/') + 1)))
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

AppSelections *CreateAppSelections() { return new AppSelectionsImpl; }

std::string AppSelectionsPath() { return DataFolder() + (theApplicationName ? theApplicationName : "QuillonPro") + ".ini"; }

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
  if (store)
    store->Set(key, std::to_string(value).c_str());
}
