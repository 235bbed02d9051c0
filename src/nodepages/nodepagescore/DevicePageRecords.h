// The named values a device's editor pages keep in the device definition:
// "Notes", the free text of the notes page, and "IODEV_HIST_SEL_LIST", the
// points the history page plots. Both come back from project files, so the
// readers trust no length or count the bytes hold and never read past them.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class NameList;

inline constexpr char kDeviceNotesName[] = "Notes";
/// The notes hold at most this many characters; the stored value adds the
/// terminating zero.
inline constexpr int32_t kDeviceNotesChars = 8191;

inline constexpr char kHistSelectionName[] = "IODEV_HIST_SEL_LIST";
/// The record of the selection, holding one nested name-list record.
inline constexpr uint32_t kHistSelectionType = 2007;
inline constexpr uint32_t kHistSelectionVersion = 101;

/// The text of a stored "Notes" value: its bytes up to the first zero byte
/// or the end of the value, whichever comes first (null or a length of 0 or
/// less gives "").
std::string ReadDeviceNotes(const uint8_t *bytes, int32_t length);

/// The value stored for a typed text: the text cut to 8191 bytes (a UTF-8
/// text before the character that does not fit whole), then its terminating
/// zero.
std::vector<uint8_t> DeviceNotesValue(std::string_view text);

/// The point names of a stored selection, in stored order. Anything but a
/// record 2007 holding a well-formed name list (a record of another type, a
/// length past the bytes, a list whose count or width the bytes do not
/// hold) gives an empty selection.
std::vector<std::string> ReadHistSelection(const uint8_t *bytes, int32_t length);

/// The stored value of a selection: record 2007 version 101 around the
/// name-list record of names.
std::vector<uint8_t> HistSelectionValue(const NameList &names);
