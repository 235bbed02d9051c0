// The installed comm run-time factories.
#include "runtime/CommRTFactories.h"

#include <mutex>

namespace {

std::mutex theFactoriesMutex;

CommRTFactories &FactoryTable() {
  // Made on first use, so factories can be installed during another file's static initialisation
  // without depending on the order of the files.
  static CommRTFactories table;
  return table;
}

} // namespace

void SetCommRTFactories(const CommRTFactories &factories) {
  std::lock_guard<std::mutex> lock(theFactoriesMutex);
  FactoryTable() = factories;
}

CommRTFactories GetCommRTFactories() {
  std::lock_guard<std::mutex> lock(theFactoriesMutex);
  return FactoryTable();
}
