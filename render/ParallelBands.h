// Runs a function over horizontal bands of a rectangle on the thread pool, for per-tile work
// whose rows are independent.
#pragma once

#include "base/IntRect.h"
#include "base/PoolWork.h"

#include <algorithm>

// Calls work(band) for up to bandCount horizontal bands of area (each at least minimumRows
// high, at least one band), spread over the global pool; the calling thread takes part, so a
// pool thread may call it (ForEachIndexOnPool). Returns when every band is done. The first
// exception a band throws is rethrown here, whatever its type, once every band has ended.
template <class Work> void ForEachBand(const IntRect& area, int bandCount, int minimumRows, Work&& work)
{
    if (area.IsEmpty())
        return;
    const int count = std::max(1, std::min(bandCount, area.Height() / std::max(1, minimumRows)));
    if (count == 1) {
        work(area);
        return;
    }
    const IntRectList bands = area.DivideIntoHorizontalStrips(unsigned(count));
    ForEachIndexOnPool(
        static_cast<int>(bands.size()), count, [&](int i) { work(bands[static_cast<size_t>(i)]); });
}
