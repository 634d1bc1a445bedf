#pragma once
// Order statistics of a set of measurements.
#include <vector>

namespace bench {

struct Summary {
    std::size_t count = 0;
    double median = 0;
    double p95 = 0;
    double worst = 0;
    double best = 0;
};

// Nearest-rank percentiles; all zero for an empty set.
Summary Summarize(std::vector<double> values);

} // namespace bench
