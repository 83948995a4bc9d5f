// The device libtiff writes a TIFF through while the render has put the strips in place itself.
#include "app/TiffPixelsInPlace.h"

#include <QFileDevice>
#include <QIODevice>

#include <algorithm>
#include <cstdio>

TiffPixelsInPlace::TiffPixelsInPlace(QIODevice& file, int64_t from, int64_t bytesPerRow, int rows)
    : device(file)
    , pixelsFrom(from)
    , pixelsTo(from + bytesPerRow * std::max(0, rows))
    , rowBytes(bytesPerRow)
    , height(std::max(0, rows))
{
}

TIFF* TiffPixelsInPlace::Open(const char* mode, TIFFOpenOptions* options)
{
    return TIFFClientOpenExt("image", mode, this, Read, Write, Seek,
        [](thandle_t) { return 0; }, Size, [](thandle_t, void**, toff_t*) { return 0; },
        [](thandle_t, void*, toff_t) {}, options);
}

void TiffPixelsInPlace::SetRowsPerStrip(uint32_t rows)
{
    rowsPerStrip = std::max<uint32_t>(1, std::min<uint32_t>(rows, uint32_t(std::max(1, height))));
}

uint32_t TiffPixelsInPlace::StripCount() const
{
    return uint32_t((int64_t(height) + rowsPerStrip - 1) / rowsPerStrip);
}

int64_t TiffPixelsInPlace::StripOffset(uint32_t strip) const
{
    return pixelsFrom + int64_t(strip) * rowsPerStrip * rowBytes;
}

int64_t TiffPixelsInPlace::StripBytes(uint32_t strip) const
{
    const int64_t first = int64_t(strip) * rowsPerStrip;
    return std::max<int64_t>(0, std::min<int64_t>(rowsPerStrip, height - first)) * rowBytes;
}

int TiffPixelsInPlace::StripEndRow(uint32_t strip) const
{
    return int(std::min<int64_t>(int64_t(strip + 1) * rowsPerStrip, height));
}

bool TiffPixelsInPlace::WriteStrip(TIFF* tif, uint32_t strip)
{
    const int64_t bytes = StripBytes(strip);
    if (strip >= StripCount() || bytes <= 0)
        return false;
    // libtiff copies nothing from an uncompressed strip it writes through, but it is handed as
    // many bytes as it is told of all the same.
    if (int64_t(unread.size()) < bytes)
        unread.assign(size_t(bytes), 0);
    expectedFrom = StripOffset(strip);
    expectedTo = expectedFrom + bytes;
    const tmsize_t written = TIFFWriteRawStrip(tif, strip, unread.data(), tmsize_t(bytes));
    // A strip libtiff put elsewhere was refused by Write, or lies where nothing was written.
    const bool inPlace = written == tmsize_t(bytes) && position == expectedTo && !stray;
    expectedFrom = expectedTo = 0;
    return inPlace;
}

QString TiffPixelsInPlace::LayoutMismatch(const uint64_t* offsets, const uint64_t* byteCounts, uint32_t count) const
{
    if (count != StripCount())
        return QStringLiteral("the file has %1 strips where %2 were written").arg(count).arg(StripCount());
    if (!offsets || !byteCounts)
        return QStringLiteral("the file has no strip offsets or byte counts");
    for (uint32_t strip = 0; strip < count; ++strip)
        if (offsets[strip] != uint64_t(StripOffset(strip)) || byteCounts[strip] != uint64_t(StripBytes(strip)))
            return QStringLiteral("strip %1 of the file is not where its rows were written").arg(strip);
    return QString();
}

tmsize_t TiffPixelsInPlace::Read(thandle_t handle, void* buffer, tmsize_t count)
{
    auto* file = static_cast<TiffPixelsInPlace*>(handle);
    if (!file->device.seek(file->position))
        return -1;
    const qint64 n = file->device.read(static_cast<char*>(buffer), count);
    if (n > 0)
        file->position += n;
    return n < 0 ? -1 : static_cast<tmsize_t>(n);
}

tmsize_t TiffPixelsInPlace::Write(thandle_t handle, void* buffer, tmsize_t count)
{
    auto* file = static_cast<TiffPixelsInPlace*>(handle);
    const int64_t from = file->position;
    const int64_t to = from + static_cast<int64_t>(count);
    if (to <= file->pixelsFrom || from >= file->pixelsTo) {
        if (!file->device.seek(from) || file->device.write(static_cast<const char*>(buffer), count) != count)
            return -1;
    } else if (from == file->expectedFrom && to == file->expectedTo && to > from) {
        // The strip being handed over: its bytes are in the file already. The device moves
        // along too, so that its position tells how far the file is written.
        if (!file->device.seek(to))
            return -1;
    } else {
        // Anything else that reaches into the pixels would overwrite rows the render wrote.
        file->stray = true;
        return -1;
    }
    file->position = to;
    file->end = std::max(file->end, to);
    return count;
}

toff_t TiffPixelsInPlace::Seek(thandle_t handle, toff_t offset, int whence)
{
    auto* file = static_cast<TiffPixelsInPlace*>(handle);
    // What the device buffered is written out first, so that a failed write fails here rather
    // than going unreported.
    if (auto* fileDevice = qobject_cast<QFileDevice*>(&file->device); fileDevice && !fileDevice->flush())
        return static_cast<toff_t>(-1);
    int64_t base = 0;
    if (whence == SEEK_CUR)
        base = file->position;
    else if (whence == SEEK_END)
        base = file->end;
    const int64_t target = base + static_cast<int64_t>(offset);
    if (target < 0)
        return static_cast<toff_t>(-1);
    file->position = target;
    return static_cast<toff_t>(target);
}

toff_t TiffPixelsInPlace::Size(thandle_t handle)
{
    return static_cast<toff_t>(static_cast<TiffPixelsInPlace*>(handle)->end);
}
