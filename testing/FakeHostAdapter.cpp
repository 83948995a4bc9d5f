// In-memory host adapter for render tests.
#include "testing/FakeHostAdapter.h"

#include <cstring>

int FakeHostAdapter::ReadMaskPixels(const IntRect& rect, QVImageBuffer& dst)
{
    maskReads.push_back(rect);
    if (maskReadResult != 0)
        return maskReadResult;
    const IntRect& bounds = dst.bounds;
    for (int y = bounds.top; y < bounds.bottom; ++y) {
        for (int x = bounds.left; x < bounds.right; ++x) {
            uint8_t* sample = dst.PixelAddress(x, y);
            if (dst.bytesPerSample == 2) {
                std::memcpy(sample, &maskValue, sizeof maskValue);
            } else {
                *sample = static_cast<uint8_t>(maskValue);
            }
        }
    }
    return 0;
}

int FakeHostAdapter::ReadInputPixels(QVImageBuffer& dst)
{
    if (!image || image->pixelBytes != dst.pixelBytes)
        return -1;
    dst.CopyFrom(dst.bounds, *image);
    return 0;
}

int FakeHostAdapter::ReadScaledInputPixels(QVImageBuffer& dst, const Vector2<int>& size)
{
    readSizes.push_back(size);
    if (readResult != 0)
        return readResult;
    if (!image || size.x != layerRect.Width() || size.y != layerRect.Height())
        return -1;
    return ReadInputPixels(dst);
}

int FakeHostAdapter::WriteOutputPixels(const QVImageBuffer& src)
{
    writtenTiles.push_back(src.bounds);
    if (writeResult != 0)
        return writeResult;
    if (output)
        output->CopyFrom(src.bounds, src);
    return 0;
}

void FakeHostAdapter::ConvertColor(
    int fromSpace, const unsigned short in[4], int toSpace, unsigned short out[4])
{
    if (fromSpace == toSpace)
        std::memcpy(out, in, 4 * sizeof(unsigned short));
}

void FakeHostAdapter::SetImageParameters(int id, const FilterParameters& p)
{
    if (id == 0)
        imageParameters = p;
}

QList<int> FakeHostAdapter::GetImageIDs()
{
    return image ? QList<int> { 0 } : QList<int> {};
}
