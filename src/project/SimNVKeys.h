// SimNVKeys: the keys of simulated values (DeviceDef::SimNVKey) over whole
// definitions. A copy of a definition that stands for the original (a
// definition sent to a run time, a working copy that takes the original's
// place, a definition moved in the tree) carries the original's keys, so
// that its devices find their values; a copy the user adds as a new device
// takes new keys, so that it starts without them and never shares a values
// file with the device it was copied from.
#pragma once

#include <set>
#include <string>

class CommDef;
class ControllerDef;
class DeviceDef;

/// Each device of the copy takes the key of the device in the same place of
/// the original, the devices of the controllers a device carries included.
/// The two must have the same shape, as a copy made through the records has.
void CarrySimNVKeys(DeviceDef &original, DeviceDef &copy);
void CarrySimNVKeys(CommDef &original, CommDef &copy);
void CarrySimNVKeys(ControllerDef &original, ControllerDef &copy);

/// Every device of the definition (and of the controllers it carries) takes
/// a new key.
void RenewSimNVKeys(DeviceDef &device);
void RenewSimNVKeys(CommDef &comm);
void RenewSimNVKeys(ControllerDef &controller);

/// The keys of every device of the definition and of the controllers it
/// carries.
void CollectSimNVKeys(DeviceDef &device, std::set<std::string> &keys);
void CollectSimNVKeys(CommDef &comm, std::set<std::string> &keys);
void CollectSimNVKeys(ControllerDef &controller, std::set<std::string> &keys);
/// A device of the definition whose key is among taken takes a new one, and
/// every key it ends with is added to taken.
void RenewTakenSimNVKeys(DeviceDef &device, std::set<std::string> &taken);
void RenewTakenSimNVKeys(CommDef &comm, std::set<std::string> &taken);
void RenewTakenSimNVKeys(ControllerDef &controller, std::set<std::string> &taken);
