// The stand-in host's layered document and the edits of the host's commands.
#include "testing/hostkit/FakeLayeredDocument.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

// Edges are compared exactly, with no tolerance, so boxes that reached nearly the same place
// through different scalings are unequal.
bool FakeLayeredDocument::Box::operator==(const Box& other) const
{
    return left == other.left && top == other.top && right == other.right && bottom == other.bottom;
}

bool SamePixels(const FakeDocument& a, const FakeDocument& b)
{
    // The shapes must match before any pixels are compared, since the loop takes its plane count
    // and byte count from a and uses them on b as well.
    if (a.Width() != b.Width() || a.Height() != b.Height() || a.Depth() != b.Depth()
        || a.PlaneCount() != b.PlaneCount() || a.ColourPlanes() != b.ColourPlanes()
        || a.TransparencyPlane() != b.TransparencyPlane() || a.UserMaskPlane() != b.UserMaskPlane())
        return false;
    for (int p = 0; p < a.PlaneCount(); ++p) {
        // Compares bytes and not values, so float samples of 0.0 and -0.0 count as different.
        if (std::memcmp(a.PlaneData(p), b.PlaneData(p), a.PlaneBytes()) != 0)
            return false;
    }
    return true;
}

FakeLayeredDocument::FakeLayeredDocument(
    int canvasWidth, int canvasHeight, uint32_t colorMode, bool withBackground, int sampleDepth)
    : width(canvasWidth)
    , height(canvasHeight)
    , mode(colorMode)
    , depth(sampleDepth)
    , hasBackground(withBackground)
{
    // Thrown before any planes are allocated.
    if (width < 1 || height < 1)
        throw std::invalid_argument("A layered document needs a canvas of at least 1 x 1");
    if (hasBackground) {
        Layer background;
        background.name = "Background";
        background.pixels = NewPlanes(width, height, FakeDocument::Layer::Background, false);
        // The background starts with every colour plane at full scale, the same base Flatten uses
        // when there is no background.
        for (int p = 0; p < background.pixels.ColourPlanes(); ++p)
            background.pixels.FillPlane(p, background.pixels.FullScale());
        layers.push_back(std::move(background));
        target = 0;
    } else {
        // A document without a background still starts with one layer, which AddLayer also makes
        // the target.
        AddLayer(LayerKind::Pixel, "Layer 1");
    }
}

// Several colour modes fold into one image mode, so the mode cannot be recovered from the result.
// Codes not listed become multichannel.
int FakeLayeredDocument::ImageMode() const
{
    switch (mode) {
    case FourCC("CMSF"):
    case FourCC("ECMY"):
        return kImageModeCMYKColor;
    case FourCC("LbCl"):
    case FourCC("LbCF"):
        return kImageModeLabColor;
    case FourCC("GryX"):
    case FourCC("Gryc"):
    case FourCC("Grys"):
        return kImageModeGrayScale;
    case FourCC("Dtn "):
        return kImageModeDuotone;
    case FourCC("RGBC"):
    case FourCC("RGBF"):
        return kImageModeRGBColor;
    default:
        return kImageModeMultichannel;
    }
}

int FakeLayeredDocument::ColourChannels() const
{
    // Builds a throwaway 1 x 1 document, so the plane count for each mode stays defined in
    // FakeDocument alone.
    return FakeDocument(1, 1, depth, ImageMode()).ColourPlanes();
}

// All layer planes are made here, which gives them the document's depth and image mode.
FakeDocument FakeLayeredDocument::NewPlanes(
    int planesWidth, int planesHeight, FakeDocument::Layer kind, bool mask) const
{
    FakeDocument planes(planesWidth, planesHeight, depth, ImageMode(), kind);
    if (mask)
        planes.AddUserMask();
    return planes;
}

bool FakeLayeredDocument::IsLayerIndex(int index) const
{
    // Index 0 belongs to the background alone. Without one, layers count from 1 and 0 is refused.
    const int first = hasBackground ? 0 : 1;
    return index >= first && index <= LayerCount();
}

FakeLayeredDocument::Layer& FakeLayeredDocument::LayerAt(int index)
{
    if (!IsLayerIndex(index))
        throw std::out_of_range("No layer has the index " + std::to_string(index));
    // Without a background, index 2 is layers[1]; with one, it is layers[2].
    return layers[static_cast<size_t>(hasBackground ? index : index - 1)];
}

const FakeLayeredDocument::Layer& FakeLayeredDocument::LayerAt(int index) const
{
    // Casting const away is sound because the other overload only looks the layer up. The result
    // is const again on return.
    return const_cast<FakeLayeredDocument*>(this)->LayerAt(index);
}

FakeLayeredDocument::Layer& FakeLayeredDocument::AddLayer(LayerKind kind, std::string name)
{
    return AddLayer(kind, std::move(name), Box {});
}

// Puts the new layer on top and makes it the target. The returned reference ends at the latest
// with Flatten, which clears the layers.
FakeLayeredDocument::Layer& FakeLayeredDocument::AddLayer(LayerKind kind, std::string name, Box box)
{
    Layer layer;
    layer.name = std::move(name);
    layer.kind = kind;
    layer.box = box;
    // Every kind of layer, group markers included, gets planes of the full canvas size, so
    // resizing and comparing need no special cases.
    layer.pixels = NewPlanes(width, height, FakeDocument::Layer::Transparent, false);
    // Zero transparency means the layer adds nothing to Flatten until something is painted on it.
    layer.pixels.FillPlane(layer.pixels.TransparencyPlane(), 0.0);
    layers.push_back(std::move(layer));
    target = LayerCount();
    return layers.back();
}

void FakeLayeredDocument::AddUserMask(int index)
{
    // An index that names no layer throws std::out_of_range from LayerAt.
    LayerAt(index).pixels.AddUserMask();
}

FakeLayeredDocument::Channel& FakeLayeredDocument::AddChannel(std::string name)
{
    // A channel is a grayscale document of canvas size at the document's depth. Adding one does
    // not change the target.
    channels.push_back(Channel { std::move(name), FakeDocument(width, height, depth, kImageModeGrayScale) });
    return channels.back();
}

namespace {

// A copy of planes at a new size: the overlap at the top-left kept, every plane of the new
// area at the value fill gives it.
template <typename Fill> FakeDocument Regrown(const FakeDocument& old, FakeDocument grown, Fill fill)
{
    // The loop runs over the planes of grown and reads the same plane numbers from old, so both
    // need the same plane layout. Going from 4 x 4 to 6 x 3 keeps columns 0 to 3 of rows 0 to 2,
    // fills columns 4 and 5 and drops row 3.
    for (int p = 0; p < grown.PlaneCount(); ++p) {
        const double value = fill(grown, p);
        for (int y = 0; y < grown.Height(); ++y)
            for (int x = 0; x < grown.Width(); ++x)
                grown.SetSample(p, x, y, x < old.Width() && y < old.Height() ? old.Sample(p, x, y) : value);
    }
    return grown;
}

// Takes the nearest sample at or before each position and does not average. As in Regrown, both
// documents need the same plane layout.
FakeDocument Resampled(const FakeDocument& old, FakeDocument resized)
{
    for (int p = 0; p < resized.PlaneCount(); ++p)
        for (int y = 0; y < resized.Height(); ++y)
            for (int x = 0; x < resized.Width(); ++x) {
                // From 4 wide to 2, positions 0 and 1 read 0 and 2; from 2 wide to 4, they read 0,
                // 0, 1, 1. The result stays below the old width because x is below the new one.
                // The 64-bit product keeps large sizes from overflowing.
                const int sx = static_cast<int>(int64_t(x) * old.Width() / resized.Width());
                const int sy = static_cast<int>(int64_t(y) * old.Height() / resized.Height());
                resized.SetSample(p, x, y, old.Sample(p, sx, sy));
            }
    return resized;
}

} // namespace

// A size below 1 returns false with nothing changed. Content stays anchored at the top-left
// corner, so layer boxes keep their coordinates.
bool FakeLayeredDocument::ResizeCanvas(int newWidth, int newHeight)
{
    if (newWidth < 1 || newHeight < 1)
        return false;
    for (size_t i = 0; i < layers.size(); ++i) {
        Layer& layer = layers[i];
        const bool background = hasBackground && i == 0;
        layer.pixels = Regrown(layer.pixels,
            NewPlanes(newWidth, newHeight,
                background ? FakeDocument::Layer::Background : FakeDocument::Layer::Transparent,
                layer.pixels.HasUserMask()),
            [background](const FakeDocument& planes, int plane) {
                // Added mask area is at full scale, so the mask does not hide what is later
                // painted there.
                if (plane == planes.UserMaskPlane())
                    return planes.FullScale();
                // Only the background gets full colour in the added area. Other layers get 0 in
                // colour and transparency alike, so the new area stays clear.
                if (plane < planes.ColourPlanes())
                    return background ? planes.FullScale() : 0.0;
                return 0.0; // transparency
            });
    }
    for (Channel& channel : channels) {
        channel.pixels
            = Regrown(channel.pixels, FakeDocument(newWidth, newHeight, depth, kImageModeGrayScale),
                [](const FakeDocument&, int) { return 0.0; });
    }
    if (selection) {
        // A selection wholly outside the new canvas becomes no selection: (5, 5, 10, 10) on a 4 x
        // 4 canvas leaves none.
        const IntRect clipped = selection->Intersection(IntRect(0, 0, newWidth, newHeight));
        selection = clipped.IsEmpty() ? std::nullopt : std::optional<IntRect>(clipped);
    }
    width = newWidth;
    height = newHeight;
    return true;
}

bool FakeLayeredDocument::ResizeImage(int newWidth, int newHeight, double newResolution)
{
    // Written as a negated comparison so that a NaN resolution is refused too.
    if (newWidth < 1 || newHeight < 1 || !(newResolution > 0.0))
        return false;
    // Both factors need the old size, so width and height may only be replaced at the end.
    const double sx = double(newWidth) / width;
    const double sy = double(newHeight) / height;
    for (size_t i = 0; i < layers.size(); ++i) {
        Layer& layer = layers[i];
        const bool background = hasBackground && i == 0;
        layer.pixels = Resampled(layer.pixels,
            NewPlanes(newWidth, newHeight,
                background ? FakeDocument::Layer::Background : FakeDocument::Layer::Transparent,
                layer.pixels.HasUserMask()));
        // Boxes scale without rounding, while the selection below goes to whole pixels.
        layer.box
            = Box { layer.box.left * sx, layer.box.top * sy, layer.box.right * sx, layer.box.bottom * sy };
    }
    for (Channel& channel : channels)
        channel.pixels
            = Resampled(channel.pixels, FakeDocument(newWidth, newHeight, depth, kImageModeGrayScale));
    if (selection) {
        // Each edge is rounded on its own, halves away from zero: at half size a left edge of 3
        // becomes 2 and a right edge of 10 becomes 5.
        selection = IntRect(int(std::lround(selection->left * sx)), int(std::lround(selection->top * sy)),
            int(std::lround(selection->right * sx)), int(std::lround(selection->bottom * sy)));
    }
    width = newWidth;
    height = newHeight;
    resolution = newResolution;
    return true;
}

// Merges the layers into a single background. Channels, paths and the selection are left as they
// are.
void FakeLayeredDocument::Flatten()
{
    FakeDocument merged = NewPlanes(width, height, FakeDocument::Layer::Background, false);
    const double full = merged.FullScale();
    size_t first = 0;
    if (hasBackground) {
        const FakeDocument& background = layers[0].pixels;
        for (int p = 0; p < merged.ColourPlanes(); ++p)
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x)
                    merged.SetSample(p, x, y, background.Sample(p, x, y));
        // The background is already the base, so blending starts with the layer above it.
        first = 1;
    } else {
        for (int p = 0; p < merged.ColourPlanes(); ++p)
            merged.FillPlane(p, full);
    }
    // Runs from the bottom layer up, each one blended over the result so far, so the order of
    // layers decides the outcome.
    for (size_t i = first; i < layers.size(); ++i) {
        const Layer& layer = layers[i];
        if (!layer.visible || layer.kind == LayerKind::GroupStart || layer.kind == LayerKind::GroupEnd)
            continue;
        const FakeDocument& planes = layer.pixels;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // Transparency and user mask are each scaled to 0 to 1 and multiplied. With a full
                // scale of 255, transparency 128 and no mask, a sample of 0 over 255 gives 255 -
                // 128 = 127.
                double alpha = planes.Sample(planes.TransparencyPlane(), x, y) / full;
                if (planes.HasUserMask())
                    alpha *= planes.Sample(planes.UserMaskPlane(), x, y) / full;
                for (int p = 0; p < merged.ColourPlanes(); ++p) {
                    const double under = merged.Sample(p, x, y);
                    merged.SetSample(p, x, y, std::round(under + (planes.Sample(p, x, y) - under) * alpha));
                }
            }
    }
    Layer background;
    background.name = "Background";
    background.pixels = std::move(merged);
    // Safe only after the loop, which reads the old layers.
    layers.clear();
    layers.push_back(std::move(background));
    // Set together with target, since index 0 is valid only while there is a background. The
    // composite is targeted because the old layers' masks no longer exist.
    hasBackground = true;
    target = 0;
    channelTarget = ChannelTarget::Composite;
}

// What is currently targeted counts as well as the content, so two documents with the same pixels
// but different target layers are unequal.
bool FakeLayeredDocument::operator==(const FakeLayeredDocument& other) const
{
    // The counts must agree before the loops below index both documents together, and both
    // selections must exist before they are dereferenced.
    if (width != other.width || height != other.height || mode != other.mode || depth != other.depth
        || hasBackground != other.hasBackground || resolution != other.resolution
        || canvasUnit != other.canvasUnit || layers.size() != other.layers.size()
        || channels.size() != other.channels.size() || paths != other.paths || workPath != other.workPath
        || selection.has_value() != other.selection.has_value()
        || (selection && !(*selection == *other.selection)) || target != other.target
        || channelTarget != other.channelTarget || targetChannel != other.targetChannel)
        return false;
    for (size_t i = 0; i < layers.size(); ++i) {
        const Layer& a = layers[i];
        const Layer& b = other.layers[i];
        // The cheap fields come first, so pixels are compared only when all of them match.
        if (a.name != b.name || a.kind != b.kind || a.visible != b.visible || a.protectAll != b.protectAll
            || a.protectComposite != b.protectComposite || a.protectTransparency != b.protectTransparency
            || !(a.box == b.box) || !SamePixels(a.pixels, b.pixels))
            return false;
    }
    // Order matters: the same channels in a different order make the documents unequal.
    for (size_t i = 0; i < channels.size(); ++i) {
        if (channels[i].name != other.channels[i].name
            || !SamePixels(channels[i].pixels, other.channels[i].pixels))
            return false;
    }
    return true;
}
