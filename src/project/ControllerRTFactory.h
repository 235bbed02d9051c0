// ControllerRTFactory: how the project makes the run time of a controller.
// The run times live in a higher layer, which installs its factory at
// start-up; until then a null factory stands in and makes none (the project
// then keeps an empty entry under the controller's name).
#pragma once

#include <memory>

class ControllerDef;
class ControllerRT;

class ControllerRTFactory {
public:
  virtual ~ControllerRTFactory() = default;
  /// A new run time for the controller, or none.
  virtual std::shared_ptr<ControllerRT> CreateControllerRT(ControllerDef &controller) = 0;
};

/// Installs the factory (null puts the null factory back).
void SetControllerRTFactory(ControllerRTFactory *factory);
ControllerRTFactory &GetControllerRTFactory();
