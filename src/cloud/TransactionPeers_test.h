// Test helpers of the transaction protocol's tests: a Python interpreter
// that has the modules a peer script needs, and running such a script.
#pragma once

#include "base/TestPeer.h"

#include <optional>
#include <string>

/// The first of python3 and /usr/bin/python3 that imports every module in
/// the comma-separated list; "" when neither does.
inline std::string PythonWithModules(const std::string &modules) {
  for (const char *python : {"python3", "/usr/bin/python3"})
    if (RunPeer(std::string(python) + " -c 'import " + modules + "' 2>/dev/null"))
      return python;
  return "";
}

/// Runs script with python and the arguments; its stdout, or nothing on failure.
inline std::optional<std::string> RunPythonScript(const std::string &python, const std::string &script,
                                                  const std::string &arguments = "") {
  TempFolder folder;
  folder.Write("peer.py", script);
  return RunPeer(python + " " + (folder / "peer.py") + " " + arguments);
}
