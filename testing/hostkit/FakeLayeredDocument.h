// The stand-in host's layered document, as automation plug-ins see it through the host's commands.
#pragma once

#include "base/IntRect.h"
#include "plugin/hostabi/AutomationInterface.h"
#include "testing/hostkit/FakeDocument.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// A canvas with its resolution and colour mode, an optional background, layers of every kind
// (pixels with their planes, masks, visibility and locks; text and shape layers with a content
// box), extra channels, saved paths and a work path, the selection and what is targeted.
//
// Layer index: the background, when there is one, is 0; the other layers are 1 to LayerCount()
// from the bottom up. Channel index: 1 to TotalChannels(), the colour channels first.
//
// The edits are those of the host commands that automation plays: the canvas cut or grown at
// the top-left, the image resampled, the layers merged into one background.
class FakeLayeredDocument {
public:
    enum class LayerKind { Pixel, Text, Shape, SmartObject, GroupStart, GroupEnd };
    struct Box {
        double left = 0.0;
        double top = 0.0;
        double right = 0.0;
        double bottom = 0.0;
        bool operator==(const Box& other) const;
    };
    struct Layer {
        std::string name;
        LayerKind kind = LayerKind::Pixel;
        bool visible = true;
        bool protectAll = false;
        bool protectComposite = false;
        bool protectTransparency = false;
        // The content of a text or shape layer, in canvas pixels.
        Box box;
        // The colour planes, a transparency plane unless it is the background, the user mask.
        FakeDocument pixels { 0, 0 };
    };
    struct Channel {
        std::string name;
        FakeDocument pixels { 0, 0 }; // one plane
    };
    enum class ChannelTarget { Composite, LayerMask, Channel };

    // mode is the host's mode ID ('RGBC', 'CMSF', 'LbCl', 'GryX', 'Dtn ', ...); it decides the
    // colour channels: 4 for CMYK, 1 for gray and duotone, 3 for every other.
    FakeLayeredDocument(
        int width, int height, uint32_t mode = FourCC("RGBC"), bool withBackground = true, int depth = 8);

    int Width() const { return width; }
    int Height() const { return height; }
    uint32_t Mode() const { return mode; }
    int Depth() const { return depth; }
    int ColourChannels() const;
    int TotalChannels() const { return ColourChannels() + static_cast<int>(channels.size()); }

    double resolution = 300.0;
    // The unit in which the host reports the canvas: kUnitPixels, kUnitDistance or kUnitPercent.
    DescriptorUnitID canvasUnit = kUnitPixels;

    bool HasBackground() const { return hasBackground; }
    int LayerCount() const { return static_cast<int>(layers.size()) - (hasBackground ? 1 : 0); }
    bool IsLayerIndex(int index) const;
    // Throws std::out_of_range for an index without a layer.
    Layer& LayerAt(int index);
    const Layer& LayerAt(int index) const;
    // A new layer on top, visible and unlocked, with transparent pixels; text and shape layers
    // get box as their content. Becomes the target.
    Layer& AddLayer(LayerKind kind, std::string name);
    Layer& AddLayer(LayerKind kind, std::string name, Box box);
    void AddUserMask(int index);

    Channel& AddChannel(std::string name);
    std::vector<Channel>& Channels() { return channels; }
    const std::vector<Channel>& Channels() const { return channels; }

    // Saved paths, each readable by its index or not; the document's path count is their number.
    std::vector<bool> paths;
    bool workPath = false;
    std::optional<IntRect> selection;
    // The target layer's index.
    int target = 0;
    ChannelTarget channelTarget = ChannelTarget::Composite;
    int targetChannel = 0; // the selected channel's index with ChannelTarget::Channel

    // ---- Edits; false (nothing changed) for a size below 1 pixel.
    // Keeps the top-left corner; new area is white on the background, transparent on the other
    // layers, showing in masks and empty in extra channels.
    bool ResizeCanvas(int newWidth, int newHeight);
    // Nearest-neighbour resampling of every plane; boxes and selection scale with it.
    bool ResizeImage(int newWidth, int newHeight, double newResolution);
    // The visible layers (group markers aside) composited onto the background, or onto white,
    // as one background without mask.
    void Flatten();

    bool operator==(const FakeLayeredDocument& other) const;
    bool operator!=(const FakeLayeredDocument& other) const { return !(*this == other); }

private:
    int ImageMode() const;
    FakeDocument NewPlanes(int planesWidth, int planesHeight, FakeDocument::Layer kind, bool mask) const;

    int width;
    int height;
    uint32_t mode;
    int depth;
    bool hasBackground;
    // layers[0] is the background when there is one.
    std::vector<Layer> layers;
    std::vector<Channel> channels;
};

// Same size, depth, planes and samples.
bool SamePixels(const FakeDocument& a, const FakeDocument& b);
