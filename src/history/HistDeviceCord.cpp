// HistDeviceCord operations and the cord list factory.
#include "history/HistDeviceCord.h"

#include "base/NameList.h"
#include "base/TextUtils.h"
#include "base/sTokens.h"

#include <cstring>

void HistDeviceCord::Clear() { *this = HistDeviceCord(); }

void HistDeviceCord::Set(const char *controllerName, const char *commName, const char *deviceText) {
  // The fields are wiped before the copy, so the arguments must not point into this cord's own
  // fields.
  Clear();
  CopyText(controller, controllerName, kNameSize);
  CopyText(comm, commName, kNameSize);
  CopyText(device, deviceText, kNameSize);
}

void HistDeviceCord::Set(const char *controllerName, const char *commName, int32_t deviceAddress) {
  char text[16];
  FormatText(text, sizeof text, "%d", deviceAddress);
  Set(controllerName, commName, text);
}

void HistDeviceCord::Parse(const char *text) {
  Clear();
  cTokens parts(text, ".");
  char *fields[3] = {controller, comm, device};
  // Missing pieces leave their fields empty, and pieces after the third are dropped: "X.Y.2.extra"
  // gives device "2".
  for (int32_t i = 0; i < 3 && i < parts.Count(); ++i)
    CopyText(fields[i], parts.Token(i), kNameSize);
}

char *HistDeviceCord::ToText(char *buffer, int size) const {
  // The precision stops each read after 48 bytes, so a field without a terminator does not run on
  // into the next one.
  FormatText(buffer, size, "%.*s.%.*s.%.*s", kNameSize, controller, kNameSize, comm, kNameSize, device);
  return buffer;
}

bool HistDeviceCord::Equals(const HistDeviceCord &other) const {
  return strncmp(controller, other.controller, kNameSize) == 0 && strncmp(comm, other.comm, kNameSize) == 0 &&
         strncmp(device, other.device, kNameSize) == 0;
}

bool HistDeviceCord::Less(const HistDeviceCord &other) const {
  if (int c = strncmp(controller, other.controller, kNameSize))
    return c < 0;
  if (int c = strncmp(comm, other.comm, kNameSize))
    return c < 0;
  // The device compares as text, not as a number: "10" sorts before "9".
  return strncmp(device, other.device, kNameSize) < 0;
}

void HistDeviceCord::Terminate() {
  // A shorter text is unchanged; one that fills all 48 bytes loses its last character.
  controller[kNameSize - 1] = 0;
  comm[kNameSize - 1] = 0;
  device[kNameSize - 1] = 0;
}

HistDeviceCordList *CreateHistDeviceCordList(const NameList *texts) {
  auto *list = new HistDeviceCordListImpl;
  // A null texts yields an empty list, not null.
  for (int32_t i = 0; texts && i < texts->Count(); ++i) {
    HistDeviceCord cord;
    cord.Parse(texts->Name(i));
    list->Add(cord);
  }
  return list;
}
