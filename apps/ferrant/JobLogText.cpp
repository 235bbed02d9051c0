#include "ferrant/JobLogText.h"

#include <algorithm>
#include <cstring>

namespace {

// The room for the text and a line before the line's "\r\n" and the
// terminator.
constexpr size_t kRoom = JobLogText::kCapacity - 4;

} // namespace

void JobLogText::Append(const char *line) {
  std::string_view added(line ? line : "");
  if (added.size() > kRoom)
    added.remove_prefix(added.size() - kRoom);
  while (!text_.empty() && added.size() + text_.size() > kRoom) {
    const size_t excess = added.size() + text_.size() - kRoom;
    text_.erase(0, std::min(text_.size(), std::max(added.size(), excess)));
  }
  text_.append(added);
  text_.append("\r\n");
}
