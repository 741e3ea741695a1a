// The table mirror: the camera's resize and record rules on host memory.
#include "host/check/table_mirror.h"

namespace kivhost {

void TableMirror::resize(std::int32_t count) {
  count_ = count > 0 && count <= kiv::kMaxPositionCount ? count : 0;
  if (entries_.size() > static_cast<std::size_t>(count_)) {
    entries_.resize(static_cast<std::size_t>(count_));
  }
}

CheckedEntry& TableMirror::writable(std::int32_t i) {
  const std::size_t index = static_cast<std::size_t>(i);
  if (entries_.size() == index) entries_.emplace_back();
  return entries_[index];
}

std::int32_t TableMirror::named() const {
  std::int32_t n = 0;
  for (const CheckedEntry& entry : entries_) n += entry.name().empty() ? 0 : 1;
  return n;
}

}  // namespace kivhost
