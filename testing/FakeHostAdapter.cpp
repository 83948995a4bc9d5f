// In-memory host adapter for render tests.
#include "testing/FakeHostAdapter.h"

#include "imaging/ResampleImage.h"

#include <cstring>

// Answers pixel requests from memory and logs them for the test to inspect. Mask, scaled, preview
// and output calls log first and then return any forced result code, so failed calls are in the
// logs too. Scaled reads pass through ReadInputPixels, while preview reads resample the image
// themselves. The logs have no lock, so calls must not overlap.
int FakeHostAdapter::ReadMaskPixels(const IntRect& rect, QVImageBuffer& dst)
{
    maskReads.push_back(rect);
    if (maskReadResult != 0)
        return maskReadResult;
    const IntRect& bounds = dst.bounds;
    for (int y = bounds.top; y < bounds.bottom; ++y) {
        for (int x = bounds.left; x < bounds.right; ++x) {
            uint8_t* sample = dst.PixelAddress(x, y);
            // The sample pointer is a byte pointer, so two-byte values go in by memcpy; one-byte
            // masks keep only the low byte, so 0x0180 is written as 0x80.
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
    // Nothing is resampled here: any size but the layer's own is refused.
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
    // Between different spaces, out is left untouched.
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

int FakeHostAdapter::ReadPreviewInputPixels(
    Image<unsigned char>& dst, const Vector2<int>& size, bool usePyramid)
{
    previewReads.push_back({ dst.Bounds(), size, usePyramid });
    if (previewReadResult != 0)
        return previewReadResult;
    // An empty destination succeeds even when there is no image, so this comes before the checks.
    if (dst.Bounds().IsEmpty())
        return 0;
    if (!image || image->bytesPerSample != 1 || image->channels != dst.Channels() || size.x <= 0
        || size.y <= 0)
        return -1;
    // The layer seen at (0, 0), as the scaled space is.
    QVImageBuffer layerView = QVImageBuffer::View(
        image->data, image->rowBytes, image->bounds.OffsetToOrigin(), image->channels, image->bytesPerSample);
    // Borrowing dst's format relies on the channel counts having been checked as equal above.
    const Image<unsigned char> source = Image<unsigned char>::View(layerView, dst.format);
    // The whole layer maps to the full size, and dst's bounds pick the part: at size 100, columns
    // 50 to 99 show the right half.
    ResampleImage(dst, source, source.Bounds(), IntRect(0, 0, size.x, size.y), kResampleTriangle);
    return 0;
}

int FakeHostAdapter::ReadPreviewMaskPixels(Image<unsigned char>& dst, const Vector2<int>& size)
{
    previewMaskReads.push_back({ dst.Bounds(), size, false });
    if (previewMaskReadResult != 0)
        return previewMaskReadResult;
    if (!dst.Bounds().IsEmpty())
        dst.Fill(static_cast<unsigned char>(maskValue));
    return 0;
}

void FakeHostAdapter::ColorCorrect(Image<unsigned char>& block, Vector2<int> position, unsigned char* out)
{
    corrections.push_back({ block.Bounds(), position, out != nullptr });
    if (!out)
        return;
    const IntRect& bounds = block.Bounds();
    const PixelOrganization& format = block.format;
    const int colour = format.ColorOffset();
    // Pixels are packed without row padding, so out needs width times height times 4 bytes.
    unsigned char* to = out;
    for (int y = bounds.top; y < bounds.bottom; ++y) {
        for (int x = bounds.left; x < bounds.right; ++x) {
            const unsigned char* from = block.PixelAddress(x, y);
            const bool grey = format.colorChannels < 3;
            // Colour samples 10, 20, 30 come out as 30, 20, 10, 255; a lone grey 10 gives 10, 10,
            // 10, 255.
            to[0] = from[colour + (grey ? 0 : 2)];
            to[1] = from[colour + (grey ? 0 : 1)];
            to[2] = from[colour];
            to[3] = 255;
            to += 4;
        }
    }
}
