// The image pyramid: level sizes, the level-by-level background build and the choice of level.
#include "app/ImagePyramid.h"

#include "imaging/ResampleImage.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <cmath>
#include <new>
#include <stdexcept>

namespace {

// log2 as the level rule computes it: in single precision, with the constant rounded to float,
// so that 64 gives exactly 6 and 8192 gives 12.999999.
float LevelLog2(int value)
{
    return std::log(static_cast<float>(value)) / 0.6931472f;
}

// Resamples one square of a level and holds the levels it reads and writes until the job ends,
// so that clearing or destroying the pyramid never frees pixels a running square still uses.
class LevelScaleTile : public ImageResize::ScaleTile<uint8_t> {
public:
    std::vector<std::shared_ptr<const void>> heldLevels;
};

// An 8-bit image view over a mask level's samples, for the resampling code.
std::shared_ptr<Image<uint8_t>> MaskView(const SingleChannelImage<uint8_t>& mask)
{
    return std::make_shared<Image<uint8_t>>(Image<uint8_t>::Wrap(const_cast<uint8_t*>(mask.Data()),
        mask.buffer.rowBytes, mask.Bounds(), PixelOrganization::MakeSingleChannel()));
}

} // namespace

ImagePyramid::ImagePyramid()
{
    connect(&watcher, SIGNAL(finished()), this, SLOT(advancePyramid()));
    Clear();
}

ImagePyramid::~ImagePyramid()
{
    // The running level holds its own images; it only needs to stop early.
    buildFuture.cancel();
}

int ImagePyramid::LevelCountFor(int width, int height)
{
    const int shorter = std::min(width, height);
    if (shorter <= 0)
        return 1;
    const float n = std::floor(LevelLog2(shorter)) - 5.0f;
    return n > 0.0f ? static_cast<int>(n) + 1 : 1;
}

int ImagePyramid::LevelIndexFor(int width, int height, const IntRect& target, int completedLevels)
{
    if (completedLevels <= 1 || !target.EnclosedBy(IntRect(0, 0, width, height)))
        return 0;
    const int shorterTarget = std::min(target.Width(), target.Height());
    // An empty target asks for nothing: the coarsest level serves it (log2 0 is -infinity).
    if (shorterTarget <= 0)
        return completedLevels - 1;
    const double ideal = std::floor(static_cast<double>(LevelLog2(std::min(width, height)))
        - static_cast<double>(LevelLog2(shorterTarget)));
    if (!(ideal > 0.0))
        return 0;
    return ideal >= completedLevels - 1 ? completedLevels - 1 : static_cast<int>(ideal);
}

QVResult ImagePyramid::Build(
    std::shared_ptr<Image<uint8_t>> source, std::shared_ptr<const SingleChannelImage<uint8_t>> mask)
{
    if (levelCounter != 0 || IsBuilding())
        Clear();
    try {
        if (!source)
            throw std::invalid_argument("no source image");
        hasMask = mask != nullptr;
        const IntRect& bounds = source->Bounds();
        const int levelCount = LevelCountFor(bounds.Width(), bounds.Height());

        imageLevels.assign(static_cast<size_t>(levelCount), nullptr);
        imageLevels[0] = std::move(source);
        if (hasMask) {
            maskLevels.assign(static_cast<size_t>(levelCount), nullptr);
            maskLevels[0] = SingleChannelImage<uint8_t>::Create(bounds);
            maskLevels[0]->CopyFrom(*mask);
        }
        IntRect levelBounds = bounds;
        for (int k = 1; k < levelCount; ++k) {
            levelBounds.ZoomOut(2);
            imageLevels[k] = Image<uint8_t>::Create(levelBounds, imageLevels[0]->format);
            if (hasMask)
                maskLevels[k] = SingleChannelImage<uint8_t>::Create(levelBounds);
        }

        levelCounter = 0;
        buildFuture = QFuture<QVResult>();
        StartNextLevels();
    } catch (const std::bad_alloc&) {
        Clear();
        return QVResult(QVResult::kOutOfMemory);
    } catch (...) {
        Clear();
        return QVResult(QVResult::kFailed);
    }
    return QVResult(QVResult::kSuccess);
}

void ImagePyramid::Clear()
{
    while (buildFuture.isRunning()) {
        buildFuture.cancel();
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        if (buildFuture.isRunning())
            QThread::msleep(1);
    }
    Reset();
}

void ImagePyramid::Reset()
{
    imageLevels.clear();
    maskLevels.clear();
    workList.clear();
    maskWorkList.clear();
    buildFuture = QFuture<QVResult>();
    levelCounter = 0;
    hasMask = false;
}

bool ImagePyramid::IsBuilding() const
{
    return buildFuture.isRunning();
}

std::shared_ptr<Image<uint8_t>> ImagePyramid::GetImageLevel(const IntRect& target) const
{
    if (imageLevels.empty() || levelCounter < 1)
        return nullptr;
    const IntRect& bounds = imageLevels[0]->Bounds();
    const int completed = std::min<int>(levelCounter, LevelCount());
    const IntRect relative = target.OffsetEx(Vector2<int>(-bounds.left, -bounds.top));
    return imageLevels[static_cast<size_t>(
        LevelIndexFor(bounds.Width(), bounds.Height(), relative, completed))];
}

std::shared_ptr<SingleChannelImage<uint8_t>> ImagePyramid::GetMaskLevel(const IntRect& target) const
{
    if (maskLevels.empty() || levelCounter < 1)
        return nullptr;
    const IntRect& bounds = maskLevels[0]->Bounds();
    const int completed = std::min<int>(levelCounter, static_cast<int>(maskLevels.size()));
    const IntRect relative = target.OffsetEx(Vector2<int>(-bounds.left, -bounds.top));
    return maskLevels[static_cast<size_t>(
        LevelIndexFor(bounds.Width(), bounds.Height(), relative, completed))];
}

void ImagePyramid::advancePyramid()
{
    // A finished() that arrives after a Clear, after completion, or for a job that was replaced
    // while its signal was queued finds no finished level of this build and is ignored.
    if (levelCounter < 1 || levelCounter >= LevelCount() || !buildFuture.isFinished())
        return;
    if (!AcceptFinishedLevel())
        return;
    try {
        StartNextLevels();
    } catch (...) {
        // No exception crosses the event loop; the pyramid ends clear, as for a failed level.
        Clear();
    }
}

bool ImagePyramid::AcceptFinishedLevel()
{
    // A cancelled level belongs to a Clear under way, which resets everything itself.
    if (buildFuture.isCanceled())
        return false;
    const QVResult result
        = buildFuture.resultCount() > 0 ? buildFuture.result() : QVResult(QVResult::kFailed);
    if (result.Code() != QVResult::kSuccess) {
        Clear();
        return false;
    }
    return true;
}

void ImagePyramid::StartNextLevels()
{
    for (;;) {
        const int k = ++levelCounter;
        if (k >= LevelCount()) {
            workList.clear();
            maskWorkList.clear();
            buildFuture = QFuture<QVResult>();
            emit PyramidCompleted();
            return;
        }

        const int parts = std::max(1, QThread::idealThreadCount() / 2);
        const std::shared_ptr<Image<uint8_t>>& coarser = imageLevels[static_cast<size_t>(k)];
        const std::shared_ptr<Image<uint8_t>>& finer = imageLevels[static_cast<size_t>(k - 1)];
        LevelScaleTile scaleTile;
        scaleTile.heldLevels = { coarser, finer };
        workList = ImageResize::MakeScaleTiles<uint8_t>(
            coarser, finer, finer->Bounds(), coarser->Bounds(), kResampleTriangle, parts);
        maskWorkList.clear();
        if (hasMask) {
            const auto& coarserMask = maskLevels[static_cast<size_t>(k)];
            const auto& finerMask = maskLevels[static_cast<size_t>(k - 1)];
            scaleTile.heldLevels.push_back(coarserMask);
            scaleTile.heldLevels.push_back(finerMask);
            maskWorkList = ImageResize::MakeScaleTiles<uint8_t>(MaskView(*coarserMask), MaskView(*finerMask),
                finerMask->Bounds(), coarserMask->Bounds(), kResampleTriangle, parts);
            workList.insert(workList.end(), maskWorkList.begin(), maskWorkList.end());
        }

        buildFuture = QtConcurrent::mappedReduced<QVResult>(workList, scaleTile,
            ImageResize::ReduceScaleResults, QtConcurrent::UnorderedReduce | QtConcurrent::SequentialReduce);
        if (!buildFuture.isFinished()) {
            watcher.setFuture(buildFuture);
            return;
        }
        // Already done (a level with no work): take its result and go on at once.
        if (!AcceptFinishedLevel())
            return;
    }
}
