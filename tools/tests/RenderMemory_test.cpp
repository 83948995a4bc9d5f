// Whole renders hold memory bounded by the strips' budget at every factor: the render tool, run
// once per case, reports its own peak, which stays under the figure the README states, and above
// what the tool holds before any render, under what the up-front judgement of the render counts
// (ResizeWorkingMemoryBytes and the source, with the result for a JPEG, whose rows wait for the
// writer).
#include "app/PixelMemory.h"
#include "base/TolvanParameterKeys.h"
#include "filter/Tolvan.h"
#include "render/ResizeRenderStage.h"
#include "testing/ImageFileFixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>

using namespace ImageFileFixtures;

namespace {

// The README's bounds on a render's peak memory at any factor up to 300x in each axis and on any
// number of threads: to TIFF, whose finished parts go straight into the file, and to JPEG, which
// keeps the finished rows until every strip across them is done.
constexpr double kTiffPeakBoundMiB = 320;
constexpr double kJpegPeakBoundMiB = 640;
// What the judgement leaves out besides the process itself: the heap's own slack, the writer's
// buffers and the pool's. A passing run stayed at least 1.1 MiB under the judgement's figure in all
// rows but one, which went 4.3 MiB over it.
constexpr double kUncountedMiB = 16;
constexpr double kMiB = 1024.0 * 1024.0;

struct MemoryCase {
    const char* name;
    int sourceWidth;
    int sourceHeight;
    int bits;
    int outputWidth;
    int outputHeight;
    int threads = 8;
    bool jpeg = false;
    // Further parameters, "KEY=VALUE" with integer values, as the tool takes them.
    std::vector<const char*> parameters = {};
};

// A case as the test's output names it (a skipped case is listed by it too).
void PrintTo(const MemoryCase& c, std::ostream* out)
{
    *out << c.name;
}

// Fine detail everywhere: a hash of the position, so every strip's mesh flips and sharpens.
uint32_t Detail(int x, int y, int s, int bits)
{
    uint32_t h = uint32_t(x) * 73856093u ^ uint32_t(y) * 19349663u ^ uint32_t(s) * 83492791u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return bits == 8 ? h & 0xFFu : h & 0xFFFFu;
}

// Renders the case's source (written into folder) with the tool and gives its peak in MiB, or a
// negative figure after a failed assertion.
double RenderedPeakMiB(const MemoryCase& c, const QTemporaryDir& folder)
{
    const QString input = folder.filePath(QStringLiteral("source.tif"));
    TiffSpec spec;
    spec.width = c.sourceWidth;
    spec.height = c.sourceHeight;
    spec.bitsPerSample = c.bits;
    spec.rowsPerStrip = 16;
    const int bits = c.bits;
    spec.sample = [bits](int x, int y, int s) { return Detail(x, y, s, bits); };
    EXPECT_TRUE(WriteTiff(input, spec));

    QProcess process;
    process.setProgram(
        QDir(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath()).filePath(QStringLiteral("tolvan-render")));
    // Stretch, so that each axis gets its own factor.
    QStringList arguments = { QStringLiteral("--threads"), QString::number(c.threads), input,
        folder.filePath(c.jpeg ? QStringLiteral("result.jpg") : QStringLiteral("result.tif")), QStringLiteral("SSrm=SSrs"),
        QStringLiteral("SSrw=%1").arg(c.outputWidth), QStringLiteral("SSrh=%1").arg(c.outputHeight) };
    for (const char* assignment : c.parameters)
        arguments.append(QString::fromLatin1(assignment));
    process.setArguments(arguments);
    process.start();
    // Each case renders in a few seconds; a render that holds far more memory than it should
    // takes somewhat longer, well within this.
    const bool finished = process.waitForFinished(60000);
    if (!finished)
        process.kill();
    EXPECT_TRUE(finished) << "waited 60 s for the render tool";
    const QString output = QString::fromLocal8Bit(process.readAllStandardOutput());
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const QRegularExpressionMatch peak = QRegularExpression(QStringLiteral("peak_rss_mib=([0-9.]+)")).match(output);
    EXPECT_TRUE(peak.hasMatch()) << output.toStdString();
    return finished && process.exitCode() == 0 && peak.hasMatch() ? peak.captured(1).toDouble() : -1;
}

// The render as the tool judges it before it starts: the product's defaults, the source's size,
// the case's size and parameters.
RenderMemoryImage JudgedRender(const MemoryCase& c)
{
    using namespace TolvanParameterKeys;
    RenderMemoryImage image;
    image.sourceSize = Vector2<int>(c.sourceWidth, c.sourceHeight);
    image.resultSize = Vector2<int>(c.outputWidth, c.outputHeight);
    image.bytesPerSample = c.bits / 8;
    CreateFilter(0)->GetDefaultParameters(image.parameters);
    SetParameter(image.parameters, kOriginalWidth, double(c.sourceWidth));
    SetParameter(image.parameters, kOriginalHeight, double(c.sourceHeight));
    SetParameter(image.parameters, kRetargetMethod, kStretch);
    SetParameter(image.parameters, kWidth, c.outputWidth);
    SetParameter(image.parameters, kHeight, c.outputHeight);
    for (const char* assignment : c.parameters) {
        char key[5] = {};
        std::memcpy(key, assignment, 4);
        SetParameter(image.parameters, FourCharCode(key), std::atoi(assignment + 5));
    }
    return image;
}

class RenderMemory : public ::testing::TestWithParam<MemoryCase> {
protected:
    // What the tool holds with no render to speak of (8 x 6 pixels doubled), on all threads.
    static double ProcessMiB()
    {
        static const double process = [] {
            QTemporaryDir folder;
            return RenderedPeakMiB(MemoryCase { "tiny", 8, 6, 8, 16, 12, 15 }, folder);
        }();
        return process;
    }
};

TEST_P(RenderMemory, PeakStaysUnderTheBoundAndTheJudgementAtEveryFactor)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's shadow memory is no render's";
#endif
    const MemoryCase& c = GetParam();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const double peakMiB = RenderedPeakMiB(c, folder);
    ASSERT_GE(peakMiB, 0);
    RecordProperty("peak_mib", std::to_string(peakMiB));
    const auto told = [&] {
        return ::testing::Message() << c.name << ": " << c.sourceWidth << " x " << c.sourceHeight << " to "
                                    << c.outputWidth << " x " << c.outputHeight << " at " << c.bits << " bits on "
                                    << c.threads << " threads";
    };
    EXPECT_LE(peakMiB, c.jpeg ? kJpegPeakBoundMiB : kTiffPeakBoundMiB) << told();

    const RenderMemoryImage image = JudgedRender(c);
    const double workingMiB = double(ResizeWorkingMemoryBytes(
                                  image.parameters, image.sourceSize, image.resultSize, 3, image.bytesPerSample, c.threads))
        / kMiB;
    const double sourceMiB = double(PixelMemoryNeed(uint64_t(c.sourceWidth), uint64_t(c.sourceHeight), 3 * c.bits / 8)) / kMiB;
    const double resultMiB
        = c.jpeg ? double(PixelMemoryNeed(uint64_t(c.outputWidth), uint64_t(c.outputHeight), 3 * c.bits / 8)) / kMiB : 0;
    const double processMiB = ProcessMiB();
    ASSERT_GT(processMiB, 0);
    EXPECT_LE(peakMiB - processMiB, sourceMiB + workingMiB + resultMiB + kUncountedMiB)
        << told() << ": the strips were judged to need " << workingMiB << " MiB, the source " << sourceMiB
        << ", the result " << resultMiB << ", and the tool holds " << processMiB << " MiB of its own";
}

// Margins this wide (custom output sharpening of 200 pixels on top of the enlargement's) reach
// about 2400 pixels past a strip at 8x.
const std::vector<const char*> kWideMargins = { "SSha=100", "SSom=5", "SSso=200" };

const MemoryCase kCases[] = {
    { "300x_by_300x", 8, 6, 8, 2400, 1800 },
    { "300x_by_300x_1_thread", 8, 6, 8, 2400, 1800, 1 },
    { "300x_by_300x_15_threads", 8, 6, 8, 2400, 1800, 15 },
    { "300x_across", 100, 40, 8, 30000, 40 },
    { "300x_down", 40, 100, 8, 40, 30000 },
    { "300x_down_1_thread", 40, 100, 8, 40, 30000, 1 },
    { "300x_down_15_threads", 40, 100, 8, 40, 30000, 15 },
    { "50x", 120, 90, 8, 6000, 4500 },
    { "150x", 40, 30, 8, 6000, 4500 },
    { "80x_by_3_6x", 250, 140, 8, 20000, 504 },
    { "300x_16_bit", 20, 15, 16, 6000, 4500 },
    { "300x_16_bit_1_thread", 20, 15, 16, 6000, 4500, 1 },
    { "300x_16_bit_15_threads", 20, 15, 16, 6000, 4500, 15 },
    { "300x_by_10x_16_bit", 200, 10, 16, 60000, 100 },
    { "4x_16_bit", 1000, 750, 16, 4000, 3000 },
    { "4x_16_bit_1_thread", 1000, 750, 16, 4000, 3000, 1 },
    { "4x_1_thread", 1000, 750, 8, 4000, 3000, 1 },
    { "4x_15_threads", 1000, 750, 8, 4000, 3000, 15 },
    { "2x", 1500, 1000, 8, 3000, 2000 },
    { "2x_16_bit", 1500, 1000, 16, 3000, 2000 },
    { "2x_16_bit_1_thread", 1500, 1000, 16, 3000, 2000, 1 },
    { "2x_16_bit_15_threads", 1500, 1000, 16, 3000, 2000, 15 },
    // The planes the strips share cover the source: a large one, enlarged a little, holds them
    // beside strips of its own size.
    { "1_5x_16_bit_1_thread", 3000, 2000, 16, 4500, 3000, 1 },
    { "1_5x_1_thread", 3000, 2000, 8, 4500, 3000, 1 },
    { "8x_wide_margins", 500, 375, 8, 4000, 3000, 8, false, kWideMargins },
    { "8x_wide_margins_16_bit", 500, 375, 16, 4000, 3000, 8, false, kWideMargins },
    { "8x_wide_margins_16_bit_1_thread", 500, 375, 16, 4000, 3000, 1, false, kWideMargins },
    { "8x_wide_margins_16_bit_15_threads", 500, 375, 16, 4000, 3000, 15, false, kWideMargins },
    { "2x_wide_margins_16_bit", 1500, 1000, 16, 3000, 2000, 8, false, { "SSha=100", "SSom=5", "SSso=400" } },
    { "150x_to_jpeg", 40, 30, 8, 6000, 4500, 8, true },
    { "300x_16_bit_to_jpeg", 20, 15, 16, 6000, 4500, 8, true },
    { "2x_to_jpeg", 1500, 1000, 8, 3000, 2000, 8, true },
};

INSTANTIATE_TEST_SUITE_P(Factors, RenderMemory, ::testing::ValuesIn(kCases),
    [](const ::testing::TestParamInfo<MemoryCase>& info) { return std::string(info.param.name); });

} // namespace
