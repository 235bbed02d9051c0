// LEDManager: the activity indicator that transports blink as they send.
// The one implementation here shows nothing.
#pragma once

class LEDManager {
public:
  /// Signals activity (the Modbus RTU transport calls it for every frame).
  virtual void Blink(int value) = 0;
  /// Sets the indicator to a steady value.
  virtual void Show(int value) = 0;

protected:
  ~LEDManager() = default;
};

/// The process's indicator (one object, never deleted).
LEDManager *CreateLEDManager();
