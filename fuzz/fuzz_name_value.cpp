// Loads arbitrary text as NAME=VALUE lines, reads every value through every
// getter, and checks that what the store writes reads back to the same lines
// (line feeds inside values included).
#include "base/LogNameMgr.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {
std::string Lines(LogNameMgr &store) {
  char *buffer = nullptr;
  size_t size = 0;
  std::FILE *memory = open_memstream(&buffer, &size);
  store.Write(memory);
  std::fclose(memory);
  std::string lines(buffer, size);
  std::free(buffer);
  return lines;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  const std::string text(reinterpret_cast<const char *>(data), size);
  std::unique_ptr<LogNameMgr> store(CreateLogNameMgrFromText(text.c_str()));
  const std::string written = Lines(*store);

  // Every name the store holds, read back through the getters.
  for (size_t at = 0; at < written.size();) {
    size_t end = written.find('\n', at);
    std::string name = written.substr(at, written.find('=', at) - at);
    at = end + 1;
    int32_t i;
    float f;
    bool b;
    std::string copy;
    char buffer[8];
    std::vector<std::string> list;
    store->GetInt(name.c_str(), i);
    store->GetFloat(name.c_str(), f);
    store->GetBool(name.c_str(), b);
    store->GetNew(name.c_str(), copy);
    store->GetText(name.c_str(), buffer, static_cast<int32_t>(size % sizeof buffer));
    store->GetList(name.c_str(), list, 4, 1);
    (void)store->Get(name.c_str(), 2);
  }

  std::unique_ptr<LogNameMgr> again(CreateLogNameMgrFromText(written.c_str()));
  if (again->Count() != store->Count() || Lines(*again) != written)
    __builtin_trap(); // what was written does not read back the same
  return 0;
}
