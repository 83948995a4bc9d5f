// The whole-image mask at 8, 16 bits and float: from the selection, from transparency, and its
// failures.
#include "plugin/filter/QVCopyMask.h"
#include "plugin/filter/tests/CurrentRecord.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace {

using RunMode = FakeHost::RunMode;

struct Depth {
    int bits;
    int mode;
    double full; // full selection at this depth
    double half; // host value 128 at this depth
};

// Full scale at 16 bits is 32768, not 65535, so 128 becomes 128 * 32768 / 255 = 16448.25, kept as
// 16448. The float half is divided as float and only then widened; a division in double would give
// other low bits and fail the exact comparisons.
const Depth kDepths[] = {
    { 8, kImageModeRGBColor, 255.0, 128.0 },
    { 16, kImageModeRGB48, 32768.0, 16448.0 },
    { 32, kImageModeRGB96, 1.0, static_cast<float>(128.0f / 255.0f) },
};

// Takes x and y in the coordinates of the mask's bounds, not counted from its corner: a mask over
// (3, 2, 9, 7) has its last sample at (8, 6).
double MaskSample(const QVImageBuffer& mask, int x, int y)
{
    const uint8_t* at = mask.PixelAddress(x, y);
    switch (mask.bytesPerSample) {
    case 1:
        return *at;
    case 2: {
        uint16_t v;
        std::memcpy(&v, at, 2);
        return v;
    }
    // Every size other than 1 and 2 is read as a four-byte float, so bytesPerSample has to be
    // checked separately.
    default: {
        float v;
        std::memcpy(&v, at, 4);
        return v;
    }
    }
}

struct MaskRun {
    QVResult result;
    std::unique_ptr<QVImageBuffer> mask;
    // Both flags start as the opposite of what a run without selection must report, so a call that
    // forgets to write them fails that test.
    bool fromTransparency = true;
    bool uniform = false;
};

MaskRun Build(bool useTransparency)
{
    MaskRun run;
    run.result = QVCopyMask::CopyWholeMask(run.mask, useTransparency, run.fromTransparency, run.uniform);
    return run;
}

// Rect holds top, left, bottom, right, so the height (v) comes before the width (h).
const auto kWholeLayerFilter = [](FilterRecord& r) {
    r.filterRect = Rect { 0, 0, r.imageSize.v, r.imageSize.h };
};

// A missing selection is a success with a null mask and uniform set, so a caller must test the
// pointer even when the code is 0.
TEST(QVCopyMask, WithoutSelectionThereIsNoMask)
{
    for (const Depth& depth : kDepths) {
        CurrentRecord current(FakeDocument(8, 6, depth.bits, depth.mode));
        const MaskRun run = Build(false);
        EXPECT_EQ(run.result.Code(), 0);
        EXPECT_EQ(run.mask, nullptr);
        EXPECT_TRUE(run.uniform);
        EXPECT_FALSE(run.fromTransparency);
        EXPECT_EQ(current.host.OutstandingBuffers(), 0);
    }
}

// The host reports the whole layer as filter rectangle: the mask shrinks to the selected box.
// Samples convert 255 to full and 128 to half at every depth.
TEST(QVCopyMask, ASelectionOverTheWholeLayerShrinksToTheSelectedBox)
{
    for (const Depth& depth : kDepths) {
        SCOPED_TRACE(depth.bits);
        FakeDocument document(12, 10, depth.bits, depth.mode);
        document.SelectRect(IntRect(3, 2, 9, 7), 255);
        // One half-selected sample inside the box is enough to make the mask non-uniform.
        document.SetSelectionValue(4, 3, 128);
        CurrentRecord current(std::move(document), RunMode::Interactive, {}, kWholeLayerFilter);
        // Guards the premise: if the filter rectangle were already the selected box, the shrinking
        // below would not be exercised.
        ASSERT_EQ(QVPhotoshopUtil::GetFilterRect(), QVPhotoshopUtil::LayerArea());

        const MaskRun run = Build(false);
        ASSERT_EQ(run.result.Code(), 0);
        ASSERT_NE(run.mask, nullptr);
        EXPECT_TRUE(run.mask->ownsData);
        EXPECT_EQ(run.mask->bounds, IntRect(3, 2, 9, 7));
        EXPECT_EQ(run.mask->channels, 1);
        EXPECT_EQ(run.mask->bytesPerSample, depth.bits / 8);
        // Six 8-bit samples need only 6 bytes, so a row has to be padded to reach a multiple of 4.
        EXPECT_EQ(run.mask->rowBytes % 4, 0);
        // Right and bottom edges are exclusive, which makes (8, 6) the last sample of the box.
        EXPECT_EQ(MaskSample(*run.mask, 8, 6), depth.full);
        EXPECT_EQ(MaskSample(*run.mask, 4, 3), depth.half);
        EXPECT_FALSE(run.uniform);
        EXPECT_FALSE(run.fromTransparency);
        // The requests are cleared: the next advanceState hands out nothing.
        ASSERT_EQ(QVPhotoshopUtil::SafeAdvanceState(), 0);
        EXPECT_EQ(current.host.OutstandingBuffers(), 0);
        EXPECT_TRUE(current.host.Violations().empty());
    }
}

TEST(QVCopyMask, ASmallerFilterRectangleIsKept)
{
    FakeDocument document(12, 10, 16, kImageModeRGB48);
    document.SelectRect(IntRect(4, 4, 6, 6));
    CurrentRecord current(std::move(document), RunMode::Interactive, {}, [](FilterRecord& r) {
        // Top 2, left 1, bottom 9, right 11: part of the layer, yet larger than the selection. The
        // mask keeps this rectangle instead of shrinking to the 2 by 2 selection, and the samples
        // around it are 0.
        r.filterRect = Rect { 2, 1, 9, 11 };
    });
    const MaskRun run = Build(false);
    ASSERT_EQ(run.result.Code(), 0);
    EXPECT_EQ(run.mask->bounds, IntRect(1, 2, 11, 9));
    EXPECT_EQ(MaskSample(*run.mask, 1, 2), 0.0);
    EXPECT_EQ(MaskSample(*run.mask, 5, 5), 32768.0);
}

// Unlike the case without selection, uniform comes here with a real mask over the whole layer.
TEST(QVCopyMask, AFullSelectionIsUniform)
{
    for (const Depth& depth : kDepths) {
        FakeDocument document(7, 5, depth.bits, depth.mode);
        document.SelectRect(document.Bounds());
        CurrentRecord current(std::move(document));
        const MaskRun run = Build(false);
        ASSERT_EQ(run.result.Code(), 0);
        EXPECT_EQ(run.mask->bounds, IntRect(0, 0, 7, 5));
        EXPECT_TRUE(run.uniform);
    }
}

// The document is edited between the blocks, and each block installs a new record over its current
// state. The scopes end one record before the next one begins.
TEST(QVCopyMask, TransparencyAsTheSource)
{
    for (const Depth& depth : kDepths) {
        SCOPED_TRACE(depth.bits);
        FakeDocument document(10, 8, depth.bits, depth.mode, FakeDocument::Layer::Transparent);
        const int alpha = document.TransparencyPlane();
        document.FillPlane(alpha, 0.0);
        {
            // Fully transparent: a full mask over the filter rectangle, not from transparency.
            CurrentRecord current(document);
            const MaskRun run = Build(true);
            ASSERT_EQ(run.result.Code(), 0);
            EXPECT_EQ(run.mask->bounds, IntRect(0, 0, 10, 8));
            EXPECT_EQ(MaskSample(*run.mask, 9, 7), depth.full);
            EXPECT_FALSE(run.fromTransparency);
            EXPECT_TRUE(run.uniform);
        }
        document.SetSample(alpha, 2, 3, depth.half);
        document.SetSample(alpha, 6, 5, depth.full);
        {
            CurrentRecord current(document);
            const MaskRun run = Build(true);
            ASSERT_EQ(run.result.Code(), 0);
            // The box encloses the non-zero alpha samples at (2, 3) and (6, 5); with exclusive
            // edges that gives right 7 and bottom 6.
            EXPECT_EQ(run.mask->bounds, IntRect(2, 3, 7, 6));
            EXPECT_EQ(MaskSample(*run.mask, 2, 3), depth.half);
            EXPECT_EQ(MaskSample(*run.mask, 6, 5), depth.full);
            EXPECT_TRUE(run.fromTransparency);
            EXPECT_FALSE(run.uniform);
        }
        {
            // Without useTransparency a layer without selection has no mask.
            CurrentRecord current(document);
            EXPECT_EQ(Build(false).mask, nullptr);
        }
    }
}

TEST(QVCopyMask, FailuresLeaveNoMask)
{
    // Each failure needs a selection, since without one a null mask would come with code 0 and
    // prove nothing.
    auto selected = [] {
        FakeDocument document(8, 8);
        document.SelectRect(IntRect(1, 1, 5, 5));
        return document;
    };
    {
        // The user cancels in the host: aborted.
        CurrentRecord current(
            selected(), RunMode::Interactive, {}, {}, [](FakeHost& host) { host.CancelAtAdvanceState(1); });
        const MaskRun run = Build(false);
        EXPECT_EQ(run.result.Code(), 1);
        EXPECT_EQ(run.mask, nullptr);
    }
    {
        // 3 bytes per sample has no sample type.
        CurrentRecord current(selected(), RunMode::Interactive, {}, [](FilterRecord& r) { r.depth = 24; });
        const MaskRun run = Build(false);
        EXPECT_EQ(run.result.Code(), -1);
        EXPECT_EQ(run.mask, nullptr);
    }
    {
        CurrentRecord current(selected());
        // Refuses every plugin allocation whatever its size; both ways of building a mask must
        // then answer -108.
        PluginAllocation::SetFailureHookForTests([](uint64_t) { return true; });
        const MaskRun run = Build(false);
        EXPECT_EQ(run.result.Code(), -108);
        EXPECT_EQ(run.mask, nullptr);
        std::unique_ptr<QVImageBuffer> implicit;
        EXPECT_EQ(QVCopyMask::WholeMaskFromImplicitSelection(implicit).Code(), -108);
        EXPECT_EQ(implicit, nullptr);
    }
}

TEST(QVCopyMask, AMaskTooLargeToAddressIsOutOfMemory)
{
    CurrentRecord current(FakeDocument(4, 4));
    std::unique_ptr<QVImageBuffer> mask;
    // The width is 4,000,000,000, beyond a signed 32-bit int, so the size has to be worked out in
    // a wider type before it can be refused.
    const IntRect huge(-2000000000, 0, 2000000000, 3);
    EXPECT_EQ(QVCopyMask::WholeMaskImageFromConstantArea<uint8_t>(mask, huge, 255).Code(), -108);
    EXPECT_EQ(mask, nullptr);
}

TEST(QVCopyMask, ImplicitSelectionFillsTheFilterRectangle)
{
    FakeDocument document(9, 9, 16, kImageModeRGB48);
    document.SelectRect(IntRect(2, 2, 5, 6));
    CurrentRecord current(std::move(document));
    std::unique_ptr<QVImageBuffer> mask;
    ASSERT_EQ(QVCopyMask::WholeMaskFromImplicitSelection(mask).Code(), 0);
    EXPECT_EQ(mask->bounds, IntRect(2, 2, 5, 6));
    // The view's sample type has to match the 16-bit mask, where full selection is 32768.
    EXPECT_TRUE(SingleChannelImage<uint16_t>::View(*mask).IsUniform(32768));
}

TEST(SingleChannelImage, IsUniformComparesEverySample)
{
    SingleChannelImage<float> plane(IntRect(0, 0, 3, 2));
    plane.Fill(1.0f);
    EXPECT_TRUE(plane.IsUniform(1.0f));
    // NaN differs from every value, and (2, 1) is the last sample of the plane, so a comparison
    // that stops early would miss it.
    plane.At(2, 1) = std::nanf("");
    EXPECT_FALSE(plane.IsUniform(1.0f));
    // A plane without samples has nothing that differs, so it counts as uniform.
    EXPECT_TRUE(SingleChannelImage<float>().IsUniform(1.0f));
}

} // namespace
