#include "host/run/fallback_reason.h"

#include "host/core/config_reader.h"
#include "host/core/text_format.h"

namespace kivhost {
namespace {

// A name as a user tells it apart: ASCII letters in one case, without blanks
// and without the bytes that show as nothing (those shownText escapes).
std::string folded(const std::string& name) {
  std::string out;
  for (std::size_t i = 0; i < name.size();) {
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
  if (check_ == nullptr) return;
  const std::shared_ptr<const ConfigCheck> check = std::move(check_);
  for (const CheckedEntry& entry : check->entries) {
    if (entry.name.empty() || !lines_.emplace(entry.name, entry.line).second) continue;
    folded_.emplace(folded(entry.name), entry.name);
    if (names_.size() <= kMostNamesForSlips) names_.push_back(entry.name);
  }
  if (names_.size() > kMostNamesForSlips) names_.clear();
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
  const auto exact = lines_.find(object);
  if (exact != lines_.end()) {
    return "the configuration has an entry named " + quoteForMessage(object) + " (line " +
           std::to_string(exact->second) +
           "), yet the module left the object to the host's fallback camera";
  }
  const auto near = folded_.find(folded(object));
  if (near != folded_.end())
    return named + " (did you mean " + quoteForMessage(near->second) + "?)";
  // A slip of one byte in short names, of two in longer ones.
  if (names_.empty() || slipSearches_ >= kMostSlipSearches) return named;
  ++slipSearches_;
  const std::size_t limit = object.size() < 5 ? 1 : 2;
  const std::string* best = nullptr;
  std::size_t bestDistance = limit + 1;
  for (const std::string& name : names_) {
    const std::size_t distance = editDistance(object, name, limit);
    if (distance < bestDistance) {
      bestDistance = distance;
      best = &name;
    }
  }
  if (best != nullptr) return named + " (did you mean " + quoteForMessage(*best) + "?)";
  return named;
}

}  // namespace kivhost
