// Reads arbitrary bytes as a resource script, with every named file present
// (its bytes are the name), and walks what was read.
#include "platform/ResourceScript.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  ResourceScript script;
  auto reader = [](const std::string &name, std::vector<uint8_t> &bytes) {
    bytes.assign(name.begin(), name.end());
    return name.size() % 2 == 0;
  };
  bool ok = script.Parse(reinterpret_cast<const char *>(data), size, "fuzz.rc", reader);
  size_t total = 0;
  for (const DialogResource &d : script.dialogs)
    for (const ControlResource &c : d.controls)
      total += c.className.size() + c.text.size();
  for (const MenuResource &m : script.menus)
    total += m.items.size();
  (void)ok;
  (void)total;
  (void)script.FindDialog(1);
  (void)script.FindString(1);
  return 0;
}
