// Arbitrary datagrams into the message monitor's two receive paths: the UDP
// input's rules (with the first byte choosing whether the filters changed
// and whether the logger refuses) and the local socket's messages. Every
// record handed on must have its texts ended inside their fields, and every
// reply must be one of the monitor's three sizes.
#include "pellow/inputs/Pellowitor.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

class CheckingLogger : public MsgLogger {
public:
  bool changed = false;
  bool refuse = false;
  bool FiltersChanged() override {
    const bool was = changed;
    changed = false;
    return was;
  }
  bool Accepted(const char *category, uint32_t, const char *source) override {
    if (std::strlen(category) >= LogRecord::kCategorySize || !source)
      std::abort();
    return !refuse;
  }
  void Log(const char *, const LogRecord &record, const char *) override {
    if (!std::memchr(record.source, 0, sizeof record.source) ||
        !std::memchr(record.category, 0, sizeof record.category) || !std::memchr(record.text, 0, sizeof record.text))
      std::abort();
    char line[300];
    record.Format(line, sizeof line);
  }
};

class CheckingReplies : public MonitorReplySink {
public:
  bool Reply(const void *data, int32_t length, const char *, int32_t, const char **error) override {
    if ((length != 4 && length != 8 && length != 68) || !data)
      std::abort();
    *error = "refused";
    return length != 8; // one failing reply now and then
  }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0)
    return 0;
  CheckingLogger logger;
  logger.changed = data[0] & 1;
  logger.refuse = data[0] & 2;
  CheckingReplies replies;
  const char *name = (data[0] & 4) ? "" : "QuillonPro";
  HandleMonitorDatagram(logger, name, data + 1, size - 1, "127.0.0.1", 9901, replies);
  HandleLocalMessage(logger, name, data + 1, size - 1);
  return 0;
}
