// Pixel reading over the stand-in host: rates, result mapping, views, owned images at every
// depth, allocation failures and the channel ports.
#include "plugin/filter/QVPhotoshopUtil.h"
#include "plugin/filter/tests/CurrentRecord.h"

#include "base/RenderException.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <new>

namespace {

using RunMode = FakeHost::RunMode;

// Checks reading pixels through the host: what is requested, how a failure is reported and who
// owns the memory. A read sets the request, lets advanceState deliver it and then either copies
// the samples into an Image with its own memory or wraps the host's buffer in a QVImageBuffer
// view, which ends with the next advanceState. PatternDocument makes every sample computable from
// its plane and position, so PatternValue supplies the expected pixels. The host's logs of
// requests, open buffers and violations are checked as well, because correct pixels alone don't
// show that the requests were in order.
TEST(QVPhotoshopUtilReading, HostResultsMapToResultCodes)
{
    // Four codes come out: 0 for success, 1 for a cancel, -108 for lack of memory and -1 for
    // everything else. The host's -128 joins the cancels and -12100 the memory errors, while
    // unknown values of either sign, such as 42 and -50, become -1.
    const std::pair<int, int> cases[] = { { 0, 0 }, { 1, 1 }, { -1, -1 }, { -108, -108 }, { -12100, -108 },
        { -128, 1 }, { 42, -1 }, { -50, -1 } };
    for (const auto& c : cases)
        EXPECT_EQ(QVPhotoshopUtil::HostResultToQVResult(c.first).Code(), c.second) << c.first;
}

TEST(QVPhotoshopUtilReading, ScalesBecomeRatesOfAtLeastOne)
{
    // Rates are 16.16 fixed point, so 2.5 becomes 2.5 * 65536 = 163840. Scales below 1, NaN and
    // infinity all fall back to 65536, that is 1.0. A finite scale that is too large is held at
    // 32767.0 instead, which still fits in 32 bits.
    const std::pair<double, HostFixed> cases[] = {
        { 0.5, 65536 },
        { 1.0, 65536 },
        { 2.0, 131072 },
        { 2.5, 163840 },
        { 4.0, 262144 },
        { std::nan(""), 65536 },
        { -3.0, 65536 },
        { std::numeric_limits<double>::infinity(), 65536 },
        { 1e12, 32767 * 65536 },
    };
    for (const auto& c : cases)
        EXPECT_EQ(QVPhotoshopUtil::RateFromScale(c.first), c.second) << c.first;
}

// The rectangle names positions on the coarse grid; each position is the top-left sample of its
// cell of the document.
TEST(QVPhotoshopUtilReading, ReadsAtARateTakeTheTopLeftSampleOfEachCell)
{
    CurrentRecord current(PatternDocument(20, 16));
    const std::unique_ptr<Image<uint8_t>> half
        = QVPhotoshopUtil::ReadCurrentLayer<uint8_t>(IntRect(1, 2, 9, 8), 2.0);
    ASSERT_NE(half, nullptr);
    // This form leaves its rate in the record; the form that fills a shared image restores the
    // earlier one, as the next test shows.
    EXPECT_EQ(current.record->inputRate, 131072);
    EXPECT_EQ(half->Bounds(), IntRect(1, 2, 9, 8));
    // Grid position (8, 7) is document sample (16, 14), so the last cell read still lies inside
    // the 20 by 16 layer.
    for (int y = 2; y < 8; ++y)
        for (int x = 1; x < 9; ++x)
            for (int k = 0; k < 3; ++k)
                ASSERT_EQ(half->At(x, y, k), PatternValue(k, 2 * x, 2 * y, 8)) << x << "," << y;

    // A scale below 1 reads at 1.
    const std::unique_ptr<Image<uint8_t>> full
        = QVPhotoshopUtil::ReadCurrentLayer<uint8_t>(IntRect(3, 3, 5, 4), 0.5);
    ASSERT_NE(full, nullptr);
    EXPECT_EQ(current.record->inputRate, 65536);
    EXPECT_EQ(full->At(4, 3, 1), PatternValue(1, 4, 3, 8));
    EXPECT_TRUE(current.host.Violations().empty());
}

// The whole layer at 2.5 asks for the whole size zoomed out by 2 at rate 2.5, and the form
// with a shared image puts the record's rate back.
TEST(QVPhotoshopUtilReading, EntireLayerAtAFractionalScale)
{
    CurrentRecord current(PatternDocument(5, 5));
    // 3.0 is neither the default rate nor the one requested, so finding it again afterwards proves
    // it was put back.
    current.record->inputRate = 0x30000;
    std::shared_ptr<Image<uint8_t>> image;
    ASSERT_EQ(QVPhotoshopUtil::ReadEntireCurrentLayer<uint8_t>(image, 2.5).Code(), 0);
    const FakeHost::Request& request = current.host.Requests().back();
    EXPECT_EQ(request.rect, IntRect(0, 0, 2, 2));
    EXPECT_EQ(request.rate, 163840);
    EXPECT_EQ(current.record->inputRate, 0x30000);
    ASSERT_NE(image, nullptr);
    // Grid position 1 lies at 1 * 2.5 = 2.5 in the document, and the sample taken is the one at 2.
    EXPECT_EQ(image->At(1, 1, 2), PatternValue(2, 2, 2, 8));
    EXPECT_EQ(image->At(1, 0, 0), PatternValue(0, 2, 0, 8));
}

// T has to have the size of the host's samples at this depth. The last part reads with another
// size on purpose and expects no image.
template <typename T> void ExpectOwnedCopyOfTheLayer(int depth, int mode)
{
    SCOPED_TRACE("depth " + std::to_string(depth));
    CurrentRecord current(PatternDocument(7, 5, depth, mode, FakeDocument::Layer::Transparent));
    const std::unique_ptr<Image<T>> image = QVPhotoshopUtil::ReadCurrentLayer<T>();
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(image->OwnsData());
    EXPECT_EQ(image->Bounds(), IntRect(0, 0, 7, 5));
    EXPECT_EQ(image->format, QVPhotoshopUtil::InputOrganization());
    EXPECT_EQ(image->buffer.rowBytes % 4, 0);
    // Four planes are compared: three of colour and, at k = 3, the transparency.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x)
            for (int k = 0; k < 4; ++k)
                ASSERT_EQ(image->At(x, y, k), static_cast<T>(PatternValue(k, x, y, depth)));

    std::shared_ptr<Image<T>> shared;
    // A partial read keeps the layer's coordinates, so its last pixel is At(5, 3), not At(3, 2).
    ASSERT_EQ(QVPhotoshopUtil::ReadCurrentLayer<T>(IntRect(2, 1, 6, 4), shared, 1.0).Code(), 0);
    ASSERT_NE(shared, nullptr);
    EXPECT_EQ(shared->Bounds(), IntRect(2, 1, 6, 4));
    EXPECT_EQ(shared->At(5, 3, 3), static_cast<T>(PatternValue(3, 5, 3, depth)));

    // A sample type of another size than the host's is refused instead of read past the rows.
    if (depth != 8)
        EXPECT_EQ(QVPhotoshopUtil::ReadCurrentLayer<uint8_t>(), nullptr);
    else
        EXPECT_EQ(QVPhotoshopUtil::ReadCurrentLayer<uint16_t>(), nullptr);
    EXPECT_TRUE(current.host.Violations().empty());
}

TEST(QVPhotoshopUtilReading, OwnedImagesAtEveryDepth)
{
    ExpectOwnedCopyOfTheLayer<uint8_t>(8, kImageModeRGBColor);
    ExpectOwnedCopyOfTheLayer<uint16_t>(16, kImageModeRGB48);
    ExpectOwnedCopyOfTheLayer<float>(32, kImageModeRGB96);
}

// An empty rectangle is a success with an empty image. Null is kept for failure, so callers can
// tell the two apart.
TEST(QVPhotoshopUtilReading, AnEmptyRectangleMakesAnImageWithoutRows)
{
    CurrentRecord current(PatternDocument(4, 4));
    const std::unique_ptr<Image<uint8_t>> image = QVPhotoshopUtil::ReadCurrentLayer<uint8_t>(IntRect(), 1.0);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Height(), 0);
    std::shared_ptr<Image<uint8_t>> shared;
    // Zero width is enough to be empty, even though this rectangle spans one row.
    EXPECT_EQ(QVPhotoshopUtil::ReadCurrentLayer<uint8_t>(IntRect(2, 2, 2, 3), shared, 1.0).Code(), 0);
    ASSERT_NE(shared, nullptr);
    EXPECT_TRUE(shared->IsEmpty());
    EXPECT_EQ(current.host.OutstandingBuffers(), 0);
}

TEST(QVPhotoshopUtilReading, ViewsShowTheHostsBuffer)
{
    FakeDocument document = PatternDocument(9, 6, 16, kImageModeRGB48, FakeDocument::Layer::Transparent);
    document.SelectRect(IntRect(2, 1, 8, 5), 200);
    CurrentRecord current(std::move(document));

    std::unique_ptr<QVImageBuffer> layer;
    QVPhotoshopUtil::Read_Layer(layer, IntRect(2, 1, 5, 3), 1.0);
    ASSERT_NE(layer, nullptr);
    EXPECT_FALSE(layer->ownsData);
    EXPECT_EQ(layer->channels, 4);
    EXPECT_EQ(layer->bytesPerSample, 2);
    // The view takes over the host's row stride, which need not equal width times pixel size.
    EXPECT_EQ(layer->rowBytes, current.record->inRowBytes);
    EXPECT_EQ(layer->bounds, IntRect(2, 1, 5, 3));
    uint16_t sample;
    // Pixels interleave four samples of 2 bytes, so plane 3 starts 6 bytes into the pixel.
    std::memcpy(&sample, layer->PixelAddress(4, 2) + 2 * 3, 2);
    EXPECT_EQ(sample, PatternValue(3, 4, 2, 16));

    // The transparency plane alone, at the image's depth.
    std::unique_ptr<QVImageBuffer> opacity;
    // This request runs another advanceState, which ends the buffer behind the layer view; that
    // view must not be read from here on.
    ASSERT_EQ(QVPhotoshopUtil::RequestInputOpacityChannel(opacity, IntRect(0, 0, 9, 6)).Code(), 0);
    EXPECT_EQ(opacity->channels, 1);
    EXPECT_EQ(opacity->bytesPerSample, 2);
    std::memcpy(&sample, opacity->PixelAddress(8, 5), 2);
    EXPECT_EQ(sample, PatternValue(3, 8, 5, 16));
    // Transparency comes after the three colour planes 0 to 2.
    EXPECT_EQ(current.host.Requests().back().loPlane, 3);

    // The host's mask is 8-bit whatever the image's depth.
    std::unique_ptr<QVImageBuffer> mask;
    ASSERT_EQ(QVPhotoshopUtil::RequestMask(mask, IntRect(2, 1, 8, 5)).Code(), 0);
    EXPECT_EQ(QVPhotoshopUtil::MaskBytesPerChannel(), 1);
    EXPECT_EQ(mask->bytesPerSample, 1);
    EXPECT_EQ(mask->channels, 1);
    // The selection value 200 arrives as it is, without being scaled to the 16-bit image.
    EXPECT_EQ(*mask->PixelAddress(7, 4), 200);
    // The requests are cleared at once; the buffer lasts until the next advanceState.
    EXPECT_EQ(QVPhotoshopUtil::GetMaskRect().Area(), 0);
    ASSERT_EQ(QVPhotoshopUtil::SafeAdvanceState(), 0);
    EXPECT_EQ(current.host.OutstandingBuffers(), 0);
    EXPECT_TRUE(current.host.Violations().empty());
}

TEST(QVPhotoshopUtilReading, HostRefusalsAreMappedByEveryReader)
{
    const std::pair<int16_t, int> cases[] = { { -128, 1 }, { -12100, -108 }, { -108, -108 }, { 42, -1 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        FakeDocument document
            = PatternDocument(6, 6, 8, kImageModeRGBColor, FakeDocument::Layer::Transparent);
        document.SelectRect(IntRect(1, 1, 4, 4));
        CurrentRecord current(std::move(document));
        // Six calls are set to fail although five are expected, so even the last reader meets the
        // error and one unwanted extra call would still be counted.
        for (int call = 1; call <= 6; ++call)
            current.host.FailAdvanceStateAt(call, c.first);

        std::unique_ptr<QVImageBuffer> view;
        EXPECT_EQ(QVPhotoshopUtil::RequestMask(view, IntRect(1, 1, 4, 4)).Code(), c.second);
        EXPECT_EQ(QVPhotoshopUtil::RequestInputOpacityChannel(view, IntRect(0, 0, 6, 6)).Code(), c.second);
        EXPECT_EQ(view, nullptr);
        std::shared_ptr<Image<uint8_t>> shared;
        EXPECT_EQ(
            QVPhotoshopUtil::ReadCurrentLayer<uint8_t>(IntRect(0, 0, 2, 2), shared, 1.0).Code(), c.second);
        EXPECT_EQ(shared, nullptr);
        // This form has no result code to return, so null stands for every kind of failure.
        EXPECT_EQ(QVPhotoshopUtil::ReadCurrentLayer<uint8_t>(IntRect(0, 0, 2, 2), 1.0), nullptr);
        // Read_Layer returns nothing and reports by exception instead: a cancel, a lack of memory
        // and any other error each have a type of their own.
        switch (c.second) {
        case 1:
            EXPECT_THROW(QVPhotoshopUtil::Read_Layer(view, IntRect(0, 0, 2, 2), 1.0), RenderAbortException);
            break;
        case -108:
            EXPECT_THROW(QVPhotoshopUtil::Read_Layer(view, IntRect(0, 0, 2, 2), 1.0), std::bad_alloc);
            break;
        default:
            EXPECT_THROW(QVPhotoshopUtil::Read_Layer(view, IntRect(0, 0, 2, 2), 1.0), RenderException);
            break;
        }
        // One call each for the mask, the transparency, the shared image, the owned image and
        // Read_Layer: a failed read is not tried again.
        EXPECT_EQ(current.host.AdvanceStateCalls(), 5);
    }
}

TEST(QVPhotoshopUtilReading, AnImageThatCannotBeAllocatedIsNoneOrOutOfMemory)
{
    CurrentRecord current(PatternDocument(8, 8));
    PluginAllocation::SetFailureHookForTests([](uint64_t bytes) { return bytes > 0; });
    EXPECT_EQ(QVPhotoshopUtil::ReadCurrentLayer<uint8_t>(), nullptr);
    std::shared_ptr<Image<uint8_t>> shared
        = Image<uint8_t>::Create(IntRect(0, 0, 1, 1), PixelOrganization::MakeRGB());
    // Kept to show that a failed read leaves the caller's pointer as it was instead of clearing
    // it.
    const Image<uint8_t>* before = shared.get();
    EXPECT_EQ(QVPhotoshopUtil::ReadCurrentLayer<uint8_t>(IntRect(0, 0, 8, 8), shared, 1.0).Code(), -108);
    EXPECT_EQ(shared.get(), before);
    // Without the hook, the refusal below has to come from the size of the image.
    PluginAllocation::SetFailureHookForTests({});

    // An image too large to address is refused before anything is allocated or requested.
    const int advances = current.host.AdvanceStateCalls();
    // The width is 2147483647 + 2147483647 = 4294967294, too large for a signed 32-bit int, so the
    // check has to calculate in a wider type.
    const IntRect huge(std::numeric_limits<int32_t>::min() + 1, 0, std::numeric_limits<int32_t>::max(), 2);
    EXPECT_EQ(QVPhotoshopUtil::ReadCurrentLayer<uint8_t>(huge, 1.0), nullptr);
    EXPECT_EQ(current.host.AdvanceStateCalls(), advances);
}

TEST(QVPhotoshopUtilReading, ChannelPortsAndTheirReads)
{
    {
        CurrentRecord layer(PatternDocument(4, 4, 8, kImageModeRGBColor, FakeDocument::Layer::Transparent));
        EXPECT_EQ(QVPhotoshopUtil::CountChannels(layer.record->documentInfo->targetCompositeChannels), 3);
        EXPECT_EQ(QVPhotoshopUtil::CountChannels(nullptr), 0);
        EXPECT_TRUE(QVPhotoshopUtil::ChannelPortsAvailable());
        EXPECT_TRUE(QVPhotoshopUtil::ChannelPortsSuiteAvailable());
        // The probe releases the suite it acquired.
        EXPECT_EQ(layer.host.Acquisitions(kChannelPortsSuiteName, 2), 1);
        EXPECT_EQ(layer.host.Releases(kChannelPortsSuiteName, 2), 1);

        const VRect write { 0, 0, 2, 2 };
        // Starts as all zeros, so a right edge of 2 later on can only come from the host writing
        // through the pointer.
        VRect wrote {};
        ReadPixelsParameters parameters { layer.record->documentInfo->targetCompositeChannels->port, nullptr,
            &write, nullptr, &wrote };
        // The same parameters go first through the record's own procedures and then through the
        // suite; the throughSuite flags below tell the two routes apart.
        EXPECT_EQ(QVPhotoshopUtil::SafeReadPixels(&parameters), 0);
        EXPECT_EQ(QVPhotoshopUtil::SafeReadPixels2(&parameters), 0);
        ASSERT_EQ(layer.host.PortReads().size(), 2u);
        EXPECT_FALSE(layer.host.PortReads()[0].throughSuite);
        EXPECT_TRUE(layer.host.PortReads()[1].throughSuite);
        EXPECT_EQ(wrote.right, 2);

        // Without the record's procedures the call answers -1 instead of following a null pointer.
        layer.record->channelPortProcs = nullptr;
        EXPECT_EQ(QVPhotoshopUtil::SafeReadPixels(&parameters), -1);
    }
    {
        // A background has no transparency lists.
        CurrentRecord background(PatternDocument(4, 4));
        // The suite check also asks for transparency lists, so it can say no while the general
        // check on the next line says yes.
        EXPECT_FALSE(QVPhotoshopUtil::ChannelPortsSuiteAvailable());
        EXPECT_TRUE(QVPhotoshopUtil::ChannelPortsAvailable());
    }
    {
        CurrentRecord refused(PatternDocument(4, 4, 8, kImageModeRGBColor, FakeDocument::Layer::Transparent),
            RunMode::Interactive, {}, {}, [](FakeHost& host) {
                // Versions 2 and 3 are both refused, so neither can stand in for the other.
                host.RefuseSuite(kChannelPortsSuiteName, 2);
                host.RefuseSuite(kChannelPortsSuiteName, 3);
            });
        EXPECT_FALSE(QVPhotoshopUtil::ChannelPortsSuiteAvailable());
        EXPECT_FALSE(QVPhotoshopUtil::ChannelPortsAvailable());
        // Empty parameters will do, because without the suite the answer is -1 whatever they hold.
        ReadPixelsParameters parameters {};
        EXPECT_EQ(QVPhotoshopUtil::SafeReadPixels2(&parameters), -1);
    }
}

} // namespace
