#include "host/run/fallback_reason.h"

#include <algorithm>
#include <unordered_set>
#include <utility>

#include "host/report/diagnostic.h"
#include "host/text/text_format.h"

namespace kivhost {
namespace {

// A name as a user tells it apart: ASCII letters in one case, without blanks
// and without the bytes that show as nothing (those shownText escapes). Hands
// each piece of the folded name to take in order, while take answers true;
// answers whether every piece was taken.
template <typename Take>
bool foldPieces(std::string_view name, Take take) {
  for (std::size_t i = 0; i < name.size();) {
    // An ASCII byte, the usual case, without the general rule's texts: blanks
    // and the bytes shownText escapes (controls; a backslash shows as itself,
    // and so as the start of an escape) go, letters fold.
    const unsigned char byte = static_cast<unsigned char>(name[i]);
    if (byte < 0x80) {
      ++i;
      if (byte == ' ' || byte < 0x20 || byte == 0x7F || byte == '\\') continue;
      const char lower = static_cast<char>(byte >= 'A' && byte <= 'Z' ? byte - 'A' + 'a' : byte);
      if (!take(std::string_view(&lower, 1))) return false;
      continue;
    }
    const std::size_t length = characterLength(name.substr(i));
    const std::string_view character = name.substr(i, length);
    i += length;
    if (character == " " || character == "\t" || shownText(character)[0] == '\\') continue;
    if (!take(asciiLower(character))) return false;
  }
  return true;
}

std::string folded(std::string_view name) {
  std::string out;
  foldPieces(name, [&out](std::string_view piece) {
    out += piece;
    return true;
  });
  return out;
}

// Whether name folds to target, without making its folded name: folding only
// drops bytes or keeps them, so a name shorter than target cannot.
bool foldsTo(std::string_view name, std::string_view target) {
  if (name.size() < target.size()) return false;
  std::size_t at = 0;
  const bool whole = foldPieces(name, [&](std::string_view piece) {
    if (target.substr(at, piece.size()) != piece) return false;
    at += piece.size();
    return true;
  });
  return whole && at == target.size();
}

}  // namespace

FallbackExplainer::FallbackExplainer(const ConfigCheck& check)
    : FallbackExplainer(std::make_shared<const ConfigCheck>(check)) {}

// check must not be null. The members are initialized in the order the class declares them, so
// tableEntries_ is read before check is moved from; declaring check_ ahead of it would dereference
// an emptied pointer.
FallbackExplainer::FallbackExplainer(std::shared_ptr<const ConfigCheck> check)
    : configured_(true), tableEntries_(check->tableEntries), check_(std::move(check)) {}

FallbackExplainer::Found FallbackExplainer::scan(std::string_view object,
                                                 std::string_view foldedObject) const {
  Found found;
  for (const CheckedEntry& entry : check_->entries) {
    const std::string_view name = entry.name();
    if (name.empty()) continue;
    if (name == object) {
      found.exact = &entry;
      break;
    }
    // The first entry of a folded name is the first entry of its name too:
    // a later one of the same name folds the same.
    if (found.near == nullptr && foldsTo(name, foldedObject)) found.near = &entry;
  }
  return found;
}

void FallbackExplainer::index() {
  const CheckedEntries& entries = check_->entries;
  byName_ = std::make_unique<NameIndex>(entries);
  const std::vector<std::uint32_t> first = byName_->firstEntries();
  byFolded_.reserve(first.size());
  std::string foldedName;  // one buffer for every name
  for (const std::uint32_t index : first) {
    foldedName.clear();
    foldPieces(entries[index].name(), [&foldedName](std::string_view piece) {
      foldedName += piece;
      return true;
    });
    byFolded_.push_back({NameIndex::hashOf(foldedName), index});
  }
  // In table order already: sorted by hash, each hash's in table order.
  NameIndex::sortByHash(&byFolded_);
}

FallbackExplainer::Found FallbackExplainer::find(const std::string& object) {
  const std::string foldedObject = folded(object);
  if (byName_ == nullptr && scans_ < kScansBeforeIndex) {
    ++scans_;
    return scan(object, foldedObject);
  }
  if (byName_ == nullptr) index();
  Found found;
  found.exact = byName_->find(object);
  if (found.exact != nullptr) return found;
  const std::uint32_t hash = NameIndex::hashOf(foldedObject);
  auto it =
      std::lower_bound(byFolded_.begin(), byFolded_.end(), hash,
                       [](const NameIndex::Keyed& key, std::uint32_t h) { return key.hash < h; });
  for (; it != byFolded_.end() && it->hash == hash; ++it) {
    const CheckedEntry& entry = check_->entries[it->index];
    if (foldsTo(entry.name(), foldedObject)) {
      found.near = &entry;
      break;
    }
  }
  return found;
}

void FallbackExplainer::learnSlipNames() {
  if (slipNamesLearned_) return;
  slipNamesLearned_ = true;
  if (check_->distinctNames > static_cast<std::int32_t>(kMostNamesForSlips)) return;
  std::unordered_set<std::string_view> seen;
  for (const CheckedEntry& entry : check_->entries) {
    const std::string_view name = entry.name();
    if (!name.empty() && seen.insert(name).second) names_.push_back(name);
  }
}

std::string FallbackExplainer::reason(const std::string& object) {
  const auto known = reasons_.find(object);
  if (known != reasons_.end()) return known->second;
  std::string found = findReason(object);
  // The cap bounds memory: once it is reached, further names are worked out anew at each call.
  if (reasons_.size() < 100000) reasons_.emplace(object, found);
  return found;
}

std::string FallbackExplainer::findReason(const std::string& object) {
  std::string named = "no entry named " + quoteForMessage(object);
  if (!configured_) return named + ": the camera read no configuration file";
  if (tableEntries_ == 0) return named + ": the camera's table is empty";
  const Found found = find(object);
  if (found.exact != nullptr) {
    return "the configuration has an entry named " + quoteForMessage(object) + " (line " +
           std::to_string(found.exact->line) +
           "), yet the module left the object to the host's fallback camera";
  }
  if (found.near != nullptr) {
    return named + " (did you mean " + quoteForMessage(std::string(found.near->name())) + "?)";
  }
  // A slip of one byte in short names, of two in longer ones.
  if (slipSearches_ >= kMostSlipSearches) return named;
  learnSlipNames();
  if (names_.empty()) return named;
  ++slipSearches_;
  const std::size_t nearest = nearestName(object, names_, object.size() < 5 ? 1 : 2);
  if (nearest < names_.size()) {
    return named + " (did you mean " + quoteForMessage(std::string(names_[nearest])) + "?)";
  }
  return named;
}

}  // namespace kivhost
