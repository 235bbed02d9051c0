// qnProgParent: what the device-program compiler asks of its caller (the
// connection of a controller named in a program), and qnProgParentImpl,
// which answers from the project manager it is given.
#pragma once

#include "base/RefHolder.h"

#include <cstdint>

class ProjectMgr;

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

/// Answers from the project of the manager it holds (none: no controller).
/// The caller that starts a compile hands over the manager the compile
/// belongs to, so the answers never depend on which project is open when a
/// callback comes.
class qnProgParentImpl : public qnProgParent {
public:
  explicit qnProgParentImpl(RefHolder<ProjectMgr> project);
  bool GetControllerConnection(const char *name, ProgConnection &out) override;

private:
  RefHolder<ProjectMgr> project_;
};
