// Whole-image progress of a final render: per-tile fractions weighted by tile area, in per mille.
#pragma once

#include "base/IntRect.h"
#include "base/ProgressUpdateSink.h"

#include <cstdint>
#include <vector>

// Used only on the render's polling thread. UpdateProgress takes the fraction of the current
// tile; progressPerMille never decreases. Between tiles the executor sets currentTile and
// completedWeight (see CompleteTile).
class FinalRenderingProgress : public ProgressUpdateSink {
public:
    explicit FinalRenderingProgress(const std::vector<IntRect>& tiles);

    void UpdateProgress(double fraction) override;
    // Marks tile `index` as written: currentTile = index + 1, completedWeight = the sum of the
    // weights of tiles 0..index, summed afresh.
    void CompleteTile(int index);
    // progressPerMille / unitsPerWhole.
    double Fraction() const { return static_cast<double>(progressPerMille) / unitsPerWhole; }

    int32_t progressPerMille = 0;
    int32_t currentTile = 0;
    int32_t tileCount = 0;
    int32_t unitsPerWhole = 1000;
    // One weight per tile, proportional to its area; they sum to 1 (all 0 when every tile is
    // empty).
    std::vector<double> tileWeights;
    double completedWeight = 0;
};
