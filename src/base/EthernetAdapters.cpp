/*
 * Reads the machine's network interfaces into a table, turns the table into an indexed list, and
 * derives a machine address and an instance tag from that list. ReadAdapterTable combines
 * getifaddrs with texts from /sys/class/net. The list copies the rows in reverse, and that order
 * decides which address MacAddressOf picks. GetMacAddress64 reads the interfaces anew on each
 * call, and so does MakeInstanceTag through it.
 */
#include "base/EthernetAdapters.h"

#include "base/RefHolder.h"
#include "base/TextHelpers.h"
#include "base/TextUtils.h"

#include <arpa/inet.h>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <ifaddrs.h>
#include <net/if_arp.h>
#include <net/if.h>
#include <netpacket/packet.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

struct AdapterEntry {
  char name[256];
  char description[256];
  uint64_t hardwareAddress;
  int32_t type;
  char ipText[256];
};

// The 256 must match the size of the text fields in AdapterEntry, which are the targets here.
void CopyTrimmed(char *out, const std::string &text) {
  SafeStrCopy(out, text.c_str(), 256);
  TrimText(out);
}

class EthernetAdaptersImpl : public EthernetAdapters {
public:
  explicit EthernetAdaptersImpl(const std::vector<AdapterInfo> &table) {
    // Each adapter goes in after all that follow it: reverse table order.
    for (auto row = table.rbegin(); row != table.rend(); ++row) {
      RefHolder<AdapterEntry> entry(new AdapterEntry{});
      CopyTrimmed(entry->name, row->name);
      CopyTrimmed(entry->description, row->description);
      entry->hardwareAddress = row->hardwareAddress;
      entry->type = row->type;
      CopyTrimmed(entry->ipText, row->ipText);
      entries_.push_back(entry);
    }
  }

  int32_t Count() const override { return static_cast<int32_t>(entries_.size()); }
  const char *Name(int32_t index) const override { return InRange(index) ? At(index).name : "----"; }
  const char *Description(int32_t index) const override { return InRange(index) ? At(index).description : "----"; }
  uint64_t HardwareAddress(int32_t index) const override { return InRange(index) ? At(index).hardwareAddress : 0; }
  int32_t Type(int32_t index) const override { return InRange(index) ? At(index).type : 0; }
  const char *IpText(int32_t index) const override { return InRange(index) ? At(index).ipText : nullptr; }

private:
  bool InRange(int32_t index) const { return index >= 0 && index < Count(); }
  const AdapterEntry &At(int32_t index) const { return *entries_[static_cast<size_t>(index)]; }

  std::vector<RefHolder<AdapterEntry>> entries_;
};

// Returns the first line without its newline, or an empty text when the file can't be opened or
// read.
std::string ReadSysText(const std::string &interface, const char *file) {
  std::ifstream in("/sys/class/net/" + interface + "/" + file);
  std::string line;
  std::getline(in, line);
  return line;
}

bool SysPathExists(const std::string &interface, const char *entry) {
  struct stat info {};
  return stat(("/sys/class/net/" + interface + "/" + entry).c_str(), &info) == 0;
}

// Shorter addresses are padded with zero bytes at the low end: 00:11:22:33:44:55 becomes
// 0x0011223344550000. Bytes after the eighth are ignored.
uint64_t AddressValue(const uint8_t *bytes, int length) {
  uint64_t value = 0;
  for (int i = 0; i < 8; ++i)
    value = value << 8 | (i < length ? bytes[i] : 0);
  return value;
}

// "aa:bb:cc:dd:ee:ff" as /sys/class/net/<if>/address writes it.
uint64_t ParseAddressText(const std::string &text) {
  uint8_t bytes[8] = {};
  int n = 0;
  for (size_t at = 0; at < text.size() && n < 8;) {
    unsigned value = 0;
    int used = 0;
    // Reads at most two hex digits; %n stores how many characters were consumed and doesn't count
    // in the result. Text that is no hex number ends the loop, and the bytes read so far are kept,
    // so an empty text gives 0.
    if (std::sscanf(text.c_str() + at, "%2x%n", &value, &used) != 1)
      break;
    bytes[n++] = static_cast<uint8_t>(value);
    at += static_cast<size_t>(used);
    if (at < text.size() && text[at] == ':')
      ++at;
  }
  return AddressValue(bytes, n);
}

// Linux wireless interfaces usually report the Ethernet hardware type as well, so the entries in
// /sys/class/net tell the two apart.
int32_t TypeOf(const std::string &interface, unsigned short hardwareType) {
  switch (hardwareType) {
  case ARPHRD_ETHER:
    return SysPathExists(interface, "wireless") || SysPathExists(interface, "phy80211") ? kAdapterWireless
                                                                                        : kAdapterEthernet;
  case ARPHRD_IEEE80211:
    return kAdapterWireless;
  case ARPHRD_PPP:
    return kAdapterPpp;
  case ARPHRD_LOOPBACK:
    return kAdapterLoopback;
  case ARPHRD_TUNNEL:
  case ARPHRD_TUNNEL6:
  case ARPHRD_SIT:
  case ARPHRD_NONE:
    return kAdapterTunnel;
  default:
    return kAdapterOther;
  }
}

std::vector<AdapterInfo> ReadAdapterTable() {
  std::vector<AdapterInfo> table;
  ifaddrs *list = nullptr;
  if (getifaddrs(&list) != 0)
    return table;
  // The pointer goes into the vector and is valid until a row is added. The first loop therefore
  // just tests it, and the second, which writes through it, adds no rows.
  auto find = [&table](const char *name) -> AdapterInfo * {
    for (AdapterInfo &row : table)
      if (row.name == name)
        return &row;
    return nullptr;
  };
  // The link-level entries come first and give the table's rows in
  // interface order; the address entries then fill in the IPv4 texts.
  for (ifaddrs *a = list; a; a = a->ifa_next) {
    // An interface already in the table is skipped, so each name gets one row.
    if (!a->ifa_name || (a->ifa_flags & IFF_LOOPBACK) || find(a->ifa_name))
      continue;
    if (a->ifa_addr && a->ifa_addr->sa_family == AF_PACKET) {
      const auto *link = reinterpret_cast<const sockaddr_ll *>(a->ifa_addr);
      AdapterInfo row;
      row.name = a->ifa_name;
      std::string alias = ReadSysText(row.name, "ifalias");
      row.description = alias.empty() ? row.name : alias;
      // sll_addr has room for 8 bytes while sll_halen can state more, as for InfiniBand; the limit
      // keeps the read inside the array.
      row.hardwareAddress = AddressValue(link->sll_addr, link->sll_halen > 8 ? 8 : link->sll_halen);
      if (row.hardwareAddress == 0)
        row.hardwareAddress = ParseAddressText(ReadSysText(row.name, "address"));
      row.type = TypeOf(row.name, link->sll_hatype);
      table.push_back(row);
    }
  }
  for (ifaddrs *a = list; a; a = a->ifa_next) {
    if (!a->ifa_name || !a->ifa_addr || a->ifa_addr->sa_family != AF_INET)
      continue;
    AdapterInfo *row = find(a->ifa_name);
    // Skips interfaces without a row, such as loopback, and keeps the first IPv4 address when an
    // interface has several.
    if (!row || !row->ipText.empty())
      continue;
    char text[INET_ADDRSTRLEN] = "";
    inet_ntop(AF_INET, &reinterpret_cast<const sockaddr_in *>(a->ifa_addr)->sin_addr, text, sizeof text);
    row->ipText = text;
  }
  freeifaddrs(list);
  // Filled in after the loop above, because there an empty text marks a row that has no address
  // yet.
  for (AdapterInfo &row : table)
    if (row.ipText.empty())
      row.ipText = "0.0.0.0";
  return table;
}

} // namespace

EthernetAdapters *CreateEthernetAdapters() { return new EthernetAdaptersImpl(ReadAdapterTable()); }

EthernetAdapters *CreateEthernetAdaptersFrom(const std::vector<AdapterInfo> &table) {
  return new EthernetAdaptersImpl(table);
}

// With two Ethernet rows eth0 and eth1 in the table, eth1 comes first in the list and its address
// is returned. For an empty list, HardwareAddress(0) is out of range and gives 0.
uint64_t MacAddressOf(const EthernetAdapters &adapters) {
  for (int32_t i = 0; i < adapters.Count(); ++i)
    if (adapters.Type(i) == kAdapterEthernet)
      return adapters.HardwareAddress(i);
  return adapters.HardwareAddress(0);
}

uint64_t GetMacAddress64() {
  RefHolder<EthernetAdapters> adapters(CreateEthernetAdapters());
  return MacAddressOf(*adapters);
}

// Prefix "Main", mac 0x0011223344550000 and pid 0x1234 give "Mai_000055443322_3412 ". With a full
// prefix that is 22 characters, which fits the 32 bytes with the terminator; a null prefix counts
// as empty.
char *FormatInstanceTag(char *out, const char *prefix, uint64_t mac, uint32_t pid) {
  auto byte = [mac](int i) { return static_cast<unsigned>((mac >> (8 * i)) & 0xFF); };
  FormatText(out, 32, "%.3s_%02X%02X%02X%02X%02X%02X_%02X%02X ", prefix ? prefix : "", byte(0), byte(1), byte(2),
             byte(3), byte(4), byte(5), pid & 0xFF, (pid >> 8) & 0xFF);
  return out;
}

// The result belongs to the calling thread: its next call overwrites the text, and the buffer goes
// when the thread ends.
const char *MakeInstanceTag(const char *prefix) {
  thread_local char tag[32];
  return FormatInstanceTag(tag, prefix, GetMacAddress64(), static_cast<uint32_t>(getpid()));
}
