// The smart-crop centre of a whole image: found at both depths on the reduced copy, the middle for
// what cannot be estimated, and out of memory passed on to be reported apart.
#include "product/SmartCropAnalysis.h"

#include "base/Image.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// While set, every allocation through operator new fails, as when memory runs out.
std::atomic<bool> gOutOfMemory { false };

} // namespace

void* operator new(std::size_t size)
{
    if (gOutOfMemory.load(std::memory_order_relaxed))
        throw std::bad_alloc();
    if (void* memory = std::malloc(size == 0 ? 1 : size))
        return memory;
    throw std::bad_alloc();
}

void operator delete(void* memory) noexcept
{
    std::free(memory);
}

void operator delete(void* memory, std::size_t) noexcept
{
    std::free(memory);
}

namespace {

// A black RGB image, larger than the reduced copy, with a white block around spot (normalised).
template <class T> QVImageBuffer Spot(const QPointF& spot, int channels = 3)
{
    QVImageBuffer pixels(IntRect(0, 0, 2048, 1536), channels, sizeof(T));
    const int cx = static_cast<int>(spot.x() * 2048);
    const int cy = static_cast<int>(spot.y() * 1536);
    for (int y = cy - 60; y < cy + 60; ++y) {
        T* row = reinterpret_cast<T*>(pixels.PixelAddress(cx - 60, y));
        for (int i = 0; i < 120 * channels; ++i)
            row[i] = T(~T(0));
    }
    return pixels;
}

TEST(SmartCropAnalysis, TheCentreLiesAtWhatStandsOutAtBothDepths)
{
    const QPointF spot(0.75, 0.25);
    for (const QPointF centre : { EstimateSmartCropCentre(Spot<uint8_t>(spot), PixelOrganization::MakeRGB()),
             EstimateSmartCropCentre(Spot<uint16_t>(spot), PixelOrganization::MakeRGB()) }) {
        EXPECT_NEAR(centre.x(), spot.x(), 0.02);
        EXPECT_NEAR(centre.y(), spot.y(), 0.02);
    }
}

TEST(SmartCropAnalysis, WhatCannotBeEstimatedIsTheMiddleAndOutOfMemoryPassesThrough)
{
    const QPointF middle(0.5, 0.5);
    const QPointF spot(0.75, 0.25);
    EXPECT_EQ(EstimateSmartCropCentre(QVImageBuffer(), PixelOrganization::MakeRGB()), middle);
    // Samples of another depth, and a format the buffer does not hold (the view refuses it).
    EXPECT_EQ(
        EstimateSmartCropCentre(QVImageBuffer(IntRect(0, 0, 64, 48), 3, 4), PixelOrganization::MakeRGB()),
        middle);
    EXPECT_EQ(EstimateSmartCropCentre(Spot<uint8_t>(spot), PixelOrganization::MakeRGB(true)), middle);

    for (const int depth : { 1, 2 }) {
        SCOPED_TRACE(depth);
        const QVImageBuffer pixels = depth == 1 ? Spot<uint8_t>(spot) : Spot<uint16_t>(spot);
        bool outOfMemory = false;
        gOutOfMemory = true;
        try {
            EstimateSmartCropCentre(pixels, PixelOrganization::MakeRGB());
        } catch (const std::bad_alloc&) {
            outOfMemory = true;
        }
        gOutOfMemory = false;
        EXPECT_TRUE(outOfMemory) << "running out of memory was taken for an image without a centre";
    }
}

} // namespace
