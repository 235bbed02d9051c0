// BluetoothDevices on BlueZ's D-Bus interface (org.bluez), through sd-bus.
// Each operation opens its own bus connection, so the object may be used
// from any thread, one call at a time.
#include "net/BluetoothStack.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <strings.h>
#include <systemd/sd-bus.h>
#include <thread>

namespace {

constexpr const char *kBlueZ = "org.bluez";
constexpr const char *kAdapterIntf = "org.bluez.Adapter1";
constexpr const char *kDeviceIntf = "org.bluez.Device1";
constexpr int kInquiryMs = 2560; // an inquiry of time-out multiplier 2 (2 x 1.28 s)
constexpr uint64_t kPairTimeoutUs = 60ull * 1000000;

// Flushing sends replies and calls still queued before the connection closes.
struct BusDeleter {
  void operator()(sd_bus *bus) const { sd_bus_flush_close_unref(bus); }
};
struct MessageDeleter {
  void operator()(sd_bus_message *m) const { sd_bus_message_unref(m); }
};
// Releasing a slot withdraws its callback or object from the bus, so a slot must go before the
// data its callback points to.
struct SlotDeleter {
  void operator()(sd_bus_slot *s) const { sd_bus_slot_unref(s); }
};
using BusPtr = std::unique_ptr<sd_bus, BusDeleter>;
using MessagePtr = std::unique_ptr<sd_bus_message, MessageDeleter>;
using SlotPtr = std::unique_ptr<sd_bus_slot, SlotDeleter>;

struct ScopedBusError {
  sd_bus_error error = SD_BUS_ERROR_NULL;
  ~ScopedBusError() { sd_bus_error_free(&error); }
};

// One bus object with the interfaces found on it. The fields after the flags are filled from the
// device interface only, so they stay empty or false for an adapter.
struct BlueZObject {
  std::string path;
  bool adapter = false;
  bool device = false;
  std::string name, alias, address;
  bool paired = false, connected = false, inRange = false;
};

// Reads one variant's value into the object when the key is one we use.
int ReadDeviceProperty(sd_bus_message *m, const char *key, BlueZObject *object) {
  // Points into the message, so the value is copied into the object's string before the message is
  // released.
  const char *text = nullptr;
  // sd-bus stores a D-Bus boolean as an int; the address of a bool would be too small for it.
  int flag = 0;
  int16_t rssi = 0;
  int r;
  // The three text keys are told apart by their letters: N is Name, then a second letter l is
  // Alias, and what remains is Address.
  if (!std::strcmp(key, "Name") || !std::strcmp(key, "Alias") || !std::strcmp(key, "Address")) {
    if ((r = sd_bus_message_read(m, "v", "s", &text)) < 0)
      return r;
    (key[0] == 'N' ? object->name : key[1] == 'l' ? object->alias : object->address) = text;
  } else if (!std::strcmp(key, "Paired") || !std::strcmp(key, "Connected")) {
    if ((r = sd_bus_message_read(m, "v", "b", &flag)) < 0)
      return r;
    (key[0] == 'P' ? object->paired : object->connected) = flag != 0;
  } else if (!std::strcmp(key, "RSSI")) { // present only for devices seen by the running inquiry
    if ((r = sd_bus_message_read(m, "v", "n", &rssi)) < 0)
      return r;
    // The strength itself is not kept; that the key is there at all is the information.
    object->inRange = true;
  } else {
    // Unused values must still be consumed, since a container can be left only when it has been
    // read to its end.
    return sd_bus_message_skip(m, "v");
  }
  return 0;
}

// The objects of GetManagedObjects (a{oa{sa{sv}}}) that are adapters or
// devices.
int ReadManagedObjects(sd_bus_message *m, std::vector<BlueZObject> *objects) {
  // Entering a container answers above 0 when entered, 0 at the end of the enclosing array and
  // below 0 on an error. Each loop therefore ends with r at 0 or negative, and each enter needs
  // its own exit. On an error the objects already collected stay in the list.
  int r = sd_bus_message_enter_container(m, 'a', "{oa{sa{sv}}}");
  if (r < 0)
    return r;
  while ((r = sd_bus_message_enter_container(m, 'e', "oa{sa{sv}}")) > 0) {
    BlueZObject object;
    const char *path = nullptr;
    if ((r = sd_bus_message_read(m, "o", &path)) < 0 || (r = sd_bus_message_enter_container(m, 'a', "{sa{sv}}")) < 0)
      return r;
    object.path = path;
    while ((r = sd_bus_message_enter_container(m, 'e', "sa{sv}")) > 0) {
      const char *intf = nullptr;
      if ((r = sd_bus_message_read(m, "s", &intf)) < 0)
        return r;
      bool device = !std::strcmp(intf, kDeviceIntf);
      // The flags add up over the object's interfaces, so a later interface does not clear what an
      // earlier one set.
      object.adapter = object.adapter || !std::strcmp(intf, kAdapterIntf);
      object.device = object.device || device;
      // The properties of other interfaces, the adapter's included, are skipped as a whole.
      if (!device) {
        if ((r = sd_bus_message_skip(m, "a{sv}")) < 0)
          return r;
      } else {
        if ((r = sd_bus_message_enter_container(m, 'a', "{sv}")) < 0)
          return r;
        while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
          const char *key = nullptr;
          if ((r = sd_bus_message_read(m, "s", &key)) < 0 || (r = ReadDeviceProperty(m, key, &object)) < 0 ||
              (r = sd_bus_message_exit_container(m)) < 0)
            return r;
        }
        // Leaves the property array; the exit after it leaves the entry of this interface.
        if (r < 0 || (r = sd_bus_message_exit_container(m)) < 0)
          return r;
      }
      if ((r = sd_bus_message_exit_container(m)) < 0)
        return r;
    }
    // Two levels to leave: the array of interfaces, then the entry of this object.
    if (r < 0 || (r = sd_bus_message_exit_container(m)) < 0 || (r = sd_bus_message_exit_container(m)) < 0)
      return r;
    if (object.adapter || object.device)
      objects->push_back(std::move(object));
  }
  if (r < 0)
    return r;
  return sd_bus_message_exit_container(m);
}

// A device's path lies directly below its adapter's: "/org/bluez/hci0/dev_X" gives
// "/org/bluez/hci0".
std::string AdapterOf(const std::string &devicePath) { return devicePath.substr(0, devicePath.rfind('/')); }

// The pairing answer: accepts what BlueZ offers for the target device only.
struct PairingAgent {
  std::string target;
  // Reads the first argument of the call, which is the device path in all three methods answered
  // by AgentAccept. A message that cannot be read counts as not ours.
  bool Mine(sd_bus_message *m) {
    const char *device = nullptr;
    return sd_bus_message_read(m, "o", &device) >= 0 && device && target == device;
  }
};

// Answers with an error instead of staying silent, so BlueZ need not wait for its call to time
// out.
int AgentReject(sd_bus_message *m) {
  return sd_bus_reply_method_errorf(m, "org.bluez.Error.Rejected", "Not the device being paired");
}
// An empty reply means consent here, since these methods return no value and refuse through an
// error.
int AgentAccept(sd_bus_message *m, void *userdata, sd_bus_error *) {
  auto *agent = static_cast<PairingAgent *>(userdata);
  return agent->Mine(m) ? sd_bus_reply_method_return(m, "") : AgentReject(m);
}
// For notifications, which need an acknowledgement but no decision.
int AgentNothing(sd_bus_message *m, void *, sd_bus_error *) { return sd_bus_reply_method_return(m, ""); }
// For requests that want a PIN or passkey typed in; there is none to give, so they are refused for
// the target device too.
int AgentRefuse(sd_bus_message *m, void *, sd_bus_error *) { return AgentReject(m); }

// Each entry gives the argument and result signatures. sd-bus compares a call's arguments with
// them before it runs the handler, so the handlers can rely on the types.
const sd_bus_vtable kAgentVtable[] = {
    SD_BUS_VTABLE_START(0),
    SD_BUS_METHOD("Release", "", "", AgentNothing, 0),
    SD_BUS_METHOD("RequestPinCode", "o", "s", AgentRefuse, 0),
    SD_BUS_METHOD("DisplayPinCode", "os", "", AgentNothing, 0),
    SD_BUS_METHOD("RequestPasskey", "o", "u", AgentRefuse, 0),
    SD_BUS_METHOD("DisplayPasskey", "ouq", "", AgentNothing, 0),
    SD_BUS_METHOD("RequestConfirmation", "ou", "", AgentAccept, 0),
    SD_BUS_METHOD("RequestAuthorization", "o", "", AgentAccept, 0),
    SD_BUS_METHOD("AuthorizeService", "os", "", AgentAccept, 0),
    SD_BUS_METHOD("Cancel", "", "", AgentNothing, 0),
    SD_BUS_VTABLE_END};

class BlueZDevices : public BluetoothDevices {
public:
  BlueZDevices(std::string busAddress, int inquiryMs) : busAddress_(std::move(busAddress)), inquiryMs_(inquiryMs) {}

  bool FindDevices(std::vector<BtDeviceInfo> *devices, std::string *error) override {
    BusPtr bus = Open(error);
    std::vector<BlueZObject> objects;
    // When the bus cannot be opened, Open has already written the error and no inquiry is tried.
    if (!bus || !Inquiry(bus.get(), &objects, error))
      return false;
    // BlueZ also lists devices it merely remembers; those neither paired, connected nor seen by
    // this inquiry are left out. Results are appended to the caller's list, with the alias
    // standing in for an empty name and the object path as the handle that PairDevice and
    // RemoveDevice need.
    for (const BlueZObject &o : objects)
      if (o.device && (o.paired || o.connected || o.inRange))
        devices->push_back({o.name.empty() ? o.alias : o.name, o.address, o.path});
    return true;
  }

  uint32_t PairDevice(const BtDeviceInfo &device) override {
    std::string reason;
    BusPtr bus = Open(&reason);
    if (!bus)
      return kAgentFailed;
    // Must outlive the vtable slot, which keeps a pointer to it; being declared first, it is
    // destroyed later.
    PairingAgent agent{device.handle};
    sd_bus_slot *rawSlot = nullptr;
    // The agent object is exported before it is registered, so it can answer as soon as BlueZ
    // knows its path.
    if (sd_bus_add_object_vtable(bus.get(), &rawSlot, kBtPairingAgentPath, "org.bluez.Agent1", kAgentVtable, &agent) < 0)
      return kAgentFailed;
    SlotPtr vtable(rawSlot);
    ScopedBusError regError;
    // This capability tells BlueZ that the agent can show a number and confirm it, which leads to
    // RequestConfirmation rather than a request for typed input.
    if (sd_bus_call_method(bus.get(), kBlueZ, "/org/bluez", "org.bluez.AgentManager1", "RegisterAgent",
                           &regError.error, nullptr, "os", kBtPairingAgentPath, "DisplayYesNo") < 0)
      return kAgentFailed;
    uint32_t code = Pair(bus.get(), device.handle);
    // The result is ignored: the outcome of the pairing is already in code and is what the caller
    // gets.
    sd_bus_call_method(bus.get(), kBlueZ, "/org/bluez", "org.bluez.AgentManager1", "UnregisterAgent", nullptr,
                       nullptr, "o", kBtPairingAgentPath);
    return code;
  }

  uint32_t RemoveDevice(const BtDeviceInfo &device) override {
    std::string reason;
    BusPtr bus = Open(&reason);
    if (!bus)
      return EHOSTDOWN;
    ScopedBusError error;
    // Removal is a method of the adapter, with the device's path as its argument.
    int r = sd_bus_call_method(bus.get(), kBlueZ, AdapterOf(device.handle).c_str(), kAdapterIntf, "RemoveDevice",
                               &error.error, nullptr, "o", device.handle.c_str());
    // sd-bus answers a negative errno; the caller gets it as a positive code, with 0 for success.
    return r < 0 ? static_cast<uint32_t>(-r) : 0;
  }

  BtLookup LookupAddress(const std::string &name, bool fresh, std::string *address, int *code) override {
    std::string reason;
    BusPtr bus = Open(&reason);
    if (!bus) {
      *code = EHOSTDOWN;
      return BtLookup::kCannotBegin;
    }
    std::vector<BlueZObject> objects;
    // Without fresh, the objects BlueZ already knows are searched at once. With it, the call first
    // blocks for an inquiry, and whatever makes that fail is reported as EIO.
    int r = fresh ? (Inquiry(bus.get(), &objects, &reason) ? 0 : -EIO) : Objects(bus.get(), &objects);
    if (r < 0) {
      *code = -r;
      return BtLookup::kFailed;
    }
    // The first device whose name or alias matches, ignoring case, wins; pairing and range play no
    // part. Reaching the end is a normal answer and leaves *code untouched.
    for (const BlueZObject &o : objects) {
      if (o.device && (!strcasecmp(NarrowBluetoothName(o.name, 255).c_str(), name.c_str()) ||
                       !strcasecmp(NarrowBluetoothName(o.alias, 255).c_str(), name.c_str()))) {
        *address = o.address;
        return BtLookup::kFound;
      }
    }
    return BtLookup::kEnd;
  }

private:
  BusPtr Open(std::string *error) {
    sd_bus *raw = nullptr;
    int r;
    if (busAddress_.empty()) {
      r = sd_bus_open_system(&raw);
    } else if ((r = sd_bus_new(&raw)) >= 0) {
      // Marking the connection as a bus client makes sd-bus introduce itself to the bus daemon and
      // obtain a name; it has to be set before the start.
      if ((r = sd_bus_set_address(raw, busAddress_.c_str())) >= 0 && (r = sd_bus_set_bus_client(raw, 1)) >= 0)
        r = sd_bus_start(raw);
    }
    // Taken over before r is checked, so a connection whose set-up failed half-way is released
    // too. If none was created, raw is still null.
    BusPtr bus(raw);
    if (r < 0) {
      *error = std::string("cannot reach the system bus (") + std::strerror(-r) + ")";
      return nullptr;
    }
    return bus;
  }

  int Objects(sd_bus *bus, std::vector<BlueZObject> *objects) {
    sd_bus_message *raw = nullptr;
    ScopedBusError error;
    int r = sd_bus_call_method(bus, kBlueZ, "/", "org.freedesktop.DBus.ObjectManager", "GetManagedObjects",
                               &error.error, &raw, "");
    // Owns the reply from here on, so it is released on each return; after a failed call it holds
    // null.
    MessagePtr reply(raw);
    if (r < 0)
      return r;
    return ReadManagedObjects(reply.get(), objects);
  }

  // A fresh inquiry on every adapter; the objects are read while it still
  // runs, since BlueZ shows a device's signal strength only then.
  bool Inquiry(sd_bus *bus, std::vector<BlueZObject> *objects, std::string *error) {
    // This first listing shows whether BlueZ answers at all and finds the adapters; its devices
    // are not used.
    std::vector<BlueZObject> before;
    if (Objects(bus, &before) < 0) {
      *error = "the Bluetooth service (BlueZ) is not running";
      return false;
    }
    std::vector<std::string> adapters;
    for (const BlueZObject &o : before)
      if (o.adapter)
        adapters.push_back(o.path);
    if (adapters.empty()) {
      *error = "no Bluetooth adapter";
      return false;
    }
    // Results are ignored, so an adapter that cannot start its inquiry does not keep the others
    // from theirs.
    for (const std::string &a : adapters)
      sd_bus_call_method(bus, kBlueZ, a.c_str(), kAdapterIntf, "StartDiscovery", nullptr, nullptr, "");
    // Blocks the caller for the whole inquiry, 2560 ms with the default set-up.
    std::this_thread::sleep_for(std::chrono::milliseconds(inquiryMs_));
    // The result is checked only after the loop below, so discovery is stopped even when the
    // listing failed.
    int r = Objects(bus, objects);
    for (const std::string &a : adapters)
      sd_bus_call_method(bus, kBlueZ, a.c_str(), kAdapterIntf, "StopDiscovery", nullptr, nullptr, "");
    if (r < 0) {
      *error = std::string("BlueZ did not list its devices (") + std::strerror(-r) + ")";
      return false;
    }
    return true;
  }

  // Pair runs while this connection serves the agent's calls.
  uint32_t Pair(sd_bus *bus, const std::string &devicePath) {
    struct Outcome {
      bool done = false;
      uint32_t code = 0;
    } outcome;
    // Captures nothing, as sd-bus takes a plain function pointer; the outcome arrives through
    // userdata. A device that is already paired (AlreadyExists) counts as success and leaves the
    // code at 0.
    auto onReply = [](sd_bus_message *m, void *userdata, sd_bus_error *) -> int {
      auto *out = static_cast<Outcome *>(userdata);
      out->done = true;
      const sd_bus_error *e = sd_bus_message_get_error(m);
      if (e && sd_bus_error_is_set(e) && std::strcmp(e->name, "org.bluez.Error.AlreadyExists") != 0)
        out->code = static_cast<uint32_t>(sd_bus_error_get_errno(e));
      return 0;
    };
    sd_bus_slot *rawSlot = nullptr;
    // Asynchronous because BlueZ calls the agent on this same connection before it answers Pair; a
    // blocking call would leave those calls unserved while BlueZ waits for them.
    int r = sd_bus_call_method_async(bus, &rawSlot, kBlueZ, devicePath.c_str(), kDeviceIntf, "Pair", onReply,
                                     &outcome, "");
    // Declared after outcome and so destroyed before it: on an early return the pending reply is
    // cancelled while the data it would write to still exists.
    SlotPtr slot(rawSlot);
    if (r < 0)
      return static_cast<uint32_t>(-r);
    // The steady clock keeps the limit independent of changes to the system time.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(kPairTimeoutUs);
    while (!outcome.done) {
      r = sd_bus_process(bus, nullptr);
      if (r < 0)
        return static_cast<uint32_t>(-r);
      // Something was handled and more may be queued, so process again without waiting; if it was
      // the reply, the loop condition ends the loop.
      if (r > 0)
        continue;
      if (std::chrono::steady_clock::now() >= deadline)
        return ETIMEDOUT;
      // Waits at most 0.1 s (100000 microseconds), so the deadline is looked at regularly even
      // when no message arrives; traffic ends the wait sooner.
      sd_bus_wait(bus, 100000);
    }
    return outcome.code;
  }

  // Empty selects the system bus.
  std::string busAddress_;
  int inquiryMs_;
};

} // namespace

// The same path is used to export, register and unregister the agent; BlueZ identifies the agent
// by it.
const char *const kBtPairingAgentPath = "/org/quillon/btpairing";

BluetoothDevices *CreateBlueZDevices() { return new BlueZDevices("", kInquiryMs); }
// Lets the caller choose the bus and the length of the inquiry; a null address means the system
// bus, as an empty one does. The caller owns the object.
BluetoothDevices *CreateBlueZDevicesAt(const char *busAddress, int32_t inquiryMs) {
  return new BlueZDevices(busAddress ? busAddress : "", inquiryMs);
}
