// What the product's editor decides differently from the generic one about parameters and images:
// each image's original size, target size and crop kept consistent across batch merges, new and
// reloaded images, the last used and neutral settings, and OK.
#pragma once

#include "ui/FilterSessionPolicy.h"

#include <QCoreApplication>
#include <QMap>
#include <QPair>
#include <QString>

#include <functional>

class TolvanCropPlacement;
class TolvanSizeModel;

// Holds no widgets. What it needs of the editor comes through its constructor: the crop rules
// (the smart-crop centre), the name the size presets show, and the size view's model (null before
// the view is built). GUI thread only.
class TolvanSessionPolicy : public FilterSessionPolicy {
    Q_DECLARE_TR_FUNCTIONS(TolvanDialog)

public:
    using PresetNameSource = std::function<QString()>;
    using SizeModelSource = std::function<const TolvanSizeModel*()>;
    TolvanSessionPolicy(TolvanCropPlacement& crop, PresetNameSource presetName, SizeModelSource sizeModel);

    // Original size unknown and target the image's own size ('SSow', 'SSoh', 'SSrw', 'SSrh').
    static void ClearSizeParameters(FilterParameters& map);
    // The map back at the whole image and its own size, named "Original Size".
    static void ResetToOriginalSize(FilterParameters& map);

    // Per batch-image index, the original pixel size (width, height) learned by loading it.
    const QMap<int, QPair<int, int>>& OriginalSizeCache() const { return originalSizes; }
    void ClearOriginalSizeCache() { originalSizes.clear(); }

    // Crop, resize unit, auto rotate, the run marks and the remembered sizes need no new render.
    bool ParameterNeedsRedraw(int key) override;
    // Carries the source's target size over to image n in its own orientation and original size,
    // re-placing its crop around its own smart-crop centre when its size changes (DecideImageTarget).
    void MergeParametersIntoImage(FilterSession& session, const FilterParameters& source,
        FilterParameters& imageParameters, int imageId) override;
    // The current map with the sizes cleared: a new image starts at its own size.
    void ParametersForNewImage(FilterSession& session, FilterParameters& out) override;
    // A loaded image's original size ('SSow', 'SSoh') goes into its map.
    void ImageStateStoring(FilterSession& session, int imageId, const BatchImageState& state) override;
    // A stand-alone image loaded anew forgets its sizes.
    void ImageLoadedAnew(FilterSession& session, int imageId) override;
    // Always for the stand-alone host; otherwise unless the host's parameters are valid and not
    // those of a render run.
    bool ShouldLoadLastSettings(FilterSession& session) override;
    // The "Duplicate" preference becomes the map's duplicate mark.
    void PrepareToAccept(FilterSession& session) override;
    // The name the size presets show for the image just made current, and whether it is marked
    // modified, stored into the image's map. After a switch between images of the stand-alone
    // host an image without a name of its own (or the factory default's) is named "Original
    // Size", unmodified; the same image again, or the host's own image, is shown at its own size.
    struct ShownImageName {
        QString name;
        bool modified = false;
        // False for the same image again or the host's own image.
        bool switched = false;
    };
    ShownImageName NameShownImage(FilterSession& session, int oldId, int newId);

    // The last used setting's resolution becomes the original's; both loads show the image at its
    // own size.
    void AdjustLastSettings(FilterSession& session) override;
    void AdjustNeutralSettings(FilterSession& session) override;

private:
    TolvanCropPlacement& crop;
    PresetNameSource presetName;
    SizeModelSource sizeModel;
    // Per batch-image index, the original pixel size learned by loading the image.
    QMap<int, QPair<int, int>> originalSizes;
};
