// Geometry checks of the server's pixel requests.
#include "plugin/filter/ServerRequestChecks.h"

#include <cmath>

namespace ServerRequestChecks {

namespace {

    std::string Text(const IntRect& r)
    {
        return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " + std::to_string(r.right)
            + ", " + std::to_string(r.bottom) + ")";
    }

    // Bytes of samples in one row, without padding: 100 pixels of 3 channels at 2 bytes make 600.
    // Widening the right edge first carries the whole product in 64 bits.
    int64_t RowLength(const SharedBlock& block)
    {
        return (int64_t(block.rect.right) - block.rect.left) * block.channels * block.bytesPerSample;
    }

} // namespace

std::optional<std::string> CheckRect(const IntRect& rect)
{
    // One operand is widened before the subtraction, since the sides of an unchecked rectangle can
    // overflow 32 bits: -2000000000 to 2000000000 is 4000000000 wide.
    const int64_t width = int64_t(rect.right) - rect.left;
    const int64_t height = int64_t(rect.bottom) - rect.top;
    // A side of zero passes, so callers must expect empty rectangles.
    if (width < 0 || height < 0)
        return "the rectangle " + Text(rect) + " is not ordered";
    if (width > kLargestSide || height > kLargestSide)
        return "the rectangle " + Text(rect) + " is too large";
    return std::nullopt;
}

std::optional<std::string> CheckDivisor(int32_t divisor)
{
    if (divisor < 1 || divisor > kLargestDivisor)
        return "the sampling divisor " + std::to_string(divisor) + " is out of range";
    return std::nullopt;
}

std::optional<std::string> CheckBlockLayout(const SharedBlock& block)
{
    if (auto refusal = CheckRect(block.rect))
        return refusal;
    if (block.bytesPerSample != 1 && block.bytesPerSample != 2)
        return std::to_string(block.bytesPerSample) + " bytes per sample";
    if (block.channels < 1 || block.channels > 5)
        return std::to_string(block.channels) + " channels";
    // The sample size is known to be 1 or 2 by now, so the remainder cannot divide by zero.
    // Negative row bytes fail the first test, as an ordered rectangle's row length is at least 0.
    if (block.rowBytes < RowLength(block) || block.rowBytes % block.bytesPerSample != 0)
        return "row bytes " + std::to_string(block.rowBytes) + " do not hold a row";
    return std::nullopt;
}

std::optional<std::string> CheckBlockInBuffer(const SharedBlock& block, int64_t mappedSize)
{
    if (auto refusal = CheckBlockLayout(block))
        return refusal;
    const int64_t height = int64_t(block.rect.bottom) - block.rect.top;
    // A block without rows touches no byte; the formula below would count minus one row pitch for
    // it.
    if (height == 0)
        return std::nullopt;
    // The last row needs its samples but not its padding: 10 rows of 500 bytes at a pitch of 512
    // take 9 × 512 + 500 = 5108 bytes, not 5120.
    const int64_t extent = (height - 1) * int64_t(block.rowBytes) + RowLength(block);
    if (extent > mappedSize)
        return "the block needs " + std::to_string(extent) + " bytes of a buffer of "
            + std::to_string(mappedSize);
    return std::nullopt;
}

bool InsideAtDivisor(const IntRect& rect, int32_t divisor, const IntRect& area)
{
    if (rect.IsEmpty())
        return true;
    const int64_t d = divisor;
    // Right and bottom are exclusive, so the last position read is one less. At divisor 4 in an
    // area ending at 10, a right edge of 3 reads up to 2 × 4 = 8 and passes, while 4 reads 12 and
    // fails.
    return int64_t(rect.left) * d >= area.left && int64_t(rect.top) * d >= area.top
        && (int64_t(rect.right) - 1) * d < area.right && (int64_t(rect.bottom) - 1) * d < area.bottom;
}

namespace {

    // A side of the final render's output: the target rounded half up, or the source's side
    // where the target gives no positive side; nothing for a side that is no finite number.
    std::optional<double> OutputSide(std::optional<double> target, int sourceSide)
    {
        if (!target || *target <= 0)
            return double(sourceSide);
        // NaN compares false with 0 above and so arrives here with positive infinity; negative
        // infinity has already taken the source's side.
        if (!std::isfinite(*target))
            return std::nullopt;
        return std::floor(*target + 0.5);
    }

} // namespace

std::optional<std::string> CheckOutputFitsLayer(std::optional<double> targetWidth,
    std::optional<double> targetHeight, const IntRect& source, const IntRect& layer)
{
    const std::optional<double> width = OutputSide(targetWidth, source.Width());
    const std::optional<double> height = OutputSide(targetHeight, source.Height());
    if (!width || !height)
        return std::nullopt;
    if (*width <= layer.Width() && *height <= layer.Height())
        return std::nullopt;
    // The cut at a billion keeps the conversion to int64_t in range, as a finite double can be far
    // larger.
    const auto text
        = [](double v) { return v > 1e9 ? std::string("more than a billion") : std::to_string(int64_t(v)); };
    return "an output of " + text(*width) + " x " + text(*height) + " pixels does not fit the layer of "
        + std::to_string(layer.Width()) + " x " + std::to_string(layer.Height());
}

std::optional<IntRect> RenderOutputArea(
    std::optional<double> targetWidth, std::optional<double> targetHeight, const IntRect& source)
{
    const std::optional<double> width = OutputSide(targetWidth, source.Width());
    const std::optional<double> height = OutputSide(targetHeight, source.Height());
    // Nothing means "no area" here, whereas in CheckOutputFitsLayer it means "no objection". The
    // size limit also keeps the casts below within int32_t.
    if (!width || !height || *width > kLargestSide || *height > kLargestSide)
        return std::nullopt;
    return IntRect(0, 0, static_cast<int32_t>(*width), static_cast<int32_t>(*height));
}

} // namespace ServerRequestChecks
