// Order statistics of many values without sorting or selecting in all of
// them: a sample brackets each rank asked for, one pass over the values
// counts those below each bracket and keeps those inside it, and the rank is
// selected among the few kept. Exact: a rank the bracket misses (a sample
// that happens not to stand for the values) is selected among all of them.
#ifndef KIVCAM_HOST_CHECK_ORDER_STATISTICS_H
#define KIVCAM_HOST_CHECK_ORDER_STATISTICS_H

#include <cstddef>
#include <vector>

namespace kivhost {

// For each of ranks (each below values->size()), the value that sorting
// *values (no NaN among them) would put there. *values may be reordered.
std::vector<double> orderStatistics(std::vector<double>* values,
                                    const std::vector<std::size_t>& ranks);

}  // namespace kivhost

#endif  // KIVCAM_HOST_CHECK_ORDER_STATISTICS_H
