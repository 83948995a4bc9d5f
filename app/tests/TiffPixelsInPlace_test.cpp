// The TIFF file whose strips the render wrote in place: libtiff's writes land only outside the
// pixels or as exactly the strip it is handed, and the layout it records is checked against the
// one assumed.
#include "app/TiffPixelsInPlace.h"

#include <QByteArray>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <tiffio.h>

#include <cstdint>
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
