// Pixel-format header construction and comparison.
#include "base/PixelOrganization.h"

// Builds pixel-format headers with a derived sample count (CMYK with alpha gives 4 + 1 = 5) and
// decides whether samples can be copied between two formats.
PixelOrganization::PixelOrganization(ColorSpace space, int32_t colourCount, bool withAlpha)
    : colorSpace(space)
    , colorChannels(colourCount)
    , hasAlpha(withAlpha)
    , straightAlpha(1)
    , alphaLast(1)
    , channels(colourCount + (withAlpha ? 1 : 0))
{
}

bool PixelOrganization::Matches(const PixelOrganization& destination) const
{
    const bool spaceMatches = colorSpace == destination.colorSpace || colorSpace == ColorSpace::Unspecified
        || destination.colorSpace == ColorSpace::Unspecified;
    if (!spaceMatches || colorChannels != destination.colorChannels || hasAlpha != destination.hasAlpha)
        return false;
    // Without alpha there is nothing to premultiply, so differing straightAlpha values are
    // ignored.
    return !hasAlpha || straightAlpha == destination.straightAlpha;
}
