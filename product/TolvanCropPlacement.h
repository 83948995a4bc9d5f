// The product dialog's crop rules: the smart-crop centre of an image, when the crop is placed
// anew, and keeping the preview scene the size of the output.
#pragma once

#include "base/FilterParameters.h"
#include "product/ValueUpdateTrigger.h"

#include <QObject>
#include <QPointF>

class CropPlacementWindow;
class IHostAdapter;

// Owned by the product dialog, which forwards its operations here. The window and host outlive it.
// GUI thread only; the analysis runs synchronously on an image of at most about 1024 pixels.
class TolvanCropPlacement : public QObject {
    Q_OBJECT

public:
    TolvanCropPlacement(CropPlacementWindow& window, IHostAdapter* hostAdapter, QObject* parent = nullptr);

    // The point of interest of batch image index, normalised. (0.5, 0.5) with "Crop Mode" 1 (centre
    // crop), and whenever no pixels can be had (no stored image state, an empty rectangle, a failed
    // read, out of memory); then nothing is stored. A centre cached in map ('CCcx', 'CCcy', both
    // finite and within 0..1) is returned as it is; a newly estimated one is stored there.
    QPointF ComputeSmartCropCenter(int index, FilterParameters& map);

public slots:
    // After a user setting was loaded into p: places the crop anew around the current image's
    // centre when its pixel aspect differs from the target's, and reports 'Sscb' as the user's
    // change either way.
    void FixUpCropRectangle(FilterParameters& p);
    // True for the size changes that place the crop anew: direct edits (0), reloads from the
    // map (2) and sides the size model recomputed (4).
    bool ShouldCropReset(ValueUpdateTrigger::source_type reason);
    // Makes the scene (0, 0, output width, output height) and fits it; a scene of that size
    // already only marks the background stale.
    void FitSceneToOutputSize();
    // After the crop rectangle changed size, so did the output: the scene follows it while the
    // view keeps showing the same part of the image at the same screen size.
    void UpdateZoomAfterCropRectangleSizeChanged();

private:
    CropPlacementWindow& window;
    IHostAdapter* hostAdapter;
};
