// vSiteConnection: how a hosted viewer site reaches one controller whose
// points its pages show, directly at a host and port or through the cloud
// relay, with its record 1000.
//
// Record 1000 version 101: name, password, host (strings), port (int32),
// cloud name (string), via cloud (byte), kind (int32, from version 101; a
// version-100 record takes 1 when via cloud is set, else 0).
//
// The controller's password travels in the record as the hosting service
// expects it; it is never written to a log.
#pragma once

#include <cstdint>

class pStreamW;
class pStreamReader;

class vSiteConnection {
public:
  static constexpr uint32_t kRecordType = 1000;
  static constexpr uint32_t kRecordVersion = 101;
  static constexpr int kNameSize = 64;
  static constexpr int kPasswordSize = 64;
  static constexpr int kHostSize = 32;
  static constexpr int kCloudNameSize = 64;
  static constexpr int32_t kDefaultPort = 8150;

  char name[kNameSize] = {}; ///< the controller's name
  char password[kPasswordSize] = {};
  char host[kHostSize] = {}; ///< address of a direct connection
  int32_t port = kDefaultPort;
  char cloudName[kCloudNameSize] = {};
  uint8_t viaCloud = 0; ///< 1: through the cloud relay; 0: directly at host and port
  int32_t kind = 0;     ///< the controller's connection kind

  /// A direct connection: the cloud name emptied, via cloud 0.
  void SetDirect(const char *name, const char *host, int32_t port, const char *password, int32_t kind);
  /// A connection through the cloud: the host emptied, port 8150, via cloud 1.
  void SetCloud(const char *name, const char *cloudName, const char *password, int32_t kind);

  /// Reads the parent's next nested record: every field starts at its
  /// default, and fields the record lacks keep it.
  void Read(pStreamReader &parent);
  /// The same from the connection record itself.
  void ReadRecord(pStreamReader &record);
  void Write(pStreamW &parent) const;
};
