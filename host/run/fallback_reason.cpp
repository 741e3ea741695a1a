#include "host/run/fallback_reason.h"

#include <algorithm>

#include "host/report/diagnostic.h"
#include "host/text/text_format.h"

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

void FallbackExplainer::learnNames() {
  if (learned_ || check_ == nullptr) return;
  learned_ = true;
  const CheckedEntries& entries = check_->entries;
  byName_ = std::make_unique<NameIndex>(entries);
  const std::vector<std::uint32_t> first = byName_->firstEntries();
  byFolded_.reserve(first.size());
  for (const std::uint32_t index : first) {
    byFolded_.push_back({NameIndex::hashOf(folded(std::string(entries[index].name()))), index});
  }
  std::sort(byFolded_.begin(), byFolded_.end(), [](const Keyed& a, const Keyed& b) {
    return a.hash != b.hash ? a.hash < b.hash : a.index < b.index;
  });
  if (first.size() <= kMostNamesForSlips) {
    for (const std::uint32_t index : first) names_.push_back(entries[index].name());
  }
}

const CheckedEntry* FallbackExplainer::firstFolded(const std::string& foldedName) const {
  const std::uint64_t hash = NameIndex::hashOf(foldedName);
  auto it = std::lower_bound(byFolded_.begin(), byFolded_.end(), hash,
                             [](const Keyed& key, std::uint64_t h) { return key.hash < h; });
  for (; it != byFolded_.end() && it->hash == hash; ++it) {
    const CheckedEntry& entry = check_->entries[it->index];
    if (folded(std::string(entry.name())) == foldedName) return &entry;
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
  const CheckedEntry* exact = byName_ != nullptr ? byName_->find(object) : nullptr;
  if (exact != nullptr) {
    return "the configuration has an entry named " + quoteForMessage(object) + " (line " +
           std::to_string(exact->line) +
           "), yet the module left the object to the host's fallback camera";
  }
  const CheckedEntry* near = firstFolded(folded(object));
  if (near != nullptr) {
    return named + " (did you mean " + quoteForMessage(std::string(near->name())) + "?)";
  }
  // A slip of one byte in short names, of two in longer ones.
  if (names_.empty() || slipSearches_ >= kMostSlipSearches) return named;
  ++slipSearches_;
  const std::size_t nearest = nearestName(object, names_, object.size() < 5 ? 1 : 2);
  if (nearest < names_.size()) {
    return named + " (did you mean " + quoteForMessage(std::string(names_[nearest])) + "?)";
  }
  return named;
}

}  // namespace kivhost
