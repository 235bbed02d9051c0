// KelvarTables: the reference tables of an ESP32-family image, each gathered
// while the block records are written and laid out behind them: the Modbus
// read tables, the network point tables, the peer read and peer Modbus
// tables, the weather location lists, and the MQTT subscriptions with their
// broker and publish tables.
#pragma once

#include "project/QNPointDef.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

class ProgImage;

/// Writes the three header words {offset, a, b} from image offset word.
void PutHeaderTriple(ProgImage &image, int32_t word, int64_t offset, uint32_t a, uint32_t b);

/// A Modbus read table (1: Modbus TCP, 2: the controller's serial port).
/// Requests with an id are grouped into rows of consecutive registers; the
/// requests without one only make sure that a row starts at their register.
class KelvarModbusReadTable {
public:
  static constexpr int32_t kRowSize = 52;
  static constexpr int32_t kGroupSize = 6;
  static constexpr int32_t kTextSize = 32;

  struct Request {
    uint32_t function = 0;
    std::string connection; ///< at most 32 characters
    uint32_t port = 0;
    uint32_t address = 0;
    uint16_t registerLess1 = 0;
    uint32_t flag = 0;
  };
  /// Adds a request; answers its id (0, 1, 2 ... in the order of adding).
  int32_t Add(Request request);
  /// Adds a request that takes no id.
  void AddRowStart(Request request);
  bool Empty() const { return requests_.empty() && starts_.empty(); }
  /// The {host, port} of every request with an id.
  std::vector<std::pair<std::string, uint32_t>> Connections() const;
  /// Writes the rows, then the group entries, at `at` and their header
  /// triples from word (rows) and word + 12 (groups); the end.
  int64_t Write(ProgImage &image, int64_t at, int32_t word) const;

private:
  std::vector<Request> requests_;
  std::vector<Request> starts_;
};

/// A network point table (1: a controller's host, 2: its alias): entries
/// shared by equal {name, port, address, flag}, each with the point paths
/// of the sources that read through it.
class KelvarNetPointTable {
public:
  static constexpr int32_t kEntryHead = 44;
  static constexpr int32_t kNameSize = 32;

  int32_t Add(const std::string &name, uint32_t port, uint32_t address, uint32_t flag, const QNPointDef &path);
  bool Empty() const { return items_.empty(); }
  /// The offset/size pairs, the entries with their paths, then the group
  /// entries, with the header triples from word (entries) and word + 12.
  int64_t Write(ProgImage &image, int64_t at, int32_t word) const;

private:
  struct Item {
    std::string name;
    uint32_t port = 0;
    uint32_t address = 0;
    uint32_t flag = 0;
    uint32_t id = 0;
    QNPointDef path;
  };
  std::vector<Item> items_;
};

/// The peer read table: values of other devices of the comm, by device
/// address, area code and register, in three levels.
class KelvarPeerReadTable {
public:
  /// Adds an item with that id.
  void Add(uint32_t address, uint32_t area, bool digital, uint32_t reg, uint32_t id);
  /// The next sequential id.
  uint32_t NextId() { return nextId_++; }
  bool Empty() const { return items_.empty(); }
  /// Levels 1 to 3 from header word 226; the end.
  int64_t Write(ProgImage &image, int64_t at) const;

private:
  struct Item {
    uint32_t address, area;
    bool digital;
    uint32_t reg, id;
  };
  std::vector<Item> items_;
  uint32_t nextId_ = 0;
};

/// The peer Modbus table: registers of other devices of the comm read over
/// RS-485, by address, function code and register, in three levels.
class KelvarPeerModbusTable {
public:
  static constexpr int32_t kLevel3Size = 8; ///< {u32 register, u32 id}

  /// Adds an item with the next sequential id; answers the id.
  uint32_t Add(uint32_t address, uint32_t function, uint32_t reg);
  /// Levels 1 to 3 from header word 274; the end.
  int64_t Write(ProgImage &image, int64_t at) const;

private:
  struct Item {
    uint32_t address, function, reg, id;
  };
  std::vector<Item> items_;
};

/// A weather location list: 64-character names, each once.
class KelvarLocationList {
public:
  static constexpr int32_t kNameSize = 64;
  /// The name's index, adding it when new.
  uint32_t IndexOf(const char *name);
  /// The names at `at` and the triple {offset, count, bytes} at word.
  int64_t Write(ProgImage &image, int64_t at, int32_t word) const;

private:
  std::vector<std::string> names_;
};

/// The MQTT part of a remote value's source.
struct KelvarMqttSource {
  uint32_t jsonFlag = 0;
  std::string broker; ///< at most 128 characters, as are the other texts
  uint32_t port = 0;
  std::string user;
  std::string password; ///< goes into the image only, never into a log
  std::string topic;
  std::string jsonItem;
};

/// A published point that resolved to a block of the controller.
struct KelvarPublishedPoint {
  QNPointDef path;
  uint32_t blockIndex = 0;
  float threshold = 0;
  std::string deviceText; ///< "%s(%02d)" of the device's name and address
};

/// The subscriptions of the remote values and the controller's publishing.
class KelvarMqttTables {
public:
  static constexpr int32_t kBrokerRowSize = 196;
  static constexpr int32_t kRunRowSize = 12;
  static constexpr int32_t kSubscriptionRowSize = 108;
  static constexpr int32_t kPublishDeviceRowSize = 188;
  static constexpr int32_t kPublishPointRowSize = 24;

  /// Appends a subscription whose source reference holds its position as a
  /// u16 at image offset idAt; answers the position.
  uint32_t Add(KelvarMqttSource source, int64_t idAt);
  int32_t SubscriptionCount() const { return static_cast<int32_t>(subscriptions_.size()); }
  /// Puts the entries of one broker host together (hosts in the order of
  /// their first entry, entries of a host in the order added) and renumbers
  /// the source references to the new positions.
  void Order(ProgImage &image);
  /// The controller's broker and base topic and the points it publishes,
  /// in their publish order. Without a controller only the run and
  /// subscription tables are written.
  void SetController(const std::string &broker, const std::string &user, const std::string &password, uint32_t port,
                     const std::string &baseTopic, std::vector<KelvarPublishedPoint> points);
  bool HasController() const { return hasController_; }
  /// The broker table's rows: distinct {host, port} of the list, then the
  /// controller's broker.
  int32_t BrokerCount() const;
  /// The broker run table (word 190) and the subscription table (214).
  int64_t WriteSubscriptions(ProgImage &image, int64_t at);
  /// The broker (342), publish device (354) and publish point (366) tables.
  int64_t WritePublishing(ProgImage &image, int64_t at);

private:
  struct Broker {
    std::string host, user, password;
    uint32_t port;
  };
  std::vector<Broker> Brokers() const;
  static int32_t BrokerRowOf(const std::vector<Broker> &brokers, const std::string &host);

  std::vector<KelvarMqttSource> subscriptions_;
  std::vector<int64_t> idAt_;
  bool hasController_ = false;
  Broker controllerBroker_{};
  std::string baseTopic_;
  std::vector<KelvarPublishedPoint> points_;
};
