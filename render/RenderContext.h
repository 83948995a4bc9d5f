// The per-render record that every stage and task of a render reads, and the render modes.
#pragma once

#include "base/FilterParameters.h"
#include "base/Image.h"
#include "base/IntRect.h"

#include <cstdint>
#include <functional>
#include <memory>

class AbortTester;
class SourceRowSupply;
struct RenderPlan;

// Why a render is made. Stages and the filter's geometry take it as their purpose.
enum RenderMode : int32_t {
    kRenderModeFinal = 0, // to disk or into the host
    kRenderModeLowResolutionPreview = 1,
    kRenderModeFullResolutionPreview = 2,
    kRenderModeThumbnail = 4, // batch strip thumbnail
};

// What a stage made ahead for a tile (RenderStage::PrepareTile): the tile and the input bounds
// it was made for, and the stage's own data; empty when nothing was.
struct PreparedTile {
    IntRect tile;
    IntRect input;
    std::shared_ptr<const void> data;
};

// One per render. The executor fills it; stages and tasks read it (tasks concurrently, so
// nothing here changes while a stage's tasks run). Pointers are not owned.
template <class T> struct RenderContext {
    IntRect layerRect; // filtered area, document pixels
    IntRect selectionRect; // selection bounds, document pixels
    IntRect documentRect; // whole source, document pixels
    IntRect scaledLayerRect; // layerRect at render scale, each edge floor(v × scale + 0.5)
    IntRect outputRect; // (0, 0, output width, output height)
    IntRect scaledSelectionRect; // selectionRect at render scale
    std::shared_ptr<Image<T>> inputImage; // the current stage's fetched source region, or none
    std::shared_ptr<Image<T>> outputTile; // the tile being rendered
    // What the current stage prepared for this tile while the tile before ran, or empty.
    PreparedTile prepared;
    Image<T>* outputMask = nullptr; // mask at output scale, or null
    Image<T>* sourceMask = nullptr; // mask at source scale, or null
    // The render's map: the plan's held map when the render has a plan.
    const FilterParameters* parameters = nullptr;
    // The render's decisions (RenderPlan.h), or null; read it through PlanOf(context).
    const RenderPlan* plan = nullptr;
    AbortTester* abortTester = nullptr;
    double outputPixelsPerRenderedPixel = 1.0; // 1 / render scale
    // How many times the output's enlargement exceeds this render's own (its output rectangle over
    // the crop of its source), per axis: 1 where the source and the output are scaled alike, as in
    // every final render. A preview tile drawn smaller than the output from a source that is not
    // reduced with it (the layer itself in the full-resolution tile) enlarges that much less, and
    // a radius that follows the output's enlargement is worked out from the output's.
    Vector2<double> outputScaleOverRenderScale { 1.0, 1.0 };
    bool maskFromTransparency = false;
    bool previewRender = false;
    int32_t renderMode = kRenderModeFinal;
    int32_t imageSeed = 0; // the same for every tile of one image
    int32_t tileIndex = 0;
    int32_t tileCount = 0;
    // Set for the last stage, when it hands its parts over (RenderStage::HandsOverParts) and the
    // executor takes each finished part as it is (its writer puts it straight into the file): a
    // task then hands its part's final samples here, once, on its own thread, in place of
    // writing them into the tile. Not owned.
    const std::function<void(const IntRect& region, const QVImageBuffer& pixels)>* finishedParts = nullptr;
    // Set when the source is read as the render comes to it: the input images' rows then hold
    // the source's samples only while a reader holds them here. A stage that holds what it reads
    // itself says so (RenderStage::HoldsSourceRows); the executor holds every other stage's input
    // while its tasks run. Not owned.
    SourceRowSupply* sourceRows = nullptr;
};
