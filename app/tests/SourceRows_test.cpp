// A source read as a render comes to it: rows read once while held and again after they were
// let go, a failed read kept, memory given back, and a render over such a source giving the bytes
// of a render over the whole source.
#include "app/SourceRows.h"

#include "app/FinalRenderJob.h"
#include "app/ImageIOException.h"
#include "base/FilterParameters.h"
#include "base/Image.h"
#include "base/TolvanParameterKeys.h"
#include "filter/Tolvan.h"
#include "testing/GlobalPoolThreads.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Row y's samples are all (y * 7 + 1) % 256.
uint8_t RowValue(int y)
{
    return static_cast<uint8_t>((y * 7 + 1) % 256);
}

// A reader that writes RowValue into the rows asked for and notes each call.
struct CountingReader {
    std::vector<std::pair<int, int>> calls;
    SourceRows::RowReader Reader()
    {
        return [this](QVImageBuffer& pixels, int top, int bottom) {
            calls.emplace_back(top, bottom);
            for (int y = top; y < bottom; ++y)
                std::memset(pixels.PixelAddress(0, y), RowValue(y), size_t(pixels.bounds.Width()) * pixels.pixelBytes);
        };
    }
};

bool RowHolds(const QVImageBuffer& pixels, int y, uint8_t value)
{
    const uint8_t* row = pixels.PixelAddress(0, y);
    for (int i = 0; i < pixels.bounds.Width() * pixels.pixelBytes; ++i)
        if (row[i] != value)
            return false;
    return true;
}

TEST(SourceRows, RowsAreReadOnceWhileHeldAndAgainOnceLetGo)
{
    auto pixels = std::make_shared<QVImageBuffer>(IntRect(0, 0, 5, 12), 3, 1);
    CountingReader reader;
    SourceRows rows(pixels, reader.Reader(), {}, SourceRows::Letting::Overwrite);

    rows.Hold(2, 6);
    rows.Hold(4, 9); // two readers over rows 4 and 5: only 6..9 is read
    rows.Hold(-3, 1); // held to the buffer
    EXPECT_EQ(reader.calls, (std::vector<std::pair<int, int>> { { 2, 6 }, { 6, 9 }, { 0, 1 } }));
    for (int y : { 0, 2, 5, 8 })
        EXPECT_TRUE(RowHolds(*pixels, y, RowValue(y))) << y;
    EXPECT_EQ(rows.PresentRows(), 8);

    // Rows 4 and 5 stay while the second reader holds them; 2 and 3 are let go.
    rows.Let(2, 6);
    EXPECT_FALSE(RowHolds(*pixels, 2, RowValue(2)));
    EXPECT_TRUE(RowHolds(*pixels, 4, RowValue(4)));
    EXPECT_EQ(rows.PresentRows(), 6);
    rows.Let(4, 9);
    EXPECT_FALSE(RowHolds(*pixels, 4, RowValue(4)));

    // Held again, they are read again, the same samples.
    reader.calls.clear();
    rows.Hold(3, 5);
    EXPECT_EQ(reader.calls, (std::vector<std::pair<int, int>> { { 3, 5 } }));
    EXPECT_TRUE(RowHolds(*pixels, 3, RowValue(3)));
    EXPECT_TRUE(RowHolds(*pixels, 4, RowValue(4)));
    EXPECT_EQ(rows.RowsRead(), 8 + 2);
    EXPECT_EQ(rows.MostPresentRows(), 8);
}

TEST(SourceRows, AFailedReadHoldsNothingAndEveryLaterHoldFailsAlike)
{
    auto pixels = std::make_shared<QVImageBuffer>(IntRect(0, 0, 4, 10), 3, 1);
    int calls = 0;
    SourceRows rows(
        pixels,
        [&](QVImageBuffer&, int top, int) {
            ++calls;
            if (top >= 5)
                throw ImageIOException::CannotDecode(QStringLiteral("strip 2"));
        },
        {}, SourceRows::Letting::Overwrite);
    rows.Hold(0, 5);
    EXPECT_FALSE(rows.Failure());
    try {
        rows.Hold(3, 8);
        FAIL() << "the read's failure did not come through";
    } catch (const ImageIOException& error) {
        EXPECT_EQ(error.detail(), QStringLiteral("strip 2"));
    }
    ASSERT_TRUE(rows.Failure());
    EXPECT_EQ(rows.Failure()->message(), ImageIOException::CannotDecode(QStringLiteral("strip 2")).message());
    // Rows 3 and 4 were not held by the failed call: the first reader's let-go frees them.
    rows.Let(0, 5);
    EXPECT_EQ(rows.PresentRows(), 0);
    EXPECT_THROW(rows.Hold(0, 2), ImageIOException);
    EXPECT_EQ(calls, 2) << "nothing is read once a read has failed";
}

// Whole pieces of a large buffer go back to the system once no reader holds their rows, but for a
// few idle ones kept for the next reader and the two only partly inside the buffer; the rows still
// held keep theirs.
TEST(SourceRows, PagesOfRowsNoReaderHoldsGoBackToTheSystem)
{
    constexpr int kWidth = 4000, kHeight = 3000; // 36 MB, mapped on pages of its own
    auto pixels = std::make_shared<QVImageBuffer>(IntRect(0, 0, kWidth, kHeight), 3, 1);
    CountingReader reader;
    SourceRows rows(pixels, reader.Reader());
    const long page = sysconf(_SC_PAGESIZE);
    const auto residentBytes = [&](int top, int bottom) {
        const auto start = reinterpret_cast<uintptr_t>(pixels->PixelAddress(0, top)) / page * page;
        const auto end = reinterpret_cast<uintptr_t>(pixels->PixelAddress(0, bottom - 1)) + pixels->rowBytes;
        std::vector<unsigned char> resident((end - start + page - 1) / page);
        EXPECT_EQ(mincore(reinterpret_cast<void*>(start), end - start, resident.data()), 0);
        size_t count = 0;
        for (unsigned char r : resident)
            count += r & 1;
        return count * size_t(page);
    };

    rows.Hold(0, kHeight);
    ASSERT_GE(residentBytes(0, kHeight), size_t(kWidth) * 3 * kHeight * 9 / 10);
    rows.Hold(2000, 2100);
    rows.Let(0, kHeight);
    EXPECT_LE(residentBytes(0, kHeight), size_t(14) << 20) << "rows let go kept their memory";
    EXPECT_GE(residentBytes(2000, 2100), size_t(100) * kWidth * 3 * 9 / 10) << "held rows lost theirs";
    EXPECT_TRUE(RowHolds(*pixels, 2050, RowValue(2050)));
    EXPECT_LT(rows.PresentRows(), kHeight / 2);
    rows.Hold(10, 20);
    EXPECT_TRUE(RowHolds(*pixels, 10, RowValue(10)));
    EXPECT_TRUE(RowHolds(*pixels, 19, RowValue(19)));
}

// ---- Renders over a source read as the render comes to it

std::shared_ptr<QVImageBuffer> DetailedSource(int width, int height, int sampleBytes)
{
    auto buffer = std::make_shared<QVImageBuffer>(IntRect(0, 0, width, height), 3, sampleBytes);
    uint32_t state = 12345;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            for (int c = 0; c < 3; ++c) {
                state = state * 1103515245u + 12345u;
                // Edges, gradients and noise, so that every pass has work.
                const int value = ((x / 9 + y / 7) % 2) * 120 + (x * 3 + y * 2 + c * 40) % 90 + int(state >> 27);
                if (sampleBytes == 2)
                    reinterpret_cast<uint16_t*>(buffer->PixelAddress(x, y))[c] = uint16_t(value * 128);
                else
                    buffer->PixelAddress(x, y)[c] = uint8_t(value);
            }
    return buffer;
}

// Renders source to outputSize on threads threads in the bands of a render that is saved as it
// goes; through rows when given (its buffer then the source).
std::shared_ptr<QVImageBuffer> Render(const std::shared_ptr<QVImageBuffer>& source, const Vector2<int>& outputSize,
    const FilterParameters& extra, int threads, const std::shared_ptr<SourceRows>& rows = {})
{
    const std::shared_ptr<Filter> filter = CreateFilter(0);
    FilterParameters parameters;
    filter->GetDefaultParameters(parameters);
    const IntRect sourceRect = source->bounds;
    SetParameter(parameters, TolvanParameterKeys::kOriginalWidth, double(sourceRect.Width()));
    SetParameter(parameters, TolvanParameterKeys::kOriginalHeight, double(sourceRect.Height()));
    SetParameter(parameters, FourCharCode("SSrw"), outputSize.x);
    SetParameter(parameters, FourCharCode("SSrh"), outputSize.y);
    for (auto it = extra.begin(); it != extra.end(); ++it)
        parameters.insert(it.key(), it.value());
    auto destination = std::make_shared<QVImageBuffer>(
        IntRect(0, 0, outputSize.x, outputSize.y), source->channels, source->bytesPerSample);
    FinalRenderJob job(nullptr, nullptr, filter, 1.0, true, parameters, true, false,
        PixelOrganization(ColorSpace::RGB, 3, false), sourceRect, sourceRect, sourceRect, 7, 0,
        rows ? rows->Pixels() : source, destination, nullptr, nullptr);
    job.SetEventProcessor([] {});
    job.SetRendersIntoDestination(true);
    job.SetRegionFinishedCallback([](const IntRect&) {});
    job.SetThreadCount(threads);
    job.SetSourceRows(rows);
    const QVResult result = job.Render();
    EXPECT_EQ(result.Code(), 0);
    return destination;
}

// Each read of a row outside what its reader holds would meet a row overwritten with a pattern
// (Letting::Overwrite): every pass, both depths, enlargements and a reduction, one and several
// threads, the JPEG repair's analysis of the whole picture among them.
TEST(SourceRowsRender, EveryByteIsTheWholeSources)
{
    const struct {
        const char* name;
        int sampleBytes;
        Vector2<int> output;
        std::vector<std::pair<ParameterKey, int>> keys;
    } cases[] = {
        { "4x defaults", 1, { 960, 720 }, {} },
        { "3x grain, sharpening and texture", 1, { 720, 540 }, { { FourCharCode("Ssgr"), 60 }, { FourCharCode("SSha"), 100 }, { FourCharCode("Ssta"), 100 } } },
        { "2x 16-bit output sharpening", 2, { 480, 360 }, { { FourCharCode("SSom"), 5 }, { FourCharCode("SSoa"), 2 } } },
        { "2x JPEG repair", 1, { 480, 360 }, { { FourCharCode("Ssar"), 60 } } },
        { "reduction", 2, { 144, 108 }, {} },
        { "crop to a square", 1, { 720, 720 }, {} },
    };
    for (const auto& c : cases) {
        const std::shared_ptr<QVImageBuffer> whole = DetailedSource(240, 180, c.sampleBytes);
        FilterParameters extra;
        for (const auto& [key, value] : c.keys)
            SetParameter(extra, key, value);
        for (int threads : { 1, 4 }) {
            SCOPED_TRACE(std::string(c.name) + ", threads " + std::to_string(threads));
            const ScopedGlobalPoolThreads pool(threads);
            const std::shared_ptr<QVImageBuffer> expected = Render(whole, c.output, extra, threads);

            auto unread = std::make_shared<QVImageBuffer>(whole->bounds, 3, c.sampleBytes);
            auto rows = std::make_shared<SourceRows>(
                unread,
                [whole](QVImageBuffer& pixels, int top, int bottom) {
                    pixels.CopyFrom(IntRect(0, top, whole->bounds.right, bottom), *whole);
                },
                std::shared_ptr<void>(), SourceRows::Letting::Overwrite);
            const std::shared_ptr<QVImageBuffer> rendered = Render(unread, c.output, extra, threads, rows);

            ASSERT_EQ(rendered->ByteCount(), expected->ByteCount());
            EXPECT_EQ(std::memcmp(rendered->data, expected->data, expected->ByteCount()), 0);
            EXPECT_GT(rows->RowsRead(), 0);
            EXPECT_EQ(rows->PresentRows(), 0) << "rows were left held";
        }
    }
}

// A source of many rows for its strips, on one thread: the rows of the strip being rendered are
// there, never the whole source.
TEST(SourceRowsRender, ATallSourceIsNeverThereWhole)
{
    const std::shared_ptr<QVImageBuffer> whole = DetailedSource(120, 900, 1);
    const ScopedGlobalPoolThreads pool(1);
    auto unread = std::make_shared<QVImageBuffer>(whole->bounds, 3, 1);
    auto rows = std::make_shared<SourceRows>(
        unread,
        [whole](QVImageBuffer& pixels, int top, int bottom) {
            pixels.CopyFrom(IntRect(0, top, whole->bounds.right, bottom), *whole);
        },
        std::shared_ptr<void>(), SourceRows::Letting::Overwrite);
    Render(unread, { 480, 3600 }, FilterParameters(), 1, rows);
    EXPECT_LT(rows->MostPresentRows(), 900);
    EXPECT_EQ(rows->PresentRows(), 0);
}

} // namespace
