// MonitorConfig: the monitor's configuration keys and where they come from.
#include "pellow/MonitorConfig.h"

#include "base/LogNameMgr.h"
#include "base/ProgramFolders.h"
#include "base/TextUtils.h"
#include "base/sTokens.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <strings.h>

namespace {

// Finds the monitor's settings in one source and turns them into a MonitorConfig.
// LoadMonitorConfig picks a readable file or the built-in text and passes the loaded names to
// ReadMonitorConfig; it splits the command line into names itself only when neither gave a table.
// Texts with a length limit go through Cut on both ways. Subsystem names from a table go through
// SubsystemName, so the on or off choice travels on as the case of the first letter.
constexpr size_t kMaxNameLength = 255;
constexpr size_t kMaxHostLength = 511;

std::string Cut(std::string text, size_t length) {
  if (text.size() > length)
    text.resize(length);
  return text;
}

bool EndsWith(const std::string &text, const char *suffix) {
  const size_t n = std::strlen(suffix);
  return text.size() >= n && text.compare(text.size() - n, n, suffix) == 0;
}

/// A subsystem name with its "=ON" or "=OFF" turned into the case of its
/// first letter.
std::string SubsystemName(std::string name) {
  // The endings match in this case only: "devRTImpl=ON" loses three characters and becomes
  // "DevRTImpl", while "=on" would stay part of the name.
  if (EndsWith(name, "=ON")) {
    name.resize(name.size() - 3);
    // A bare "=ON" leaves an empty name, which has no first letter to turn.
    if (!name.empty())
      name[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(name[0])));
  } else if (EndsWith(name, "=OFF")) {
    name.resize(name.size() - 4);
    if (!name.empty())
      name[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(name[0])));
  }
  return name;
}

bool Readable(const std::string &path) {
  std::FILE *file = std::fopen(path.c_str(), "rb");
  if (!file)
    return false;
  std::fclose(file);
  return true;
}

} // namespace

bool ReadMonitorConfig(LogNameMgr &names, MonitorConfig &config) {
  std::string text;
  if (!names.GetNew("ApplicationName", text) || IsBlank(text.c_str()))
    return false;
  config.applicationName = Cut(text, kMaxNameLength);
  config.udp = strcasecmp(names.Get("Transport"), "UDP") == 0;
  if (names.GetNew("Hostname", text))
    config.hostName = Cut(text, kMaxHostLength);
  names.GetInt("Port", config.port);
  std::vector<std::string> list;
  if (names.GetList("SubSystems", list, 100000))
    for (const std::string &name : list)
      config.subsystems.push_back(SubsystemName(name));
  names.GetList("Classes", config.classes, 100000);
  config.logFileOn = std::strcmp(names.Get("LogFile"), "ON") == 0;
  if (names.GetNew("LogFileName", text) && !IsBlank(text.c_str()))
    config.logFileName = Cut(text, kMaxNameLength);
  return true;
}

bool LoadMonitorConfig(const char *commandLine, const char *builtIn, MonitorConfig &config, std::string *fileUsed) {
  // Starts from the defaults, so nothing of an earlier load remains in a config used again.
  config = MonitorConfig();
  if (fileUsed)
    fileUsed->clear();
  const bool named = !IsBlank(commandLine);
  const std::string path = Cut(named ? std::string(commandLine) : DataFolder() + "pellow_config.txt", kMaxNameLength);
  std::unique_ptr<LogNameMgr> names;
  if (Readable(path)) {
    names.reset(CreateLogNameMgrFromFile(path.c_str()));
    if (fileUsed)
      *fileUsed = path;
  } else if (builtIn) {
    names.reset(CreateLogNameMgrFromText(builtIn));
  }
  // Once a table exists its answer is final: a readable file without an application name gives
  // false and does not fall back to the built-in text.
  if (names)
    return ReadMonitorConfig(*names, config);

  const sTokens tokens(commandLine ? commandLine : "", " ,\t\n\r");
  if (tokens.Count() == 0 || IsBlank(tokens.Token(0)))
    return false;
  config.applicationName = Cut(tokens.Token(0), kMaxNameLength);
  for (int32_t i = 1; i < tokens.Count(); ++i)
    config.subsystems.push_back(tokens.Token(i));
  return true;
}
