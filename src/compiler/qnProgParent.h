// qnProgParent: what the device-program compiler asks of its caller (the
// connection of a controller named in a program), and qnProgParentImpl,
// which answers from the open project.
#pragma once

#include <cstdint>

/// The connection of a controller as the compiler receives it.
struct ProgConnection {
  static constexpr int kTextSize = 256;

  char Host[kTextSize] = {};
  int32_t Port = 0;
  char Password[kTextSize] = {};
  uint8_t CloudConnect = 0;
  char ConnectName[kTextSize] = {};
  /// 0 direct, 1 through the cloud; for ESP32-family controllers 2 and 3.
  int32_t ConnectionMode = 0;
};

class qnProgParent {
public:
  virtual ~qnProgParent() = default;
  /// Fills out with the connection of the controller of that name; false,
  /// with out unchanged, when there is none.
  virtual bool GetControllerConnection(const char *name, ProgConnection &out) = 0;
};

/// Answers from the project held by theProjectMgr (none open: no controller).
class qnProgParentImpl : public qnProgParent {
public:
  bool GetControllerConnection(const char *name, ProgConnection &out) override;
};
