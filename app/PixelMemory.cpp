// The judgement of a pixel size against this computer's memory.
#include "app/PixelMemory.h"

#include "app/ImageIO.h"
#include "base/QVImageBuffer.h"
#include "base/TolvanParameterKeys.h"
#include "filter/Filter.h"
#include "render/RenderContext.h"
#include "render/RenderLimits.h"
#include "render/ResizeRenderStage.h"
#include "render/TileSize.h"

#include <QCoreApplication>
#include <QFile>

#include <algorithm>
#include <limits>

namespace {

// Judges image and render sizes against memory in two stages. Claimed sizes are read straight from
// JPEG or TIFF headers, and BatchRenderMemoryImages turns each into a description of its render,
// with a second one for the sides swapped where both are usable. RenderMemoryShortfalls then adds
// up source, result and resize working memory for each description and words a sentence for what
// does not fit; an empty string means that it fits. Sums and products stop at the largest 64-bit
// value, so a size too big to count compares as too big to hold instead of wrapping to a small
// one.
double Gigabytes(std::uint64_t bytes)
{
    return static_cast<double>(bytes) / double(std::uint64_t(1) << 30);
}

// Compares a with the room left above b, because the sum itself would already have wrapped: the
// largest value plus 1 stays the largest value.
std::uint64_t AddSaturated(std::uint64_t a, std::uint64_t b)
{
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

QString ShortfallSentence(PixelMemorySubject subject, std::uint64_t width, std::uint64_t height,
    std::uint64_t needed, std::int64_t memory)
{
    // The literals are only marked for extraction here; the chosen one is looked up at run time,
    // under the same ImageIO context.
    const char* const sentence = subject == PixelMemorySubject::Image
        ? QT_TRANSLATE_NOOP("ImageIO",
            "The image is too large for this computer: %1 x %2 pixels need %3 GB; this computer has %4 GB.")
        : QT_TRANSLATE_NOOP("ImageIO",
            "The result is too large for this computer: %1 x %2 pixels need %3 GB; this computer has %4 GB.");
    return QCoreApplication::translate("ImageIO", sentence)
        .arg(width)
        .arg(height)
        .arg(Gigabytes(needed), 0, 'f', 1)
        .arg(Gigabytes(static_cast<std::uint64_t>(memory)), 0, 'f', 1);
}

// Big- or little-endian reads from a file's bytes, false past their end.
struct FileBytes {
    QIODevice& file;
    bool bigEndian = false;

    bool Read(qint64 at, int count, std::uint64_t& value)
    {
        if (at < 0 || !file.seek(at))
            return false;
        // Room for the widest value read, so count must not exceed 8.
        char bytes[8];
        if (file.read(bytes, count) != count)
            return false;
        value = 0;
        for (int i = 0; i < count; ++i) {
            // Takes the most significant byte first in either order: the bytes 01 02 give 0x0102
            // (258) when big-endian and 0x0201 (513) when little-endian.
            const std::uint64_t byte = static_cast<unsigned char>(bytes[bigEndian ? i : count - 1 - i]);
            value = (value << 8) | byte;
        }
        return true;
    }
};

// A JPEG's frame header: the segments are walked from the start of the file to the first
// start-of-frame marker.
bool ReadJpegSize(QIODevice& file, Vector2<int>& size, int& bytesPerSample)
{
    FileBytes bytes { file, true };
    // Skips the two-byte start-of-image marker, which ReadClaimedImageSize has already matched.
    qint64 at = 2;
    // Far more segments than any real file has before its frame.
    for (int segment = 0; segment < 10000; ++segment) {
        std::uint64_t marker = 0;
        if (!bytes.Read(at, 1, marker))
            return false;
        if (marker != 0xFF)
            return false;
        if (!bytes.Read(at + 1, 1, marker))
            return false;
        // A marker may be preceded by extra 0xFF bytes. Moving on by one byte lets the last of
        // them pair with the marker code.
        if (marker == 0xFF) { // fill byte
            ++at;
            continue;
        }
        std::uint64_t length = 0;
        // The length counts its own two bytes, so a value below 2 is malformed.
        if (!bytes.Read(at + 2, 2, length) || length < 2)
            return false;
        // C4, C8 and CC lie inside the start-of-frame range without being frames: Huffman tables,
        // a reserved code and arithmetic coding conditions.
        const bool frame = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (frame) {
            std::uint64_t precision = 0, height = 0, width = 0;
            // After the marker and the length come the precision (one byte), then the height
            // before the width (two bytes each).
            if (!bytes.Read(at + 4, 1, precision) || !bytes.Read(at + 5, 2, height) || !bytes.Read(at + 7, 2, width))
                return false;
            size = Vector2<int>(int(width), int(height));
            bytesPerSample = precision > 8 ? 2 : 1;
            // Both outputs are already written when a zero side makes this false, so callers must
            // go by the return value.
            return width > 0 && height > 0;
        }
        // The length leaves out the two marker bytes: a segment at 2 with length 16 puts the next
        // marker at 20.
        at += 2 + qint64(length);
    }
    return false;
}

// A TIFF's (or BigTIFF's) first directory: its width, length and bits per sample.
bool ReadTiffSize(QIODevice& file, bool bigEndian, Vector2<int>& size, int& bytesPerSample)
{
    FileBytes bytes { file, bigEndian };
    std::uint64_t version = 0;
    if (!bytes.Read(2, 2, version))
        return false;
    // Version 43 is BigTIFF, which has wider fields: the directory offset is 8 bytes at 8 instead
    // of 4 at 4, the entry count 8 bytes instead of 2, and an entry 20 bytes instead of 12.
    const bool big = version == 43;
    if (version != 42 && !big)
        return false;
    std::uint64_t directory = 0;
    if (!bytes.Read(big ? 8 : 4, big ? 8 : 4, directory))
        return false;
    std::uint64_t entries = 0;
    // The bound keeps a corrupt count from driving a very long loop. A directory offset beyond the
    // signed range turns negative in the cast, which Read refuses.
    if (!bytes.Read(qint64(directory), big ? 8 : 2, entries) || entries > 4096)
        return false;
    const qint64 first = qint64(directory) + (big ? 8 : 2);
    const int entryBytes = big ? 20 : 12;
    // Zero sides mean "not found" and are refused after the loop; without a bits entry the samples
    // count as one byte each.
    std::uint64_t width = 0, height = 0, bits = 8;
    for (std::uint64_t i = 0; i < entries; ++i) {
        const qint64 entry = first + qint64(i) * entryBytes;
        std::uint64_t tag = 0, type = 0;
        if (!bytes.Read(entry, 2, tag) || !bytes.Read(entry + 2, 2, type))
            return false;
        // Tags 256, 257 and 258 are the width, the length and the bits per sample.
        if (tag != 256 && tag != 257 && tag != 258)
            continue;
        // SHORT (3) or LONG (4) values, held in the entry itself (the first of several bits).
        const int valueBytes = type == 3 ? 2 : 4;
        // Tested after the tag, so an entry of another type fails the read only when it is one of
        // the three needed.
        if (type != 3 && type != 4)
            return false;
        std::uint64_t value = 0;
        // The value follows the tag, the type and the count, at 8, or at 12 in BigTIFF. A SHORT
        // sits at the start of the field in both byte orders, so its two bytes are read from
        // there.
        if (!bytes.Read(entry + (big ? 12 : 8), valueBytes, value))
            return false;
        if (tag == 258) {
            std::uint64_t count = 0;
            if (!bytes.Read(entry + 4, big ? 8 : 4, count))
                return false;
            // More bits than the entry holds sit elsewhere: the first of them is enough.
            if (count * std::uint64_t(valueBytes) > std::uint64_t(big ? 8 : 4)) {
                // Three SHORTs take 6 bytes: too many for the 4-byte field of a classic TIFF,
                // which then holds an offset, but they fit the 8 bytes of BigTIFF.
                std::uint64_t offset = 0;
                if (!bytes.Read(entry + (big ? 12 : 8), big ? 8 : 4, offset) || !bytes.Read(qint64(offset), valueBytes, value))
                    return false;
            }
            bits = value;
        } else {
            (tag == 256 ? width : height) = value;
        }
    }
    if (width == 0 || height == 0 || width > std::uint64_t(std::numeric_limits<int>::max())
        || height > std::uint64_t(std::numeric_limits<int>::max()))
        return false;
    size = Vector2<int>(int(width), int(height));
    bytesPerSample = bits > 8 ? 2 : 1;
    return true;
}

} // namespace

std::uint64_t PixelMemoryNeed(std::uint64_t width, std::uint64_t height, int bytesPerPixel)
{
    constexpr std::uint64_t kLargest = std::numeric_limits<std::uint64_t>::max();
    // An empty size needs nothing, and returning here also keeps a zero height out of the division
    // below.
    if (width == 0 || height == 0 || bytesPerPixel <= 0)
        return 0;
    // No buffer has sides beyond the int range; such a size can never be held.
    if (width > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max()))
        return kLargest;
    const auto rowBytes = static_cast<std::uint64_t>(
        QVImageBuffer::PaddedRowBytes(static_cast<std::int64_t>(width), bytesPerPixel));
    // Dividing tests for overflow without computing the product that would wrap.
    return rowBytes > kLargest / height ? kLargest : rowBytes * height;
}

QString PixelMemoryShortfall(PixelMemorySubject subject, std::uint64_t width, std::uint64_t height,
    int bytesPerPixel, std::int64_t memoryBytes)
{
    const std::int64_t memory = memoryBytes < 0 ? GetPhysicalMemoryBytes() : memoryBytes;
    const std::uint64_t needed = PixelMemoryNeed(width, height, bytesPerPixel);
    // A need exactly equal to the memory still fits.
    if (memory <= 0 || needed <= static_cast<std::uint64_t>(memory))
        return QString();
    return ShortfallSentence(subject, width, height, needed, memory);
}

std::uint64_t RenderMemoryNeed(const RenderMemoryImage& image)
{
    const int pixelBytes = image.channels * image.bytesPerSample;
    // Negative sides are taken as 0, since the cast would turn -1 into a huge unsigned width.
    const auto width = static_cast<std::uint64_t>(std::max(0, image.resultSize.x));
    const auto height = static_cast<std::uint64_t>(std::max(0, image.resultSize.y));
    std::uint64_t need = PixelMemoryNeed(width, height, pixelBytes);
    need = AddSaturated(need,
        PixelMemoryNeed(static_cast<std::uint64_t>(std::max(0, image.sourceSize.x)),
            static_cast<std::uint64_t>(std::max(0, image.sourceSize.y)), pixelBytes));
    // The working memory comes back signed, so a negative figure is counted as none before the
    // cast below.
    const std::int64_t working = ResizeWorkingMemoryBytes(
        image.parameters, image.sourceSize, image.resultSize, image.channels, image.bytesPerSample, image.threads);
    return AddSaturated(need, static_cast<std::uint64_t>(std::max<std::int64_t>(0, working)));
}

namespace {

// What cannot be held of one render, without its turned one: empty when it all fits.
QString RenderShortfall(const RenderMemoryImage& image, std::int64_t memory)
{
    // No memory makes a result fit a format that cannot hold it.
    const QString refusal
        = image.outputPath.isEmpty() ? QString() : ImageIO::ResultSizeRefusal(image.outputPath, image.resultSize);
    if (!refusal.isEmpty())
        return refusal;
    // A source that cannot be held itself is named, as its load would name it.
    const QString source = PixelMemoryShortfall(PixelMemorySubject::Image,
        static_cast<std::uint64_t>(std::max(0, image.sourceSize.x)),
        static_cast<std::uint64_t>(std::max(0, image.sourceSize.y)), image.channels * image.bytesPerSample, memory);
    if (!source.isEmpty())
        return source;
    // The source alone fits by now; this need counts it again together with the result and the
    // working memory.
    const std::uint64_t needed = RenderMemoryNeed(image);
    if (memory <= 0 || needed <= static_cast<std::uint64_t>(memory))
        return QString();
    return ShortfallSentence(PixelMemorySubject::Result, static_cast<std::uint64_t>(std::max(0, image.resultSize.x)),
        static_cast<std::uint64_t>(std::max(0, image.resultSize.y)), needed, memory);
}

} // namespace

QStringList RenderMemoryShortfalls(const std::vector<RenderMemoryImage>& images, std::int64_t memoryBytes)
{
    // Settled once, so that the whole batch is judged against the same figure.
    const std::int64_t memory = memoryBytes < 0 ? GetPhysicalMemoryBytes() : memoryBytes;
    QStringList shortfalls;
    for (const RenderMemoryImage& image : images) {
        QString shortfall = RenderShortfall(image, memory);
        if (shortfall.isEmpty() && image.turned) {
            // Works on a copy because the turned render is shared and const.
            // BatchRenderMemoryImages sets the output path on the outer image only, so it has to
            // be carried over here or the format's limit would go unjudged.
            RenderMemoryImage turned = *image.turned;
            turned.outputPath = image.outputPath;
            turned.threads = image.threads;
            shortfall = RenderShortfall(turned, memory);
            // A turned result of the same size needs no word about its orientation.
            if (!shortfall.isEmpty() && !(turned.resultSize == image.resultSize))
                shortfall += QLatin1Char(' ')
                    + QCoreApplication::translate("ImageIO", "That is %1 x %2 turned to the photograph's orientation.")
                          .arg(image.resultSize.x)
                          .arg(image.resultSize.y);
        }
        // Fitting images add an empty string, which keeps the list's indexes those of images.
        shortfalls.append(shortfall);
    }
    return shortfalls;
}

bool ReadClaimedImageSize(const QString& path, Vector2<int>& size, int& bytesPerSample)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    return ReadClaimedImageSize(file, size, bytesPerSample);
}

bool ReadClaimedImageSize(QIODevice& file, Vector2<int>& size, int& bytesPerSample)
{
    if (!file.seek(0))
        return false;
    // These bytes only choose the reader; each reader then seeks to absolute offsets, so the
    // position left here does not matter.
    const QByteArray head = file.read(4);
    if (head.size() < 4)
        return false;
    if (uchar(head[0]) == 0xFF && uchar(head[1]) == 0xD8)
        return ReadJpegSize(file, size, bytesPerSample);
    // II marks little-endian and MM big-endian; the reader goes on to check the version number.
    if (head.startsWith("II") || head.startsWith("MM"))
        return ReadTiffSize(file, head.startsWith("MM"), size, bytesPerSample);
    return false;
}

std::vector<RenderMemoryImage> BatchRenderMemoryImages(const Filter& filter, const QStringList& paths,
    const std::vector<FilterParameters>& parameters,
    const std::function<FilterParameters(const FilterParameters&, const Vector2<int>&)>& fit,
    const QStringList& outputs)
{
    using namespace TolvanParameterKeys;
    std::vector<RenderMemoryImage> images;
    // Stops at the shorter of the two lists, so a path without parameters gets no image.
    for (int i = 0; i < paths.size() && size_t(i) < parameters.size(); ++i) {
        Vector2<int> claimed;
        int bytesPerSample = 1;
        RenderMemoryImage most;
        if (!ReadClaimedImageSize(paths[i], claimed, bytesPerSample)) {
            // The default image has zero sides and holds the file's place, so that later images
            // still line up with their paths and outputs.
            images.push_back(most);
            continue;
        }
        std::vector<RenderMemoryImage> ways;
        // The file's own way round comes first, so it is ways[0] unless its result is unusable and
        // skipped.
        for (const Vector2<int>& size : { claimed, Vector2<int>(claimed.y, claimed.x) }) {
            FilterParameters fitted = fit ? fit(parameters[size_t(i)], size) : parameters[size_t(i)];
            // If either original side is unset, both are replaced, so that the pair describes one
            // image.
            if (GetIntParameter(fitted, kOriginalWidth) < 1 || GetIntParameter(fitted, kOriginalHeight) < 1) {
                SetParameter(fitted, kOriginalWidth, size.x);
                SetParameter(fitted, kOriginalHeight, size.y);
            }
            Vector2<int> result;
            filter.OutputSize(kRenderModeFinal, fitted, size, result);
            if (result.x < 1 || result.y < 1 || result.x > kMaxRenderSide || result.y > kMaxRenderSide)
                continue;
            RenderMemoryImage image;
            image.sourceSize = size;
            image.resultSize = result;
            image.bytesPerSample = bytesPerSample;
            image.parameters = fitted;
            ways.push_back(image);
        }
        if (ways.empty()) {
            images.push_back(most);
            continue;
        }
        // The way round the setting's own size lies is the one named; a square one, or none,
        // keeps the file's own.
        const double width = GetDoubleParameter(parameters[size_t(i)], kWidth);
        const double height = GetDoubleParameter(parameters[size_t(i)], kHeight);
        size_t named = 0;
        if (ways.size() == 2 && width > 0 && height > 0 && width != height) {
            const bool wide = width > height;
            // Switches only when the first result lies the wrong way and the second the right way.
            // For a 3000 x 2000 setting with results 2000 x 3000 and 3000 x 2000, the second is
            // named.
            if ((ways[0].resultSize.x > ways[0].resultSize.y) != wide && (ways[1].resultSize.x > ways[1].resultSize.y) == wide)
                named = 1;
        }
        most = ways[named];
        if (ways.size() == 2)
            most.turned = std::make_shared<const RenderMemoryImage>(ways[1 - named]);
        images.push_back(most);
    }
    // An image without an entry in outputs keeps an empty path, for which no format limit is
    // judged.
    for (size_t i = 0; i < images.size() && int(i) < outputs.size(); ++i)
        images[i].outputPath = outputs[int(i)];
    return images;
}
