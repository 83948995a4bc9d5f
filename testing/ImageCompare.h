// Test comparisons of images with an explicit tolerance, reporting where they differ.
#pragma once

#include "base/Image.h"
#include "base/SingleChannelImage.h"

#include <gtest/gtest.h>

#include <vector>

// Tolerances are in sample units of T (1 = one 8-bit level at 8 bits, one 16-bit level at
// 16 bits). Keep them small and explicit: raising one hides real faults.
namespace testimages {

// Passes when both images have the same bounds and channel count and no sample differs by
// more than tolerance; otherwise names the worst sample, its position and how many differ.
template <typename T>
::testing::AssertionResult ImagesNear(const Image<T>& expected, const Image<T>& actual, double tolerance);
// The same over rect only (which must lie inside both images).
template <typename T>
::testing::AssertionResult ImagesNear(
    const Image<T>& expected, const Image<T>& actual, const IntRect& rect, double tolerance);
template <typename T>
::testing::AssertionResult PlanesNear(
    const SingleChannelImage<T>& expected, const SingleChannelImage<T>& actual, double tolerance);

// Passes when every pixel of rect carries the given samples (one per channel, or one value for
// all channels) within tolerance.
template <typename T>
::testing::AssertionResult ImageIsConstant(
    const Image<T>& image, const std::vector<double>& samples, double tolerance);

// Largest absolute sample difference over the common bounds (0 when they do not overlap).
template <typename T> double MaxAbsDifference(const Image<T>& a, const Image<T>& b);

} // namespace testimages
