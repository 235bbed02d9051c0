// The layout of the ESP32-family reference tables: sorting, grouping into
// rows and the bytes each table writes.
#include "compiler/KelvarTables.h"

#include "compiler/ProgImage.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <strings.h>
#include <tuple>

namespace {

// Collects table entries during a compile and lays them out in the program image as sorted,
// grouped fixed-width rows. Add calls store entries and, in several tables, hand back an index
// that the written rows repeat as an id. A Write call then sorts, merges neighbours into rows,
// puts the rows at the running offset and returns the offset behind them, so the next table can
// follow on. Where the rows lie is recorded through PutHeaderTriple at a fixed header position.
// MQTT subscriptions need Order between the last Add and WriteSubscriptions, since ordering
// renumbers them.
int KelvarCaseCompare(const std::string &a, const std::string &b) { return strcasecmp(a.c_str(), b.c_str()); }

// Text shorter than the width comes back whole. Keys are cut before they are stored or looked up,
// so two names that differ only beyond the field width count as one, just as they would look in
// the image.
std::string KelvarCut(const std::string &text, size_t width) { return text.substr(0, std::min(text.size(), width)); }

// The rows of a three-level table: one level-1 row per address, one level-2
// row per code of that address, one level-3 row per item. Items arrive
// sorted by address and code.
struct KelvarLevelKey {
  uint32_t address;
  // Second grouping key: the area in the peer read table, the function in the peer Modbus table.
  uint32_t code;
};

// Builds levels 1 and 2 in one pass over the keys, then writes the three levels back to back, with
// their header triples at word, word + 12 and word + 24. Keys (1,3) (1,3) (1,4) (2,3) give level-1
// rows (1, count 2, first 0) and (2, 1, 2), and level-2 rows (3, 2, 0), (4, 1, 2) and (3, 1, 3).
// Unsorted keys would open several rows for one address. With no keys, the three triples still get
// written with zero sizes and counts.
int64_t KelvarWriteLevels(ProgImage &image, int64_t at, int32_t word, const std::vector<KelvarLevelKey> &keys,
                          int32_t level3Size, const std::function<void(int64_t, size_t)> &writeItem) {
  std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> level1; // address, count, first level-2 row
  std::vector<std::tuple<uint32_t, uint32_t, uint32_t>> level2; // code, count, first level-3 row
  for (size_t i = 0; i < keys.size(); ++i) {
    const bool newAddress = i == 0 || keys[i].address != keys[i - 1].address;
    // The current size of level2 is the index of the row pushed just below, so it has to be read
    // before that push.
    if (newAddress)
      level1.emplace_back(keys[i].address, 0, static_cast<uint32_t>(level2.size()));
    // The address test matters when the code stays the same across an address change: (1,3)
    // followed by (2,3) still needs a new level-2 row.
    if (newAddress || keys[i].code != keys[i - 1].code) {
      level2.emplace_back(keys[i].code, 0, static_cast<uint32_t>(i));
      ++std::get<1>(level1.back());
    }
    ++std::get<1>(level2.back());
  }
  constexpr int32_t level1Size = 10, level2Size = 12;
  PutHeaderTriple(image, word, at, static_cast<uint32_t>(level1.size()) * level1Size,
                  static_cast<uint32_t>(level1.size()));
  for (const auto &[address, count, first] : level1) {
    image.PutU16(at, address);
    image.PutU32(at + 2, count);
    image.PutU32(at + 6, first);
    at += level1Size;
  }
  PutHeaderTriple(image, word + 12, at, static_cast<uint32_t>(level2.size()) * level2Size,
                  static_cast<uint32_t>(level2.size()));
  for (const auto &[code, count, first] : level2) {
    image.PutU32(at, code);
    image.PutU32(at + 4, count);
    image.PutU32(at + 8, first);
    at += level2Size;
  }
  PutHeaderTriple(image, word + 24, at, static_cast<uint32_t>(keys.size()) * static_cast<uint32_t>(level3Size),
                  static_cast<uint32_t>(keys.size()));
  for (size_t i = 0; i < keys.size(); ++i) {
    // The callback fills exactly level3Size bytes at the given offset. Its index refers to the
    // caller's sorted items, which therefore must be in the same order as the keys.
    writeItem(at, i);
    at += level3Size;
  }
  return at;
}

} // namespace

// Stores three consecutive 32-bit words. The meaning of the last two depends on the table: some
// callers pass bytes then count, others count then bytes, and the broker table passes the size of
// one row.
void PutHeaderTriple(ProgImage &image, int32_t word, int64_t offset, uint32_t a, uint32_t b) {
  image.PutU32(word, static_cast<uint32_t>(offset));
  image.PutU32(word + 4, a);
  image.PutU32(word + 8, b);
}

// Modbus read tables.

int32_t KelvarModbusReadTable::Add(Request request) {
  // Cut to the written width so that grouping compares the same text that ends up in the row.
  request.connection = KelvarCut(request.connection, kTextSize);
  requests_.push_back(std::move(request));
  return static_cast<int32_t>(requests_.size()) - 1;
}

// Registers a row that must exist even if no request begins there. No id is returned, since
// nothing refers to it by number.
void KelvarModbusReadTable::AddRowStart(Request request) {
  request.connection = KelvarCut(request.connection, kTextSize);
  starts_.push_back(std::move(request));
}

// One pair per request in Add order, duplicates included, so the position in the result equals the
// id from Add.
std::vector<std::pair<std::string, uint32_t>> KelvarModbusReadTable::Connections() const {
  std::vector<std::pair<std::string, uint32_t>> out;
  for (const Request &r : requests_)
    out.emplace_back(r.connection, r.port);
  return out;
}

// Merges requests for consecutive registers into one row, then writes a second table that maps
// each request id to its row and its position within that row. Registers 10, 11, 12 and 14 give a
// row of three with positions 0 to 2, and a row of one.
int64_t KelvarModbusReadTable::Write(ProgImage &image, int64_t at, int32_t word) const {
  struct Row {
    const Request *first;
    uint32_t count;
  };
  struct Group {
    uint32_t id, row, position;
  };
  // Registers come last in the order, so they arrive ascending within a connection and a row can
  // grow by simply appending.
  const auto less = [](const Request *a, const Request *b) {
    if (a->function != b->function)
      return a->function < b->function;
    if (const int c = KelvarCaseCompare(a->connection, b->connection); c != 0)
      return c < 0;
    return std::tie(a->port, a->address, a->registerLess1) < std::tie(b->port, b->address, b->registerLess1);
  };
  // The flag separates rows here although the sort ignores it, so requests with different flags
  // may be interleaved.
  const auto sameKey = [](const Request &a, const Request &b) {
    return a.function == b.function && KelvarCaseCompare(a.connection, b.connection) == 0 && a.port == b.port &&
           a.address == b.address && a.flag == b.flag;
  };
  // The id is taken before sorting, because afterwards the position no longer tells which Add call
  // a request came from.
  std::vector<std::pair<const Request *, uint32_t>> sorted; // request, id
  for (size_t i = 0; i < requests_.size(); ++i)
    sorted.emplace_back(&requests_[i], static_cast<uint32_t>(i));
  std::stable_sort(sorted.begin(), sorted.end(), [&](const auto &a, const auto &b) { return less(a.first, b.first); });

  std::vector<Row> rows;
  std::vector<Group> groups;
  for (const auto &[request, id] : sorted) {
    bool joined = false;
    // All rows are searched, not just the last one, because of interleaved flags and duplicates.
    // Registers 10, 10, 11, 11 build two parallel rows: the second 10 opens row 1, the first 11
    // extends row 0 and the second 11 extends row 1.
    for (size_t r = 0; r < rows.size() && !joined; ++r) {
      Row &row = rows[r];
      if (sameKey(*row.first, *request) &&
          static_cast<uint32_t>(request->registerLess1) == row.first->registerLess1 + row.count) {
        groups.push_back({id, static_cast<uint32_t>(r), row.count});
        ++row.count;
        joined = true;
      }
    }
    if (!joined) {
      groups.push_back({id, static_cast<uint32_t>(rows.size()), 0});
      rows.push_back({request, 1});
    }
  }
  for (const Request &start : starts_) {
    // Only the first register of a row counts. A start at 11 inside a row covering 10 to 12 still
    // gets its own row. Rows added for earlier starts are searched too, so a repeated start adds
    // nothing.
    const bool present = std::any_of(rows.begin(), rows.end(), [&](const Row &row) {
      return sameKey(*row.first, start) && row.first->registerLess1 == start.registerLess1;
    });
    if (!present) {
      // The group entry carries id 0, as a start has no id of its own.
      groups.push_back({0, static_cast<uint32_t>(rows.size()), 0});
      rows.push_back({&start, 1});
    }
  }

  PutHeaderTriple(image, word, at, static_cast<uint32_t>(rows.size()) * kRowSize, static_cast<uint32_t>(rows.size()));
  for (const Row &row : rows) {
    const Request &r = *row.first;
    image.PutU32(at, r.function);
    image.PutText(at + 4, r.connection.c_str(), kTextSize);
    image.PutU32(at + 36, r.port);
    image.PutU32(at + 40, r.address);
    image.PutU16(at + 44, r.registerLess1);
    image.PutU16(at + 46, row.count);
    image.PutU32(at + 48, r.flag);
    at += kRowSize;
  }
  PutHeaderTriple(image, word + 12, at, static_cast<uint32_t>(groups.size()) * kGroupSize,
                  static_cast<uint32_t>(groups.size()));
  for (const Group &g : groups) {
    image.PutU16(at, g.id);
    image.PutU16(at + 2, g.row);
    image.PutU16(at + 4, g.position);
    at += kGroupSize;
  }
  return at;
}

// Network point tables.

int32_t KelvarNetPointTable::Add(const std::string &name, uint32_t port, uint32_t address, uint32_t flag,
                                 const QNPointDef &path) {
  // The id is the insertion index and is stored with the item, so it survives the sorting in
  // Write.
  const auto id = static_cast<uint32_t>(items_.size());
  items_.push_back({KelvarCut(name, kNameSize), port, address, flag, id, path});
  return static_cast<int32_t>(id);
}

// Writes a directory of offsets and sizes, then variable-length entries, each a head followed by
// its raw paths, and finally the table that maps ids to entry and path position.
int64_t KelvarNetPointTable::Write(ProgImage &image, int64_t at, int32_t word) const {
  std::vector<const Item *> sorted;
  for (const Item &item : items_)
    sorted.push_back(&item);
  std::stable_sort(sorted.begin(), sorted.end(), [](const Item *a, const Item *b) {
    if (const int c = KelvarCaseCompare(a->name, b->name); c != 0)
      return c < 0;
    return std::tie(a->port, a->address) < std::tie(b->port, b->address);
  });
  struct Entry {
    const Item *head;
    std::vector<const QNPointDef *> paths;
  };
  struct Group {
    uint32_t id, entry, position;
  };
  std::vector<Entry> entries;
  std::vector<Group> groups;
  for (const Item *item : sorted) {
    // Matching is exact although the sort ignores case: "Pump" and "pump" end up near each other
    // but form two entries.
    auto it = std::find_if(entries.begin(), entries.end(), [&](const Entry &e) {
      return e.head->name == item->name && e.head->port == item->port && e.head->address == item->address &&
             e.head->flag == item->flag;
    });
    if (it == entries.end()) {
      groups.push_back({item->id, static_cast<uint32_t>(entries.size()), 0});
      entries.push_back({item, {&item->path}});
    } else {
      // The path count is read before the push below, which makes it the zero-based position of
      // the new path.
      groups.push_back({item->id, static_cast<uint32_t>(it - entries.begin()), static_cast<uint32_t>(it->paths.size())});
      it->paths.push_back(&item->path);
    }
  }

  const int64_t start = at;
  // Offsets count from the start of this table, not of the image. The first entry follows the
  // directory of 8 bytes per entry, so with two entries it begins at offset 16.
  int64_t offset = 8 * static_cast<int64_t>(entries.size());
  for (const Entry &e : entries) {
    const int64_t bytes = kEntryHead + QNPointDef::kRawSize * static_cast<int64_t>(e.paths.size());
    image.PutU32(at, static_cast<uint32_t>(offset));
    image.PutU32(at + 4, static_cast<uint32_t>(bytes));
    at += 8;
    offset += bytes;
  }
  for (const Entry &e : entries) {
    image.PutText(at, e.head->name.c_str(), kNameSize);
    image.PutU32(at + 32, e.head->port);
    image.PutU32(at + 36, e.head->address);
    image.PutU32(at + 40, e.head->flag);
    at += kEntryHead;
    for (const QNPointDef *path : e.paths) {
      uint8_t raw[QNPointDef::kRawSize];
      path->Store(raw);
      image.PutBytes(at, raw, QNPointDef::kRawSize);
      at += QNPointDef::kRawSize;
    }
  }
  // Written after the entries because the byte length, directory included, is known only now.
  PutHeaderTriple(image, word, start, static_cast<uint32_t>(at - start), static_cast<uint32_t>(entries.size()));
  PutHeaderTriple(image, word + 12, at, static_cast<uint32_t>(groups.size()) * 6, static_cast<uint32_t>(groups.size()));
  for (const Group &g : groups) {
    image.PutU16(at, g.id);
    image.PutU16(at + 2, g.entry);
    image.PutU16(at + 4, g.position);
    at += 6;
  }
  return at;
}

// Peer tables.

void KelvarPeerReadTable::Add(uint32_t address, uint32_t area, bool digital, uint32_t reg, uint32_t id) {
  items_.push_back({address, area, digital, reg, id});
}

// Uses the three-level layout with header triples at 226, 238 and 250. Including the id in the
// sort key makes the result independent of std::sort being unstable.
int64_t KelvarPeerReadTable::Write(ProgImage &image, int64_t at) const {
  std::vector<Item> sorted = items_;
  std::sort(sorted.begin(), sorted.end(), [](const Item &a, const Item &b) {
    // Digital items before analog ones.
    return std::make_tuple(a.address, a.area, !a.digital, a.reg, a.id) <
           std::make_tuple(b.address, b.area, !b.digital, b.reg, b.id);
  });
  std::vector<KelvarLevelKey> keys;
  for (const Item &item : sorted)
    keys.push_back({item.address, item.area});
  // 9 bytes per item: one for the digital mark, then two unaligned 32-bit values.
  return KelvarWriteLevels(image, at, 226, keys, 9, [&](int64_t p, size_t i) {
    image.PutU8(p, sorted[i].digital ? 1 : 0);
    image.PutU32(p + 1, sorted[i].reg);
    image.PutU32(p + 5, sorted[i].id);
  });
}

uint32_t KelvarPeerModbusTable::Add(uint32_t address, uint32_t function, uint32_t reg) {
  const auto id = static_cast<uint32_t>(items_.size());
  items_.push_back({address, function, reg, id});
  return id;
}

// Same layout as the peer read table, grouped by function, with triples at 274, 286 and 298. Ids
// are unique, so the sort order is fully determined.
int64_t KelvarPeerModbusTable::Write(ProgImage &image, int64_t at) const {
  std::vector<Item> sorted = items_;
  std::sort(sorted.begin(), sorted.end(), [](const Item &a, const Item &b) {
    return std::tie(a.address, a.function, a.reg, a.id) < std::tie(b.address, b.function, b.reg, b.id);
  });
  std::vector<KelvarLevelKey> keys;
  for (const Item &item : sorted)
    keys.push_back({item.address, item.function});
  return KelvarWriteLevels(image, at, 274, keys, kLevel3Size, [&](int64_t p, size_t i) {
    image.PutU32(p, sorted[i].reg);
    image.PutU32(p + 4, sorted[i].id);
  });
}

// Weather location lists.

uint32_t KelvarLocationList::IndexOf(const char *name) {
  const std::string key = KelvarCut(name ? name : "", kNameSize);
  const auto it = std::find(names_.begin(), names_.end(), key);
  if (it != names_.end())
    return static_cast<uint32_t>(it - names_.begin());
  names_.push_back(key);
  return static_cast<uint32_t>(names_.size()) - 1;
}

// Rows keep insertion order, so row n is the name for which IndexOf returned n.
int64_t KelvarLocationList::Write(ProgImage &image, int64_t at, int32_t word) const {
  PutHeaderTriple(image, word, at, static_cast<uint32_t>(names_.size()),
                  static_cast<uint32_t>(names_.size()) * kNameSize);
  for (const std::string &name : names_) {
    image.PutText(at, name.c_str(), kNameSize);
    at += kNameSize;
  }
  return at;
}

// MQTT tables.

uint32_t KelvarMqttTables::Add(KelvarMqttSource source, int64_t idAt) {
  subscriptions_.push_back(std::move(source));
  idAt_.push_back(idAt);
  return static_cast<uint32_t>(subscriptions_.size()) - 1;
}

// Brings subscriptions with the same broker together and patches their ids in the image. Brokers
// A, B, A become A, A, B: old index 2 turns into 1 and old index 1 into 2.
void KelvarMqttTables::Order(ProgImage &image) {
  std::vector<std::string> hosts; // in the order of their first entry
  for (const KelvarMqttSource &s : subscriptions_)
    if (std::find(hosts.begin(), hosts.end(), s.broker) == hosts.end())
      hosts.push_back(s.broker);
  std::vector<size_t> order(subscriptions_.size());
  for (size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  // Stability keeps Add order within a broker. The comparison reads subscriptions_, so entries may
  // be moved out only after the sort has finished.
  std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return std::find(hosts.begin(), hosts.end(), subscriptions_[a].broker) <
           std::find(hosts.begin(), hosts.end(), subscriptions_[b].broker);
  });
  std::vector<KelvarMqttSource> subscriptions;
  std::vector<int64_t> idAt;
  for (size_t position = 0; position < order.size(); ++position) {
    subscriptions.push_back(std::move(subscriptions_[order[position]]));
    idAt.push_back(idAt_[order[position]]);
    image.PutU16(idAt.back(), static_cast<uint32_t>(position));
  }
  subscriptions_ = std::move(subscriptions);
  idAt_ = std::move(idAt);
}

void KelvarMqttTables::SetController(const std::string &broker, const std::string &user, const std::string &password,
                                     uint32_t port, const std::string &baseTopic,
                                     std::vector<KelvarPublishedPoint> points) {
  hasController_ = true;
  controllerBroker_ = {broker, user, password, port};
  baseTopic_ = baseTopic;
  points_ = std::move(points);
}

// Derives the list afresh on each call: subscription brokers in order of first appearance, then
// the controller's broker if it has a host. Row numbers agree between WriteSubscriptions and
// WritePublishing only if neither the subscriptions nor the controller change in between.
std::vector<KelvarMqttTables::Broker> KelvarMqttTables::Brokers() const {
  constexpr size_t hostWidth = 64;
  std::vector<Broker> brokers;
  const auto add = [&](const Broker &b) {
    const std::string host = KelvarCut(b.host, hostWidth);
    // Host and port identify a broker. The first entry's user and password are kept, and those of
    // later matches are dropped.
    for (const Broker &known : brokers)
      if (known.host == host && known.port == b.port)
        return;
    brokers.push_back({host, b.user, b.password, b.port});
  };
  for (const KelvarMqttSource &s : subscriptions_)
    add({s.broker, s.user, s.password, s.port});
  if (hasController_ && !controllerBroker_.host.empty())
    add(controllerBroker_);
  return brokers;
}

int32_t KelvarMqttTables::BrokerCount() const { return static_cast<int32_t>(Brokers().size()); }

int32_t KelvarMqttTables::BrokerRowOf(const std::vector<Broker> &brokers, const std::string &host) {
  // Cut to the same 64 characters as in Brokers, otherwise a longer host would never match its own
  // row.
  const std::string key = KelvarCut(host, 64);
  for (size_t i = 0; i < brokers.size(); ++i)
    if (brokers[i].host == key)
      return static_cast<int32_t>(i);
  // Callers cast the result to unsigned, so a host without a row appears in the image as
  // 0xFFFFFFFF.
  return -1;
}

// Writes one row per run of neighbouring subscriptions with the same broker, then the
// subscriptions themselves. Without Order beforehand, a broker whose subscriptions are scattered
// would get several runs.
int64_t KelvarMqttTables::WriteSubscriptions(ProgImage &image, int64_t at) {
  const std::vector<Broker> brokers = Brokers();
  struct Run {
    int32_t broker;
    uint32_t first, count;
  };
  std::vector<Run> runs;
  for (size_t i = 0; i < subscriptions_.size(); ++i) {
    if (i == 0 || KelvarCut(subscriptions_[i].broker, 128) != KelvarCut(subscriptions_[i - 1].broker, 128))
      runs.push_back({BrokerRowOf(brokers, subscriptions_[i].broker), static_cast<uint32_t>(i), 0});
    ++runs.back().count;
  }
  PutHeaderTriple(image, 190, at, static_cast<uint32_t>(runs.size()),
                  static_cast<uint32_t>(runs.size()) * kRunRowSize);
  for (const Run &run : runs) {
    image.PutU32(at, static_cast<uint32_t>(run.broker));
    image.PutU32(at + 4, run.first);
    image.PutU32(at + 8, run.count);
    at += kRunRowSize;
  }
  // This table has no rows; its offset is simply where the subscriptions begin.
  PutHeaderTriple(image, 202, at, 0, 0);
  PutHeaderTriple(image, 214, at, static_cast<uint32_t>(subscriptions_.size()),
                  static_cast<uint32_t>(subscriptions_.size()) * kSubscriptionRowSize);
  for (size_t i = 0; i < subscriptions_.size(); ++i) {
    const KelvarMqttSource &s = subscriptions_[i];
    image.PutText(at, s.topic.c_str(), 64);
    image.PutText(at + 64, s.jsonItem.c_str(), 32);
    image.PutU32(at + 96, s.jsonFlag);
    image.PutU32(at + 100, static_cast<uint32_t>(BrokerRowOf(brokers, s.broker)));
    // Equals the id that Order patched into the image for this subscription.
    image.PutU32(at + 104, static_cast<uint32_t>(i));
    at += kSubscriptionRowSize;
  }
  return at;
}

// Writes the brokers, then one row per run of points on the same device, then the points. Points
// are not sorted here, so those of one device must already be adjacent in the list given to
// SetController.
int64_t KelvarMqttTables::WritePublishing(ProgImage &image, int64_t at) {
  const std::vector<Broker> brokers = Brokers();
  // The second word is the size of a single row here, not of the whole table.
  PutHeaderTriple(image, 342, at, kBrokerRowSize, static_cast<uint32_t>(brokers.size()));
  for (const Broker &b : brokers) {
    image.PutText(at, b.host.c_str(), 64);
    image.PutText(at + 64, b.user.c_str(), 64);
    image.PutText(at + 128, b.password.c_str(), 64);
    image.PutU32(at + 192, b.port);
    at += kBrokerRowSize;
  }
  const int32_t controllerRow = BrokerRowOf(brokers, controllerBroker_.host);
  struct Run {
    size_t first;
    uint32_t count;
  };
  std::vector<Run> runs;
  for (size_t i = 0; i < points_.size(); ++i) {
    // Devices D1, D1, D2 give runs (first 0, count 2) and (first 2, count 1).
    if (i == 0 || std::strcmp(points_[i].path.Device(), points_[i - 1].path.Device()) != 0)
      runs.push_back({i, 0});
    ++runs.back().count;
  }
  PutHeaderTriple(image, 354, at, static_cast<uint32_t>(runs.size()),
                  static_cast<uint32_t>(runs.size()) * kPublishDeviceRowSize);
  for (const Run &run : runs) {
    // The first point of the run supplies the device text, comm and controller for the whole row.
    const KelvarPublishedPoint &p = points_[run.first];
    image.PutU32(at, static_cast<uint32_t>(controllerRow));
    image.PutText(at + 4, baseTopic_.c_str(), 64);
    image.PutText(at + 68, p.deviceText.c_str(), 32);
    image.PutText(at + 100, p.path.Device(), 16);
    image.PutText(at + 116, p.path.Comm(), 32);
    image.PutText(at + 148, p.path.Controller(), 32);
    image.PutU32(at + 180, static_cast<uint32_t>(run.first));
    image.PutU32(at + 184, run.count);
    at += kPublishDeviceRowSize;
  }
  PutHeaderTriple(image, 366, at, static_cast<uint32_t>(points_.size()),
                  static_cast<uint32_t>(points_.size()) * kPublishPointRowSize);
  // Same order as points_, so the first index stored in a device row points directly into this
  // table.
  for (const KelvarPublishedPoint &p : points_) {
    image.PutText(at, p.path.Point(), 16);
    image.PutU32(at + 16, p.blockIndex);
    image.PutF32(at + 20, p.threshold);
    at += kPublishPointRowSize;
  }
  return at;
}
