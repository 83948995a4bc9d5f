// The TIFF file whose strips the render wrote in place: libtiff's writes land only outside the
// pixels or as exactly the strip it is handed, and the layout it records is checked against the
// one assumed.
#include "app/TiffPixelsInPlace.h"

#include "app/ImageIOException.h"
#include "app/ImageProperties.h"
#include "app/TiffCodec.h"
#include "base/QVImageBuffer.h"

#include <QByteArray>
#include <QTemporaryFile>

#include <unistd.h>

#include <gtest/gtest.h>

#include <tiffio.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kWidth = 5;
constexpr int kHeight = 7;
constexpr int64_t kRowBytes = int64_t(kWidth) * 3;
constexpr int64_t kPixelsFrom = 8;

struct TiffCloser {
    void operator()(TIFF* tif) const { TIFFClose(tif); }
};

// An empty file, then the header, then rows the render has written in place (every byte 0xAB).
class InPlaceFile {
public:
    InPlaceFile() { Start(); }
    void Start()
    {
        ASSERT_TRUE(file.open());
        file.setAutoRemove(true);
        inPlace = std::make_unique<TiffPixelsInPlace>(file, kPixelsFrom, kRowBytes, kHeight);
        tif.reset(inPlace->Open("wl", nullptr));
        ASSERT_TRUE(tif);
        TIFFSetField(tif.get(), TIFFTAG_IMAGEWIDTH, uint32_t(kWidth));
        TIFFSetField(tif.get(), TIFFTAG_IMAGELENGTH, uint32_t(kHeight));
        TIFFSetField(tif.get(), TIFFTAG_BITSPERSAMPLE, 8);
        TIFFSetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, 3);
        TIFFSetField(tif.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
        TIFFSetField(tif.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif.get(), TIFFTAG_COMPRESSION, COMPRESSION_NONE);
        TIFFSetField(tif.get(), TIFFTAG_ROWSPERSTRIP, 3u);
        inPlace->SetRowsPerStrip(3);
        ASSERT_EQ(inPlace->End(), kPixelsFrom) << "the header ends where the pixels start";
        file.flush();
        ASSERT_TRUE(file.seek(kPixelsFrom));
        ASSERT_EQ(file.write(QByteArray(int(kRowBytes * kHeight), char(0xAB))), kRowBytes * kHeight);
        file.flush();
    }
    QByteArray Pixels()
    {
        file.flush();
        file.seek(kPixelsFrom);
        return file.read(kRowBytes * kHeight);
    }
    static QByteArray Written() { return QByteArray(int(kRowBytes * kHeight), char(0xAB)); }

    QTemporaryFile file;
    std::unique_ptr<TiffPixelsInPlace> inPlace;
    std::unique_ptr<TIFF, TiffCloser> tif;
};

TEST(TiffPixelsInPlace, TheStripsAreWhereTheirRowsLie)
{
    InPlaceFile f;
    TiffPixelsInPlace* const inPlace = f.inPlace.get();
    ASSERT_EQ(inPlace->StripCount(), 3u);
    const int64_t offsets[] = { 8, 8 + 45, 8 + 90 };
    const int64_t bytes[] = { 45, 45, 15 };
    const int endRows[] = { 3, 6, 7 };
    for (uint32_t strip = 0; strip < 3; ++strip) {
        EXPECT_EQ(inPlace->StripOffset(strip), offsets[strip]);
        EXPECT_EQ(inPlace->StripBytes(strip), bytes[strip]);
        EXPECT_EQ(inPlace->StripEndRow(strip), endRows[strip]);
    }
}

// Every strip handed over in turn is taken where its rows lie, none of its bytes written again;
// the finished file declares exactly the layout assumed, and reads back as the rows.
TEST(TiffPixelsInPlace, StripsHandedOverInTurnKeepTheRowsAndTheLayoutAgrees)
{
    InPlaceFile f;
    TiffPixelsInPlace* const inPlace = f.inPlace.get();
    for (uint32_t strip = 0; strip < inPlace->StripCount(); ++strip)
        EXPECT_TRUE(inPlace->WriteStrip(f.tif.get(), strip)) << "strip " << strip;
    EXPECT_FALSE(inPlace->StrayWrite());
    ASSERT_TRUE(TIFFWriteDirectory(f.tif.get()));
    f.tif.reset();
    EXPECT_EQ(f.Pixels(), InPlaceFile::Written());

    std::unique_ptr<TIFF, TiffCloser> read(TIFFOpen(f.file.fileName().toLocal8Bit().constData(), "r"));
    ASSERT_TRUE(read);
    uint64_t* offsets = nullptr;
    uint64_t* counts = nullptr;
    ASSERT_TRUE(TIFFGetField(read.get(), TIFFTAG_STRIPOFFSETS, &offsets));
    ASSERT_TRUE(TIFFGetField(read.get(), TIFFTAG_STRIPBYTECOUNTS, &counts));
    EXPECT_EQ(inPlace->LayoutMismatch(offsets, counts, TIFFNumberOfStrips(read.get())), QString());
    std::vector<uint8_t> row(static_cast<size_t>(kRowBytes));
    ASSERT_EQ(TIFFReadScanline(read.get(), row.data(), kHeight - 1, 0), 1);
    EXPECT_EQ(row, std::vector<uint8_t>(size_t(kRowBytes), 0xAB));
}

// A write of libtiff's into the pixels other than exactly the strip it is being handed is
// refused and leaves the rows as the render wrote them: strips out of order (the second lands
// where the first belongs), and a strip written through libtiff without being handed over.
TEST(TiffPixelsInPlace, AnyOtherWriteIntoThePixelsIsRefused)
{
    struct Case {
        const char* name;
        std::function<bool(TIFF*, TiffPixelsInPlace&)> write;
    };
    const Case cases[] = {
        { "the second strip first", [](TIFF* t, TiffPixelsInPlace& f) { return f.WriteStrip(t, 1); } },
        { "a strip not handed over",
            [](TIFF* t, TiffPixelsInPlace&) {
                std::vector<uint8_t> zeros(45);
                return TIFFWriteRawStrip(t, 0, zeros.data(), 45) == 45;
            } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InPlaceFile f;
        EXPECT_FALSE(c.write(f.tif.get(), *f.inPlace));
        EXPECT_TRUE(f.inPlace->StrayWrite());
        f.tif.reset();
        EXPECT_EQ(f.Pixels(), InPlaceFile::Written());
    }
}

// A BigTIFF whose pixels reach past 4 GB (a sparse file): the strips beyond it are taken where
// their rows lie, the directory after them records 64-bit offsets that agree with the layout
// assumed, and the first and last rows read back as the render wrote them.
TEST(TiffPixelsInPlace, StripsPast4GBInABigTiff)
{
    constexpr int kBigWidth = 40000;
    constexpr int kBigHeight = 36000;
    constexpr int64_t kBigRowBytes = int64_t(kBigWidth) * 3;
    constexpr int64_t kBigFrom = 16;
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    TiffPixelsInPlace inPlace(file, kBigFrom, kBigRowBytes, kBigHeight);
    std::unique_ptr<TIFF, TiffCloser> tif(inPlace.Open("w8l", nullptr));
    ASSERT_TRUE(tif);
    TIFFSetField(tif.get(), TIFFTAG_IMAGEWIDTH, uint32_t(kBigWidth));
    TIFFSetField(tif.get(), TIFFTAG_IMAGELENGTH, uint32_t(kBigHeight));
    TIFFSetField(tif.get(), TIFFTAG_BITSPERSAMPLE, 8);
    TIFFSetField(tif.get(), TIFFTAG_SAMPLESPERPIXEL, 3);
    TIFFSetField(tif.get(), TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
    TIFFSetField(tif.get(), TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
    TIFFSetField(tif.get(), TIFFTAG_COMPRESSION, COMPRESSION_NONE);
    TIFFSetField(tif.get(), TIFFTAG_ROWSPERSTRIP, 64u);
    inPlace.SetRowsPerStrip(64);
    ASSERT_EQ(inPlace.End(), kBigFrom) << "the BigTIFF header ends where the pixels start";

    // The render's first and last rows; the rest of the file is never written.
    const QByteArray firstRow(int(kBigRowBytes), char(0x11));
    const QByteArray lastRow(int(kBigRowBytes), char(0xEE));
    const int64_t lastRowAt = kBigFrom + (kBigHeight - 1) * kBigRowBytes;
    ASSERT_GT(lastRowAt, int64_t(1) << 32);
    file.flush();
    ASSERT_TRUE(file.seek(kBigFrom));
    ASSERT_EQ(file.write(firstRow), kBigRowBytes);
    ASSERT_TRUE(file.seek(lastRowAt));
    ASSERT_EQ(file.write(lastRow), kBigRowBytes);
    ASSERT_TRUE(file.flush());

    ASSERT_EQ(inPlace.StripCount(), 563u);
    for (uint32_t strip = 0; strip < inPlace.StripCount(); ++strip)
        ASSERT_TRUE(inPlace.WriteStrip(tif.get(), strip)) << "strip " << strip;
    EXPECT_FALSE(inPlace.StrayWrite());
    EXPECT_EQ(inPlace.StripOffset(562), kBigFrom + int64_t(562) * 64 * kBigRowBytes);
    EXPECT_EQ(inPlace.End(), kBigFrom + int64_t(kBigHeight) * kBigRowBytes);
    ASSERT_TRUE(TIFFWriteDirectory(tif.get()));
    tif.reset();
    ASSERT_TRUE(file.flush());

    std::unique_ptr<TIFF, TiffCloser> read(TIFFOpen(file.fileName().toLocal8Bit().constData(), "r"));
    ASSERT_TRUE(read);
    EXPECT_TRUE(TIFFIsBigTIFF(read.get()));
    uint64_t* offsets = nullptr;
    uint64_t* counts = nullptr;
    ASSERT_TRUE(TIFFGetField(read.get(), TIFFTAG_STRIPOFFSETS, &offsets));
    ASSERT_TRUE(TIFFGetField(read.get(), TIFFTAG_STRIPBYTECOUNTS, &counts));
    EXPECT_EQ(inPlace.LayoutMismatch(offsets, counts, TIFFNumberOfStrips(read.get())), QString());
    EXPECT_GT(offsets[562], uint64_t(1) << 32);
    std::vector<uint8_t> row(static_cast<size_t>(kBigRowBytes));
    ASSERT_EQ(TIFFReadScanline(read.get(), row.data(), 0, 0), 1);
    EXPECT_TRUE(std::memcmp(row.data(), firstRow.constData(), row.size()) == 0) << "the first row differs";
    ASSERT_EQ(TIFFReadScanline(read.get(), row.data(), kBigHeight - 1, 0), 1);
    EXPECT_TRUE(std::memcmp(row.data(), lastRow.constData(), row.size()) == 0) << "the last row differs";
}

// A file whose directory, once written, tells another place for the strip than the one its rows
// were written to (the test moves it a row on just before the save reads the file back): the
// save fails with the difference, where a save that trusted its own layout would commit a file
// whose pixels start in the wrong place. Unmoved, the same save succeeds with the rows.
class DirectoryMovingFile : public QFile {
public:
    DirectoryMovingFile(const QString& name, bool moves)
        : QFile(name)
        , movesStrip(moves)
    {
    }
    bool moved = false;

protected:
    qint64 readData(char* data, qint64 maxSize) override
    {
        if (movesStrip && !moved)
            moved = MoveFirstStrip();
        return QFile::readData(data, maxSize);
    }

private:
    // The first directory's STRIPOFFSETS entry (one LONG, held in the entry) a row further on.
    bool MoveFirstStrip()
    {
        uint8_t header[8];
        if (::pread(handle(), header, 8, 0) != 8 || header[0] != 'I')
            return false;
        uint32_t directory = 0;
        std::memcpy(&directory, header + 4, 4);
        uint16_t entries = 0;
        if (::pread(handle(), &entries, 2, directory) != 2)
            return false;
        for (uint16_t i = 0; i < entries; ++i) {
            uint8_t entry[12];
            const off_t at = off_t(directory) + 2 + off_t(i) * 12;
            if (::pread(handle(), entry, 12, at) != 12)
                return false;
            uint16_t tag = 0;
            uint16_t type = 0;
            uint32_t count = 0;
            std::memcpy(&tag, entry, 2);
            std::memcpy(&type, entry + 2, 2);
            std::memcpy(&count, entry + 4, 4);
            if (tag != TIFFTAG_STRIPOFFSETS)
                continue;
            if (type != TIFF_LONG || count != 1)
                return false;
            uint32_t offset = 0;
            std::memcpy(&offset, entry + 8, 4);
            offset += uint32_t(kRowBytes);
            return ::pwrite(handle(), &offset, 4, at + 8) == 4;
        }
        return false;
    }

    const bool movesStrip;
};

// The render's side of an in-place save: the rows go into the file as soon as it opens.
class RowsWrittenOnOpen : public PixelFileTarget {
public:
    void Open(int fd, int64_t offset, int64_t rowBytes) override
    {
        const QByteArray rows(int(rowBytes * kHeight), char(0xAB));
        opened = ::pwrite(fd, rows.constData(), size_t(rows.size()), off_t(offset)) == rows.size();
    }
    void Decline() override { }
    bool opened = false;
};

TEST(TiffPixelsInPlaceSave, AFileWhoseStripLiesElsewhereThanItsRowsFailsTheSave)
{
    for (const bool moves : { false, true }) {
        SCOPED_TRACE(moves ? "the strip moved" : "the strip where its rows are");
        QTemporaryFile name;
        ASSERT_TRUE(name.open());
        DirectoryMovingFile file(name.fileName(), moves);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite | QIODevice::Truncate | QIODevice::Unbuffered));
        QVImageBuffer image(IntRect(0, 0, kWidth, kHeight), 3, 1);
        RowsWrittenOnOpen render;
        QString failure;
        try {
            EncodeTiff(image, ImageProperties(), file, [](int) { return kHeight; }, &render);
        } catch (const ImageIOException& e) {
            EXPECT_EQ(e.code(), ImageIOException::kWriteFailed);
            failure = e.message();
        }
        ASSERT_TRUE(render.opened) << "the save did not put the rows in the file";
        EXPECT_EQ(file.moved, moves);
        if (moves) {
            EXPECT_TRUE(failure.contains(QStringLiteral("strip 0 of the file is not where its rows were written"), Qt::CaseInsensitive))
                << failure.toStdString();
        } else {
            EXPECT_EQ(failure, QString());
            file.close();
            std::unique_ptr<TIFF, TiffCloser> read(TIFFOpen(name.fileName().toLocal8Bit().constData(), "r"));
            ASSERT_TRUE(read);
            std::vector<uint8_t> row(static_cast<size_t>(kRowBytes));
            ASSERT_EQ(TIFFReadScanline(read.get(), row.data(), kHeight - 1, 0), 1);
            EXPECT_EQ(row, std::vector<uint8_t>(size_t(kRowBytes), 0xAB));
        }
    }
}

TEST(TiffPixelsInPlaceLayout, TellsTheFirstDifferenceFromTheLayoutAssumed)
{
    QTemporaryFile file;
    ASSERT_TRUE(file.open());
    TiffPixelsInPlace inPlace(file, 16, 30, 5);
    inPlace.SetRowsPerStrip(2);
    const uint64_t offsets[] = { 16, 76, 136 };
    const uint64_t counts[] = { 60, 60, 30 };
    EXPECT_EQ(inPlace.LayoutMismatch(offsets, counts, 3), QString());
    struct Case {
        const char* name;
        std::vector<uint64_t> offsets;
        std::vector<uint64_t> counts;
        uint32_t count;
    };
    const Case cases[] = {
        { "a strip one byte further on", { 16, 77, 136 }, { 60, 60, 30 }, 3 },
        { "a strip longer", { 16, 76, 136 }, { 60, 60, 31 }, 3 },
        { "the first strip at the start", { 0, 76, 136 }, { 60, 60, 30 }, 3 },
        { "a strip fewer", { 16, 76 }, { 60, 90 }, 2 },
        { "no arrays", {}, {}, 3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(inPlace.LayoutMismatch(c.offsets.empty() ? nullptr : c.offsets.data(),
                      c.counts.empty() ? nullptr : c.counts.data(), c.count),
            QString());
    }
}

} // namespace
