// The packaged automation plug-in enlarging a layered document in the stand-in host, with the
// packaged filter plug-in and the real application as its render server: every rendered layer
// equals the application's own windowless render of its pixels with the map its play sent, the
// mask follows, layer states and text come back right, and nothing of the servers is left.
#include "app/ImageIO.h"
#include "base/TolvanParameterKeys.h"
#include "testing/ImageFileFixtures.h"
#include "testing/hostkit/FakeAutomationHost.h"
#include "testing/hostkit/FilterEventPlayer.h"
#include "testing/ipc/ServerRunFolders.h"
#include "testing/ipc/StagedServerPackage.h"

#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using Kind = FakeLayeredDocument::LayerKind;
using Box = FakeLayeredDocument::Box;
using Texts = std::vector<std::string>;

constexpr int kWidth = 300;
constexpr int kHeight = 200;
constexpr int kTargetWidth = 600;
constexpr int kTargetHeight = 400;
constexpr double kResolution = 72;
constexpr double kTargetResolution = 150;

DescriptorEntry Entry(const char (&key)[5], DescriptorValue value)
{
    return { FourCC(key), std::move(value) };
}

// A four-character code from its text.
uint32_t Code(const std::string& text)
{
    return (uint32_t(uint8_t(text[0])) << 24) | (uint32_t(uint8_t(text[1])) << 16)
        | (uint32_t(uint8_t(text[2])) << 8) | uint32_t(uint8_t(text[3]));
}

const DescriptorValue* Find(const DescriptorContent& content, const std::string& key)
{
    return FindDescriptorValue(content, Code(key));
}

// The value of key in content as a number, whatever its numeric type.
double ValueOf(const DescriptorContent& content, const std::string& key)
{
    const DescriptorValue* value = Find(content, key);
    if (value == nullptr) {
        ADD_FAILURE() << key << " is missing";
        return 0.0;
    }
    switch (value->type) {
    case kDescriptorTypeInteger:
        return value->integer;
    case kDescriptorTypeBoolean:
        return value->boolean ? 1.0 : 0.0;
    default:
        return value->number;
    }
}

// A played map as the parameters of a settings document: numbers at full precision, flags as
// words; values of other types are not parameters.
std::vector<std::pair<int, QString>> SettingOf(const DescriptorContent& map)
{
    std::vector<std::pair<int, QString>> parameters;
    for (const DescriptorEntry& entry : map) {
        const int key = static_cast<int>(entry.key);
        switch (entry.value.type) {
        case kDescriptorTypeInteger:
            parameters.emplace_back(key, QString::number(entry.value.integer));
            break;
        case kDescriptorTypeFloat:
        case kDescriptorTypeUnitFloat:
            parameters.emplace_back(key, QString::number(entry.value.number, 'g', 17));
            break;
        case kDescriptorTypeBoolean:
            parameters.emplace_back(
                key, entry.value.boolean ? QStringLiteral("true") : QStringLiteral("false"));
            break;
        default:
            break;
        }
    }
    return parameters;
}

class AutomationEndToEnd : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(folders.IsValid());
        folders.UseInThisProcess();
        // A server whose parent ended is handed to this process, so none can hide.
        prctl(PR_SET_CHILD_SUBREAPER, 1);
        semaphoresBefore = ipctest::SemaphoreFiles();
    }

    void TearDown() override
    {
        // Whatever ended is reaped; nothing may still run.
        for (int wait = 0; wait < 500; ++wait) {
            if (waitpid(-1, nullptr, WNOHANG) < 0)
                break;
            usleep(10000);
        }
        EXPECT_LT(waitpid(-1, nullptr, WNOHANG), 0) << "a server process was left";
        for (const pid_t server : servers)
            EXPECT_NE(kill(server, 0), 0) << "server " << server << " still runs";
        EXPECT_TRUE(folders.RuntimeFilesLeft().isEmpty())
            << folders.RuntimeFilesLeft().join(' ').toStdString();
        for (const std::string& name : ipctest::SemaphoreFiles()) {
            if (semaphoresBefore.count(name))
                continue;
            for (const std::string& serverName : serverNames)
                EXPECT_EQ(name.find(serverName), std::string::npos) << "semaphore " << name << " was left";
        }
    }

    // The application's windowless render of the colour planes of pixels, with map as its last
    // used setting; null when it failed.
    std::shared_ptr<QVImageBuffer> StandAloneRender(
        const FakeDocument& pixels, const DescriptorContent& map, const QString& name)
    {
        ImageFileFixtures::TiffSpec spec;
        spec.width = pixels.Width();
        spec.height = pixels.Height();
        spec.sample
            = [&pixels](int x, int y, int s) { return static_cast<uint32_t>(pixels.Sample(s, x, y)); };
        const QString source = folders.Work(name + ".tif");
        const QString reference = folders.Work(name + "-reference.tif");
        if (!ImageFileFixtures::WriteTiff(source, spec) || !folders.WriteLastUsedSetting(SettingOf(map)))
            return nullptr;
        QProcess process;
        process.setProcessEnvironment(folders.Environment());
        process.setWorkingDirectory(folders.Path("work"));
        process.setStandardInputFile(QProcess::nullDevice());
        process.start(TOLVAN_APP_PROGRAM, { "-no-ui", source, "-s:" + reference });
        // A windowless render of one small image: under 3 s under the sanitizers on a busy machine.
        if (!process.waitForFinished(8000) || process.exitStatus() != QProcess::NormalExit
            || process.exitCode() != 0) {
            ADD_FAILURE() << process.readAllStandardError().toStdString();
            return nullptr;
        }
        if (!QFileInfo::exists(reference))
            return nullptr;
        ImageIO io;
        io.Load(reference);
        return io.Input();
    }

    ipctest::ServerRunFolders folders { TOLVAN_APP_PROGRAM };
    std::set<std::string> semaphoresBefore;
    std::set<pid_t> servers;
    std::set<std::string> serverNames;
};

// Background and hidden layer: patterns that differ in every sample from their neighbours'.
void Paint(FakeDocument& pixels, int shift)
{
    for (int k = 0; k < 3; ++k)
        for (int y = 0; y < pixels.Height(); ++y)
            for (int x = 0; x < pixels.Width(); ++x)
                pixels.SetSample(k, x, y, ImageFileFixtures::Pattern8(x + shift, y, k));
}

// 8-bit RGB, 300 x 200 at 72 ppi: a background; an opaque pixel layer, hidden, with pixels and
// transparency locked and a mask hiding everything left of x = 100; a text layer on top.
FakeLayeredDocument LayeredDocument()
{
    FakeLayeredDocument document(kWidth, kHeight);
    document.resolution = kResolution;
    Paint(document.LayerAt(0).pixels, 0);
    FakeLayeredDocument::Layer& hidden = document.AddLayer(Kind::Pixel, "Hidden");
    Paint(hidden.pixels, 11);
    hidden.pixels.FillPlane(hidden.pixels.TransparencyPlane(), 255);
    document.AddUserMask(1);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            hidden.pixels.SetSample(hidden.pixels.UserMaskPlane(), x, y, x < 100 ? 0 : 255);
    hidden.visible = false;
    hidden.protectComposite = true;
    hidden.protectTransparency = true;
    document.AddLayer(Kind::Text, "Title", { 30, 20, 150, 60 });
    return document;
}

// The event of a run to 600 x 400 pixels at 150 ppi, resized without crop.
DescriptorContent EnlargementEvent()
{
    return { Entry("SSrw", DescriptorValue::Float(kTargetWidth)),
        Entry("SSrh", DescriptorValue::Float(kTargetHeight)), Entry("SSru", DescriptorValue::Integer(0)),
        Entry("SSrm", DescriptorValue::Integer(TolvanParameterKeys::kResize)),
        Entry("SSa8", DescriptorValue::Boolean(false)),
        Entry("SSrr", DescriptorValue::UnitFloat(kUnitDensity, kTargetResolution)),
        // Grain is noise; without it two renders of the same pixels are equal.
        Entry("Ssgr", DescriptorValue::Integer(0)) };
}

// What one run of the automation package left.
struct Enlargement {
    int32_t result = 0;
    std::optional<DescriptorContent> recorded;
    std::vector<FilterPlay> plays;
    std::vector<double> bar;
    FakeLayeredDocument document { 1, 1 };
};

class PackagedRun : public AutomationEndToEnd {
protected:
    // Runs the automation package's Do It on document with the packaged filter; checks that
    // neither host saw a fault and that the plug-in left nothing alive once unloaded.
    Enlargement Enlarge(const FakeLayeredDocument& document, const DescriptorContent& event, int32_t playInfo)
    {
        Enlargement enlargement;
        FakeAutomationHost host(document);
        host.LoadPackage(TOLVAN_AUTOLAYER_PACKAGE);
        PackagedFilter filter(TOLVAN_FILTER_PACKAGE);
        FilterEventPlayer player(host, "TolvanApp", [&filter](FilterPlay& play) { return filter(play); });
        ipctest::ServerWatch watch(getpid());
        const FakeAutomationHost::DoItOutcome outcome = host.SendDoIt(event, playInfo);
        watch.Stop();
        const std::set<pid_t> started = watch.Servers();
        servers.insert(started.begin(), started.end());
        const std::set<std::string> names = watch.ServerNames();
        serverNames.insert(names.begin(), names.end());
        EXPECT_FALSE(started.empty());
        EXPECT_EQ(host.HistoryNames().back(), "TolvanFilter");
        EXPECT_EQ(host.Violations(), Texts {});
        EXPECT_EQ(player.Refusals(), Texts {});
        EXPECT_EQ(filter.Problems(), Texts {});
        enlargement.result = outcome.result;
        enlargement.recorded = outcome.recorded;
        enlargement.plays = player.Plays();
        enlargement.bar = player.Bar();
        enlargement.document = host.Document();
        // The plug-in keeps its suites until it is unloaded.
        EXPECT_EQ(host.Send(kAutomationCallerAccess, kAutomationSelectorUnload), 0);
        EXPECT_EQ(host.Audit(), "");
        return enlargement;
    }

    // Layer index of original, enlarged by play into enlarged, equals in its colour planes the
    // application's windowless render of its original pixels with the map the play sent.
    void ExpectWindowlessRender(
        const FakeLayeredDocument& original, const FakeLayeredDocument& enlarged, const FilterPlay& play)
    {
        SCOPED_TRACE(play.index);
        const std::shared_ptr<QVImageBuffer> reference = StandAloneRender(
            original.LayerAt(play.index).pixels, play.descriptor, QStringLiteral("layer%1").arg(play.index));
        ASSERT_TRUE(reference);
        ASSERT_EQ(reference->bounds, IntRect(0, 0, enlarged.Width(), enlarged.Height()));
        ASSERT_EQ(reference->bytesPerSample, 1);
        const FakeDocument& layer = enlarged.LayerAt(play.index).pixels;
        int differences = 0;
        for (int y = 0; y < enlarged.Height(); ++y)
            for (int x = 0; x < enlarged.Width(); ++x)
                for (int k = 0; k < 3; ++k)
                    differences += layer.Sample(k, x, y) != reference->PixelAddress(x, y)[k] ? 1 : 0;
        EXPECT_EQ(differences, 0);
    }
};

TEST_F(PackagedRun, EnlargesEveryLayerAsTheWindowlessRenderDoes)
{
    const FakeLayeredDocument original = LayeredDocument();
    const Enlargement run = Enlarge(original, EnlargementEvent(), kPlayInfoSilent);
    ASSERT_EQ(run.result, 0);
    const std::vector<FilterPlay>& plays = run.plays;
    const std::vector<double>& bar = run.bar;
    const FakeLayeredDocument& enlarged = run.document;

    EXPECT_EQ(enlarged.Width(), kTargetWidth);
    EXPECT_EQ(enlarged.Height(), kTargetHeight);
    EXPECT_EQ(enlarged.resolution, kTargetResolution);

    // The background, the hidden layer and its mask; the text layer is moved and scaled.
    using T = FilterPlay::Target;
    ASSERT_EQ(plays.size(), 3u);
    EXPECT_EQ(plays[0].target, T::Layer);
    EXPECT_EQ(plays[0].index, 0);
    EXPECT_EQ(plays[1].target, T::Layer);
    EXPECT_EQ(plays[1].index, 1);
    EXPECT_EQ(plays[2].target, T::LayerMask);
    EXPECT_EQ(enlarged.LayerAt(2).box, (Box { 60, 40, 300, 120 }));

    ExpectWindowlessRender(original, enlarged, plays[0]);
    ExpectWindowlessRender(original, enlarged, plays[1]);

    // The mask, enlarged alone, still hides everything left of the middle of its edge.
    const FakeDocument& masked = enlarged.LayerAt(1).pixels;
    ASSERT_GE(masked.UserMaskPlane(), 0);
    int misplaced = 0;
    for (int y = 0; y < kTargetHeight; ++y)
        for (int x = 0; x < kTargetWidth; ++x) {
            const double value = masked.Sample(masked.UserMaskPlane(), x, y);
            if ((x < 199 && value >= 128) || (x > 200 && value < 128))
                ++misplaced;
        }
    EXPECT_EQ(misplaced, 0);

    const FakeLayeredDocument::Layer& hidden = enlarged.LayerAt(1);
    EXPECT_FALSE(hidden.visible);
    EXPECT_FALSE(hidden.protectAll);
    EXPECT_TRUE(hidden.protectComposite);
    EXPECT_TRUE(hidden.protectTransparency);

    // Three thirds: the background's, the hidden layer's (its mask shares it) and the text
    // layer's, which renders nothing. The filter reports inside its share (to its 1/10000
    // steps); the host's bar never falls back.
    const double third = 1.0 / 3.0;
    const std::pair<double, double> shares[] = { { 0, third }, { third, 2 * third }, { third, 2 * third } };
    for (size_t k = 0; k < plays.size(); ++k) {
        SCOPED_TRACE(k);
        EXPECT_NEAR(ValueOf(plays[k].descriptor, "Ssps"), shares[k].first, 1e-12);
        EXPECT_NEAR(ValueOf(plays[k].descriptor, "Sspe"), shares[k].second, 1e-12);
        EXPECT_FALSE(plays[k].reported.empty());
        for (const double value : plays[k].reported) {
            EXPECT_GE(value, shares[k].first - 1e-4);
            EXPECT_LE(value, shares[k].second + 1e-12);
        }
    }
    ASSERT_FALSE(bar.empty());
    EXPECT_TRUE(std::is_sorted(bar.begin(), bar.end()));
    EXPECT_GT(bar.back(), 2 * third - 0.05);
}

// With the application's test twin as the server, pressing OK in the filter's window: the run
// reads every setting back and renders with them.
TEST_F(PackagedRun, DialogRunReadsEverySettingBackAndRendersWithThem)
{
    ipctest::StageServerPackage(folders.Path("share").toStdString(), TOLVAN_TWIN_PROGRAM);
    setenv("TOLVAN_TWIN_ANSWER", "ok", 1);
    const FakeLayeredDocument original = LayeredDocument();
    const Enlargement run = Enlarge(original, EnlargementEvent(), kPlayInfoDisplayDialogs);
    unsetenv("TOLVAN_TWIN_ANSWER");
    ASSERT_EQ(run.result, 0);

    // The dialog's play on the flattened document, then the background, the hidden layer and
    // its mask.
    ASSERT_EQ(run.plays.size(), 4u);
    const FilterPlay& dialog = run.plays[0];
    EXPECT_EQ(dialog.playInfo, kPlayInfoDisplayDialogs);
    EXPECT_EQ(ValueOf(dialog.descriptor, "QVsf"), 1);
    const DescriptorContent& answer = dialog.answer;
    for (const char* key : { "SSrw", "SSrh", "SSpw", "SSph", "SSru", "SSrr", "SSdi", "SSa8", "SSrm", "SSom",
             "SSoa", "SSso", "SSha", "Ssgr", "Ssta", "Ssar", "SSwl", "Sscl", "Ssct", "Sscr", "Sscb" })
        EXPECT_NE(Find(answer, key), nullptr) << key;

    // Every render sends what the dialog answered; a mask without repair and grain.
    for (size_t k = 1; k < run.plays.size(); ++k) {
        SCOPED_TRACE(k);
        const DescriptorContent& sent = run.plays[k].descriptor;
        for (const char* key : { "SSrw", "SSrh", "SSrr", "SSrm", "SSom", "SSoa", "SSso", "SSha", "Ssta" })
            EXPECT_EQ(ValueOf(sent, key), ValueOf(answer, key)) << key;
        const bool mask = run.plays[k].target == FilterPlay::Target::LayerMask;
        EXPECT_EQ(ValueOf(sent, "Ssar"), mask ? 0 : ValueOf(answer, "Ssar"));
        EXPECT_EQ(ValueOf(sent, "Ssgr"), mask ? 0 : ValueOf(answer, "Ssgr"));
    }
    EXPECT_EQ(run.document.Width(), static_cast<int>(ValueOf(answer, "SSrw")));
    EXPECT_EQ(run.document.Height(), static_cast<int>(ValueOf(answer, "SSrh")));
    EXPECT_EQ(run.document.resolution, ValueOf(answer, "SSrr"));
    // The event written back holds the choices.
    ASSERT_TRUE(run.recorded.has_value());
    for (const char* key : { "SSrw", "SSrh", "SSrm", "SSoa", "SSso", "SSha", "Ssar" })
        EXPECT_EQ(ValueOf(*run.recorded, key), ValueOf(answer, key)) << key;
    ExpectWindowlessRender(original, run.document, run.plays[1]);
    ExpectWindowlessRender(original, run.document, run.plays[2]);
}

} // namespace
