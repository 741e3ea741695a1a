// check --fix: the fix-its whose rules say they are certain, applied to a
// configuration's text until none is left (a fixed point), and the change as
// a unified diff. A guessed fix-it (a did-you-mean between names) is never
// applied.
#ifndef KIVCAM_HOST_CHECK_CONFIG_FIX_H
#define KIVCAM_HOST_CHECK_CONFIG_FIX_H

#include <string>
#include <string_view>
#include <vector>

#include "host/report/diagnostic.h"

namespace kivhost {

struct ConfigFix {
  std::string text;  // the text with the fixes applied
  // The findings whose fix-its were applied, in the order they were, each at
  // its place in the text as it stood before that round of fixes.
  std::vector<Diagnostic> applied;
  // False when the fixes still changed the text after the most rounds
  // tried (never seen: each round mends what the one before it left).
  bool settled = true;
};

// Applies, round after round, every certain fix-it that check finds in text
// (fileName as the findings name it): those of one finding together, none
// that overlaps one already taken in the round; then checks the text again,
// until a check finds no certain fix-it left to apply.
ConfigFix fixConfiguration(std::string_view text, const std::string& fileName);

// The change from before to after as a unified diff ("--- NAME", "+++ NAME",
// hunks of three lines of context), "" when they are the same. Fixes never
// add or remove a line end, so line n of one is line n of the other.
std::string unifiedDiff(std::string_view before, std::string_view after, const std::string& name);

}  // namespace kivhost

#endif  // KIVCAM_HOST_CHECK_CONFIG_FIX_H
