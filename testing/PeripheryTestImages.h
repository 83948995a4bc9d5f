// Small builders and fakes shared by the imaging periphery tests.
#pragma once

#include "base/Image.h"
#include "base/SingleChannelImage.h"
#include "base/AbortTester.h"
#include "base/ProgressUpdateSink.h"

#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

namespace periphery_test {

// An image over bounds whose sample k of pixel (x, y) is value(x, y, k).
template <typename T>
std::unique_ptr<Image<T>> MakeImage(
    const IntRect& bounds, const PixelOrganization& format, const std::function<double(int, int, int)>& value)
{
    auto image = std::make_unique<Image<T>>(bounds, format);
    for (int y = bounds.top; y < bounds.bottom; ++y)
        for (int x = bounds.left; x < bounds.right; ++x)
            for (int k = 0; k < format.channels; ++k)
                image->At(x, y, k) = static_cast<T>(value(x, y, k));
    return image;
}

// A single-channel image over bounds filled row by row from values (missing values are 0).
template <typename T>
std::unique_ptr<SingleChannelImage<T>> MakePlane(const IntRect& bounds, std::initializer_list<double> values)
{
    auto plane = std::make_unique<SingleChannelImage<T>>(bounds);
    auto next = values.begin();
    for (int y = bounds.top; y < bounds.bottom; ++y)
        for (int x = bounds.left; x < bounds.right; ++x)
            plane->At(x, y) = next != values.end() ? static_cast<T>(*next++) : T(0);
    return plane;
}

template <typename T> bool SameSamples(const Image<T>& a, const Image<T>& b)
{
    if (!(a.Bounds() == b.Bounds()) || a.format.channels != b.format.channels)
        return false;
    for (int y = a.Bounds().top; y < a.Bounds().bottom; ++y)
        for (int x = a.Bounds().left; x < a.Bounds().right; ++x)
            for (int k = 0; k < a.format.channels; ++k)
                if (a.At(x, y, k) != b.At(x, y, k))
                    return false;
    return true;
}

class RecordingSink : public ProgressUpdateSink {
public:
    void UpdateProgress(double fraction) override { values.push_back(fraction); }
    std::vector<double> values;
};

// Answers false to the first `polls` calls of IsAborted and true from then on.
class AbortAfterPolls : public AbortTester {
public:
    explicit AbortAfterPolls(int pollsBeforeAbort)
        : remaining(pollsBeforeAbort)
    {
    }
    bool IsAborted() override
    {
        ++polls;
        return remaining-- <= 0;
    }
    int polls = 0;

private:
    int remaining;
};

} // namespace periphery_test
