// TIFF decoding and encoding through libtiff, with errors turned into ImageIOException.
//
// Every handle gets its own error and warning handlers (the first error is kept for the
// exception's detail); libtiff's process-wide handlers, which print, are switched off once.
#include "app/TiffCodec.h"

#include "app/CodecSupport.h"
#include "app/ImageIOException.h"
#include "app/TagDirectory.h"
#include "app/TiffPixelsInPlace.h"
#include "base/PoolWork.h"

#include <QCoreApplication>
#include <QFileDevice>
#include <QIODevice>
#include <QThreadPool>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <tiffio.h>

namespace {

// Tags of the first directory that travel with the EXIF block.
constexpr uint16_t kDescriptiveTags[] = {
    TIFFTAG_DOCUMENTNAME,
    TIFFTAG_IMAGEDESCRIPTION,
    TIFFTAG_MAKE,
    TIFFTAG_MODEL,
    TIFFTAG_SOFTWARE,
    TIFFTAG_DATETIME,
    TIFFTAG_ARTIST,
    TIFFTAG_HOSTCOMPUTER,
    TIFFTAG_COPYRIGHT,
};

// A tile larger than this many pixels is taken as corrupt.
constexpr uint64_t kMaxTilePixels = uint64_t(1) << 26;
// Past this many bytes of pixels a written file needs 64-bit offsets.
constexpr uint64_t kClassicTiffLimit = 0xF0000000u;

void SilenceGlobalHandlers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        TIFFSetErrorHandler(nullptr);
        TIFFSetWarningHandler(nullptr);
    });
}

struct Diagnostics {
    char firstError[512] = { 0 };
    bool failed = false;
};

// A strip or tile that begins past the end of the file is one libtiff reports as read with the
// file's size less its offset, a difference that wraps round to a count no file holds ("Read error
// on strip 0; got 18446744073709550626 bytes, expected 3072"). Says so in plain words instead
// into out; false for every other text.
bool PastTheEnd(const char* text, char* out, size_t outSize)
{
    char kind[8] = { 0 };
    unsigned strile = 0;
    unsigned long long got = 0;
    unsigned long long expected = 0;
    const int read = std::sscanf(
        text, "Read error on %7[a-z] %u; got %llu bytes, expected %llu", kind, &strile, &got, &expected);
    if (read != 4 || got <= expected || (std::strcmp(kind, "strip") != 0 && std::strcmp(kind, "tile") != 0))
        return false;
    std::snprintf(out, outSize, "%s %u begins past the end of the file", kind, strile);
    return true;
}

int OnError(TIFF*, void* userData, const char* module, const char* format, va_list args)
{
    auto* diagnostics = static_cast<Diagnostics*>(userData);
    if (!diagnostics->failed) {
        char text[400];
        std::vsnprintf(text, sizeof text, format, args);
        if (!PastTheEnd(text, diagnostics->firstError, sizeof diagnostics->firstError))
            std::snprintf(diagnostics->firstError, sizeof diagnostics->firstError, "%s: %s",
                module ? module : "", text);
    }
    diagnostics->failed = true;
    return 1;
}

int OnWarning(TIFF*, void*, const char*, const char*, va_list)
{
    return 1;
}

using OptionsPtr = std::unique_ptr<TIFFOpenOptions, decltype(&TIFFOpenOptionsFree)>;

OptionsPtr MakeOptions(Diagnostics& diagnostics, int64_t maxSingleAllocation)
{
    SilenceGlobalHandlers();
    OptionsPtr options(TIFFOpenOptionsAlloc(), &TIFFOpenOptionsFree);
    if (!options)
        throw std::bad_alloc();
    TIFFOpenOptionsSetErrorHandlerExtR(options.get(), OnError, &diagnostics);
    TIFFOpenOptionsSetWarningHandlerExtR(options.get(), OnWarning, &diagnostics);
    if (maxSingleAllocation > 0)
        TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), static_cast<tmsize_t>(maxSingleAllocation));
    return options;
}

struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};
using TiffPtr = std::unique_ptr<TIFF, TiffCloser>;

QString Detail(const Diagnostics& diagnostics)
{
    return QString::fromLocal8Bit(diagnostics.firstError);
}

// Why writing to device failed: the system's reason ("File too large", "No space left on
// device") first, when the file refused the bytes, then libtiff's, which only says where it
// stopped ("Write error at scanline 209").
QString WriteFailureDetail(QIODevice& device, const Diagnostics& diagnostics)
{
    const QString library = Detail(diagnostics);
    const QString system = CodecSupport::DeviceWriteFailure(device);
    if (system.isEmpty())
        return library;
    return library.isEmpty() ? system : system + QStringLiteral(" (") + library + QLatin1Char(')');
}

// ---- Reading from memory

struct MemoryStream {
    const uint8_t* data;
    uint64_t size;
    uint64_t position;
};

tmsize_t MemoryRead(thandle_t handle, void* buffer, tmsize_t count)
{
    auto* stream = static_cast<MemoryStream*>(handle);
    if (count <= 0 || stream->position >= stream->size)
        return 0;
    const uint64_t n = std::min<uint64_t>(static_cast<uint64_t>(count), stream->size - stream->position);
    std::memcpy(buffer, stream->data + stream->position, n);
    stream->position += n;
    return static_cast<tmsize_t>(n);
}

tmsize_t MemoryWrite(thandle_t, void*, tmsize_t)
{
    return -1;
}

toff_t MemorySeek(thandle_t handle, toff_t offset, int whence)
{
    auto* stream = static_cast<MemoryStream*>(handle);
    uint64_t base = 0;
    if (whence == SEEK_CUR)
        base = stream->position;
    else if (whence == SEEK_END)
        base = stream->size;
    stream->position = base + offset;
    return stream->position;
}

int MemoryClose(thandle_t)
{
    return 0;
}

toff_t MemorySize(thandle_t handle)
{
    return static_cast<MemoryStream*>(handle)->size;
}

int MemoryMap(thandle_t handle, void** base, toff_t* size)
{
    auto* stream = static_cast<MemoryStream*>(handle);
    *base = const_cast<uint8_t*>(stream->data);
    *size = stream->size;
    return 1;
}

void MemoryUnmap(thandle_t, void*, toff_t) { }

// ---- Writing to a device

tmsize_t DeviceRead(thandle_t handle, void* buffer, tmsize_t count)
{
    const qint64 n = static_cast<QIODevice*>(handle)->read(static_cast<char*>(buffer), count);
    return n < 0 ? -1 : static_cast<tmsize_t>(n);
}

tmsize_t DeviceWrite(thandle_t handle, void* buffer, tmsize_t count)
{
    const qint64 n = static_cast<QIODevice*>(handle)->write(static_cast<const char*>(buffer), count);
    return n < 0 ? -1 : static_cast<tmsize_t>(n);
}

toff_t DeviceSeek(thandle_t handle, toff_t offset, int whence)
{
    auto* device = static_cast<QIODevice*>(handle);
    // A file device writes out what it buffered before it tells its size or moves, and a write
    // that fails there goes unreported: libtiff would then place the strips that follow at a wrong
    // offset, and the rows lost would go unnoticed once the disk has room again. Written out here,
    // the failure fails the seek, and with it the save.
    if (auto* file = qobject_cast<QFileDevice*>(device); file && !file->flush())
        return static_cast<toff_t>(-1);
    qint64 base = 0;
    if (whence == SEEK_CUR)
        base = device->pos();
    else if (whence == SEEK_END)
        base = device->size();
    const qint64 target = base + static_cast<qint64>(offset);
    if (target < 0 || !device->seek(target))
        return static_cast<toff_t>(-1);
    return static_cast<toff_t>(target);
}

int DeviceClose(thandle_t)
{
    return 0;
}

toff_t DeviceSize(thandle_t handle)
{
    return static_cast<toff_t>(static_cast<QIODevice*>(handle)->size());
}

int NoMap(thandle_t, void**, toff_t*)
{
    return 0;
}

// libtiff's handle over a device (readable, writable and seekable), or null when it refuses.
TIFF* OpenOnDevice(QIODevice& device, const char* mode, TIFFOpenOptions* options)
{
    return TIFFClientOpenExt("image", mode, &device, DeviceRead, DeviceWrite, DeviceSeek, DeviceClose, DeviceSize,
        NoMap, MemoryUnmap, options);
}

// ---- Decoding

struct Layout {
    uint32_t width = 0;
    uint32_t height = 0;
    uint16_t samplesPerPixel = 1;
    uint16_t bitsPerSample = 1;
    uint16_t planar = PLANARCONFIG_CONTIG;
    int bytesPerSample = 1;
};

// Puts samples [0, 3) of count pixels, spaced stride samples apart in source, into dest
// (packed RGB), or, with plane >= 0, the one sample of that plane.
template <typename T>
void StoreRow(const uint8_t* source, int stride, int plane, uint32_t count, uint8_t* dest)
{
    const auto* in = reinterpret_cast<const T*>(source);
    auto* out = reinterpret_cast<T*>(dest);
    auto convert = [](T v) -> T {
        if constexpr (sizeof(T) == 2)
            return CodecSupport::FileToInternal16(v);
        return v;
    };
    if (plane >= 0) {
        for (uint32_t x = 0; x < count; ++x)
            out[3 * x + plane] = convert(in[x]);
        return;
    }
    // Packed RGB is the file's own layout: one run of samples, copied or converted a vector at a
    // time. The decode runs on one thread, so a per-sample loop here held the whole load up.
    if (stride == 3) {
        const size_t samples = size_t(3) * count;
        if constexpr (sizeof(T) == 1)
            std::memcpy(out, in, samples);
        else
            CodecSupport::FileToInternal16Row(in, out, samples);
        return;
    }
    if (stride == 4) {
        for (uint32_t x = 0; x < count; ++x)
            for (int s = 0; s < 3; ++s)
                out[3 * x + s] = convert(in[size_t(4) * x + s]);
        return;
    }
    for (uint32_t x = 0; x < count; ++x)
        for (int s = 0; s < 3; ++s)
            out[3 * x + s] = convert(in[static_cast<size_t>(x) * stride + s]);
}

void Store(const Layout& layout, const uint8_t* source, int plane, uint32_t count, uint8_t* dest)
{
    const int stride = plane >= 0 ? 1 : layout.samplesPerPixel;
    if (layout.bytesPerSample == 2)
        StoreRow<uint16_t>(source, stride, plane, count, dest);
    else
        StoreRow<uint8_t>(source, stride, plane, count, dest);
}

// Uncompressed images from this size on are copied by the pool's threads side by side.
constexpr size_t kParallelCopyBytes = size_t(8) << 20;
// Rows a thread copies at a time.
constexpr int kCopyChunkRows = 32;

// Where the rows of uncompressed strips lie in the file's bytes, each as libtiff would read it.
struct RawStrips {
    uint32_t rowsPerStrip = 0;
    uint32_t stripsPerPlane = 0;
    int planes = 1;
    uint64_t scanline = 0;
    // libtiff swaps the bytes of 16-bit samples stored in the other byte order; so does the copy.
    bool swapped = false;
    std::vector<uint64_t> offsets;
};

// The strips' places, or false where any strip is not plainly there within the file's bytes
// (data, size bytes) or the layout asks libtiff for more than a copy (bit order).
bool PlanRawStrips(TIFF* tif, const Layout& layout, const uint8_t* data, uint64_t size, RawStrips& plan)
{
    uint16_t compression = COMPRESSION_NONE;
    uint16_t fillOrder = FILLORDER_MSB2LSB;
    uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(tif, TIFFTAG_FILLORDER, &fillOrder);
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    if (!data || compression != COMPRESSION_NONE || fillOrder != FILLORDER_MSB2LSB || rowsPerStrip == 0
        || layout.height == 0)
        return false;
    rowsPerStrip = std::min(rowsPerStrip, layout.height);
    const uint64_t scanline = TIFFScanlineSize64(tif);
    const uint64_t pixelBytes = uint64_t(layout.planar == PLANARCONFIG_SEPARATE ? 1 : layout.samplesPerPixel)
        * layout.bytesPerSample;
    if (scanline == 0 || scanline > size || scanline < pixelBytes * layout.width)
        return false;

    const int planes = layout.planar == PLANARCONFIG_SEPARATE ? 3 : 1;
    const uint32_t stripsPerPlane = (layout.height - 1) / rowsPerStrip + 1;
    if (uint64_t(stripsPerPlane) * planes > TIFFNumberOfStrips(tif))
        return false;
    std::vector<uint64_t> offsets(size_t(stripsPerPlane) * planes);
    for (int plane = 0; plane < planes; ++plane) {
        for (uint32_t index = 0; index < stripsPerPlane; ++index) {
            const uint32_t strip = uint32_t(plane) * stripsPerPlane + index;
            const uint64_t rows
                = std::min<uint64_t>(rowsPerStrip, layout.height - uint64_t(index) * rowsPerStrip);
            int failed = 0;
            const uint64_t offset = TIFFGetStrileOffsetWithErr(tif, strip, &failed);
            if (failed)
                return false;
            const uint64_t byteCount = TIFFGetStrileByteCountWithErr(tif, strip, &failed);
            if (failed || offset > size || byteCount > size - offset || rows > byteCount / scanline)
                return false;
            offsets[strip] = offset;
        }
    }
    plan.rowsPerStrip = rowsPerStrip;
    plan.stripsPerPlane = stripsPerPlane;
    plan.planes = planes;
    plan.scanline = scanline;
    plan.swapped = layout.bytesPerSample == 2 && TIFFIsByteSwapped(tif);
    plan.offsets = std::move(offsets);
    return true;
}

// Copies rows [first, end) of one plane from the file's bytes into pixels. line: a row's room for
// 16-bit samples that must be swapped or aligned first.
void CopyRawRows(const RawStrips& plan, const Layout& layout, const uint8_t* data, int plane, uint32_t first,
    uint32_t end, std::vector<uint16_t>& line, QVImageBuffer& pixels)
{
    const bool wide = layout.bytesPerSample == 2;
    if (wide)
        line.resize(static_cast<size_t>(plan.scanline / 2));
    for (uint32_t y = first; y < end; ++y) {
        const uint64_t offset = plan.offsets[size_t(plane) * plan.stripsPerPlane + y / plan.rowsPerStrip]
            + uint64_t(y % plan.rowsPerStrip) * plan.scanline;
        const uint8_t* row = data + offset;
        // A copy of the row also gives a row at an odd place in the file its alignment.
        if (plan.swapped || (wide && offset % alignof(uint16_t) != 0)) {
            std::memcpy(line.data(), row, line.size() * sizeof(uint16_t));
            if (plan.swapped)
                TIFFSwabArrayOfShort(line.data(), static_cast<tmsize_t>(line.size()));
            row = reinterpret_cast<const uint8_t*>(line.data());
        }
        Store(layout, row, layout.planar == PLANARCONFIG_SEPARATE ? plane : -1, layout.width,
            pixels.PixelAddress(0, static_cast<int>(y)));
    }
}

// Uncompressed strips whose rows all lie, as libtiff would read them, within the file's bytes
// (data, size bytes) are copied from there by the pool's threads, rows side by side, instead of
// scanline by scanline on one thread: the samples are the same, and a large image no longer
// waits for one thread to copy every row. Returns false, having written nothing, where any
// strip is not plainly there or the layout asks libtiff for more than a copy (bit order); the
// caller then reads through libtiff, which reports what is wrong.
bool CopyRawStrips(TIFF* tif, const Layout& layout, const uint8_t* data, uint64_t size, QVImageBuffer& pixels)
{
    RawStrips plan;
    if (!PlanRawStrips(tif, layout, data, size, plan))
        return false;
    const int chunksPerPlane
        = static_cast<int>((uint64_t(layout.height) + kCopyChunkRows - 1) / kCopyChunkRows);
    const size_t bytes = static_cast<size_t>(pixels.rowBytes) * static_cast<size_t>(layout.height);
    const int threads = bytes >= kParallelCopyBytes ? QThreadPool::globalInstance()->maxThreadCount() : 1;
    ForEachIndexOnPool(chunksPerPlane * plan.planes, threads, [&](int chunk) {
        const int plane = chunk / chunksPerPlane;
        const uint32_t first = uint32_t(chunk % chunksPerPlane) * kCopyChunkRows;
        const uint32_t end = std::min<uint32_t>(layout.height, first + kCopyChunkRows);
        std::vector<uint16_t> line;
        CopyRawRows(plan, layout, data, plane, first, end, line, pixels);
    });
    return true;
}

void ReadStrips(TIFF* tif, const Layout& layout, QVImageBuffer& pixels, const Diagnostics& diagnostics)
{
    const tmsize_t lineSize = TIFFScanlineSize(tif);
    if (lineSize <= 0)
        throw ImageIOException::CannotDecode(Detail(diagnostics));
    std::vector<uint8_t> line(static_cast<size_t>(lineSize));
    CodecSupport::DecodeRowFaulter faulter(pixels);
    const int planes = layout.planar == PLANARCONFIG_SEPARATE ? 3 : 1;
    for (int plane = 0; plane < planes; ++plane) {
        for (uint32_t y = 0; y < layout.height; ++y) {
            faulter.Reach(int64_t(y) + 1);
            if (TIFFReadScanline(tif, line.data(), y, static_cast<uint16_t>(plane)) < 0)
                throw ImageIOException::CannotDecode(Detail(diagnostics));
            Store(layout, line.data(), layout.planar == PLANARCONFIG_SEPARATE ? plane : -1, layout.width,
                pixels.PixelAddress(0, static_cast<int>(y)));
        }
    }
}

void ReadTiles(TIFF* tif, const Layout& layout, QVImageBuffer& pixels, const Diagnostics& diagnostics)
{
    uint32_t tileWidth = 0;
    uint32_t tileHeight = 0;
    TIFFGetField(tif, TIFFTAG_TILEWIDTH, &tileWidth);
    TIFFGetField(tif, TIFFTAG_TILELENGTH, &tileHeight);
    if (tileWidth == 0 || tileHeight == 0 || static_cast<uint64_t>(tileWidth) * tileHeight > kMaxTilePixels)
        throw ImageIOException::CannotDecode(QStringLiteral("bad tile size"));
    const tmsize_t tileSize = TIFFTileSize(tif);
    if (tileSize <= 0)
        throw ImageIOException::CannotDecode(Detail(diagnostics));
    std::vector<uint8_t> tile(static_cast<size_t>(tileSize));
    CodecSupport::DecodeRowFaulter faulter(pixels);
    const bool separate = layout.planar == PLANARCONFIG_SEPARATE;
    const size_t pixelBytes
        = static_cast<size_t>(separate ? 1 : layout.samplesPerPixel) * layout.bytesPerSample;
    for (int plane = 0; plane < (separate ? 3 : 1); ++plane) {
        for (uint32_t ty = 0; ty < layout.height; ty += tileHeight) {
            faulter.Reach(int64_t(ty) + std::min(tileHeight, layout.height - ty));
            for (uint32_t tx = 0; tx < layout.width; tx += tileWidth) {
                if (TIFFReadTile(tif, tile.data(), tx, ty, 0, static_cast<uint16_t>(plane)) < 0)
                    throw ImageIOException::CannotDecode(Detail(diagnostics));
                const uint32_t columns = std::min(tileWidth, layout.width - tx);
                const uint32_t rows = std::min(tileHeight, layout.height - ty);
                for (uint32_t r = 0; r < rows; ++r) {
                    Store(layout, tile.data() + static_cast<size_t>(r) * tileWidth * pixelBytes,
                        separate ? plane : -1, columns,
                        pixels.PixelAddress(static_cast<int>(tx), static_cast<int>(ty + r)));
                }
            }
        }
    }
}

// The descriptive tags, orientation and resolution of the first directory with its EXIF and
// GPS directories, as one EXIF block.
QByteArray ExifFromFile(const uint8_t* data, size_t size)
{
    TagDirectory file;
    if (!TagDirectory::Parse(data, size, file))
        return QByteArray();
    TagDirectory exif;
    for (uint16_t tag : kDescriptiveTags)
        if (const TagEntry* entry = file.Find(tag))
            exif.Set(*entry);
    for (uint16_t tag : { TagDirectory::kOrientation, TagDirectory::kXResolution, TagDirectory::kYResolution,
             TagDirectory::kResolutionUnit })
        if (const TagEntry* entry = file.Find(tag))
            exif.Set(*entry);
    for (uint16_t pointer : { TagDirectory::kExifPointer, TagDirectory::kGpsPointer }) {
        const auto child = file.children.find(pointer);
        if (child != file.children.end())
            exif.children.emplace(pointer, child->second);
    }
    return exif.IsEmpty() ? QByteArray() : exif.ToTiffStructure();
}

// ---- Encoding

uint16_t OutputCompression(int source)
{
    switch (source) {
    case COMPRESSION_LZW:
    case COMPRESSION_PACKBITS:
    case COMPRESSION_ADOBE_DEFLATE:
        return static_cast<uint16_t>(source);
    case COMPRESSION_DEFLATE:
        return COMPRESSION_ADOBE_DEFLATE;
    default:
        return COMPRESSION_NONE;
    }
}

QByteArray AsciiValue(const TagEntry& entry)
{
    const int end = entry.value.indexOf('\0');
    return end < 0 ? entry.value : entry.value.left(end);
}

// Reads count bytes at position of the device; false when they are not all there.
bool ReadAt(QIODevice& device, qint64 position, char* buffer, qint64 count)
{
    return device.seek(position) && device.read(buffer, count) == count;
}

uint64_t Decode(const char* bytes, int width)
{
    uint64_t v = 0;
    for (int i = 0; i < width; ++i)
        v |= static_cast<uint64_t>(static_cast<uint8_t>(bytes[i])) << (8 * i);
    return v;
}

// Appends the EXIF and GPS directories to the little-endian file libtiff wrote and points the
// first directory's reserved pointer tags at them.
void AppendChildDirectories(QIODevice& device, const TagDirectory& exif, bool bigTiff)
{
    if (exif.children.empty())
        return;
    const int countWidth = bigTiff ? 8 : 2;
    const int entryWidth = bigTiff ? 20 : 12;
    const int offsetWidth = bigTiff ? 8 : 4;
    char header[16];
    if (!ReadAt(device, 0, header, bigTiff ? 16 : 8))
        throw ImageIOException(ImageIOException::kWriteFailed, QStringLiteral("cannot read back the header"));
    const qint64 directory = static_cast<qint64>(Decode(header + (bigTiff ? 8 : 4), offsetWidth));
    char countBytes[8];
    if (!ReadAt(device, directory, countBytes, countWidth))
        throw ImageIOException(
            ImageIOException::kWriteFailed, QStringLiteral("cannot read back the directory"));
    const uint64_t count = Decode(countBytes, countWidth);
    if (count > 4096)
        throw ImageIOException(ImageIOException::kWriteFailed, QStringLiteral("unexpected directory"));
    QByteArray entries(static_cast<int>(count * entryWidth), '\0');
    if (!ReadAt(device, directory + countWidth, entries.data(), entries.size()))
        throw ImageIOException(
            ImageIOException::kWriteFailed, QStringLiteral("cannot read back the directory"));

    for (const auto& child : exif.children) {
        qint64 end = device.size();
        if (end % 2) {
            if (!device.seek(end) || device.write("\0", 1) != 1)
                throw ImageIOException(ImageIOException::kWriteFailed, device.errorString());
            ++end;
        }
        const QByteArray layout = child.second.Layout(static_cast<uint64_t>(end), false, bigTiff);
        if (!device.seek(end) || device.write(layout) != layout.size())
            throw ImageIOException(ImageIOException::kWriteFailed, device.errorString());
        for (uint64_t i = 0; i < count; ++i) {
            const char* entry = entries.constData() + i * entryWidth;
            if (Decode(entry, 2) != child.first)
                continue;
            char value[8];
            for (int b = 0; b < offsetWidth; ++b)
                value[b] = static_cast<char>((static_cast<uint64_t>(end) >> (8 * b)) & 0xFF);
            const qint64 valueField
                = directory + countWidth + static_cast<qint64>(i) * entryWidth + 4 + (bigTiff ? 8 : 4);
            if (!device.seek(valueField) || device.write(value, offsetWidth) != offsetWidth)
                throw ImageIOException(ImageIOException::kWriteFailed, device.errorString());
        }
    }
}

} // namespace

namespace {

// An open TIFF over bytes in memory, its first image checked to be one this reader decodes.
// Members in this order: the handle closes before its options and stream go.
struct OpenedTiff {
    Diagnostics diagnostics;
    OptionsPtr options { nullptr, &TIFFOpenOptionsFree };
    MemoryStream stream {};
    TiffPtr tif;
    Layout layout;
    uint16_t photometric = 0;
    uint16_t compression = COMPRESSION_NONE;
};

// Opens data and checks its first image, throwing as DecodeTiff does.
std::unique_ptr<OpenedTiff> OpenChecked(const uint8_t* data, size_t size, const DecodeLimits& limits)
{
    auto opened = std::make_unique<OpenedTiff>();
    Diagnostics& diagnostics = opened->diagnostics;
    opened->options = MakeOptions(diagnostics, limits.maxLibraryAllocation);
    opened->stream = MemoryStream { data, data ? size : 0, 0 };
    opened->tif.reset(TIFFClientOpenExt("image", "r", &opened->stream, MemoryRead, MemoryWrite, MemorySeek,
        MemoryClose, MemorySize, MemoryMap, MemoryUnmap, opened->options.get()));
    TIFF* const tif = opened->tif.get();
    if (!tif)
        throw ImageIOException::CannotReadProperties(Detail(diagnostics));

    Layout& layout = opened->layout;
    uint16_t& photometric = opened->photometric;
    uint16_t sampleFormat = SAMPLEFORMAT_UINT;
    uint16_t& compression = opened->compression;
    if (!TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &layout.width) || !TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &layout.height))
        throw ImageIOException::CannotReadProperties(Detail(diagnostics));
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &layout.samplesPerPixel);
    TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &layout.bitsPerSample);
    TIFFGetFieldDefaulted(tif, TIFFTAG_PLANARCONFIG, &layout.planar);
    TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLEFORMAT, &sampleFormat);
    TIFFGetFieldDefaulted(tif, TIFFTAG_COMPRESSION, &compression);
    TIFFGetField(tif, TIFFTAG_PHOTOMETRIC, &photometric);

    // Only three-component RGB images; YCbCr is accepted where libtiff's JPEG codec turns it
    // into RGB.
    bool rgb = photometric == PHOTOMETRIC_RGB;
    if (photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG) {
        TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        rgb = true;
    }
    if (!rgb || layout.samplesPerPixel < 3) {
        // The colour models a user meets are named.
        const QString detail = QStringLiteral("not an RGB image");
        if (photometric == PHOTOMETRIC_MINISBLACK || photometric == PHOTOMETRIC_MINISWHITE)
            throw ImageIOException::NotRgb(QCoreApplication::translate("ImageIO", "a grayscale TIFF"), detail);
        if (photometric == PHOTOMETRIC_SEPARATED)
            throw ImageIOException::NotRgb(QCoreApplication::translate("ImageIO", "a CMYK TIFF"), detail);
        throw ImageIOException(ImageIOException::kUnsupportedFormat, detail);
    }
    if ((static_cast<uint32_t>(layout.bitsPerSample) * layout.samplesPerPixel) % 8 != 0)
        throw ImageIOException(ImageIOException::kUnsupportedFormat, QStringLiteral("bits per pixel"));
    if (layout.bitsPerSample != 8 && layout.bitsPerSample != 16)
        throw ImageIOException::UnsupportedBitDepth(layout.bitsPerSample);
    if (sampleFormat != SAMPLEFORMAT_UINT)
        throw ImageIOException(
            ImageIOException::kUnsupportedFormat, QStringLiteral("samples are not unsigned integers"));
    if (layout.planar != PLANARCONFIG_CONTIG && layout.planar != PLANARCONFIG_SEPARATE)
        throw ImageIOException::CannotReadProperties(QStringLiteral("planar configuration"));
    if (!TIFFIsCODECConfigured(compression))
        throw ImageIOException(ImageIOException::kUnsupportedFormat, QStringLiteral("compression"));
    layout.bytesPerSample = layout.bitsPerSample / 8;
    return opened;
}

ImageProperties ReadProperties(const OpenedTiff& opened, const uint8_t* data, size_t size)
{
    TIFF* const tif = opened.tif.get();
    ImageProperties properties;
    uint32_t iccLength = 0;
    void* icc = nullptr;
    if (TIFFGetField(tif, TIFFTAG_ICCPROFILE, &iccLength, &icc) && icc && iccLength > 0
        && iccLength <= static_cast<uint32_t>(std::numeric_limits<int>::max()))
        properties.iccProfile = QByteArray(static_cast<const char*>(icc), static_cast<int>(iccLength));
    float xResolution = 0;
    float yResolution = 0;
    uint16_t resolutionUnit = RESUNIT_INCH;
    if (TIFFGetField(tif, TIFFTAG_XRESOLUTION, &xResolution) && TIFFGetField(tif, TIFFTAG_YRESOLUTION, &yResolution)
        && xResolution > 0 && yResolution > 0 && std::isfinite(xResolution) && std::isfinite(yResolution)) {
        TIFFGetFieldDefaulted(tif, TIFFTAG_RESOLUTIONUNIT, &resolutionUnit);
        properties.xResolution = xResolution;
        properties.yResolution = yResolution;
        properties.resolutionUnit = resolutionUnit;
    }
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ORIENTATION, &orientation);
    properties.orientation = CodecSupport::ValidOrientation(orientation);
    properties.tiffCompression = opened.compression;
    uint16_t predictor = PREDICTOR_NONE;
    if (TIFFGetField(tif, TIFFTAG_PREDICTOR, &predictor))
        properties.tiffPredictor = predictor;
    properties.exif = ExifFromFile(data, size);
    return properties;
}

void ReadWhole(OpenedTiff& opened, const uint8_t* data, QVImageBuffer& pixels)
{
    TIFF* const tif = opened.tif.get();
    if (TIFFIsTiled(tif))
        ReadTiles(tif, opened.layout, pixels, opened.diagnostics);
    else if (!CopyRawStrips(tif, opened.layout, data, opened.stream.size, pixels))
        ReadStrips(tif, opened.layout, pixels, opened.diagnostics);
}

// A compressed strip is decoded whole for any of its rows: on demand only where a strip holds at
// most this share of the image's rows (1 / kStripsAtLeast), or the strips read would come to the
// whole image, with a strip's room besides.
constexpr uint32_t kStripsAtLeast = 4;

// Rows of a strip-coded image, read as they are asked for: copied from the file's bytes where the
// strips are uncompressed and plainly there, else each strip they lie in decoded by libtiff and
// only the rows asked for stored.
class StripRowReader : public TiffRowReader {
public:
    StripRowReader(std::unique_ptr<OpenedTiff> tiff, const uint8_t* bytes, std::optional<RawStrips> rawStrips,
        uint32_t stripRows)
        : opened(std::move(tiff))
        , data(bytes)
        , raw(std::move(rawStrips))
        , rowsPerStrip(stripRows)
    {
    }

    void ReadRows(QVImageBuffer& pixels, int top, int bottom) override
    {
        const Layout& layout = opened->layout;
        const uint32_t first = static_cast<uint32_t>(std::max(0, top));
        const uint32_t end = std::min<uint32_t>(layout.height, static_cast<uint32_t>(std::max(0, bottom)));
        if (first >= end)
            return;
        const int planes = layout.planar == PLANARCONFIG_SEPARATE ? 3 : 1;
        if (raw) {
            for (int plane = 0; plane < planes; ++plane)
                CopyRawRows(*raw, layout, data, plane, first, end, line, pixels);
            return;
        }
        TIFF* const tif = opened->tif.get();
        const tmsize_t lineSize = TIFFScanlineSize(tif);
        if (lineSize <= 0)
            throw ImageIOException::CannotDecode(Detail(opened->diagnostics));
        for (int plane = 0; plane < planes; ++plane) {
            for (uint32_t stripTop = first / rowsPerStrip * rowsPerStrip; stripTop < end; stripTop += rowsPerStrip) {
                const uint32_t rows = std::min(rowsPerStrip, layout.height - stripTop);
                const uint32_t index = TIFFComputeStrip(tif, stripTop, static_cast<uint16_t>(plane));
                const std::vector<uint8_t>& strip = Decoded(index, lineSize * static_cast<tmsize_t>(rows));
                for (uint32_t y = std::max(first, stripTop); y < std::min(end, stripTop + rows); ++y)
                    Store(layout, strip.data() + static_cast<size_t>(y - stripTop) * static_cast<size_t>(lineSize),
                        layout.planar == PLANARCONFIG_SEPARATE ? plane : -1, layout.width,
                        pixels.PixelAddress(0, static_cast<int>(y)));
            }
        }
    }

private:
    // Strip index decoded (bytes of it), from the strips decoded last where it is one of them:
    // the strips of a render side by side ask for the same rows one after the other, and each
    // would decode them again.
    const std::vector<uint8_t>& Decoded(uint32_t index, tmsize_t bytes)
    {
        for (auto at = decoded.begin(); at != decoded.end(); ++at) {
            if (at->first == index) {
                decoded.splice(decoded.begin(), decoded, at);
                return decoded.front().second;
            }
        }
        if (decoded.size() >= kDecodedStrips)
            decoded.splice(decoded.begin(), decoded, std::prev(decoded.end()));
        else
            decoded.emplace_front();
        decoded.front().first = index;
        std::vector<uint8_t>& strip = decoded.front().second;
        strip.resize(static_cast<size_t>(bytes));
        if (TIFFReadEncodedStrip(opened->tif.get(), index, strip.data(), bytes) != bytes) {
            decoded.pop_front();
            throw ImageIOException::CannotDecode(Detail(opened->diagnostics));
        }
        return strip;
    }

    // Strips kept decoded: as many as a strip of the render spans at 4x (its rows and margins).
    static constexpr size_t kDecodedStrips = 3;

    std::unique_ptr<OpenedTiff> opened;
    const uint8_t* data;
    std::optional<RawStrips> raw;
    uint32_t rowsPerStrip;
    std::list<std::pair<uint32_t, std::vector<uint8_t>>> decoded;
    std::vector<uint16_t> line;
};

} // namespace

DecodedImage DecodeTiff(const uint8_t* data, size_t size, const DecodeLimits& limits)
{
    const std::unique_ptr<OpenedTiff> opened = OpenChecked(data, size, limits);
    DecodedImage result;
    result.pixels
        = CodecSupport::AllocateRgb(opened->layout.width, opened->layout.height, opened->layout.bytesPerSample, limits);
    ReadWhole(*opened, data, *result.pixels);
    result.properties = ReadProperties(*opened, data, size);
    return result;
}

DecodedImage OpenTiff(
    const uint8_t* data, size_t size, std::unique_ptr<TiffRowReader>& rows, const DecodeLimits& limits)
{
    rows.reset();
    std::unique_ptr<OpenedTiff> opened = OpenChecked(data, size, limits);
    const Layout& layout = opened->layout;
    DecodedImage result;
    result.pixels = CodecSupport::AllocateRgb(layout.width, layout.height, layout.bytesPerSample, limits);
    result.properties = ReadProperties(*opened, data, size);

    TIFF* const tif = opened->tif.get();
    uint32_t rowsPerStrip = 0;
    TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    rowsPerStrip = std::min(rowsPerStrip, layout.height);
    RawStrips raw;
    const bool tiled = TIFFIsTiled(tif);
    if (!tiled && PlanRawStrips(tif, layout, data, opened->stream.size, raw)) {
        rows = std::make_unique<StripRowReader>(std::move(opened), data, std::move(raw), rowsPerStrip);
    } else if (!tiled && opened->compression != COMPRESSION_NONE && rowsPerStrip > 0
        && uint64_t(rowsPerStrip) * kStripsAtLeast <= layout.height && opened->photometric != PHOTOMETRIC_YCBCR) {
        rows = std::make_unique<StripRowReader>(std::move(opened), data, std::nullopt, rowsPerStrip);
    } else {
        // Tiles, a few large strips, YCbCr, and uncompressed strips that are not all there (whose
        // load then fails as DecodeTiff's does).
        ReadWhole(*opened, data, *result.pixels);
    }
    return result;
}

namespace {

// ---- Encoding

// How an image goes into its TIFF file.
struct TiffLayout {
    int width = 0;
    int height = 0;
    int bytesPerSample = 1;
    bool bigTiff = false;
    uint16_t compression = COMPRESSION_NONE;
    int64_t rowBytes = 0;
    // Whether the render writes the strips into the file itself (uncompressed strips follow the
    // header one after the other from its end, pixelsFrom, as libtiff appends each at the end of
    // what it has written).
    bool inPlace = false;
    int64_t pixelsFrom = 8;

    const char* Mode() const { return bigTiff ? "w8l" : "wl"; }
};

void CheckEncodable(const QVImageBuffer& image)
{
    if (!image.data || image.channels != 3 || (image.bytesPerSample != 1 && image.bytesPerSample != 2)
        || image.pixelBytes != 3 * image.bytesPerSample || image.bounds.Width() <= 0 || image.bounds.Height() <= 0)
        throw ImageIOException(ImageIOException::kWriteFailed, QStringLiteral("not an RGB image of 8 or 16 bits"));
}

TagDirectory ExifDirectory(const ImageProperties& properties)
{
    TagDirectory exif;
    if (!properties.exif.isEmpty())
        TagDirectory::Parse(reinterpret_cast<const uint8_t*>(properties.exif.constData()),
            static_cast<size_t>(properties.exif.size()), exif);
    return exif;
}

TiffLayout PlanLayout(
    const QVImageBuffer& image, const ImageProperties& properties, QIODevice& device, const PixelFileTarget* target)
{
    TiffLayout layout;
    layout.width = image.bounds.Width();
    layout.height = image.bounds.Height();
    layout.bytesPerSample = image.bytesPerSample;
    layout.rowBytes = static_cast<int64_t>(layout.width) * 3 * image.bytesPerSample;
    const uint64_t pixelBytes = static_cast<uint64_t>(layout.rowBytes) * static_cast<uint64_t>(layout.height);
    layout.bigTiff
        = pixelBytes + static_cast<uint64_t>(properties.exif.size() + properties.iccProfile.size()) > kClassicTiffLimit;
    layout.compression = OutputCompression(properties.tiffCompression);
    const auto* file = qobject_cast<QFileDevice*>(&device);
    layout.inPlace = target && layout.compression == COMPRESSION_NONE && file && file->handle() >= 0
        && device.pos() == 0 && device.size() == 0;
    layout.pixelsFrom = layout.bigTiff ? 16 : 8;
    return layout;
}

void SetTags(TIFF* t, const TiffLayout& layout, const ImageProperties& properties, const TagDirectory& exif)
{
    TIFFSetField(t, TIFFTAG_IMAGEWIDTH, static_cast<uint32_t>(layout.width));
    TIFFSetField(t, TIFFTAG_IMAGELENGTH, static_cast<uint32_t>(layout.height));
    TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, layout.bytesPerSample * 8);
    TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(t, TIFFTAG_COMPRESSION, layout.compression);
    if ((layout.compression == COMPRESSION_LZW || layout.compression == COMPRESSION_ADOBE_DEFLATE)
        && properties.tiffPredictor == PREDICTOR_HORIZONTAL)
        TIFFSetField(t, TIFFTAG_PREDICTOR, PREDICTOR_HORIZONTAL);
    TIFFSetField(t, TIFFTAG_ORIENTATION, CodecSupport::ValidOrientation(static_cast<uint32_t>(properties.orientation)));
    TIFFSetField(t, TIFFTAG_ROWSPERSTRIP, TIFFDefaultStripSize(t, 0));
    if (properties.xResolution > 0 && properties.yResolution > 0 && std::isfinite(properties.xResolution)
        && std::isfinite(properties.yResolution)) {
        TIFFSetField(t, TIFFTAG_XRESOLUTION, properties.xResolution);
        TIFFSetField(t, TIFFTAG_YRESOLUTION, properties.yResolution);
        const int unit = properties.resolutionUnit >= 1 && properties.resolutionUnit <= 3 ? properties.resolutionUnit
                                                                                          : RESUNIT_INCH;
        TIFFSetField(t, TIFFTAG_RESOLUTIONUNIT, unit);
    }
    if (!properties.iccProfile.isEmpty())
        TIFFSetField(t, TIFFTAG_ICCPROFILE, static_cast<uint32_t>(properties.iccProfile.size()),
            properties.iccProfile.constData());
    for (uint16_t tag : kDescriptiveTags) {
        const TagEntry* entry = exif.Find(tag);
        if (entry && entry->type == 2) {
            const QByteArray text = AsciiValue(*entry);
            if (!text.isEmpty())
                TIFFSetField(t, tag, text.constData());
        }
    }
    // Reserved here, pointed at the directories once libtiff has written the file.
    if (exif.children.count(TagDirectory::kExifPointer))
        TIFFSetField(t, TIFFTAG_EXIFIFD, uint64_t(0));
    if (exif.children.count(TagDirectory::kGpsPointer))
        TIFFSetField(t, TIFFTAG_GPSIFD, uint64_t(0));
}

// Waits until rows [0, rows) are final, as waitForRows tells; readyRows: what it last said.
void WaitForRows(const RowWait& waitForRows, int rows, int& readyRows)
{
    if (rows <= readyRows)
        return;
    readyRows = waitForRows(rows);
    if (readyRows < rows)
        throw ImageIOException(ImageIOException::kWriteFailed, QStringLiteral("the image was not finished"));
}

// The rows, one after the other, through libtiff's codec.
void WriteRows(TIFF* t, const QVImageBuffer& image, const TiffLayout& layout, const RowWait& waitForRows,
    QIODevice& device, const Diagnostics& diagnostics)
{
    // Codecs may work in the row they are given (the predictor does); uncompressed 8-bit rows
    // are handed over as they lie in the image.
    const bool copiesRows = image.bytesPerSample == 2 || layout.compression != COMPRESSION_NONE;
    std::vector<uint8_t> row(copiesRows ? static_cast<size_t>(layout.rowBytes) : 0);
    int readyRows = waitForRows ? 0 : layout.height;
    for (int y = 0; y < layout.height; ++y) {
        WaitForRows(waitForRows, y + 1, readyRows);
        const uint8_t* source = image.PixelAddress(image.bounds.left, image.bounds.top + y);
        void* written = row.data();
        if (image.bytesPerSample == 2) {
            CodecSupport::InternalToFile16Row(reinterpret_cast<const uint16_t*>(source),
                reinterpret_cast<uint16_t*>(row.data()), static_cast<size_t>(layout.width) * 3);
        } else if (copiesRows) {
            std::memcpy(row.data(), source, row.size());
        } else {
            written = const_cast<uint8_t*>(source);
        }
        if (TIFFWriteScanline(t, written, static_cast<uint32_t>(y), 0) < 0 || diagnostics.failed)
            throw ImageIOException(ImageIOException::kWriteFailed, WriteFailureDetail(device, diagnostics));
    }
}

// The header is out and the strips' place is known: the target opens on the file, the render
// writes the strips from now on, and libtiff is handed each once its rows are all there.
void WriteStripsInPlace(TIFF* t, TiffPixelsInPlace& file, const TiffLayout& layout, PixelFileTarget& target,
    const RowWait& waitForRows, QIODevice& device, const Diagnostics& diagnostics)
{
    auto& fileDevice = static_cast<QFileDevice&>(device);
    if (file.End() != file.PixelsFrom() || !device.seek(0) || !fileDevice.flush())
        throw ImageIOException(ImageIOException::kWriteFailed, WriteFailureDetail(device, diagnostics));
    uint32_t rowsPerStrip = 0;
    TIFFGetField(t, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
    file.SetRowsPerStrip(rowsPerStrip);
    target.Open(fileDevice.handle(), file.PixelsFrom(), layout.rowBytes);
    int readyRows = waitForRows ? 0 : layout.height;
    for (uint32_t strip = 0; strip < file.StripCount(); ++strip) {
        WaitForRows(waitForRows, file.StripEndRow(strip), readyRows);
        if (!file.WriteStrip(t, strip) || diagnostics.failed) {
            if (file.StrayWrite())
                throw ImageIOException(ImageIOException::kWriteFailed,
                    QStringLiteral("the TIFF library placed strip %1 elsewhere than its rows").arg(strip));
            throw ImageIOException(ImageIOException::kWriteFailed, WriteFailureDetail(device, diagnostics));
        }
    }
}

// Once every pixel is written: the directory, the file closed, and the directories that follow
// the image's own.
void FinishFile(TiffPtr& tif, QIODevice& device, const TagDirectory& exif, const TiffLayout& layout,
    const Diagnostics& diagnostics)
{
    if (!TIFFWriteDirectory(tif.get()) || diagnostics.failed)
        throw ImageIOException(ImageIOException::kWriteFailed, WriteFailureDetail(device, diagnostics));
    tif.reset();
    if (diagnostics.failed)
        throw ImageIOException(ImageIOException::kWriteFailed, WriteFailureDetail(device, diagnostics));
    AppendChildDirectories(device, exif, layout.bigTiff);
}

// Reads the finished file's directory back: its strips must be where the render wrote them.
void CheckStripsAsWritten(QIODevice& device, const TiffPixelsInPlace& file)
{
    Diagnostics diagnostics;
    const OptionsPtr options = MakeOptions(diagnostics, 0);
    if (!device.seek(0))
        throw ImageIOException(ImageIOException::kWriteFailed, device.errorString());
    const TiffPtr tif(OpenOnDevice(device, "rm", options.get()));
    uint64_t* offsets = nullptr;
    uint64_t* byteCounts = nullptr;
    if (!tif || !TIFFGetField(tif.get(), TIFFTAG_STRIPOFFSETS, &offsets)
        || !TIFFGetField(tif.get(), TIFFTAG_STRIPBYTECOUNTS, &byteCounts))
        throw ImageIOException(ImageIOException::kWriteFailed,
            QStringLiteral("the file written cannot be read back (%1)").arg(Detail(diagnostics)));
    const QString mismatch = file.LayoutMismatch(offsets, byteCounts, TIFFNumberOfStrips(tif.get()));
    if (!mismatch.isEmpty())
        throw ImageIOException(ImageIOException::kWriteFailed, mismatch);
}

} // namespace

void EncodeTiff(const QVImageBuffer& image, const ImageProperties& properties, QIODevice& device,
    const RowWait& waitForRows, PixelFileTarget* pixelTarget)
{
    CheckEncodable(image);
    const TagDirectory exif = ExifDirectory(properties);
    const TiffLayout layout = PlanLayout(image, properties, device, pixelTarget);
    // A target the file cannot serve hears so before the encoder waits for any row.
    if (pixelTarget && !layout.inPlace)
        pixelTarget->Decline();
    std::optional<TiffPixelsInPlace> inPlace;
    if (layout.inPlace)
        inPlace.emplace(device, layout.pixelsFrom, layout.rowBytes, layout.height);

    Diagnostics diagnostics;
    const OptionsPtr options = MakeOptions(diagnostics, 0);
    TiffPtr tif(inPlace ? inPlace->Open(layout.Mode(), options.get())
                        : OpenOnDevice(device, layout.Mode(), options.get()));
    if (!tif)
        throw ImageIOException(ImageIOException::kWriteFailed, Detail(diagnostics));
    SetTags(tif.get(), layout, properties, exif);
    if (inPlace)
        WriteStripsInPlace(tif.get(), *inPlace, layout, *pixelTarget, waitForRows, device, diagnostics);
    else
        WriteRows(tif.get(), image, layout, waitForRows, device, diagnostics);
    FinishFile(tif, device, exif, layout, diagnostics);
    if (inPlace)
        CheckStripsAsWritten(device, *inPlace);
}
