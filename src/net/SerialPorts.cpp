/*
 * Turns port names into device paths and lists the ports that exist, both on top of one
 * process-wide table of mapped names. The table holds the mappings set by call and those parsed
 * from the environment, kept apart so that the former can be searched first. Both readers refresh
 * the environment part under the table's lock, copy what they need and do the remaining work on
 * the copy with the lock released.
 */
#include "net/SerialPorts.h"

#include "base/NameList.h"
#include "base/TextHelpers.h"

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr int kMaxPathLength = 255;

struct PortMap {
  std::mutex lock;
  std::vector<std::pair<std::string, std::string>> set;   // SetCommPortPath
  std::vector<std::pair<std::string, std::string>> fromEnv; // QUILLON_SERIAL_PORTS
  std::string envText;                                      // what fromEnv was read from
};

PortMap &Map() {
  // Not deleted, so code that still runs while the process exits can use the table and its lock.
  static PortMap *map = new PortMap; // lives as long as the process
  return *map;
}

// Reads the variable again whenever its text has changed.
void ReadEnvironment(PortMap &map) {
  const char *text = std::getenv("QUILLON_SERIAL_PORTS");
  std::string all(text ? text : "");
  if (all == map.envText)
    return;
  map.envText = all;
  map.fromEnv.clear();
  size_t start = 0;
  // With <= an empty text or a trailing ';' yields one last empty entry, which the '=' test drops.
  // For "A=/x;junk" start goes 0, 5, 10: the first entry is kept, "junk" has no '=' and is
  // skipped.
  while (start <= all.size()) {
    size_t end = all.find(';', start);
    if (end == std::string::npos)
      end = all.size();
    std::string entry = all.substr(start, end - start);
    size_t equals = entry.find('=');
    if (equals != std::string::npos && equals > 0 && equals + 1 < entry.size())
      map.fromEnv.emplace_back(entry.substr(0, equals), entry.substr(equals + 1));
    start = end + 1;
  }
}

// The first match wins. The pointer leads into the list, so it holds just until the list changes;
// for the shared lists the caller must keep the lock.
const std::string *FindMapped(const std::vector<std::pair<std::string, std::string>> &list, const char *name) {
  for (const auto &[key, path] : list)
    if (strcasecmp(key.c_str(), name) == 0)
      return &path;
  return nullptr;
}

const char *DropDevicePrefix(const char *name) {
  if (std::strncmp(name, "\\\\.\\", 4) == 0)
    return name + 4;
  return name;
}

bool IsComName(const char *name, int &number) {
  if (strncasecmp(name, "COM", 3) != 0 || !name[3])
    return false;
  long n = 0;
  for (const char *p = name + 3; *p; ++p) {
    // Testing n before the multiplication keeps it at 1000009 or less, so neither the long nor the
    // later cast to int can overflow.
    if (*p < '0' || *p > '9' || n > 100000)
      return false;
    n = n * 10 + (*p - '0');
  }
  if (n < 1)
    return false;
  number = static_cast<int>(n);
  return true;
}

bool DeviceExists(const std::string &path) {
  struct stat st;
  // stat follows links, so a link to a terminal counts as its device. Regular files are accepted
  // too.
  return stat(path.c_str(), &st) == 0 && (S_ISCHR(st.st_mode) || S_ISREG(st.st_mode));
}

} // namespace

char *CommPortDevicePath(const char *name, char *path, int size) {
  if (!path || size < 1)
    return path;
  name = DropDevicePrefix(name ? name : "");
  std::string result;
  {
    PortMap &map = Map();
    std::lock_guard<std::mutex> guard(map.lock);
    ReadEnvironment(map);
    if (const std::string *p = FindMapped(map.set, name))
      result = *p;
    else if (const std::string *q = FindMapped(map.fromEnv, name))
      result = *q;
  }
  int number = 0;
  // Empty can mean "not mapped" because neither way of adding a mapping accepts an empty path.
  if (result.empty()) {
    if (name[0] == '/')
      result = name;
    else if (IsComName(name, number))
      result = "/dev/ttyS" + std::to_string(number - 1);
    else
      result = std::string("/dev/") + name;
  }
  SafeStrCopy(path, result.c_str(), std::min(size, kMaxPathLength + 1));
  return path;
}

void SetCommPortPath(const char *name, const char *path) {
  if (IsBlankText(name))
    return;
  PortMap &map = Map();
  std::lock_guard<std::mutex> guard(map.lock);
  auto &list = map.set;
  auto found = std::find_if(list.begin(), list.end(),
                            [name](const auto &entry) { return strcasecmp(entry.first.c_str(), name) == 0; });
  // The old entry is removed and the new one appended, so mapping a name again moves it to the end
  // of the listing order.
  if (found != list.end())
    list.erase(found);
  if (path && path[0])
    list.emplace_back(name, path);
}

NameList *ListSerialPorts(const char *devDir) {
  MutableNameList *list = CreateMutableNameList();
  std::vector<std::pair<std::string, std::string>> mapped;
  {
    PortMap &map = Map();
    std::lock_guard<std::mutex> guard(map.lock);
    ReadEnvironment(map);
    mapped = map.set;
    // Searching the growing copy drops environment names already set by call and also repeats
    // within the environment itself.
    for (const auto &entry : map.fromEnv)
      if (!FindMapped(mapped, entry.first.c_str()))
        mapped.push_back(entry);
  }
  for (const auto &[name, path] : mapped)
    if (DeviceExists(path) && list->Find(name.c_str()) < 0)
      list->Add(name.c_str());

  std::string dir = devDir && devDir[0] ? devDir : "/dev";
  std::vector<std::string> found;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *entry = readdir(d)) {
      const char *n = entry->d_name;
      bool wanted = (std::strncmp(n, "ttyS", 4) == 0 && n[4]) || (std::strncmp(n, "ttyUSB", 6) == 0 && n[6]) ||
                    (std::strncmp(n, "ttyACM", 6) == 0 && n[6]);
      if (wanted)
        found.push_back(dir + "/" + n);
    }
    closedir(d);
  }
  // Natural order: ttyS2 before ttyS10.
  std::sort(found.begin(), found.end(), [](const std::string &a, const std::string &b) {
    size_t da = a.find_last_not_of("0123456789") + 1, db = b.find_last_not_of("0123456789") + 1;
    int c = a.compare(0, da, b, 0, db);
    if (c != 0)
      return c < 0;
    // With equal text before the digits, the shorter number sorts first: ttyS2 has one digit and
    // ttyS10 two, where a plain text comparison would put ttyS10 ahead.
    if (a.size() - da != b.size() - db)
      return a.size() - da < b.size() - db;
    return a.compare(da, std::string::npos, b, db, std::string::npos) < 0;
  });
  for (const std::string &path : found)
    if (list->Find(path.c_str()) < 0)
      list->Add(path.c_str());
  return list;
}
