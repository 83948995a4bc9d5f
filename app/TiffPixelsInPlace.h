// A TIFF file whose uncompressed strips the render writes into place itself, and libtiff the rest.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

#include <tiffio.h>

class QIODevice;

// The file's strips lie one after the other from pixelsFrom (the header's end), rowBytes a row
// and rowsPerStrip rows a strip (the last one may be shorter), as libtiff appends them to a file
// that holds nothing else yet. libtiff is handed every strip in turn (WriteStrip) while its
// bytes are already in the file: the handle Open gives skips that one write, passes every write
// outside the pixels on to the device, and refuses any other write into them, so a libtiff that
// laid the file out otherwise fails the save instead of overwriting the render's rows.
// LayoutMismatch then compares the finished file's own strip offsets and byte counts with the
// ones assumed here. One thread; the device must outlive the handle.
class TiffPixelsInPlace {
public:
    TiffPixelsInPlace(QIODevice& device, int64_t pixelsFrom, int64_t rowBytes, int height);

    // libtiff's handle over the device in mode ("w" with its flags), or null when libtiff
    // refuses; options may be null.
    TIFF* Open(const char* mode, TIFFOpenOptions* options);
    // The rows a strip holds (at least 1), as the file's tag says, once it is set.
    void SetRowsPerStrip(uint32_t rows);

    uint32_t StripCount() const;
    int64_t StripOffset(uint32_t strip) const;
    int64_t StripBytes(uint32_t strip) const;
    // The row below the strip's last one.
    int StripEndRow(uint32_t strip) const;
    int64_t PixelsFrom() const { return pixelsFrom; }
    // Where libtiff's writes end so far.
    int64_t End() const { return end; }

    // Hands strip to libtiff as written (TIFFWriteRawStrip, with a buffer of its full count that
    // libtiff never needs to read): true when libtiff took it at exactly the place assumed.
    bool WriteStrip(TIFF* tif, uint32_t strip);
    // Whether libtiff tried a write into the pixels other than the strip it was being handed.
    bool StrayWrite() const { return stray; }

    // The assumed layout against the one a finished file declares (its first directory's
    // STRIPOFFSETS and STRIPBYTECOUNTS, count entries each): empty when they agree, else a
    // short text of the first difference.
    QString LayoutMismatch(const uint64_t* offsets, const uint64_t* byteCounts, uint32_t count) const;

private:
    static tmsize_t Read(thandle_t handle, void* buffer, tmsize_t count);
    static tmsize_t Write(thandle_t handle, void* buffer, tmsize_t count);
    static toff_t Seek(thandle_t handle, toff_t offset, int whence);
    static toff_t Size(thandle_t handle);

    QIODevice& device;
    const int64_t pixelsFrom;
    const int64_t pixelsTo;
    const int64_t rowBytes;
    const int height;
    uint32_t rowsPerStrip = 1;
    int64_t position = 0;
    int64_t end = 0;
    // The strip libtiff is being handed, and its place ([expectedFrom, expectedTo)); empty when none.
    int64_t expectedFrom = 0;
    int64_t expectedTo = 0;
    bool stray = false;
    std::vector<uint8_t> unread;
};
