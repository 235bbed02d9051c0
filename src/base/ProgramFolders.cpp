/*
 * Chooses the data and configuration folders from the environment and asks for them to be created
 * before returning their paths, which end in '/'. QUILLON_HOME, when set, serves as both;
 * otherwise each XDG variable is tried, then a folder under the home folder. The program name is
 * shared state behind a mutex and is read anew for the data path.
 */
#include "base/ProgramFolders.h"

#include "base/FilePath.h"

#include <cstdlib>
#include <mutex>
#include <pwd.h>
#include <unistd.h>

namespace {

std::mutex &NameLock() {
  static std::mutex lock;
  return lock;
}
std::string &Name() {
  static std::string name = "quillon";
  return name;
}

std::string EnvFolder(const char *variable) {
  const char *value = std::getenv(variable);
  // An empty variable counts as unset, so callers test only for an empty result; "/data" becomes
  // "/data/".
  if (!value || !*value)
    return {};
  std::string folder = value;
  if (folder.back() != '/')
    folder += '/';
  return folder;
}

std::string HomeFolder() {
  std::string home = EnvFolder("HOME");
  if (!home.empty())
    return home;
  if (const passwd *user = getpwuid(getuid()); user && user->pw_dir)
    return std::string(user->pw_dir) + "/";
  return "/tmp/";
}

std::string Created(const std::string &folder) {
  MakeFolders(folder.c_str());
  return folder;
}

} // namespace

void SetProgramName(const char *name) {
  std::lock_guard<std::mutex> guard(NameLock());
  Name() = name && *name ? name : "quillon";
}

std::string ProgramName() {
  std::lock_guard<std::mutex> guard(NameLock());
  return Name();
}

std::string DataFolder() {
  std::string home = EnvFolder("QUILLON_HOME");
  if (!home.empty())
    return Created(home);
  std::string base = EnvFolder("XDG_DATA_HOME");
  if (base.empty())
    base = HomeFolder() + ".local/share/";
  // ProgramName() takes the name lock itself, so it must not be held here.
  return Created(base + ProgramName() + "/");
}

std::string ConfigFolder() {
  std::string home = EnvFolder("QUILLON_HOME");
  if (!home.empty())
    return Created(home);
  std::string base = EnvFolder("XDG_CONFIG_HOME");
  if (base.empty())
    base = HomeFolder() + ".config/";
  return Created(base + "quillon/");
}
