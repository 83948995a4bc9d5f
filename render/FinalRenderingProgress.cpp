// Whole-image progress of a final render.
#include "render/FinalRenderingProgress.h"

#include <algorithm>
#include <cmath>

// Scales the current tile's fraction by its share of the image area and adds the finished tiles'
// share, giving a rounded per-mille value.
FinalRenderingProgress::FinalRenderingProgress(const std::vector<IntRect>& tiles)
    : tileCount(static_cast<int32_t>(tiles.size()))
{
    double sum = 0;
    tileWeights.reserve(tiles.size());
    for (const IntRect& tile : tiles) {
        // 64-bit area: a large tile must not overflow.
        const double weight = static_cast<double>(tile.Area());
        tileWeights.push_back(weight);
        sum += weight;
    }
    // With no area at all the division would give NaN; the weights stay 0.
    if (sum > 0) {
        for (double& weight : tileWeights)
            weight /= sum;
    }
}

void FinalRenderingProgress::UpdateProgress(double fraction)
{
    // After the last tile currentTile equals tileCount, so completedWeight alone counts.
    const double tileWeight = currentTile >= 0 && currentTile < tileCount ? tileWeights[currentTile] : 0.0;
    // Weights 0.25 and 0.75, tile 0 complete, fraction 0.5: 0.375 + 0.25 gives 625.
    const double value = std::floor((fraction * tileWeight + completedWeight) * unitsPerWhole + 0.5);
    // Negated so that NaN also returns here, before the integer cast.
    if (!(value > progressPerMille))
        return;
    progressPerMille = static_cast<int32_t>(std::min<double>(value, INT32_MAX));
}

void FinalRenderingProgress::CompleteTile(int index)
{
    currentTile = index + 1;
    double sum = 0;
    for (int i = 0; i <= index && i < tileCount; ++i)
        sum += tileWeights[i];
    completedWeight = sum;
}
