// Successively halved 8-bit copies of the current input image (and of its selection mask), built
// level by level in the background, so that previews read a small level instead of the whole image.
#pragma once

#include "base/Image.h"
#include "base/QVResult.h"
#include "base/SingleChannelImage.h"
#include "imaging/ImageResize.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>

#include <cstdint>
#include <memory>
#include <vector>

// Level 0 is the source itself (shared); level k has the bounds of level k - 1 with every edge
// halved rounding up (IntRect::ZoomOut(2)). A source whose shorter side is s gets
// n + 1 levels, n = max(0, floor(log2 s) - 5), log2 taken in single precision as
// logf(s) / 0.6931472f, so the coarsest level keeps a shorter side of 32 to 64 pixels.
//
// Level counter: 0 while clear; k while level k is being built (levels below k are complete);
// n + 1 once complete, when PyramidCompleted has been emitted once. Everything runs on the GUI
// thread except the resampling of one level's squares on the global thread pool; a running level
// keeps its own references to the images it reads and writes, so the pyramid may be cleared or
// destroyed at any time.
class ImagePyramid : public QObject {
    Q_OBJECT

public:
    ImagePyramid();
    ~ImagePyramid() override;

    // Allocates every level, then starts building level 1 (the pyramid must be clear: owners call
    // Clear first). A source with a single level completes, emitting PyramidCompleted, before
    // Build returns. mask (may be null) is copied into mask level 0 over its own bounds, 0
    // elsewhere. Returns 0, -108 when memory ran out, -1 for any other failure (a null source
    // among them); on failure the pyramid is clear.
    QVResult Build(
        std::shared_ptr<Image<uint8_t>> source, std::shared_ptr<const SingleChannelImage<uint8_t>> mask);
    // Cancels the level being built and waits for it, processing pending events other than user
    // input meanwhile; then releases every level and sets the counter to 0.
    void Clear();

    // The level that fits an output of target's size: floor(log2 min(W, H) - log2 min(w, h)) for
    // level 0's W × H and the target's w × h, held to the completed levels; level 0 when the
    // target does not lie inside level 0. An empty target gets the coarsest completed level.
    // Call only while LevelCounter() >= 1.
    std::shared_ptr<Image<uint8_t>> GetImageLevel(const IntRect& target) const;
    // The same choice over the mask levels; null when the build had no mask.
    std::shared_ptr<SingleChannelImage<uint8_t>> GetMaskLevel(const IntRect& target) const;

    int32_t LevelCounter() const { return levelCounter; }
    // Number of levels of the current build (0 when clear).
    int LevelCount() const { return static_cast<int>(imageLevels.size()); }
    bool HasMask() const { return hasMask; }
    // True while a level's resampling runs on the thread pool.
    bool IsBuilding() const;

    // Number of levels for a source of width × height; see the class comment.
    static int LevelCountFor(int width, int height);
    // Index of the level that fits target for a level-0 size of width × height and
    // completedLevels levels; see GetImageLevel.
    static int LevelIndexFor(int width, int height, const IntRect& target, int completedLevels);

signals:
    // Every level is built.
    void PyramidCompleted();

public slots:
    // Finishes the level whose job just ended and starts the next one. Connected to the watcher;
    // a call while the current level still runs, after a cancel, or once complete does nothing.
    void advancePyramid();

private:
    using WorkList = ImageResize::ScaleTileList<uint8_t>;

    // Takes the result of the level just finished; false (and the pyramid cleared) on failure.
    bool AcceptFinishedLevel();
    // Raises the counter and starts levels until one runs in the background, the pyramid is
    // complete, or a level fails.
    void StartNextLevels();
    void Reset();

    int32_t levelCounter = 0;
    std::vector<std::shared_ptr<Image<uint8_t>>> imageLevels;
    std::vector<std::shared_ptr<SingleChannelImage<uint8_t>>> maskLevels;
    WorkList workList;
    WorkList maskWorkList;
    QFuture<QVResult> buildFuture;
    QFutureWatcher<QVResult> watcher;
    bool hasMask = false;
};
