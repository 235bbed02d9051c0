// Headless Chromium driven over its DevTools protocol by
// testdata/webviewer/devtools_drive.py: the viewer pages' browser tests and
// the user journeys through the preview open a page in it and read what the
// page holds. The browser runs as its own process (the shell execs it), with
// its profile in a folder of the caller's, and goes with its handle.
#pragma once

#include "base/TestPeer.h"
#include "net/UdpTestPeer.h"

#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace browserdrive {

/// The Chromium program found on the path ("" when none is installed).
inline std::string Chromium() {
  for (const char *name : {"chromium", "chromium-browser"})
    if (RunPeer(std::string("command -v ") + name + " >/dev/null 2>&1 && echo ok").has_value())
      return name;
  return "";
}
/// Whether the driver's Python has its websocket module.
inline bool HaveDriver() {
  return RunPeer("/usr/bin/python3 -c 'import websocket' 2>/dev/null && echo ok").has_value();
}

/// Starts Chromium (its profile in the folder profile, kept in browser) and
/// runs the driver on the address with the expressions (no single quotes in
/// them): their values one a line as JSON, then the error summary of the
/// page; "driver failed" or "driver not run" when the driver could not end
/// well.
inline std::vector<std::string> Drive(std::unique_ptr<ChildProcess> &browser, const std::string &profile,
                                      const std::string &address, const std::vector<std::string> &expressions) {
  // Its complaints about the missing desktop bus dropped.
  browser = std::make_unique<ChildProcess>(std::vector<std::string>{
      "sh", "-c",
      "exec " + Chromium() + " --headless --no-sandbox --disable-gpu --no-first-run --disable-extensions "
      "--remote-debugging-port=0 --user-data-dir=" + profile + " about:blank 2>/dev/null"});
  std::string command = "/usr/bin/python3 " + std::string(QUILLON_TESTDATA_DIR) +
                        "/webviewer/devtools_drive.py " + profile + "/DevToolsActivePort '" + address + "'";
  for (const std::string &e : expressions)
    command += " '" + e + "'";
  const std::string out = RunPeer(command + " 2>&1 || echo driver failed").value_or("driver not run");
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    lines.push_back(line);
  return lines;
}

/// A promise of the element's text once it is not the empty value any more.
inline std::string TextOnceShown(const std::string &selector) {
  return "new Promise(r => { const t = setInterval(() => { const e = document.querySelector(\"" + selector +
         "\"); if (e && e.textContent !== \"--\" && e.textContent !== \"\") { clearInterval(t); "
         "r(e.textContent); } }, 50); })";
}

} // namespace browserdrive
