// The target document size of the product editor: two sides, the resize mode and the aspect rule.
#pragma once

#include "base/FilterParameters.h"
#include "base/Vector2.h"
#include "product/ImageResizeModes.h"
#include "product/ImageSize.h"
#include "product/ValueUpdateTrigger.h"

#include <QObject>

#include <cstdint>

class IHostAdapter;

// Holds the width and height the product is to produce. In the Resize mode (kResize) it keeps
// them in the aspect ratio of the original and signals every side it recomputes on its own.
//
// It reads the current parameter map and the host adapter it was given but never writes the map:
// the size view and the product dialog do. Without a map or host it reads an empty map and an
// empty document.
//
// Both sides always share their units; the model changes them together. Every setter refuses a
// non-finite number: it changes nothing, emits nothing and returns false. GUI thread only; the
// signals are meant for direct connections and arrive inside the setter that emits them.
class TolvanSizeModel : public QObject {
    Q_OBJECT

public:
    // Both sides in pixels at the document's size, the document being their original, at the
    // current map's original resolution. Mode kResize, the width counts as touched last. host and
    // currentParameters are not owned, may be null and outlive the model.
    TolvanSizeModel(IHostAdapter* host, const FilterParameters* currentParameters, QObject* parent = nullptr);
    // Copies every field, the host and map included (not the parent or connections).
    TolvanSizeModel(const TolvanSizeModel& other, QObject* parent = nullptr);

    ImageSize Width() const { return width; }
    ImageSize Height() const { return height; }
    double WidthPixels() const { return width.Pixels(); }
    double HeightPixels() const { return height.Pixels(); }
    double WidthValueInUnit() const { return width.ValueInCurrentUnit(); }
    double HeightValueInUnit() const { return height.ValueInCurrentUnit(); }
    std::int32_t OriginalWidth() const { return width.OriginalPixels(); }
    std::int32_t OriginalHeight() const { return height.OriginalPixels(); }
    int DimensionUnit() const { return height.Unit(); }
    int ResolutionUnit() const { return height.ResolutionUnit(); }
    double DisplayedResolution() const { return height.DisplayedResolution(); }
    double ResolutionPerInch() const;
    ImageResizeModes::mode_type Mode() const { return mode; }
    // kMaxRenderSide pixels in the width's unit (percent relative to the width's original).
    double MaximumWidthInUnit() const;

    // Bookkeeping of the product dialog: the target size of the setting last loaded into the
    // size view (−1 for none), its resolution per inch (0 for none), and whether the user has
    // changed the size by hand since. The model itself never reads them.
    double RememberedHeight() const { return rememberedHeight; }
    double RememberedWidth() const { return rememberedWidth; }
    double RememberedResolution() const { return rememberedResolution; }
    bool EditedByHand() const { return editedByHand; }

    // Stores the mode. In kResize the side that was not touched last gives way so that the pair
    // is in the original's aspect ratio; when the width was touched last and the height is short
    // of the proportional one, the width gives way instead, so the pair fits the current box.
    // Emits the adjusted side with kAspectRatioKept unless quiet. True when a side changed.
    bool SetMode(ImageResizeModes::mode_type newMode, bool quiet);
    // Set one side in the current unit (clamped to 4 .. kMaxRenderSide) or in pixels (unclamped).
    // In kResize, unless independent or already in proportion, the other side follows and is
    // emitted with kAspectRatioKept; the side that was set is not emitted. True when the side
    // that was set changed.
    bool SetWidthInUnits(bool independent, double value);
    bool SetHeightInUnits(bool independent, double value);
    bool SetWidthPixels(bool independent, double pixels);
    bool SetHeightPixels(bool independent, double pixels);
    bool SetOriginalWidth(double pixels);
    bool SetOriginalHeight(double pixels);
    // Sets the pixels of both sides from a (meant for the height) and b (for the width), turned
    // to the orientation of the original: a landscape original gets the longer side as width, a
    // portrait original the longer side as height. True when the two were exchanged. No signal.
    bool SetOrientedSize(double heightValue, double widthValue);
    // Exchanges the two pixel lengths (the originals stay), then emits the height and the width
    // with kUserEdit.
    void Swap();
    // Sets both pixel lengths to their truncated originals, then emits the height and the width
    // with kUserEdit.
    void ResetToOriginal();
    // Apply to the height, then the width; the result is the width's.
    bool SetUnit(int code);
    bool SetResolutionUnit(int code);
    // Takes a resolution in the current resolution unit for both sides; a side shown in a
    // physical unit keeps its value there, follows in pixels and is emitted with
    // kResolutionFollowed. Without apply the pixels stay and the result is false.
    bool SetResolution(bool apply, double value);
    // SetResolution with a value per inch; the resolution unit is left as it was.
    bool SetResolutionPerInch(bool apply, double pixelsPerInch);

    // Turns the current map's size keys into a consistent pair. A side that is absent, not
    // finite or not above 0 takes the document's size; a side beyond kMaxRenderSide is held to
    // it. A side under 4 pixels sets tooSmall and leaves the model as it was. Originals not
    // above 0 become the document's size. With keepCurrentResolution the model keeps its own
    // resolution and the stored physical size. Only SetMode's signals are emitted. True when
    // the loaded pair differs from what the map holds, so the caller should write it back.
    bool LoadFromParameters(bool modeFromMap, bool keepCurrentResolution, bool& tooSmall);

    // Takes the current map's target height, width and resolution as remembered and clears
    // edited by hand.
    void RememberTargetSize();
    // Remembered height and width become −1, the remembered resolution the model's own.
    void ForgetTargetSize();
    void SetEditedByHand() { editedByHand = true; }

signals:
    void WidthChanged(const ImageSize& width, ValueUpdateTrigger::source_type reason);
    void HeightChanged(const ImageSize& height, ValueUpdateTrigger::source_type reason);

private:
    // Width original ÷ height original, each truncated; 1 when either is not above 0.
    double OriginalAspect() const;
    bool InProportion() const;
    // The side that was set has changed: in kResize the other one follows.
    void HeightFollowsWidth(bool independent);
    void WidthFollowsHeight(bool independent);
    // The current map (empty without one) and the document's sides (0 for a side that is missing
    // or negative, and without a host).
    FilterParameters CurrentParameters() const;
    Vector2<int> DocumentSize() const;

    IHostAdapter* host;
    const FilterParameters* currentParameters;
    ImageResizeModes::mode_type mode;
    ImageSize height;
    ImageSize width;
    bool widthLastTouched = true;
    double rememberedHeight = -1.0;
    double rememberedWidth = -1.0;
    double rememberedResolution = 0.0;
    bool editedByHand = false;
};
