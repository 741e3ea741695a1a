#include "host/run/fallback_reason.h"

#include <algorithm>
#include <functional>

#include "host/core/diagnostic.h"
#include "host/core/text_format.h"

namespace kivhost {
namespace {

// A name as a user tells it apart: ASCII letters in one case, without blanks
// and without the bytes that show as nothing (those shownText escapes).
std::string folded(const std::string& name) {
  std::string out;
  for (std::size_t i = 0; i < name.size();) {
    // An ASCII byte, the usual case, without the general rule's texts: blanks
    // and the bytes shownText escapes (controls; a backslash shows as itself,
    // and so as the start of an escape) go, letters fold.
    const unsigned char byte = static_cast<unsigned char>(name[i]);
    if (byte < 0x80) {
      ++i;
      if (byte == ' ' || byte < 0x20 || byte == 0x7F || byte == '\\') continue;
      out += static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte);
      continue;
    }
    const std::size_t length = characterLength(std::string_view(name).substr(i));
    const std::string_view character = std::string_view(name).substr(i, length);
    i += length;
    if (character == " " || character == "\t" || shownText(character)[0] == '\\') continue;
    out += asciiLower(character);
  }
  return out;
}

}  // namespace

FallbackExplainer::FallbackExplainer(const ConfigCheck& check)
    : FallbackExplainer(std::make_shared<const ConfigCheck>(check)) {}

FallbackExplainer::FallbackExplainer(std::shared_ptr<const ConfigCheck> check)
    : configured_(true), tableEntries_(check->tableEntries), check_(std::move(check)) {}

namespace {

std::uint64_t hashOf(std::string_view text) {
  return std::hash<std::string_view>{}(text);
}

}  // namespace

bool FallbackExplainer::before(const Keyed& a, const Keyed& b) {
  return a.hash != b.hash ? a.hash < b.hash : a.index < b.index;
}

void FallbackExplainer::learnNames() {
  if (learned_ || check_ == nullptr) return;
  learned_ = true;
  const CheckedEntries& entries = check_->entries;
  for (std::size_t i = 0; i < entries.size(); ++i) {
    if (!entries[i].name().empty()) {
      byName_.push_back({hashOf(entries[i].name()), static_cast<std::uint32_t>(i)});
    }
  }
  // Equal names side by side, the first entry of each leading: it is kept.
  std::sort(byName_.begin(), byName_.end(),
            [](const Keyed& a, const Keyed& b) { return before(a, b); });
  std::size_t kept = 0;
  for (std::size_t k = 0; k < byName_.size(); ++k) {
    bool seen = false;
    for (std::size_t j = kept; j-- > 0 && byName_[j].hash == byName_[k].hash;) {
      if (entries[byName_[j].index].name() == entries[byName_[k].index].name()) {
        seen = true;
        break;
      }
    }
    if (!seen) byName_[kept++] = byName_[k];
  }
  byName_.resize(kept);
  byName_.shrink_to_fit();
  byFolded_.reserve(byName_.size());
  for (const Keyed& k : byName_) {
    byFolded_.push_back({hashOf(folded(std::string(entries[k.index].name()))), k.index});
  }
  std::sort(byFolded_.begin(), byFolded_.end(),
            [](const Keyed& a, const Keyed& b) { return before(a, b); });
  if (byName_.size() <= kMostNamesForSlips) {
    for (const Keyed& k : byName_) names_.push_back(k.index);
    std::sort(names_.begin(), names_.end());
  }
}

const CheckedEntry* FallbackExplainer::firstWith(
    const std::vector<Keyed>& keys, std::uint64_t hash,
    const std::function<bool(const CheckedEntry&)>& is) const {
  auto it = std::lower_bound(keys.begin(), keys.end(), Keyed{hash, 0}, before);
  for (; it != keys.end() && it->hash == hash; ++it) {
    const CheckedEntry& entry = check_->entries[it->index];
    if (is(entry)) return &entry;
  }
  return nullptr;
}

std::string FallbackExplainer::reason(const std::string& object) {
  const auto known = reasons_.find(object);
  if (known != reasons_.end()) return known->second;
  std::string found = findReason(object);
  if (reasons_.size() < 100000) reasons_.emplace(object, found);
  return found;
}

std::string FallbackExplainer::findReason(const std::string& object) {
  learnNames();
  std::string named = "no entry named " + quoteForMessage(object);
  if (!configured_) return named + ": the camera read no configuration file";
  if (tableEntries_ == 0) return named + ": the camera's table is empty";
  const CheckedEntry* exact = firstWith(
      byName_, hashOf(object), [&](const CheckedEntry& entry) { return entry.name() == object; });
  if (exact != nullptr) {
    return "the configuration has an entry named " + quoteForMessage(object) + " (line " +
           std::to_string(exact->line) +
           "), yet the module left the object to the host's fallback camera";
  }
  const std::string foldedObject = folded(object);
  const CheckedEntry* near = firstWith(
      byFolded_, hashOf(foldedObject),
      [&](const CheckedEntry& entry) { return folded(std::string(entry.name())) == foldedObject; });
  if (near != nullptr) {
    return named + " (did you mean " + quoteForMessage(std::string(near->name())) + "?)";
  }
  // A slip of one byte in short names, of two in longer ones.
  if (names_.empty() || slipSearches_ >= kMostSlipSearches) return named;
  ++slipSearches_;
  const std::size_t limit = object.size() < 5 ? 1 : 2;
  std::string best;
  std::size_t bestDistance = limit + 1;
  for (const std::uint32_t index : names_) {
    const std::string name(check_->entries[index].name());
    const std::size_t distance = editDistance(object, name, limit);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = name;
    }
  }
  if (bestDistance <= limit) return named + " (did you mean " + quoteForMessage(best) + "?)";
  return named;
}

}  // namespace kivhost
