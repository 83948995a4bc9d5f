// The test plug-in that inverts its filter rectangle, loaded from its package into the stand-in
// host and run through tolvan-host on TIFF files: inverted exactly where selected, nothing broken
// or left behind.
#include "testing/hostkit/FakeHost.h"

#include "app/ImageIO.h"
#include "testing/ImageFileFixtures.h"

#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

namespace {

using RunMode = FakeHost::RunMode;

// The two descriptor keys under which the plug-in takes its tile size and its masking choice. The
// tolvan-host tests below spell the same four characters on the command line, as in Tile=5.
constexpr DescriptorKeyID kTile = HOST_FOURCC('T', 'i', 'l', 'e');
constexpr DescriptorKeyID kOwnMask = HOST_FOURCC('O', 'w', 'n', 'M');

FakeDocument Gradient(int width, int height, int depth, FakeDocument::Layer layer)
{
    // Only 16 bits has an image mode of its own here; 8 and 32 bits share kImageModeRGBColor and
    // differ in the depth argument alone.
    FakeDocument document(width, height, depth, depth == 16 ? kImageModeRGB48 : kImageModeRGBColor, layer);
    const double full = document.FullScale();
    // The remainder runs from 0 to 96, so dividing by 96 spans black to full scale: x 1, y 2,
    // plane 1 gives 62 / 96. None of the steps 7, 13 and 29 is a multiple of 97, so a sample
    // differs from its neighbour in x, y and plane, and a tile written one pixel or plane off
    // shows up.
    for (int p = 0; p < document.PlaneCount(); ++p)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                document.SetSample(p, x, y, full * ((x * 7 + y * 13 + p * 29) % 97) / 96.0);
    return document;
}

struct Case {
    int depth;
    bool select;
    // Sent to the plug-in as its OwnM value. The expected pixels are the same either way; only who
    // keeps the unselected ones intact changes.
    bool ownMask;
    bool big;
};

std::string Name(const Case& c)
{
    return std::to_string(c.depth) + " bits" + (c.select ? ", selection" : "")
        + (c.ownMask ? ", own mask" : "") + (c.big ? ", 32-bit coordinates" : "");
}

TEST(InvertFilterRun, InvertsExactlyTheSelectedPixels)
{
    const Case cases[] = {
        { 8, false, false, false },
        { 8, true, false, false },
        { 8, true, true, false },
        { 16, false, false, false },
        { 16, true, false, false },
        { 16, true, true, true },
        { 32, true, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(Name(c));
        FakeDocument document = Gradient(37, 23, c.depth, FakeDocument::Layer::Transparent);
        document.bigDocument = c.big;
        if (c.select) {
            // A rectangle with a hole, so the selection's box holds unselected pixels too.
            document.SelectRect(IntRect(5, 3, 30, 20));
            for (int y = 8; y < 12; ++y)
                for (int x = 10; x < 15; ++x)
                    document.SetSelectionValue(x, y, 0);
        }
        // Copied before the document is moved into the host, because the checks below need the
        // samples and the selection as they were before the run.
        const FakeDocument before = document;
        FakeHost host(std::move(document));
        host.LoadPackage(TOLVAN_INVERT_PACKAGE);
        const FakeHost::RunOutcome outcome = host.Run(RunMode::Played,
            { { kTile, DescriptorValue::Integer(8) }, { kOwnMask, DescriptorValue::Boolean(c.ownMask) } });
        ASSERT_EQ(outcome.result, 0);
        // The streamed text is evaluated only when the expectation fails, so front() is not
        // reached on an empty list.
        EXPECT_TRUE(host.Violations().empty()) << host.Violations().front();
        EXPECT_EQ(outcome.buffersLeft, 0);
        EXPECT_EQ(host.Audit(), "");

        const FakeDocument& after = host.Document();
        const double full = after.FullScale();
        for (int y = 0; y < 23; ++y) {
            for (int x = 0; x < 37; ++x) {
                // Without a selection each pixel counts as selected. With one, the hole at x 10 to
                // 14 and y 8 to 11 holds 0 and must come through unchanged, although it lies
                // inside the filter rectangle.
                const bool selected = !c.select || before.SelectionValue(x, y) == 255;
                for (int p = 0; p < 3; ++p) {
                    const double old = before.Sample(p, x, y);
                    // Compared without a tolerance: the inverse is rounded to float first, so the
                    // expected value carries single precision, while an unselected sample must
                    // equal the old one exactly.
                    ASSERT_EQ(after.Sample(p, x, y), selected ? static_cast<float>(full - old) : old)
                        << "plane " << p << " at " << x << ", " << y;
                }
                // Plane 3 is the layer's transparency, which the filter must leave alone even
                // where the colours are inverted.
                ASSERT_EQ(after.Sample(3, x, y), before.Sample(3, x, y));
            }
        }
        // Tiles of 8 over the filter rectangle, one progress step each.
        const int tiles = c.select ? 4 * 3 : 5 * 3;
        // Fatal on a mismatch, since back() on the next line needs at least one recorded step.
        ASSERT_EQ(host.Progress().size(), size_t(tiles));
        EXPECT_EQ(host.Progress().back().done, tiles);
        const DescriptorContent* recorded = host.RecordedDescriptor();
        ASSERT_NE(recorded, nullptr);
        EXPECT_EQ(*FindDescriptorValue(*recorded, kTile), DescriptorValue::Integer(8));
        EXPECT_EQ(host.ParameterBlock().size(), 8u);
    }
}

TEST(InvertFilterRun, RepeatingTheFilterUsesTheKeptParametersAndACancelPutsTheDocumentBack)
{
    FakeHost host(Gradient(20, 20, 8, FakeDocument::Layer::Background));
    host.LoadPackage(TOLVAN_INVERT_PACKAGE);
    ASSERT_EQ(host.Run(RunMode::Played, { { kTile, DescriptorValue::Integer(5) } }).result, 0);
    // A copy, because the second run works on the host's own document and the comparison needs the
    // state between the runs.
    const FakeDocument inverted = host.Document();
    const size_t stepsOfFirstRun = host.Progress().size();
    // Tile 5 over 20 by 20 pixels makes 4 by 4 tiles, hence 16 steps.
    EXPECT_EQ(stepsOfFirstRun, 16u);

    // Repeat the filter: no descriptor, tile 5 from the parameter block; cancelled at the third
    // abort poll.
    host.CancelAtPoll(3);
    const FakeHost::RunOutcome cancelled = host.Run(RunMode::RepeatLast);
    EXPECT_EQ(cancelled.result, kHostErrUserCanceled);
    // Progress() keeps growing over the runs of one host, so the second run is measured as a
    // difference: 16 steps from before plus 3 until the cancel took effect.
    EXPECT_EQ(host.Progress().size(), stepsOfFirstRun + 3);
    // The reference is the inverted image, not the gradient. A second inversion would bring the
    // gradient back, so tiles left over from the cancelled run would show as original values.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 20; ++x)
            ASSERT_EQ(host.Document().Sample(1, x, y), inverted.Sample(1, x, y));
    EXPECT_TRUE(host.Violations().empty());
    EXPECT_EQ(host.Audit(), "");
}

// ---- tolvan-host on files

QString RunHost(const QStringList& arguments, int& exitCode, QString& errors)
{
    QProcess process;
    process.start(TOLVAN_HOST_PROGRAM, arguments);
    process.waitForFinished(5000);
    // A crash becomes -1, which matches neither the 0 nor the 1 that the callers expect.
    exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    errors = QString::fromUtf8(process.readAllStandardError());
    return QString::fromUtf8(process.readAllStandardOutput());
}

uint32_t Sample(const QVImageBuffer& image, int x, int y, int k)
{
    // Samples of a pixel lie side by side: with two bytes per sample, k = 2 starts 4 bytes into
    // the pixel.
    const uint8_t* at = image.PixelAddress(x, y) + k * image.bytesPerSample;
    if (image.bytesPerSample == 1)
        return *at;
    // Copied bytewise, so the read does not depend on the address being aligned for a 16-bit
    // value.
    uint16_t v;
    std::memcpy(&v, at, 2);
    return v;
}

TEST(InvertFilterRun, TolvanHostRunsThePackageOnTiffFiles)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    struct FileCase {
        int bits;
        QStringList options;
        IntRect selected; // empty: everything
        const char* ownMask; // the plug-in masks itself (autoMask off)
    };
    const FileCase cases[] = {
        { 8, {}, IntRect(), "OwnM=false" },
        { 8, { "--select", "3,2,11,9", "--play" }, IntRect(3, 2, 11, 9), "OwnM=false" },
        { 8, { "--select", "3,2,11,9", "--play" }, IntRect(3, 2, 11, 9), "OwnM=true" },
        { 16, { "--play-dialogs" }, IntRect(), "OwnM=true" },
        { 16, { "--select", "0,4,6,12", "--play" }, IntRect(0, 4, 6, 12), "OwnM=false" },
        { 16, { "--select", "0,4,6,12", "--play" }, IntRect(0, 4, 6, 12), "OwnM=true" },
    };
    int index = 0;
    for (const FileCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.bits) + " " + c.options.join(' ').toStdString() + " " + c.ownMask);
        ImageFileFixtures::TiffSpec spec;
        spec.width = 14;
        spec.height = 12;
        spec.bitsPerSample = c.bits;
        spec.sample = c.bits == 8 ? ImageFileFixtures::Pattern8 : ImageFileFixtures::Pattern16;
        const QString input = folder.filePath(QString("in%1.tif").arg(index));
        // The index advances only here, after both names are built, so an input and its output
        // share a number and each case gets fresh files.
        const QString output = folder.filePath(QString("out%1.tif").arg(index++));
        ASSERT_TRUE(ImageFileFixtures::WriteTiff(input, spec));

        QStringList arguments = c.options;
        arguments << TOLVAN_INVERT_PACKAGE << input << output << "Tile=5"
                  << "OwnM=true";
        int exitCode = 0;
        QString errors;
        RunHost(arguments, exitCode, errors);
        ASSERT_EQ(exitCode, 0) << errors.toStdString();

        ImageIO source;
        source.Load(input);
        ImageIO result;
        result.Load(output);
        const QVImageBuffer& a = *source.Input();
        const QVImageBuffer& b = *result.Input();
        // Both checks come before the loops, which use the same coordinates and sample size on the
        // two buffers.
        ASSERT_EQ(b.bounds, a.bounds);
        ASSERT_EQ(b.bytesPerSample, a.bytesPerSample);
        // The 16-bit inverse is taken from 32768, not 65535: a sample of 10000 must come back as
        // 22768.
        const uint32_t full = c.bits == 8 ? 255 : 32768;
        for (int y = 0; y < 12; ++y)
            for (int x = 0; x < 14; ++x)
                for (int k = 0; k < 3; ++k) {
                    const bool selected = c.selected.IsEmpty() || c.selected.Contains(x, y);
                    ASSERT_EQ(Sample(b, x, y, k), selected ? full - Sample(a, x, y, k) : Sample(a, x, y, k))
                        << x << ", " << y << ", " << k;
                }
    }
}

TEST(InvertFilterRun, TolvanHostFailsWithOneLine)
{
    QTemporaryDir folder;
    ImageFileFixtures::TiffSpec spec;
    const QString input = folder.filePath("in.tif");
    ASSERT_TRUE(ImageFileFixtures::WriteTiff(input, spec));
    // Each row breaks one thing: a package that does not exist, an input file that does not exist,
    // a tile size of 0, and a missing output path.
    const QStringList failures[] = {
        { folder.filePath("no-package"), input, folder.filePath("out.tif") },
        { TOLVAN_INVERT_PACKAGE, folder.filePath("missing.tif"), folder.filePath("out.tif") },
        { "--play", TOLVAN_INVERT_PACKAGE, input, folder.filePath("out.tif"), "Tile=0" },
        { TOLVAN_INVERT_PACKAGE, input },
    };
    for (const QStringList& arguments : failures) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        int exitCode = 0;
        QString errors;
        RunHost(arguments, exitCode, errors);
        EXPECT_EQ(exitCode, 1);
        EXPECT_TRUE(errors.startsWith("tolvan-host: ")) << errors.toStdString();
        // Together with the prefix check, one line break means the message is the whole of
        // standard error: a second line from any source would fail the test.
        EXPECT_EQ(errors.count('\n'), 1) << errors.toStdString();
    }
}

} // namespace
