// What a setting's target size and crop become for one image: its own orientation, its own
// original and a crop around its own smart-crop centre. The editor's merge into a batch image and
// the windowless batch both decide with it.
#pragma once

#include "base/FilterParameters.h"

#include <QPointF>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

// The target of the setting last loaded into the size view, which wins over a source's while the
// user has not changed the size by hand since. A side of -1 and a resolution of 0 mean none.
struct RememberedTargetSize {
    double width = -1.0;
    double height = -1.0;
    // Pixels per inch.
    double resolution = 0.0;
};

// What the decision needs besides the two maps.
struct ImageTargetFacts {
    // The image's smart-crop centre, normalised; the caller estimates (and caches) it.
    QPointF smartCropCentre { 0.5, 0.5 };
    // The image's pixel size, asked only when the image's map does not know it ('SSow', 'SSoh' not
    // above 0); an empty size when it cannot be had. Unset: it cannot be had.
    std::function<QSize()> measureOriginal;
    // The name the size presets show, given to a result whose source carries a name. Unset: the
    // source's own name stays.
    std::optional<QString> presetName;
    std::optional<RememberedTargetSize> remembered;
    // The neutral setting is being loaded: the image keeps its own size.
    bool loadingNeutral = false;
    // The current map of the editor (the source itself for a batch): the sizing starts at its
    // original resolution ('SSor').
    FilterParameters current;
};

// The image's map after source is given to it (source S, image map I), in these steps:
//  1. CarryImageIdentity: S with I's smart-crop centre keys, I's original size and the preset
//     name.
//  2. Without a target size in S ('SSrw' and 'SSrh'), I stays as it is.
//  3. LearnOriginalSize: a size I does not know is measured; the image then counts as shown at
//     its own size ("Original Size"). Unknown after that, the result keeps S's sizes.
//  4. RememberedTargetWins: the remembered target replaces S's sides it has.
//  5. ChooseSides: an image whose map did not know its size, the neutral load and a side not
//     above 0 keep the image's own side.
//  6. SizeInImageOrientation: the sides turned to the image's orientation (with auto rotate),
//     then S's unit, percentages, resolution and resize mode, from the image's own original.
//  7. PlaceCrop: a size that changed places the crop anew around the centre; otherwise I's crop
//     stays.
// Sides that are not finite numbers count as unset.
FilterParameters DecideImageTarget(
    const FilterParameters& source, const FilterParameters& image, const ImageTargetFacts& facts);
