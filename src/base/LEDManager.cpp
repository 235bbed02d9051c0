/*
 * Creates one indicator object on the first call, whose operations do nothing.
 */
#include "base/LEDManager.h"

namespace {
class LEDManagerImpl final : public LEDManager {
public:
  void Blink(int) override {}
  void Show(int) override {}
};
} // namespace

LEDManager *CreateLEDManager() {
  static LEDManagerImpl manager;
  return &manager;
}
