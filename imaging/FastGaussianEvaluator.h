// Table of Gaussian weights at fixed steps of distance.
#pragma once

#include "base/QVResult.h"

#include <map>

class FastGaussianEvaluator {
public:
    // Weight by distance, ordered by distance; filled by Initialize.
    std::map<double, double> table;
    double sigma = 1.0;
    double range = 0.0; // largest distance to cover
    double step = 0.5; // half of the spacing between entries

    // Adds ceil(range / (2 * step)) entries at the distances 0, 2 * step, 4 * step, ... with the
    // weights exp(-d^2 / (2 * sigma^2)), replacing entries already present. Nothing is added when
    // that count is not positive or not finite. Returns 0.
    QVResult Initialize();
};
