/*
 * Keeps a node's position as a fixed array of indices and a count, so copying a path allocates
 * nothing. The methods that answer a path build a new one, while push and pop change the path in
 * place and hold the count between 0 and kMaxDepth.
 */
#include "forms/TreePath.h"

#include <cstdio>

TreePath TreePath::parent() const {
  TreePath p(*this);
  p.pop();
  return p;
}

TreePath TreePath::child(int32_t index) const {
  TreePath p(*this);
  p.push(index);
  return p;
}

// The following sibling: [ 1 0 ] becomes [ 1 1 ]; an empty path stays empty.
TreePath TreePath::next() const {
  TreePath p(*this);
  if (p.count_ > 0)
    ++p.indices_[p.count_ - 1];
  return p;
}

TreePath TreePath::suffix(int32_t n) const {
  TreePath p;
  if (n < 0)
    n = 0;
  for (int32_t i = n; i < count_; ++i)
    p.push(indices_[i]);
  return p;
}

void TreePath::push(int32_t index) {
  if (count_ < kMaxDepth)
    indices_[count_++] = index;
}

int32_t TreePath::pop() {
  if (count_ > 0)
    --count_;
  return count_;
}

const char *TreePath::text() const {
  size_t used = static_cast<size_t>(std::snprintf(text_, sizeof text_, "[ "));
  for (int32_t i = 0; i < count_ && used < sizeof text_; ++i)
    used += static_cast<size_t>(std::snprintf(text_ + used, sizeof text_ - used, "%d ", indices_[i]));
  if (used < sizeof text_)
    std::snprintf(text_ + used, sizeof text_ - used, "]");
  return text_;
}

// Compares only the first count_ indices, because pop leaves old values behind them.
bool TreePath::operator==(const TreePath &other) const {
  if (count_ != other.count_)
    return false;
  for (int32_t i = 0; i < count_; ++i)
    if (indices_[i] != other.indices_[i])
      return false;
  return true;
}
