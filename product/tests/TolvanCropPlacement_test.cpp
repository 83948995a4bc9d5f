// The product dialog's crop rules over a fake window and a fake host adapter.
#include "product/TolvanCropPlacement.h"

#include "base/ParameterKeys.h"
#include "base/TolvanParameterKeys.h"
#include "product/CropPlacementWindow.h"
#include "render/CropModePreference.h"
#include "testing/FakeHostAdapter.h"
#include "testing/TemporaryHomes.h"

#include <gtest/gtest.h>

#include <cmath>
#include <new>
#include <vector>

namespace {

using namespace TolvanParameterKeys;

// As a namespace-scope constant this is initialised along with the other globals, so the install
// has happened before the first test body runs.
const TemporaryHomes* const gHomes = TemporaryHomes::Install();

// Serves the current image's preview read as a black picture with a white block around
// spot (normalised), and counts the reads and the sizes asked for.
class SpotHostAdapter : public FakeHostAdapter {
public:
    QPointF spot { 0.75, 0.25 };
    bool standalone = false;
    int currentId = 0;
    // Takes precedence over previewReadResult: the read throws before that result is looked at.
    bool throwOnRead = false;

    int GetCurrentImageID() override { return currentId; }
    bool IsStandaloneHost() override { return standalone; }
    int ReadPreviewInputPixels(Image<unsigned char>& dst, const Vector2<int>& size, bool usePyramid) override
    {
        // Recorded ahead of both failure paths, so previewReads counts attempted reads, not just
        // successful ones.
        previewReads.push_back({ dst.Bounds(), size, usePyramid });
        if (throwOnRead)
            throw std::bad_alloc();
        if (previewReadResult != 0)
            return previewReadResult;
        PaintSpot(dst, spot);
        return 0;
    }

    // Static, so a test can also paint an image that does not come from this host. The position is
    // taken relative to the image's bounds. For 1024 × 683 and a spot of (0.75, 0.25) the middle
    // is pixel (768, 170) and r is 51, which gives a block of 102 × 102 pixels.
    static void PaintSpot(Image<unsigned char>& image, const QPointF& at)
    {
        const IntRect b = image.Bounds();
        image.Fill(0);
        const int cx = b.left + static_cast<int>(at.x() * b.Width());
        const int cy = b.top + static_cast<int>(at.y() * b.Height());
        const int r = std::max(2, b.Width() / 20);
        // Clipped to the bounds, so a spot near an edge gives a smaller block instead of a fill
        // outside the image.
        image.Fill(255, IntRect(cx - r, cy - r, cx + r, cy + r).Intersection(b));
    }
};

// Records what the placement asks of its window. The scene rectangle and the zoom also keep the
// values set, so a later call in the same test starts from what the earlier one left behind; the
// fit and centre requests are only noted and move nothing.
class FakeWindow : public CropPlacementWindow {
public:
    bool anyState = true;
    // Empty unless a test sets it, so the stored state gives no size and the image itself has to
    // be fetched to learn it.
    IntRect stateRect;
    PixelOrganization stateFormat = PixelOrganization::MakeRGB();
    // Null makes FetchImageAsEightBit report failure.
    std::shared_ptr<Image<unsigned char>> batchImage;
    int fetches = 0;
    std::vector<std::pair<int, QVariant>> changes;
    std::vector<QRectF> shownCrops;
    Vector2<int> outputSize { 800, 600 };
    QRectF sceneRect;
    int staleMarks = 0;
    int fits = 0;
    double zoom = 0.5;
    std::vector<double> zoomRequests;
    // At the default zoom of 0.5 this viewport covers 400 / 0.5 by 300 / 0.5, which is exactly the
    // default 800 × 600 output.
    QSize viewport { 400, 300 };
    QPointF viewOrigin; // the scene point at the viewport's top-left corner
    std::vector<QPointF> centres;

    bool HasAnyImageState() override { return anyState; }
    void GetImageState(int, IntRect& rect, PixelOrganization& format) override
    {
        rect = stateRect;
        format = stateFormat;
    }
    bool FetchImageAsEightBit(int, std::shared_ptr<Image<unsigned char>>& image) override
    {
        ++fetches;
        image = batchImage;
        return batchImage != nullptr;
    }
    void OnUIParameterChanged(int key, const QVariant& value) override { changes.emplace_back(key, value); }
    void ShowCropRectangle(const QRectF& crop) override { shownCrops.push_back(crop); }
    Vector2<int> OutputSizeOfCurrentImage() override { return outputSize; }
    QRectF SceneRect() override { return sceneRect; }
    void SetSceneRect(const QRectF& rect) override { sceneRect = rect; }
    void MarkBackgroundStale() override { ++staleMarks; }
    void ZoomFit() override { ++fits; }
    double Zoom() override { return zoom; }
    void SetZoomLevel(double z) override
    {
        zoomRequests.push_back(z);
        // Kept as well as recorded, because Zoom and MapToScene must answer with the new level
        // afterwards.
        zoom = z;
    }
    QSize ViewportSize() override { return viewport; }
    // Viewport pixels are divided by the zoom and offset by the origin: with zoom 0.5 and origin
    // (100, 50), the point (200, 150) maps to (100 + 400, 50 + 300) = (500, 350).
    QPointF MapToScene(const QPoint& p) override { return viewOrigin + QPointF(p) / zoom; }
    void CenterOn(const QPointF& p) override { centres.push_back(p); }
};

class CropPlacementTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The reader looks up cropMode at each call, so a test can switch the mode midway. It
        // captures this fixture, which is why TearDown must put the previous reader back before
        // the fixture is destroyed.
        previousReader = SetCropModeReader([this] { return cropMode; });
        host.documentRect = host.layerRect = IntRect(0, 0, 6000, 4000);
        host.pixelFormat = PixelOrganization::MakeRGB();
    }
    void TearDown() override { SetCropModeReader(previousReader); }

    int cropMode = kSmartCropMode;
    CropModeReader previousReader;
    SpotHostAdapter host;
    FakeWindow window;
    // Declared last because it is built from window and host: members are constructed in order and
    // destroyed in reverse, so both outlive it.
    TolvanCropPlacement placement { window, &host };
};

TEST_F(CropPlacementTest, SmartCentreIsEstimatedOnAReducedImageAndCached)
{
    FilterParameters map;
    const QPointF centre = placement.ComputeSmartCropCenter(0, map);
    ASSERT_EQ(host.previewReads.size(), 1u);
    // The longer side is brought down to 1024 and the other follows the aspect: 1024 × 4000 / 6000
    // = 682.67, rounded to 683.
    EXPECT_EQ(host.previewReads[0].size, Vector2<int>(1024, 683));
    EXPECT_EQ(host.previewReads[0].bounds, IntRect(0, 0, 1024, 683));
    EXPECT_TRUE(host.previewReads[0].usePyramid);
    EXPECT_NEAR(centre.x(), 0.75, 0.03);
    EXPECT_NEAR(centre.y(), 0.25, 0.03);
    // Compared exactly, since the map must hold the very value that was returned; the cached call
    // below then yields an equal point.
    EXPECT_EQ(GetDoubleParameter(map, kSmartCropCenterX), centre.x());
    EXPECT_EQ(GetDoubleParameter(map, kSmartCropCenterY), centre.y());

    // The second call reads nothing.
    EXPECT_EQ(placement.ComputeSmartCropCenter(0, map), centre);
    EXPECT_EQ(host.previewReads.size(), 1u);

    // A small image is analysed at its own size.
    host.documentRect = IntRect(0, 0, 300, 200);
    // A fresh map, because the first one already holds a centre and would be answered without a
    // read.
    FilterParameters small;
    placement.ComputeSmartCropCenter(0, small);
    EXPECT_EQ(host.previewReads.back().size, Vector2<int>(300, 200));
}

TEST_F(CropPlacementTest, ACachedCentreIsUsedOnlyWhenItIsAPointOfTheImage)
{
    FilterParameters map;
    SetParameter(map, kSmartCropCenterX, 0.3);
    SetParameter(map, kSmartCropCenterY, 0.6);
    // This point differs from the painted spot at (0.75, 0.25), so an estimate could not pass for
    // the cached value.
    EXPECT_EQ(placement.ComputeSmartCropCenter(0, map), QPointF(0.3, 0.6));
    EXPECT_TRUE(host.previewReads.empty());

    // Not computed (-1), not a number, out of range or only one key: estimated anew.
    const std::vector<std::pair<QVariant, QVariant>> unusable = { { -1.0, -1.0 }, { std::nan(""), 0.5 },
        { 0.5, 7.0 }, { QVariant(QStringLiteral("x")), 0.5 }, { 0.5, QVariant() } };
    for (const auto& [x, y] : unusable) {
        FilterParameters other;
        other.insert(kSmartCropCenterX, x);
        // An invalid value stands for a missing key: the last pair leaves a map with the x
        // coordinate alone.
        if (y.isValid())
            other.insert(kSmartCropCenterY, y);
        const size_t readsBefore = host.previewReads.size();
        const QPointF centre = placement.ComputeSmartCropCenter(0, other);
        // Exactly one more read for each map shows that the stored pair was rejected. None of the
        // stored x values is near 0.75, so the next check can only pass with a new estimate.
        EXPECT_EQ(host.previewReads.size(), readsBefore + 1) << x.toString().toStdString();
        EXPECT_NEAR(centre.x(), 0.75, 0.03);
    }
}

TEST_F(CropPlacementTest, CentreCropAndUnknownPixelsGiveTheMiddleAndStoreNothing)
{
    // One map serves all the steps below. Had any of them stored its middle, the later steps would
    // be answered from the cache and the two final checks would fail.
    FilterParameters map;
    cropMode = kCentreCropMode;
    EXPECT_EQ(placement.ComputeSmartCropCenter(0, map), QPointF(0.5, 0.5));
    EXPECT_TRUE(host.previewReads.empty());
    // Back to smart mode, otherwise the following steps would return the middle without ever
    // reaching their failure.
    cropMode = kSmartCropMode;

    // A failed read, running out of memory, no stored state, an empty document.
    host.previewReadResult = -1;
    EXPECT_EQ(placement.ComputeSmartCropCenter(0, map), QPointF(0.5, 0.5));
    host.previewReadResult = 0;
    // The placement turns the bad_alloc into the middle here, whereas EstimateSmartCropCentre lets
    // it through to its caller.
    host.throwOnRead = true;
    EXPECT_EQ(placement.ComputeSmartCropCenter(0, map), QPointF(0.5, 0.5));
    host.throwOnRead = false;
    window.anyState = false;
    EXPECT_EQ(placement.ComputeSmartCropCenter(0, map), QPointF(0.5, 0.5));
    window.anyState = true;
    host.documentRect = IntRect();
    EXPECT_EQ(placement.ComputeSmartCropCenter(0, map), QPointF(0.5, 0.5));
    EXPECT_FALSE(map.contains(kSmartCropCenterX));
    EXPECT_FALSE(map.contains(kSmartCropCenterY));
}

TEST_F(CropPlacementTest, AnotherBatchImageIsFetchedAndResampled)
{
    host.standalone = true;
    // The current image is 3 and the centre of 5 is asked for, so the host's preview, which serves
    // the current image, must not be used.
    host.currentId = 3;
    window.batchImage = Image<unsigned char>::Create(IntRect(0, 0, 2048, 1024), PixelOrganization::MakeRGB());
    // Painted away from the host's own spot, so the result tells which of the two images was
    // analysed.
    SpotHostAdapter::PaintSpot(*window.batchImage, QPointF(0.2, 0.7));

    FilterParameters map;
    const QPointF centre = placement.ComputeSmartCropCenter(5, map);
    EXPECT_TRUE(host.previewReads.empty());
    EXPECT_EQ(window.fetches, 1); // the empty stored rectangle asks once, and that image is used
    EXPECT_NEAR(centre.x(), 0.2, 0.03);
    EXPECT_NEAR(centre.y(), 0.7, 0.03);
    EXPECT_TRUE(map.contains(kSmartCropCenterX));

    // Nothing to fetch: the middle, uncached.
    window.batchImage.reset();
    // The map above has a cached centre by now, which would hide the failed fetch.
    FilterParameters none;
    EXPECT_EQ(placement.ComputeSmartCropCenter(5, none), QPointF(0.5, 0.5));
    EXPECT_FALSE(none.contains(kSmartCropCenterX));
}

TEST_F(CropPlacementTest, CropResetsForDirectEditsReloadsAndRecomputedSides)
{
    // Indexed by the reason code: 0, 2 and 4 reset the crop, 1 and 3 keep it. Codes outside the
    // table must answer false.
    const bool expected[] = { true, false, true, false, true };
    for (int reason = 0; reason < 5; ++reason)
        EXPECT_EQ(placement.ShouldCropReset(reason), expected[reason]) << reason;
    EXPECT_FALSE(placement.ShouldCropReset(-1));
    EXPECT_FALSE(placement.ShouldCropReset(5));
}

// Builds a map with original size, target size and crop. The crop comes as position and size but
// is stored as edges: QRectF(0.1, 0.2, 0.5, 0.5) becomes left 0.1, top 0.2, right 0.6, bottom 0.7.
FilterParameters SizedMap(int ow, int oh, double tw, double th, QRectF crop)
{
    FilterParameters p;
    SetParameter(p, kOriginalWidth, ow);
    SetParameter(p, kOriginalHeight, oh);
    SetParameter(p, kWidth, tw);
    SetParameter(p, kHeight, th);
    SetParameter(p, ParameterKeys::kCropLeft, crop.left());
    SetParameter(p, ParameterKeys::kCropTop, crop.top());
    SetParameter(p, ParameterKeys::kCropRight, crop.right());
    SetParameter(p, ParameterKeys::kCropBottom, crop.bottom());
    return p;
}

TEST_F(CropPlacementTest, FixUpKeepsACropOfTheTargetAspectAndReportsTheBottom)
{
    // 1500 / 1000 is 1.5, not 1: the whole-image crop of a 3000 × 2000 original already fits.
    FilterParameters p = SizedMap(3000, 2000, 1500, 1000, QRectF(0, 0, 1, 1));
    const FilterParameters before = p;
    placement.FixUpCropRectangle(p);
    EXPECT_EQ(p, before);
    EXPECT_TRUE(window.shownCrops.empty());
    // The bottom edge is reported once per call even though the map did not change; the second
    // call below brings the count to 2.
    ASSERT_EQ(window.changes.size(), 1u);
    EXPECT_EQ(window.changes[0].first, ParameterKeys::kCropBottom);
    EXPECT_EQ(window.changes[0].second.toDouble(), 1.0);

    // Sizes that are not set keep the crop too.
    FilterParameters unset = SizedMap(-1, -1, -1, -1, QRectF(0.1, 0.2, 0.5, 0.5));
    placement.FixUpCropRectangle(unset);
    EXPECT_EQ(GetDoubleParameter(unset, ParameterKeys::kCropLeft), 0.1);
    EXPECT_EQ(window.changes.size(), 2u);
    EXPECT_TRUE(window.shownCrops.empty());
}

TEST_F(CropPlacementTest, FixUpPlacesAMismatchedCropAroundTheCentre)
{
    // Centre mode makes the expected crop independent of the preview pixels.
    cropMode = kCentreCropMode;
    FilterParameters p = SizedMap(3000, 2000, 1000, 1000, QRectF(0, 0, 1, 1));
    placement.FixUpCropRectangle(p);
    // The largest square of 3000 × 2000 is 2/3 of the width, centred.
    EXPECT_NEAR(GetDoubleParameter(p, ParameterKeys::kCropLeft), 1.0 / 6, 1e-12);
    EXPECT_NEAR(GetDoubleParameter(p, ParameterKeys::kCropRight), 5.0 / 6, 1e-12);
    // The square takes the full height, so only the left and right edges move: (1 − 2/3) / 2 = 1/6
    // on each side.
    EXPECT_EQ(GetDoubleParameter(p, ParameterKeys::kCropTop), 0);
    EXPECT_EQ(GetDoubleParameter(p, ParameterKeys::kCropBottom), 1);
    ASSERT_EQ(window.shownCrops.size(), 1u);
    EXPECT_NEAR(window.shownCrops[0].width(), 2.0 / 3, 1e-12);
    ASSERT_EQ(window.changes.size(), 1u);
    EXPECT_EQ(window.changes[0].first, ParameterKeys::kCropBottom);
}

TEST_F(CropPlacementTest, FixUpToleratesOnlyATenThousandthOfAspect)
{
    cropMode = kCentreCropMode;
    // A 3000 x 2000 original and a target of aspect 1.5; the crop's aspect is 1.5 + difference.
    const struct {
        double difference;
        bool replaced;
    } cases[] = {
        { 0.00005, false },
        { -0.00005, false },
        { 0.0002, true },
        { -0.0002, true },
        { 0.001, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.difference);
        // The window is shared by all rows, so crops shown for an earlier one must not be counted
        // again.
        window.shownCrops.clear();
        // The crop's aspect is 3000 / (2000 × height) = 1.5 / height, which this height turns into
        // 1.5 + difference. A negative difference gives a height just above 1: −0.0002 gives about
        // 1.00013, so that crop reaches slightly past the image.
        const double height = 1.5 / (1.5 + c.difference);
        FilterParameters p = SizedMap(3000, 2000, 1500, 1000, QRectF(0, 0, 1, height));
        placement.FixUpCropRectangle(p);
        EXPECT_EQ(window.shownCrops.size(), c.replaced ? 1u : 0u);
        const double bottom = GetDoubleParameter(p, ParameterKeys::kCropBottom);
        if (c.replaced)
            EXPECT_DOUBLE_EQ(bottom, 1.0) << "the whole image has the target's aspect";
        else
            EXPECT_EQ(bottom, height);
    }
}

TEST_F(CropPlacementTest, TheSceneFollowsTheOutputSize)
{
    // The scene starts out empty, so this first call has to set it and fit the view.
    placement.FitSceneToOutputSize();
    EXPECT_EQ(window.sceneRect, QRectF(0, 0, 800, 600));
    EXPECT_EQ(window.fits, 1);
    EXPECT_EQ(window.staleMarks, 1);

    // The same size only marks the background stale.
    placement.FitSceneToOutputSize();
    EXPECT_EQ(window.fits, 1);
    EXPECT_EQ(window.staleMarks, 2);

    // A refused size changes nothing.
    window.outputSize = Vector2<int>(-1, -1);
    // Both entry points must leave the scene, zoom and centre alone when the output size is
    // refused.
    placement.FitSceneToOutputSize();
    placement.UpdateZoomAfterCropRectangleSizeChanged();
    EXPECT_EQ(window.sceneRect, QRectF(0, 0, 800, 600));
    EXPECT_EQ(window.fits, 1);
    EXPECT_TRUE(window.zoomRequests.empty());
    EXPECT_TRUE(window.centres.empty());
}

TEST_F(CropPlacementTest, AfterACropResizeTheViewKeepsShowingTheSamePart)
{
    // The starting view: an 800 × 600 scene at zoom 0.5, scrolled to (100, 50).
    window.sceneRect = QRectF(0, 0, 800, 600);
    window.zoom = 0.5;
    window.viewOrigin = QPointF(100, 50);
    // The crop halved: the output, and with it the scene, is half the size.
    window.outputSize = Vector2<int>(400, 300);
    placement.UpdateZoomAfterCropRectangleSizeChanged();
    EXPECT_EQ(window.sceneRect, QRectF(0, 0, 400, 300));
    ASSERT_EQ(window.zoomRequests.size(), 1u);
    // The scene shrank to 400 / 800 of its width, so the zoom doubles from 0.5 to 1.0 and the same
    // part keeps its size on screen.
    EXPECT_DOUBLE_EQ(window.zoomRequests[0], 1.0);
    // The viewport's middle (200, 150) was scene (500, 350).
    ASSERT_EQ(window.centres.size(), 1u);
    // The expected centre takes 8 off the old scene point before halving it, which gives (246,
    // 171).
    EXPECT_DOUBLE_EQ(window.centres[0].x(), (500 - 8) / 2.0);
    EXPECT_DOUBLE_EQ(window.centres[0].y(), (350 - 8) / 2.0);

    // From a scene without area nothing can be kept: the view fits.
    window.sceneRect = QRectF();
    placement.UpdateZoomAfterCropRectangleSizeChanged();
    // Still the one request from the first resize: without an old width there is no ratio to scale
    // the zoom by, so ZoomFit is called instead.
    EXPECT_EQ(window.zoomRequests.size(), 1u);
    EXPECT_EQ(window.fits, 1);
    // Dividing by the empty scene's sides would show up here as an infinite or undefined centre.
    for (const QPointF& c : window.centres)
        EXPECT_TRUE(std::isfinite(c.x()) && std::isfinite(c.y()));
}

} // namespace
