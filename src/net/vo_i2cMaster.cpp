/*
 * Stands in for two I2C buses by printing writes and reads to standard output and reporting
 * success.
 */
#include "net/vo_i2cMaster.h"

#include "base/NumberText.h"

#include <cstdio>

namespace {

class vo_i2cMasterImpl : public vo_i2cMaster {
public:
  explicit vo_i2cMasterImpl(int bus) : bus_(bus) {}

  int Write(int address, const uint8_t *bytes, int length, int) override {
    char hex[128]; // at most 127 digits
    // Null bytes print as empty brackets, while the length is still printed as given.
    HexText(hex, sizeof hex, bytes, bytes ? length : 0);
    std::printf("W(%d,%d,%d)[%s]\n", bus_, address, length, hex);
    return 0;
  }

  int Transfer(int, const uint8_t *, int, uint8_t *) override { return 0; }

  int Read(int address, uint8_t *buffer, int length, int) override {
    // Values wrap after 255, so byte 256 is 0 again. A null buffer is left alone.
    for (int i = 0; buffer && i < length; ++i)
      buffer[i] = static_cast<uint8_t>(i);
    std::printf("R(%d,%d,%d)\n", bus_, address, length);
    return 0;
  }

private:
  int bus_;
};

} // namespace

vo_i2cMaster *GetvoI2cMaster(bool bus1) {
  static vo_i2cMasterImpl bus0Master(0);
  static vo_i2cMasterImpl bus1Master(1);
  return bus1 ? &bus1Master : &bus0Master;
}
