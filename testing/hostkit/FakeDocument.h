// The stand-in host's document: one layer of planes, a selection, and what the filter record says of it.
#pragma once

#include "base/IntRect.h"
#include "plugin/hostabi/HostInterface.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Planes hold samples of the document's depth: 8 bits 0..255, 16 bits 0..32768, 32 bits float.
// Plane order is the host's: the colour planes, then the transparency plane (a layer that is
// not the background), then the user mask. Samples are read and written as doubles in those
// units. Sizes are 64-bit; a document too large to hold throws std::length_error.
class FakeDocument {
public:
    enum class Layer {
        Background, // opaque, no transparency plane
        Transparent, // with a transparency plane
    };

    // Every colour sample 0, transparency full. imageMode decides the colour-plane count (1 for
    // the gray and duotone modes, 4 for CMYK, 3 otherwise; multichannel can be changed with
    // SetColourPlanes before any sample is written).
    FakeDocument(int width, int height, int depth = 8, int imageMode = kImageModeRGBColor,
        Layer layer = Layer::Background);

    int Width() const { return width; }
    int Height() const { return height; }
    IntRect Bounds() const { return IntRect(0, 0, width, height); }
    int Depth() const { return depth; }
    int BytesPerSample() const { return depth / 8; }
    int ImageMode() const { return imageMode; }
    Layer LayerKind() const { return layer; }
    int ColourPlanes() const { return colourPlanes; }
    void SetColourPlanes(int count);
    int PlaneCount() const { return static_cast<int>(planes.size()); }
    // -1 when the layer has none.
    int TransparencyPlane() const { return layer == Layer::Transparent ? colourPlanes : -1; }
    int UserMaskPlane() const { return userMask ? colourPlanes + (layer == Layer::Transparent ? 1 : 0) : -1; }
    // Full scale: 255, 32768 or 1.0.
    double FullScale() const;

    // A locked transparency keeps the transparency plane out of what a filter may write.
    bool transparencyLocked = false;
    // Adds a user mask plane (full, i.e. showing everything).
    void AddUserMask();
    bool HasUserMask() const { return userMask; }

    double Sample(int plane, int x, int y) const;
    void SetSample(int plane, int x, int y, double value);
    void FillPlane(int plane, double value);
    // The raw samples of a plane, rows packed.
    uint8_t* PlaneData(int plane) { return planes.at(plane).data(); }
    const uint8_t* PlaneData(int plane) const { return planes.at(plane).data(); }
    size_t PlaneBytes() const;

    // Selection: one 0..255 value per pixel, or none.
    bool HasSelection() const { return selection.has_value(); }
    void ClearSelection() { selection.reset(); }
    // Selects rect (clipped to the document) at value; everything else unselected.
    void SelectRect(const IntRect& rect, uint8_t value = 255);
    void SetSelectionValue(int x, int y, uint8_t value);
    uint8_t SelectionValue(int x, int y) const;
    // The box of the selected (non-zero) pixels; empty without selection.
    IntRect SelectionBounds() const;

    // A floating selection: the filter sees rect of the document as its whole image.
    std::optional<IntRect> floating;
    // Offer the 32-bit coordinates of big documents.
    bool bigDocument = false;
    // Pixels per inch.
    double resolution = 72.0;
    HostRGBColor foreground { 0, 0, 0 };
    HostRGBColor background { 65535, 65535, 65535 };
    // The name the host reports, as UTF-16.
    std::u16string name = u"Untitled-1";

private:
    int width;
    int height;
    int depth;
    int imageMode;
    Layer layer;
    int colourPlanes;
    bool userMask = false;
    std::vector<std::vector<uint8_t>> planes;
    std::optional<std::vector<uint8_t>> selection;

    size_t Offset(int x, int y) const;
    void AllocatePlanes();
};
