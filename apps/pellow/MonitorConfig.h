// MonitorConfig: the message monitor's configuration and its reading at
// start-up: a configuration file (NAME=VALUE lines), else the built-in text,
// else the command line.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

class LogNameMgr;

struct MonitorConfig {
  std::string applicationName = "application"; ///< at most 255 characters
  std::string hostName = "localhost";          ///< at most 511; only shown
  int32_t port = 0;
  bool udp = false; ///< else the local socket
  bool logFileOn = false;
  std::string logFileName = "log.txt"; ///< at most 255 characters
  /// As configured, their first letter already turned by "=ON" or "=OFF".
  std::vector<std::string> subsystems;
  std::vector<std::string> classes;
};

/// Reads the keys of a loaded configuration into config. False when it has
/// no "ApplicationName".
bool ReadMonitorConfig(LogNameMgr &names, MonitorConfig &config);

/// Start-up's reading: the configuration file is the command line when that
/// is not blank, else pellow_config.txt in the program's data folder; when it
/// cannot be read, the built-in text (null: none); when neither is there,
/// the command line's tokens (application name, then subsystems). False when
/// no application name results: the program then ends without a window.
/// fileUsed (when given) gets the name of the file read, or "".
bool LoadMonitorConfig(const char *commandLine, const char *builtIn, MonitorConfig &config,
                       std::string *fileUsed = nullptr);
