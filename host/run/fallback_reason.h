// Why the camera left an object to the host's fallback camera, in words for a
// user: the table it read holds no entry of that name, and the nearest name it
// does hold when one is near (another case, blanks or invisible bytes, a slip
// of a letter or two).
#ifndef KIVCAM_HOST_RUN_FALLBACK_REASON_H
#define KIVCAM_HOST_RUN_FALLBACK_REASON_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "host/check/config_check.h"
#include "host/check/name_index.h"

namespace kivhost {

class FallbackExplainer {
 public:
  // Without a configuration: the camera read none.
  FallbackExplainer() = default;
  // check: the configuration the camera read, with its entries. Its names are
  // looked at only when a first frame falls back: a run that places every
  // object pays nothing for them, and one that misses a few names pays a scan
  // of the entries for each, not an index of them all.
  explicit FallbackExplainer(const ConfigCheck& check);
  explicit FallbackExplainer(std::shared_ptr<const ConfigCheck> check);

  // "no entry named 'red car' (did you mean 'Red Car'?)" for an object name as
  // the host handed it to the camera.
  // Answers are kept: a session views the same objects again and again.
  std::string reason(const std::string& object);

 private:
  std::string findReason(const std::string& object);

  // What the table holds for an object: the first entry of its name, else the
  // first whose folded name is the object's folded name.
  struct Found {
    const CheckedEntry* exact = nullptr;
    const CheckedEntry* near = nullptr;
  };
  Found find(const std::string& object);
  // The same by one pass over the entries, for the first few objects asked.
  Found scan(std::string_view object, std::string_view foldedObject) const;
  // The indexes below, made once more objects than kScansBeforeIndex are asked.
  void index();
  // names_, the first time a slip is looked for.
  void learnSlipNames();

  // Objects found by a scan of the entries before the indexes are made: a
  // scan costs about a twentieth of making them (3 ms and 60 ms for a million
  // entries), and the indexes take 8 bytes an entry and as much again while
  // they are made.
  static constexpr std::size_t kScansBeforeIndex = 16;
  // Tables this large are not searched for names a letter or two away, and no
  // more searches than this are made in one run: each costs up to the table's
  // names times the square of a name's length.
  static constexpr std::size_t kMostNamesForSlips = 2000;
  static constexpr std::size_t kMostSlipSearches = 1000;
  std::size_t scans_ = 0;
  std::size_t slipSearches_ = 0;
  std::unordered_map<std::string, std::string> reasons_;

  bool configured_ = false;
  std::int32_t tableEntries_ = 0;
  // The configuration's entries, which the indexes below refer to.
  std::shared_ptr<const ConfigCheck> check_;
  std::unique_ptr<NameIndex> byName_;
  // The first entry of each name by a hash of its folded name, then in table
  // order: 8 bytes an entry.
  std::vector<NameIndex::Keyed> byFolded_;
  bool slipNamesLearned_ = false;
  std::vector<std::string_view>
      names_;  // for slips, when few: the names, each once, in table order
};

}  // namespace kivhost

#endif  // KIVCAM_HOST_RUN_FALLBACK_REASON_H
