// Coordinate mapping, mirroring, write-back and tiling of the tap and nearest-neighbour resamplers.
#include "imaging/ResampleFilters.h"
#include "imaging/ResampleImage.h"
#include "testing/ImageBuilders.h"
#include "testing/ImageCompare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <type_traits>
#include <vector>

using testimages::ImagesNear;
using testimages::MakeNoiseImage;
using testimages::MakeStepImage;

namespace {

const std::vector<float>& Table(int type, float factor = 1.0f)
{
    return *ResampleKernelTable(type, factor);
}

// A grey source whose columns hold the given values on every row.
std::shared_ptr<Image<uint8_t>> ColumnImage(int left, const std::vector<uint8_t>& columns, int height)
{
    auto image = Image<uint8_t>::Create(
        IntRect(left, 0, left + int(columns.size()), height), PixelOrganization::MakeGray());
    for (int y = 0; y < height; ++y)
        for (size_t x = 0; x < columns.size(); ++x)
            image->At(left + int(x), y, 0) = columns[x];
    return image;
}

} // namespace

TEST(TapResampler, EdgeColumnMirrorsWithoutRepeatingTheEdgePixel)
{
    // 2:1 enlargement: destination column 0 maps to source position left - 0.25, whose taps at
    // left - 1 (mirrored to left + 1) and left weigh 1/4 and 3/4 under the triangle.
    for (int left : { 0, 100 }) {
        const auto source = ColumnImage(left, { 0, 200, 0, 0, 0, 0, 0, 0, 0, 0 }, 4);
        Image<uint8_t> destination(IntRect(0, 0, 20, 8), PixelOrganization::MakeGray());
        QVImageUtils::ScaleImage4tap(
            destination, *source, source->Bounds(), destination.Bounds(), Table(kResampleTriangle));
        EXPECT_EQ(destination.At(0, 0, 0), 50) << "source left " << left;
        EXPECT_EQ(destination.At(1, 0, 0), 50) << "source left " << left; // left + 0.25
        EXPECT_EQ(destination.At(2, 0, 0), 150) << "source left " << left; // left + 0.75
    }
}

TEST(TapResampler, EqualRectanglesWithBicubicBarelyMove)
{
    // The entry read for distance 1 stands for 0.9998, so the outer taps keep a weight of about
    // 0.00005: invisible at 8 bits, up to 3 levels next to a full-range edge at 16 bits.
    const auto noise = MakeNoiseImage<uint8_t>(IntRect(0, 0, 23, 19), PixelOrganization::MakeRGB(), 4);
    Image<uint8_t> same8(noise->Bounds(), noise->format);
    QVImageUtils::ScaleImage4tap(same8, *noise, noise->Bounds(), noise->Bounds(), Table(kResampleBicubic));
    EXPECT_TRUE(ImagesNear(*noise, same8, 0));

    const auto step = MakeStepImage<uint16_t>(IntRect(0, 0, 16, 6), PixelOrganization::MakeGray(), 8);
    Image<uint16_t> same16(step->Bounds(), step->format);
    QVImageUtils::ScaleImage4tap(same16, *step, step->Bounds(), step->Bounds(), Table(kResampleBicubic));
    EXPECT_TRUE(ImagesNear(*step, same16, 3));
}

TEST(TapResampler, ResultsAreHeldToTheSampleRange)
{
    // A hard step enlarged with kernels that have negative lobes overshoots on both sides.
    const IntRect from(0, 0, 12, 6);
    const IntRect to(0, 0, 60, 30);
    const PixelOrganization gray = PixelOrganization::MakeGray();
    for (int type : { kResampleBicubic, kResampleWindowedSinc }) {
        const auto step8 = MakeStepImage<uint8_t>(from, gray, 6, 0.02, 0.98);
        const auto step16 = MakeStepImage<uint16_t>(from, gray, 6, 0.02, 0.98);
        const auto stepF = MakeStepImage<float>(from, gray, 6, 0.02, 0.98);
        const auto& table = Table(type);
        Image<uint8_t> out8(to, gray);
        Image<uint16_t> out16(to, gray);
        Image<float> outF(to, gray);
        if (type == kResampleBicubic) {
            QVImageUtils::ScaleImage4tap(out8, *step8, from, to, table);
            QVImageUtils::ScaleImage4tap(out16, *step16, from, to, table);
            QVImageUtils::ScaleImage4tap(outF, *stepF, from, to, table);
        } else {
            QVImageUtils::ScaleImage8tap(out8, *step8, from, to, table);
            QVImageUtils::ScaleImage8tap(out16, *step16, from, to, table);
            QVImageUtils::ScaleImage8tap(outF, *stepF, from, to, table);
        }
        // The step's own levels are 5 and 250 (8 bits). The bicubic kernel's negative lobe must
        // show as overshoot, held to the range; the sinc kernel ends at its first zero.
        uint8_t min8 = 255, max8 = 0;
        uint16_t min16 = 65535, max16 = 0;
        float minF = 2, maxF = -1;
        for (int y = to.top; y < to.bottom; ++y) {
            for (int x = to.left; x < to.right; ++x) {
                min8 = std::min(min8, out8.At(x, y, 0));
                max8 = std::max(max8, out8.At(x, y, 0));
                min16 = std::min(min16, out16.At(x, y, 0));
                max16 = std::max(max16, out16.At(x, y, 0));
                minF = std::min(minF, outF.At(x, y, 0));
                maxF = std::max(maxF, outF.At(x, y, 0));
            }
        }
        EXPECT_LE(max16, 32768) << type;
        EXPECT_GE(minF, 0.0f) << type;
        EXPECT_LE(maxF, 1.0f) << type;
        if (type == kResampleBicubic) {
            EXPECT_LT(min8, 5);
            EXPECT_GT(max8, 250);
            EXPECT_GT(max16, 32113); // 0.98 × 32768
            EXPECT_GT(maxF, 0.98f);
        }
    }

    // Full-range steps clamp exactly at the ends.
    const auto full16 = MakeStepImage<uint16_t>(from, gray, 6, 0.0, 1.0);
    Image<uint16_t> clamped(to, gray);
    QVImageUtils::ScaleImage4tap(clamped, *full16, from, to, Table(kResampleBicubic));
    uint16_t top = 0;
    for (int x = to.left; x < to.right; ++x)
        top = std::max(top, clamped.At(x, 0, 0));
    EXPECT_EQ(top, 32768);
}

TEST(Resamplers, TilesEqualTheWholeDestination)
{
    // A source away from the origin, a source rectangle inside it, and a destination image that
    // reaches beyond its rectangle, so edge mirroring and far positions are exercised too.
    const PixelOrganization rgba = PixelOrganization::MakeRGB(true);
    const auto source = MakeNoiseImage<uint8_t>(IntRect(5, 7, 42, 36), rgba, 5);
    const IntRect sourceRect(8, 9, 40, 34);
    struct Case {
        const char* name;
        IntRect destinationRect;
        int type;
    };
    const Case cases[] = {
        { "triangle up", IntRect(-3, 2, 60, 50), kResampleTriangle },
        { "triangle down", IntRect(-3, 2, 17, 13), kResampleTriangle },
        { "bicubic up", IntRect(-3, 2, 60, 50), kResampleBicubic },
        { "sinc up", IntRect(-3, 2, 60, 50), kResampleWindowedSinc },
        { "sinc down", IntRect(1, 1, 14, 11), kResampleWindowedSinc },
        { "nearest up", IntRect(-3, 2, 60, 50), kResampleNearestNeighbor },
        { "nearest down", IntRect(1, 1, 14, 11), kResampleNearestNeighbor },
        { "nearest shift", IntRect(-3, 2, 60, 50), kResampleNearestNeighborShift },
    };
    for (const Case& c : cases) {
        const IntRect outside = c.destinationRect.Expanded(4, 3);
        Image<uint8_t> whole(outside, rgba);
        ResampleImage(whole, *source, sourceRect, c.destinationRect, c.type);
        Image<uint8_t> tiled(outside, rgba);
        for (const IntRect& cell : outside.DivideIntoSquares(7)) {
            if (cell.IsEmpty())
                continue;
            Image<uint8_t> tile = tiled.SubImage(cell);
            ResampleImage(tile, *source, sourceRect, c.destinationRect, c.type);
        }
        EXPECT_TRUE(ImagesNear(whole, tiled, 0)) << c.name;
    }
}

TEST(NearestNeighbor, PlainStaysInsideTheRectangleShiftReachesTheImageEdge)
{
    // Inside the source rectangle the samples are 10, outside it 250.
    const IntRect bounds(0, 0, 20, 20);
    const IntRect sourceRect(5, 5, 15, 15);
    auto source = Image<uint8_t>::Create(bounds, PixelOrganization::MakeGray());
    source->Fill(250);
    source->Fill(10, sourceRect);
    // The destination reaches far past its rectangle, so positions fall outside sourceRect.
    const IntRect destinationRect(0, 0, 20, 20);
    const IntRect outside(-10, -10, 30, 30);

    Image<uint8_t> plain(outside, PixelOrganization::MakeGray());
    QVImageUtils::ScaleImageNearestNeighbor(plain, *source, sourceRect, destinationRect);
    Image<uint8_t> shifted(outside, PixelOrganization::MakeGray());
    QVImageUtils::ScaleImageNearestNeighborShift(shifted, *source, sourceRect, destinationRect);
    int plainOutside = 0, shiftedOutside = 0;
    for (int y = outside.top; y < outside.bottom; ++y) {
        for (int x = outside.left; x < outside.right; ++x) {
            plainOutside += plain.At(x, y, 0) == 250;
            shiftedOutside += shifted.At(x, y, 0) == 250;
        }
    }
    EXPECT_EQ(plainOutside, 0);
    EXPECT_GT(shiftedOutside, 0);
    // The shift variant held to the whole image: the far corner reads the image's corner.
    EXPECT_EQ(shifted.At(-10, -10, 0), 250);
}

TEST(NearestNeighbor, ShiftCopiesImagesWithEqualBounds)
{
    const auto source = MakeNoiseImage<uint16_t>(IntRect(2, 3, 12, 13), PixelOrganization::MakeRGB(), 6);
    Image<uint16_t> destination(source->Bounds(), source->format);
    QVImageUtils::ScaleImageNearestNeighborShift(
        destination, *source, IntRect(0, 0, 5, 5), IntRect(0, 0, 9, 7));
    EXPECT_TRUE(ImagesNear(*source, destination, 0));
}

TEST(NearestNeighbor, EveryDepthTakesTheSamePixels)
{
    // Samples encode their own column and row, so the output tells which pixel was taken.
    const IntRect bounds(0, 0, 30, 20);
    const PixelOrganization twoChannels(ColorSpace::Unspecified, 2, false);
    Image<uint8_t> source8(bounds, twoChannels);
    Image<uint16_t> source16(bounds, twoChannels);
    Image<float> sourceF(bounds, twoChannels);
    for (int y = 0; y < 20; ++y) {
        for (int x = 0; x < 30; ++x) {
            source8.At(x, y, 0) = uint8_t(x), source8.At(x, y, 1) = uint8_t(y);
            source16.At(x, y, 0) = uint16_t(x), source16.At(x, y, 1) = uint16_t(y);
            sourceF.At(x, y, 0) = float(x), sourceF.At(x, y, 1) = float(y);
        }
    }
    const IntRect sourceRect(3, 2, 27, 19);
    const IntRect destinationRect(0, 0, 41, 13);
    Image<uint8_t> out8(destinationRect, twoChannels);
    Image<uint16_t> out16(destinationRect, twoChannels);
    Image<float> outF(destinationRect, twoChannels);
    QVImageUtils::ScaleImageNearestNeighbor(out8, source8, sourceRect, destinationRect);
    QVImageUtils::ScaleImageNearestNeighbor(out16, source16, sourceRect, destinationRect);
    QVImageUtils::ScaleImageNearestNeighbor(outF, sourceF, sourceRect, destinationRect);
    for (int y = 0; y < 13; ++y) {
        for (int x = 0; x < 41; ++x) {
            for (int k = 0; k < 2; ++k) {
                ASSERT_EQ(out8.At(x, y, k), out16.At(x, y, k));
                ASSERT_EQ(float(out8.At(x, y, k)), outF.At(x, y, k));
            }
        }
    }
    // Centres map onto centres: the middle destination column takes the middle source column.
    EXPECT_EQ(out8.At(20, 6, 0), 15);
}

TEST(Resamplers, MismatchedLayoutsAreRefusedBeforeAnyWrite)
{
    const auto source = MakeNoiseImage<uint8_t>(IntRect(0, 0, 10, 10), PixelOrganization::MakeRGB(true), 7);
    Image<uint8_t> destination(IntRect(0, 0, 20, 20), PixelOrganization::MakeRGB());
    destination.Fill(9);
    EXPECT_THROW(QVImageUtils::ScaleImage4tap(
                     destination, *source, source->Bounds(), destination.Bounds(), Table(kResampleTriangle)),
        std::invalid_argument);
    EXPECT_THROW(
        QVImageUtils::ScaleImageNearestNeighbor(destination, *source, source->Bounds(), destination.Bounds()),
        std::invalid_argument);
    EXPECT_TRUE(testimages::ImageIsConstant(destination, { 9 }, 0));
}

TEST(Resamplers, TinySourcesStayInsideTheirBounds)
{
    // Sources narrower than the tap window cannot be mirrored once into range; reads are held
    // to the edge instead of leaving the image (the sanitizer build checks the reads).
    for (const IntRect& tiny : { IntRect(0, 0, 1, 1), IntRect(4, 4, 6, 5), IntRect(0, 0, 3, 2) }) {
        const auto source = MakeNoiseImage<uint16_t>(tiny, PixelOrganization::MakeRGB(), 8);
        Image<uint16_t> destination(IntRect(-3, -3, 12, 9), source->format);
        QVImageUtils::ScaleImage8tap(
            destination, *source, tiny, IntRect(0, 0, 9, 6), Table(kResampleWindowedSinc));
        QVImageUtils::ScaleImage4tap(
            destination, *source, tiny, IntRect(0, 0, 9, 6), Table(kResampleBicubic));
        if (tiny.Area() == 1) {
            EXPECT_TRUE(testimages::ImageIsConstant(destination,
                { double(source->At(0, 0, 0)), double(source->At(0, 0, 1)), double(source->At(0, 0, 2)) },
                0));
        }
    }
}

// Colour rows are filtered several samples at a time and grey ones one at a time; every
// channel of a colour resample must equal the resample of that channel alone, including the
// columns at the source's right edge and destinations of every width.
template <typename T> void CheckChannelsAgainstGrey()
{
    const IntRect sourceBounds(3, 2, 34, 23);
    const auto colour = MakeNoiseImage<T>(sourceBounds, PixelOrganization::MakeRGB(), 11);
    std::vector<std::shared_ptr<Image<T>>> planes;
    for (int c = 0; c < 3; ++c) {
        planes.push_back(Image<T>::Create(sourceBounds, PixelOrganization::MakeGray()));
        for (int y = sourceBounds.top; y < sourceBounds.bottom; ++y)
            for (int x = sourceBounds.left; x < sourceBounds.right; ++x)
                planes.back()->At(x, y, 0) = colour->At(x, y, c);
    }
    struct Case {
        const char* name;
        IntRect sourceRect;
        IntRect destinationRect;
    };
    const Case cases[] = {
        { "up, whole source", sourceBounds, IntRect(0, 0, 127, 45) },
        { "up, uneven", IntRect(5, 4, 30, 20), IntRect(-2, 1, 61, 39) },
        { "down", sourceBounds, IntRect(0, 0, 13, 9) },
        { "one column", IntRect(33, 2, 34, 23), IntRect(0, 0, 5, 30) },
    };
    const auto resample = [](int type, Image<T>& to, const Image<T>& from, const IntRect& sourceRect,
                              const IntRect& destinationRect) {
        if (type == kResampleBicubic)
            QVImageUtils::ScaleImage4tap(to, from, sourceRect, destinationRect, Table(type));
        else
            QVImageUtils::ScaleImage8tap(to, from, sourceRect, destinationRect, Table(type));
    };
    for (const int type : { kResampleBicubic, kResampleWindowedSinc }) {
        for (const Case& c : cases) {
            for (const int width : { 1, 2, 3, 5, 8, 17 }) {
                // Destinations of several widths, each ending at the destination rectangle's
                // right edge, where taps reach the source's last column.
                const IntRect bounds(c.destinationRect.right - width, c.destinationRect.top,
                    c.destinationRect.right, c.destinationRect.bottom);
                Image<T> result(bounds, colour->format);
                resample(type, result, *colour, c.sourceRect, c.destinationRect);
                for (int channel = 0; channel < 3; ++channel) {
                    Image<T> grey(bounds, PixelOrganization::MakeGray());
                    resample(type, grey, *planes[channel], c.sourceRect, c.destinationRect);
                    for (int y = bounds.top; y < bounds.bottom; ++y)
                        for (int x = bounds.left; x < bounds.right; ++x)
                            ASSERT_EQ(result.At(x, y, channel), grey.At(x, y, 0))
                                << c.name << " type " << type << " width " << width << " at " << x << ","
                                << y << " channel " << channel;
                }
            }
        }
    }
}

TEST(TapResampler, ColourChannelsEqualTheirGreyResamples)
{
    CheckChannelsAgainstGrey<uint8_t>();
    CheckChannelsAgainstGrey<uint16_t>();
    CheckChannelsAgainstGrey<float>();
}

// The rows one at a time are ScaleImage4tap's rows, whatever the channels and depth, at a
// destination that reaches beyond its rectangle.
TEST(TapResampler, RowsOneAtATimeEqualTheImagesRows)
{
    const IntRect sourceRect(8, 9, 40, 34);
    const IntRect destinationRect(-3, 2, 97, 71);
    const IntRect target(-5, 0, 90, 74);
    for (const PixelOrganization& format :
        { PixelOrganization::MakeRGB(), PixelOrganization::MakeGray(), PixelOrganization::MakeRGB(true) }) {
        SCOPED_TRACE(format.channels);
        const auto source8 = MakeNoiseImage<uint8_t>(IntRect(5, 7, 42, 36), format, 3);
        const auto source16 = MakeNoiseImage<uint16_t>(IntRect(5, 7, 42, 36), format, 4);
        const auto check = [&](const auto& source) {
            using T = std::remove_cv_t<std::remove_reference_t<decltype(source->At(0, 0, 0))>>;
            for (int type : { kResampleBicubic, kResampleTriangle }) {
                Image<T> whole(target, format);
                QVImageUtils::ScaleImage4tap(whole, *source, sourceRect, destinationRect, Table(type));
                QVImageUtils::FourTapRows<T> rows(*source, sourceRect, destinationRect, target, Table(type));
                std::vector<T> row(size_t(target.Width()) * size_t(format.channels));
                for (int y = target.top; y < target.bottom; ++y) {
                    rows.Next(row.data());
                    ASSERT_TRUE(std::equal(row.begin(), row.end(), whole.PixelAddress(target.left, y)))
                        << "type " << type << ", row " << y << ", " << sizeof(T) * 8 << " bits";
                }
            }
        };
        check(source8);
        check(source16);
    }
}
