#include "host/check/order_statistics.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <utility>

namespace kivhost {
namespace {

// Fewer values than this are selected in whole: a sample would save little.
constexpr std::size_t kLeastSampled = std::size_t{1} << 14;
constexpr std::size_t kSample = 4096;
// How many places of the sorted sample each side of a rank's place its
// bracket reaches: some three times the spread of where the rank falls in a
// sample of this size.
constexpr std::size_t kReach = 96;

// A range of values around one or more ranks, and what a pass saw of it.
struct Bracket {
  double lo = 0.0;
  double hi = 0.0;
  std::size_t below = 0;       // values below lo
  std::size_t atLo = 0;        // values equal to lo
  std::size_t atHi = 0;        // values equal to hi (none when hi is lo)
  std::vector<double> inside;  // values above lo and below hi
  bool full = false;           // more inside than kept: the bracket is no help
};

double selected(std::vector<double>* values, std::size_t rank) {
  std::nth_element(values->begin(), values->begin() + static_cast<std::ptrdiff_t>(rank),
                   values->end());
  return (*values)[rank];
}

}  // namespace

std::vector<double> orderStatistics(std::vector<double>* all,
                                    const std::vector<std::size_t>& ranks) {
  std::vector<double> found(ranks.size());
  const std::vector<double>& values = *all;
  const std::size_t n = values.size();
  // Selected among all values, which that reorders: only once the pass over
  // them is done.
  const auto inWhole = [all](std::size_t rank) { return selected(all, rank); };
  if (n < kLeastSampled) {
    for (std::size_t i = 0; i < ranks.size(); ++i) found[i] = inWhole(ranks[i]);
    return found;
  }
  std::vector<double> sample(kSample);
  for (std::size_t j = 0; j < kSample; ++j) {
    sample[j] = values[static_cast<std::size_t>(static_cast<std::uint64_t>(j) * n / kSample)];
  }
  std::sort(sample.begin(), sample.end());
  // Each rank's bracket, those that overlap merged: in value order, apart.
  const double infinity = std::numeric_limits<double>::infinity();
  std::vector<std::size_t> order(ranks.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(),
            [&ranks](std::size_t a, std::size_t b) { return ranks[a] < ranks[b]; });
  std::vector<Bracket> brackets;
  std::vector<std::size_t> bracketOf(ranks.size());
  for (const std::size_t i : order) {
    const std::size_t at =
        static_cast<std::size_t>(static_cast<std::uint64_t>(ranks[i]) * kSample / n);
    const double lo = at >= kReach ? sample[at - kReach] : -infinity;
    const double hi = at + kReach < kSample ? sample[at + kReach] : infinity;
    if (!brackets.empty() && lo <= brackets.back().hi) {
      brackets.back().hi = std::max(brackets.back().hi, hi);
    } else {
      Bracket bracket;
      bracket.lo = lo;
      bracket.hi = hi;
      brackets.push_back(std::move(bracket));
    }
    bracketOf[i] = brackets.size() - 1;
  }
  // A pass a bracket (a few of them), without a branch on the values (they
  // are in no order a branch could guess): the counts in registers, and each
  // value written to the next free place of room, which moves on only for a
  // value inside the bracket.
  const std::size_t mostInside = n / 8;
  std::vector<double> room(mostInside + 1);
  for (Bracket& bracket : brackets) {
    const double lo = bracket.lo;
    const double hi = bracket.hi;
    const std::size_t hiApart = hi != lo ? 1 : 0;
    std::size_t below = 0, atLo = 0, atHi = 0, inside = 0;
    for (const double value : values) {
      below += value < lo ? 1 : 0;
      atLo += value == lo ? 1 : 0;
      atHi += hiApart & (value == hi ? 1 : 0);
      room[inside] = value;
      inside += (value > lo ? 1 : 0) & (value < hi ? 1 : 0);
      if (inside > mostInside) break;
    }
    bracket.full = inside > mostInside;
    bracket.below = below;
    bracket.atLo = atLo;
    bracket.atHi = atHi;
    if (!bracket.full) {
      bracket.inside.assign(room.begin(), room.begin() + static_cast<std::ptrdiff_t>(inside));
    }
  }
  for (std::size_t i = 0; i < ranks.size(); ++i) {
    Bracket& bracket = brackets[bracketOf[i]];
    std::size_t rank = ranks[i];
    if (bracket.full || rank < bracket.below) {
      found[i] = inWhole(ranks[i]);
      continue;
    }
    rank -= bracket.below;
    if (rank < bracket.atLo) {
      found[i] = bracket.lo;
      continue;
    }
    rank -= bracket.atLo;
    if (rank < bracket.inside.size()) {
      found[i] = selected(&bracket.inside, rank);
      continue;
    }
    rank -= bracket.inside.size();
    found[i] = rank < bracket.atHi ? bracket.hi : inWhole(ranks[i]);
  }
  return found;
}

}  // namespace kivhost
