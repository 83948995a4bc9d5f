// Whole renders hold memory bounded by the strips' budget at every factor: the render tool, run
// once per case, reports its own peak, which stays under the figure the README states.
#include "testing/ImageFileFixtures.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>
#include <ostream>

using namespace ImageFileFixtures;

namespace {

// The README's bounds on a render's peak memory at any factor up to 300x in each axis: to TIFF,
// whose finished parts go straight into the file, and to JPEG, which keeps the finished rows
// until every strip across them is done.
constexpr double kTiffPeakBoundMiB = 320;
constexpr double kJpegPeakBoundMiB = 640;

struct MemoryCase {
    const char* name;
    int sourceWidth;
    int sourceHeight;
    int bits;
    int outputWidth;
    int outputHeight;
    bool jpeg = false;
};

// A case as the test's output names it (a skipped case is listed by it too).
void PrintTo(const MemoryCase& c, std::ostream* out)
{
    *out << c.name << " (" << c.sourceWidth << " x " << c.sourceHeight << " to " << c.outputWidth << " x "
         << c.outputHeight << " at " << c.bits << " bits" << (c.jpeg ? ", JPEG)" : ")");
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

class RenderMemory : public ::testing::TestWithParam<MemoryCase> { };

TEST_P(RenderMemory, PeakStaysUnderTheBoundAtEveryFactor)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer's shadow memory is no render's";
#endif
    const MemoryCase& c = GetParam();
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QString input = folder.filePath(QStringLiteral("source.tif"));
    TiffSpec spec;
    spec.width = c.sourceWidth;
    spec.height = c.sourceHeight;
    spec.bitsPerSample = c.bits;
    spec.rowsPerStrip = 16;
    const int bits = c.bits;
    spec.sample = [bits](int x, int y, int s) { return Detail(x, y, s, bits); };
    ASSERT_TRUE(WriteTiff(input, spec));

    QProcess process;
    process.setProgram(
        QDir(QFileInfo(QStringLiteral("/proc/self/exe")).canonicalPath()).filePath(QStringLiteral("tolvan-render")));
    // Stretch, so that each axis gets its own factor.
    process.setArguments({ QStringLiteral("--threads"), QStringLiteral("8"), input,
        folder.filePath(c.jpeg ? QStringLiteral("result.jpg") : QStringLiteral("result.tif")), QStringLiteral("SSrm=SSrs"),
        QStringLiteral("SSrw=%1").arg(c.outputWidth), QStringLiteral("SSrh=%1").arg(c.outputHeight) });
    process.start();
    // Each case renders in a few seconds; a render that holds far more memory than it should
    // takes somewhat longer, well within this.
    const bool finished = process.waitForFinished(60000);
    if (!finished)
        process.kill();
    ASSERT_TRUE(finished) << "waited 60 s for the render tool";
    const QString output = QString::fromLocal8Bit(process.readAllStandardOutput());
    ASSERT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    const QRegularExpressionMatch peak = QRegularExpression(QStringLiteral("peak_rss_mib=([0-9.]+)")).match(output);
    ASSERT_TRUE(peak.hasMatch()) << output.toStdString();
    const double peakMiB = peak.captured(1).toDouble();
    RecordProperty("peak_mib", peak.captured(1).toStdString());
    EXPECT_LE(peakMiB, c.jpeg ? kJpegPeakBoundMiB : kTiffPeakBoundMiB)
        << c.name << ": " << c.sourceWidth << " x " << c.sourceHeight << " to " << c.outputWidth << " x "
        << c.outputHeight << " at " << c.bits << " bits";
}

const MemoryCase kCases[] = {
    { "300x_by_300x", 8, 6, 8, 2400, 1800 },
    { "300x_across", 100, 40, 8, 30000, 40 },
    { "300x_down", 40, 100, 8, 40, 30000 },
    { "50x", 120, 90, 8, 6000, 4500 },
    { "150x", 40, 30, 8, 6000, 4500 },
    { "80x_by_3_6x", 250, 140, 8, 20000, 504 },
    { "300x_16_bit", 20, 15, 16, 6000, 4500 },
    { "300x_by_10x_16_bit", 200, 10, 16, 60000, 100 },
    { "4x_16_bit", 1000, 750, 16, 4000, 3000 },
    { "150x_to_jpeg", 40, 30, 8, 6000, 4500, true },
    { "300x_16_bit_to_jpeg", 20, 15, 16, 6000, 4500, true },
};

INSTANTIATE_TEST_SUITE_P(Factors, RenderMemory, ::testing::ValuesIn(kCases),
    [](const ::testing::TestParamInfo<MemoryCase>& info) { return std::string(info.param.name); });

} // namespace
