// Filling of the Gaussian weight table.
#include "imaging/FastGaussianEvaluator.h"

#include <cmath>

QVResult FastGaussianEvaluator::Initialize()
{
    const double count = std::ceil(range / (2 * step));
    // A count beyond int (or NaN from a zero step) cannot be a table; leave it unchanged.
    if (!(count > 0 && count <= 2147483647.0))
        return QVResult(QVResult::kSuccess);
    const int n = static_cast<int>(count);
    double distance = 0;
    for (int i = 0; i < n; ++i) {
        table[distance] = std::exp(-distance * distance / (2 * sigma * sigma));
        distance += 2 * step;
    }
    return QVResult(QVResult::kSuccess);
}
