// The parameters of a windowless batch: the last used setting over the defaults, else the
// installed factory default, else the defaults; and the run command's checked-in preferences.
#include "app/program/WindowlessBatch.h"

#include "app/ProductIdentity.h"
#include "base/TolvanParameterKeys.h"
#include "filter/Tolvan.h"
#include "render/TileSize.h"
#include "testing/TemporaryHomes.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryFile>

#include <gtest/gtest.h>

#include <cstdio>

#include <unistd.h>

namespace {

using namespace TolvanParameterKeys;

// Checks how a windowless batch picks its parameters, words its target size, judges that size
// against memory and reports progress. The parameter tests share the per-user settings and a data
// folder under the temporary homes, which are installed during static initialisation, before main
// runs a test. Each one plants a record, a factory default file or neither, calls
// ReadBatchParameters, and compares both the values and the note it hands back. The target and
// progress tests need no such state, but the log test redirects the process's stderr and has to
// put it back.
TemporaryHomes* const gHomes = TemporaryHomes::Install();

// QCoreApplication keeps a reference to argc and uses argv for as long as it lives, so these are
// globals that outlast the application objects built from them.
int argc = 1;
char programName[] = "test";
char* argv[] = { programName, nullptr };

// The checked-in preferences file holds its record under this same key, so one constant serves to
// read it there and to plant it here.
const QString kLastUsedKey = QStringLiteral("FilterDialog/Tolvan/last used");

// Wraps parameter elements in a complete setting document. The text goes in unescaped, so the
// caller must pass well-formed XML.
QString Setting(const QString& parameters)
{
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<setting set=\"Tolvan 3\" filter=\"Tolvan\" "
           "qvxml_version=\"1\">\n<languages><lang locale=\"en_US\" name=\"S\" category=\"\" desc=\"\"/>"
           "</languages>\n<parameters>"
        + parameters + "</parameters>\n</setting>\n";
}

class BatchParametersTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Both sources outlive a test, so they are cleared first; a record left by an earlier test
        // would win over the factory default in a later one.
        QSettings().remove(kLastUsedKey);
        QFile::remove(FactoryDefaultPath());
        filter->GetDefaultParameters(defaults);
    }

    QString FactoryDefaultPath() const { return gHomes->ProductDataFolder() + "/Tolvan/Factory Default.f1s"; }

    // Declared first, so it is built before the filter and destroyed after it, and it already
    // exists when SetUp opens QSettings.
    QCoreApplication application { argc, argv };
    std::shared_ptr<Filter> filter = CreateFilter(0);
    FilterParameters defaults;
    QString note;
};

TEST_F(BatchParametersTest, TheLastUsedSettingIsReadOverTheDefaults)
{
    // The factory default is there too, and loses.
    ASSERT_TRUE(QDir().mkpath(gHomes->ProductDataFolder() + "/Tolvan"));
    QFile factory(FactoryDefaultPath());
    ASSERT_TRUE(factory.open(QIODevice::WriteOnly));
    factory.write(Setting("<param keyid=\"1400072050\">7</param>").toUtf8());
    // Closing flushes QFile's buffer; without it the reader could find an empty or partial file.
    factory.close();
    QSettings().setValue(kLastUsedKey, Setting("<param keyid=\"1397975137\">60</param>"));

    const FilterParameters parameters = ReadBatchParameters(*filter, gHomes->ProductDataFolder(), note);
    EXPECT_EQ(GetIntParameter(parameters, kSharpenAmount), 60);
    // Grain stays at the default, not the factory file's 7: the two sources are not merged, and
    // what the record leaves out comes from the defaults.
    EXPECT_EQ(GetIntParameter(parameters, kGrainAmount), GetIntParameter(defaults, kGrainAmount));
    EXPECT_EQ(note, "Settings: the last used settings.");
}

TEST_F(BatchParametersTest, WithoutARecordTheFactoryDefaultElseTheDefaults)
{
    FilterParameters parameters = ReadBatchParameters(*filter, gHomes->ProductDataFolder(), note);
    EXPECT_EQ(GetIntParameter(parameters, kGrainAmount), GetIntParameter(defaults, kGrainAmount));
    EXPECT_EQ(note, "Settings: the defaults.");

    // Opening a file for writing does not create its folder, so the folder has to be made first.
    ASSERT_TRUE(QDir().mkpath(gHomes->ProductDataFolder() + "/Tolvan"));
    QFile factory(FactoryDefaultPath());
    ASSERT_TRUE(factory.open(QIODevice::WriteOnly));
    factory.write(Setting("<param keyid=\"1400072050\">7</param>").toUtf8());
    factory.close();
    parameters = ReadBatchParameters(*filter, gHomes->ProductDataFolder(), note);
    EXPECT_EQ(GetIntParameter(parameters, kGrainAmount), 7);
    EXPECT_EQ(note, "Settings: Factory Default.");
}

TEST_F(BatchParametersTest, AnUnreadableRecordLeavesTheDefaultsAndSaysSo)
{
    // The text breaks off inside a tag, so it is not well-formed XML.
    QSettings().setValue(kLastUsedKey, "<setting qvxml_version=\"1\"><param");
    const FilterParameters parameters = ReadBatchParameters(*filter, gHomes->ProductDataFolder(), note);
    EXPECT_EQ(GetIntParameter(parameters, kSharpenAmount), GetIntParameter(defaults, kSharpenAmount));
    EXPECT_EQ(note, "The last used settings cannot be read; the defaults are used.");
}

TEST_F(BatchParametersTest, AFactoryDefaultThatCannotBeReadLeavesTheDefaultsAndSaysSo)
{
    ASSERT_TRUE(QDir().mkpath(gHomes->ProductDataFolder() + "/Tolvan"));
    QFile factory(FactoryDefaultPath());
    ASSERT_TRUE(factory.open(QIODevice::WriteOnly));
    // The first 120 characters end inside the lang tag, well before the parameters, so the grain
    // value of 7 is not in the file at all.
    factory.write(Setting("<param keyid=\"1400072050\">7</param>").left(120).toUtf8());
    factory.close();
    const FilterParameters parameters = ReadBatchParameters(*filter, gHomes->ProductDataFolder(), note);
    EXPECT_EQ(GetIntParameter(parameters, kGrainAmount), GetIntParameter(defaults, kGrainAmount));
    EXPECT_EQ(note, "The factory default setting '" + FactoryDefaultPath() + "' cannot be read; the defaults are used.");
}

TEST_F(BatchParametersTest, TheRunCommandsPreferencesAskForTheSampleAtFourTimesItsSize)
{
    const QSettings checkedIn(QStringLiteral(TOLVAN_SAMPLES_DIR) + "/tolvan3.conf", QSettings::IniFormat);
    ASSERT_EQ(checkedIn.status(), QSettings::NoError);
    // Copied into the user's settings so that it is read the way a real last used record is.
    QSettings().setValue(kLastUsedKey, checkedIn.value(kLastUsedKey));

    const FilterParameters parameters = ReadBatchParameters(*filter, gHomes->ProductDataFolder(), note);
    Vector2<int> output;
    // Four times 2000 x 1125 is 8000 x 4500.
    filter->OutputSize(0, parameters, Vector2<int>(2000, 1125), output);
    EXPECT_EQ(output.x, 8000);
    EXPECT_EQ(output.y, 4500);
}

TEST(BatchTarget, TheFirstLineNamesTheSizeAndModeEveryImageIsGiven)
{
    // The percentages are set in every case but show only with unit 1, which prints 50 x 62.5 %
    // and ignores the width and height.
    const auto map = [](int mode, double width, double height, bool autoRotate, int unit) {
        return FilterParameters { { kRetargetMethod, mode }, { kWidth, width }, { kHeight, height },
            { kAutoRotate, autoRotate }, { kResizeUnit, unit }, { kWidthPercentage, 50.0 },
            { kHeightPercentage, 62.5 } };
    };
    // Pixel sizes are rounded to the nearest whole number, 1000.4 to 1000 and 799.6 to 800, and -1
    // for both sides stands for each image's own size.
    const struct {
        FilterParameters parameters;
        const char* line;
    } cases[] = {
        { map(kCropAndResize, 3376, 2700, true, 0), "3376 x 2700 px, Crop & Resize, auto-rotate" },
        // Physical units are pixels at the setting's resolution.
        { map(kResize, 180000, 101250, false, 2), "180000 x 101250 px, Resize" },
        { map(kStretch, 1000.4, 799.6, false, 0), "1000 x 800 px, Stretch" },
        { map(kResize, 4000, 3000, true, 1), "50 x 62.5 %, Resize, auto-rotate" },
        { map(kCropAndResize, -1, -1, true, 0), "Each image's own size, Crop & Resize, auto-rotate" },
    };
    for (const auto& c : cases)
        EXPECT_EQ(DescribeBatchTarget(c.parameters), QString::fromUtf8(c.line));
}

TEST(BatchTarget, OnlyASizeEveryImageGetsIsJudgedBeforeTheImagesAreRead)
{
    const auto map = [](int mode, int unit) {
        return FilterParameters { { kRetargetMethod, mode }, { kWidth, 300000.0 }, { kHeight, 300000.0 },
            { kResizeUnit, unit } };
    };
    const int64_t memory = GetPhysicalMemoryBytes();
    // 300000 x 300000 pixels at 3 bytes each are 270,000,000,000 bytes, about 251.5 GiB. A
    // computer with 252 GiB could hold that, and with no memory figure there is nothing to compare
    // against.
    if (memory <= 0 || memory >= int64_t(252) << 30)
        GTEST_SKIP() << "this computer holds " << memory << " bytes";
    EXPECT_TRUE(BatchTargetShortfall(map(kCropAndResize, 0)).startsWith("The result is too large for this computer: "));
    EXPECT_FALSE(BatchTargetShortfall(map(kStretch, 3)).isEmpty());
    // A Resize into the box and a percentage depend on each image.
    EXPECT_TRUE(BatchTargetShortfall(map(kResize, 0)).isEmpty());
    EXPECT_TRUE(BatchTargetShortfall(map(kCropAndResize, 1)).isEmpty());
    // Without a width and height there is no common size to judge.
    EXPECT_TRUE(BatchTargetShortfall(FilterParameters { { kRetargetMethod, kCropAndResize } }).isEmpty());
}

} // namespace

namespace {

// The terminal's progress line: the image's line, a bar of 20 cells, the percent, and the time
// left once 2 % and a second have gone, at the pace so far.
TEST(BatchProgress, TheTerminalsLineShowsABarThePercentAndTheTimeLeft)
{
    // Time left is elapsed x (1 - fraction) / fraction: 60 s at 0.25 gives 180 s, or 3:00. At
    // 0.999 the 0.06 s left is rounded up to 0:01, while percent and cells round down to 99 and
    // 19. 0.01 is below 2 % and 500 ms below a second, so neither shows a time, and 1.5 is held to
    // 100 %.
    const struct {
        double fraction;
        qint64 elapsedMs;
        const char* line;
    } cases[] = {
        { 0.0, 0, "1/2 a.jpg -> b.jpg  [....................]   0%" },
        { 0.01, 5000, "1/2 a.jpg -> b.jpg  [....................]   1%" },
        { 0.25, 500, "1/2 a.jpg -> b.jpg  [#####...............]  25%" },
        { 0.5, 10000, "1/2 a.jpg -> b.jpg  [##########..........]  50%  0:10 left" },
        { 0.25, 60000, "1/2 a.jpg -> b.jpg  [#####...............]  25%  3:00 left" },
        { 0.999, 60000, "1/2 a.jpg -> b.jpg  [###################.]  99%  0:01 left" },
        { 1.0, 60000, "1/2 a.jpg -> b.jpg  [####################] 100%" },
        { 1.5, 60000, "1/2 a.jpg -> b.jpg  [####################] 100%" },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(ProgressBarLine("1/2 a.jpg -> b.jpg", c.fraction, c.elapsedMs).toStdString(), c.line);
    }
}

// Into a log (stderr not a terminal), the progress is its first percent, then a line at each tenth,
// or after 5 s without one while the percent moves; whole percents in between say nothing.
TEST(BatchProgress, ALogGetsALineAtEachTenthOrAfterAQuietWhile)
{
    QCoreApplication application(argc, argv);
    // stderr into a file the test reads back.
    QTemporaryFile log;
    ASSERT_TRUE(log.open());
    // Text already buffered must reach the real stderr before the descriptor is switched, or it
    // would end up in the log.
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    ASSERT_GE(saved, 0);
    ASSERT_GE(::dup2(log.handle(), STDERR_FILENO), 0);
    {
        // The inner scope destroys the delegate while stderr still points at the log.
        WindowlessBatchDelegate delegate({}, {});
        qint64 now = 1000;
        // Time moves only when the test adds to now, so the 5 s rule is tested without waiting.
        delegate.SetClock([&now] { return now; });
        delegate.BeginBatch({ QStringLiteral("a.jpg"), QStringLiteral("b.jpg") });
        // The index counts from zero, so 1 is printed as 2/2.
        delegate.BeginImage(1, QStringLiteral("b.jpg"), FilterParameters());
        // 1 % is written as the first, 10 % as a new tenth; 5, 9 and 15 % stay silent.
        for (const double fraction : { 0.01, 0.05, 0.09, 0.10, 0.15 })
            delegate.SetProgress(fraction);
        now += 5000; // a quiet while
        delegate.SetProgress(0.16);
        delegate.SetProgress(0.17);
        // One millisecond short of 5 s since the 16 % line, so 18 % is silent; 25 % is written
        // because it passes the 20 % mark.
        now += 4999;
        delegate.SetProgress(0.18);
        delegate.SetProgress(0.25);
        delegate.SetProgress(1.0);
    }
    std::fflush(stderr);
    ::dup2(saved, STDERR_FILENO);
    ::close(saved);
    // The duplicated descriptor shares the file's offset, which the writes left at the end.
    log.seek(0);
    const QString written = QString::fromUtf8(log.readAll());
    EXPECT_EQ(written.toStdString(), "2/2 b.jpg -> b.jpg\n2/2 1%\n2/2 10%\n2/2 16%\n2/2 25%\n2/2 100%\n");
}

} // namespace
