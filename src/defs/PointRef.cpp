#include "defs/PointRef.h"

#include "base/TextHelpers.h"

#include <cstring>

void PointRef::Reset(int32_t kind, const char *comm, int32_t deviceAddress) {
  kind_ = kind;
  deviceAddress_ = deviceAddress;
  register_ = 0;
  dataKind_ = 0;
  functionOrIndex_ = 0;
  text_[0] = 0;
  pointName_[0] = 0;
  SafeStrCopy(comm_, comm, kNameSize);
}

void PointRef::SetByName(const char *comm, int32_t deviceAddress, const char *pointName) {
  Reset(kByName, comm, deviceAddress);
  SafeStrCopy(pointName_, pointName, kNameSize);
}

// A register reference names no point: a name left from an earlier use of
// the same object would only mislead whoever prints it.
void PointRef::SetByRegister(const char *comm, int32_t deviceAddress, int32_t reg, int32_t dataKind,
                             int32_t functionCode) {
  Reset(kByRegister, comm, deviceAddress);
  register_ = reg;
  dataKind_ = dataKind;
  functionOrIndex_ = functionCode;
}

void PointRef::SetInternal(const char *comm, const char *pointName, int32_t valueIndex) {
  Reset(kInternal, comm, 0);
  SafeStrCopy(pointName_, pointName, kNameSize);
  functionOrIndex_ = valueIndex;
}

bool PointRef::operator<(const PointRef &other) const {
  if (kind_ != other.kind_)
    return kind_ < other.kind_;
  if (deviceAddress_ != other.deviceAddress_)
    return deviceAddress_ < other.deviceAddress_;
  switch (kind_) {
  case kByName: {
    int c = std::strcmp(comm_, other.comm_);
    if (c != 0)
      return c < 0;
    return std::strcmp(pointName_, other.pointName_) < 0;
  }
  case kByRegister:
    // The same register read with another function (holding against input
    // registers) or through another comm is another value.
    if (register_ != other.register_)
      return register_ < other.register_;
    if (functionOrIndex_ != other.functionOrIndex_)
      return functionOrIndex_ < other.functionOrIndex_;
    return std::strcmp(comm_, other.comm_) < 0;
  case kInternal:
    return std::strcmp(pointName_, other.pointName_) < 0;
  default:
    return false;
  }
}
