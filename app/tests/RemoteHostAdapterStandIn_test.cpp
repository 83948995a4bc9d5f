// The remote host adapter against the plug-in stand-in in a child process: block fetches, host
// cancels and failures, masks, final renders delivered tile by tile, acknowledgements, progress
// and abort, colours, and the end of the application when the plug-in has gone.
#include "app/FinalRenderJob.h"
#include "app/ProductIdentity.h"
#include "app/RemoteHostAdapter.h"
#include "base/AlertPresenter.h"
#include "base/RegionCopy.h"
#include "base/TolvanParameterKeys.h"
#include "filter/Tolvan.h"
#include "ipc/ProxyChannel.h"
#include "render/TolvanRenderPipeline.h"
#include "testing/ImageCompare.h"
#include "testing/RenderHarness.h"
#include "testing/TemporaryHomes.h"
#include "testing/ipc/ChildProcess.h"
#include "testing/ipc/ConsoleCapture.h"
#include "testing/ipc/PrivateRuntimeDir.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// The initialiser runs before main, so the call is made before any fixture builds its application
// object.
TemporaryHomes* const gHomes = TemporaryHomes::Install();

// QGuiApplication keeps a reference to argc and uses argv for as long as it lives, so both are
// globals that outlive every fixture. The name is a writable array because argv holds plain char
// pointers, and the list ends with a null as it does in main.
int argc = 1;
char programName[] = "test";
char* argv[] = { programName, nullptr };

using ipctest::ChildProcess;

// Stands in for the message boxes: a request is stored and answered with 0 at once, so no test
// blocks on a box that nobody would close. The tests then check that the list stayed empty.
class RecordingAlerts : public AlertPresenter {
public:
    int Present(const AlertRequest& request) override
    {
        alerts.push_back(request);
        return 0;
    }
    std::vector<AlertRequest> alerts;
};

// A text shorter than the prefix compares as different, and position 0 is valid even in an empty
// text, so no length check is needed.
bool StartsWith(const std::string& text, const std::string& prefix)
{
    return text.compare(0, prefix.size(), prefix) == 0;
}

// The value of " name=value" in a stand-in line.
std::string Field(const std::string& line, const std::string& name)
{
    // The space in front keeps a name from matching the end of a longer one. In "recv 19
    // rect=10,5,51,35 rowbytes=124" the name "rect" gives "10,5,51,35".
    const std::string key = " " + name + "=";
    const std::size_t start = line.find(key);
    if (start == std::string::npos)
        return "";
    const std::size_t begin = start + key.size();
    // For the last field in a line find returns npos. The length is then far larger than what is
    // left, and substr takes the rest of the line.
    return line.substr(begin, line.find(' ', begin) - begin);
}

std::string Hex(uint64_t value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

// One stand-in started in peer mode and the adapter that serves it.
class StandInRun {
public:
    // The order is fixed: the child starts and reports "ready", only then is the adapter built
    // from the number in that line, and then the event loop turns until the child reports
    // "connected". Failures are thrown because GoogleTest's ASSERT macros cannot be used in a
    // constructor.
    StandInRun(const std::vector<std::string>& options, RemoteHostAdapterTiming timing,
        const ConnectionSettings& settings)
    {
        const std::string server = ipctest::PrivateRuntimeDirTest::token();
        std::vector<std::string> arguments = { "--peer=" + std::to_string(getpid()), "--server=" + server };
        arguments.insert(arguments.end(), options.begin(), options.end());
        child = std::make_unique<ChildProcess>(TOLVAN_IPC_PLUGIN_STANDIN, arguments);
        const auto ready = child->ReadUntil("ready ");
        if (!ready)
            throw std::runtime_error("the stand-in did not start");
        // "ready " has six characters, so substr(6) begins at the number.
        adapter = std::make_unique<RemoteHostAdapter>(
            QString::fromStdString(server), std::stoi(ready->substr(6)), settings, std::move(timing));
        // The signals are connected before the loop turns for the first time, so nothing the
        // adapter emits from its timer is missed by these counters.
        QObject::connect(adapter.get(), &IHostAdapter::showUI, [this] { ++shown; });
        QObject::connect(adapter.get(), &IHostAdapter::exitApplication, [this] { ++exits; });
        // Each signal adds one list to renders, so its size is the number of requests and not the
        // number of images.
        QObject::connect(
            adapter.get(), &IHostAdapter::RenderFiles, [this](QList<int> ids) { renders << ids; });
        if (!RunUntil([this] { return Saw("connected "); }))
            throw std::runtime_error("the stand-in did not connect");
    }

    ~StandInRun()
    {
        if (!child->reaped()) {
            child->Kill(SIGKILL);
            child->Wait();
        }
        // A stand-in that did not end in order leaves its channel behind: this end removes it.
        if (adapter->incomingChannel())
            adapter->incomingChannel()->setOwnership(true);
    }

    // Turns the event loop (the adapter serves from its timer) until done; false after three
    // seconds (a passing run needs a quarter of one).
    bool RunUntil(const std::function<bool()>& done)
    {
        QElapsedTimer guard;
        guard.start();
        // WaitForMoreEvents blocks until something happens. This timer wakes the loop every 5 ms,
        // so that done and the time limit are looked at even when the adapter has nothing to do.
        QTimer tick;
        tick.start(5);
        // The condition is tested before the time and before any event, so one that already holds
        // returns true without turning the loop.
        while (!done()) {
            if (guard.elapsed() > 3000)
                return false;
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
            while (child->ReadLine(0)) { }
        }
        return true;
    }
    // Lets late messages arrive before a test claims that there were none, or no more. The
    // condition is tested once per turn and holds at the 21st test, after 20 turns, which with the
    // 5 ms tick is about a tenth of a second at most.
    void Settle(int turns = 20)
    {
        int count = 0;
        RunUntil([&] { return ++count > turns; });
    }

    bool Saw(const std::string& prefix) const { return Count(prefix) > 0; }
    int Count(const std::string& prefix) const { return static_cast<int>(Lines(prefix).size()); }
    // The search covers the transcript from the start of the run, so counts never fall and a later
    // check includes what earlier steps caused. The space at the end of a prefix such as "recv 15
    // " keeps longer numbers out.
    std::vector<std::string> Lines(const std::string& prefix) const
    {
        std::vector<std::string> found;
        for (const std::string& line : child->transcript())
            if (StartsWith(line, prefix))
                found.push_back(line);
        return found;
    }

    // Serves until the stand-in has written its last line, then reaps it; its exit status.
    int Finish()
    {
        EXPECT_TRUE(RunUntil([this] { return Saw("end"); }));
        child->ReadAll();
        // This is the raw wait status, which a caller takes apart with WIFEXITED and WEXITSTATUS.
        // Once the child is reaped, the destructor leaves it alone.
        return child->Wait();
    }

    // Declared before the adapter and therefore destroyed after it.
    std::unique_ptr<ChildProcess> child;
    std::unique_ptr<RemoteHostAdapter> adapter;
    int shown = 0;
    int exits = 0;
    QList<QList<int>> renders;
};

template <class T> class FixedTilePipeline : public TolvanRenderPipeline<T> {
public:
    FixedTilePipeline(Filter* owner, int tileSide)
        : TolvanRenderPipeline<T>(owner)
        , side(tileSide)
    {
    }
    // Fixes the number of tiles, which the tests' fault positions rely on. With a side of 64, an
    // output of 240 x 180 gives four columns, the last 48 wide, and three rows, the last 52 high:
    // 12 tiles.
    IntRectList GetTiles(const IntRect& outputRect) override { return outputRect.DivideIntoBlocks(side); }

private:
    int side;
};

// The map testrender::RenderImage renders with, for a source of that size.
FilterParameters RenderParameters(
    const Filter& filter, const Vector2<int>& source, const testrender::RenderSpec& spec)
{
    using namespace TolvanParameterKeys;
    FilterParameters parameters;
    // The defaults are filled in first and then overwritten, so a parameter that the spec does not
    // name keeps its default. In the other order the spec's values would be lost.
    filter.GetDefaultParameters(parameters);
    SetParameter(parameters, kOriginalWidth, double(source.x));
    SetParameter(parameters, kOriginalHeight, double(source.y));
    SetParameter(parameters, kWidth, double(spec.outputWidth));
    SetParameter(parameters, kHeight, double(spec.outputHeight));
    SetParameter(parameters, kTextureAmount, spec.textureAmount);
    SetParameter(parameters, kJpegRepairAmount, spec.jpegRepairAmount);
    SetParameter(parameters, kGrainAmount, spec.grainAmount);
    SetParameter(parameters, kSharpenAmount, spec.sharpenAmount);
    SetParameter(parameters, kOutputSharpeningMethod, spec.outputSharpeningMethod);
    SetParameter(parameters, kOutputSharpeningAmount, spec.outputSharpeningAmount);
    return parameters;
}

// A final render of the current image through the adapter, as the application makes it.
template <class T>
QVResult RenderThroughAdapter(RemoteHostAdapter& adapter, const testrender::RenderSpec& spec, int tileSide)
{
    const std::shared_ptr<Filter> filter = CreateFilter(0);
    const IntRect layer = adapter.GetLayerRect();
    const FilterParameters parameters = RenderParameters(*filter, layer.Size(), spec);
    Vector2<int> outputSize;
    // The filter works out the size from the parameters. If it disagreed with the spec, the
    // comparison with the render from memory would be between pictures of different sizes.
    filter->OutputSize(0, parameters, layer.Size(), outputSize);
    EXPECT_EQ(outputSize.x, spec.outputWidth);
    EXPECT_EQ(outputSize.y, spec.outputHeight);
    FinalRenderJob job(&adapter, &adapter, filter, 1.0, true, parameters, false, false,
        adapter.GetPixelFormat(nullptr), layer, adapter.GetSelectionRect(), adapter.GetDocumentRect(),
        spec.imageSeed, 0, nullptr, nullptr, nullptr, nullptr);
    FixedTilePipeline<T> pipeline(filter.get(), tileSide);
    return job.RenderTiles(pipeline);
}

class RemoteHostAdapterStandIn : public ipctest::PrivateRuntimeDirTest {
protected:
    void SetUp() override
    {
        // The base class comes first here and last in TearDown, so the recording presenter is in
        // place only while the private runtime folder is.
        PrivateRuntimeDirTest::SetUp();
        SetAlertPresenter(alerts);
    }
    void TearDown() override
    {
        SetAlertPresenter(nullptr);
        PrivateRuntimeDirTest::TearDown();
    }

    static RemoteHostAdapterTiming QuickTiming()
    {
        // Only the polling is made faster. The other limits keep their defaults unless a test
        // shortens the one it has to wait out.
        RemoteHostAdapterTiming timing;
        timing.pollIntervalMs = 5;
        return timing;
    }
    std::unique_ptr<StandInRun> Start(const std::vector<std::string>& options,
        RemoteHostAdapterTiming timing = QuickTiming(),
        const ConnectionSettings& settings = ConnectionSettings())
    {
        return std::make_unique<StandInRun>(options, std::move(timing), settings);
    }

    // Timers and the event loop need an application object. As a member it exists before SetUp and
    // outlives the runs, which are local to the test bodies.
    QGuiApplication application { argc, argv };
    // Shared with the presenter registration, so the test can go on reading the list that the
    // alerts are written to.
    std::shared_ptr<RecordingAlerts> alerts = std::make_shared<RecordingAlerts>();
};

// The buffer's own bounds choose the part of the expected picture to compare, so they must lie
// inside it. The tolerance of 0 demands equal samples.
template <typename T> bool SameSamples(const QVImageBuffer& actual, const Image<T>& expected)
{
    const PixelOrganization format = expected.format;
    return testimages::ImagesNear(expected.SubImage(actual.bounds), Image<T>::View(actual, format), 0);
}

TEST_F(RemoteHostAdapterStandIn, TheLayerArrivesInBlocksBottomRowFirstAndIsReadFromMemory)
{
    for (const int depth : { 8, 16 }) {
        SCOPED_TRACE(depth);
        const int bytes = depth / 8;
        auto run = Start({ "--size=1200x700", "--depth=" + std::to_string(depth) });
        // The window is shown only after the layer has arrived, so all the requests are in the
        // transcript from here on.
        ASSERT_TRUE(run->RunUntil([&] { return run->shown > 0; }));
        RemoteHostAdapter& adapter = *run->adapter;

        const std::vector<std::string> requests = run->Lines("recv 15 ");
        // Blocks are at most 500 x 500 and are counted up from the bottom edge: the 700 rows split
        // into 200 to 700 and then 0 to 200, the 1200 columns into 500, 500 and 200. Each
        // rectangle reads left, top, right, bottom.
        const std::vector<std::string> blocks = { "0,200,500,700", "500,200,1000,700", "1000,200,1200,700",
            "0,0,500,200", "500,0,1000,200", "1000,0,1200,200" };
        ASSERT_EQ(requests.size(), blocks.size());
        for (std::size_t i = 0; i < blocks.size(); ++i) {
            EXPECT_EQ(Field(requests[i], "rect"), blocks[i]);
            EXPECT_EQ(Field(requests[i], "first"), i == 0 ? "1" : "0");
            EXPECT_EQ(Field(requests[i], "divisor"), "1");
            EXPECT_EQ(Field(requests[i], "convert"), "0");
            // The row length is that of the whole layer and not of the block: 3600 bytes at 8 bits
            // and 7200 at 16, even for the blocks that are 200 wide.
            EXPECT_EQ(Field(requests[i], "rowbytes"), std::to_string(1200 * 3 * bytes));
            // All six requests name the same memory, so the blocks build up one picture.
            EXPECT_EQ(Field(requests[i], "name"), "In" + token() + "0");
        }

        // This part crosses the block borders at x = 500 and y = 200, so a read has to join pixels
        // from four blocks.
        const IntRect part(100, 150, 700, 650);
        if (depth == 8) {
            const auto scene = testrender::MakeScene<uint8_t>(1200, 700, false);
            QVImageBuffer read(part, 3, 1);
            EXPECT_EQ(adapter.ReadInputPixels(read), 0);
            EXPECT_TRUE(SameSamples(read, *scene));
            QVImageBuffer wide(part, 3, 2);
            EXPECT_EQ(adapter.ReadInputPixels(wide), -1) << "an 8-bit host gives no 16-bit pixels";
        } else {
            const auto scene = testrender::MakeScene<uint16_t>(1200, 700, false);
            QVImageBuffer read(part, 3, 2);
            EXPECT_EQ(adapter.ReadInputPixels(read), 0);
            EXPECT_TRUE(SameSamples(read, *scene));
            // A 16-bit host does serve 8-bit reads. The expected picture is the whole scene
            // converted to bytes, which the narrow read must match exactly.
            auto narrowScene = Image<uint8_t>::Create(scene->Bounds(), scene->format);
            QVImageUtils::CopyRegionToByte(*scene, *narrowScene);
            QVImageBuffer narrow(part, 3, 1);
            EXPECT_EQ(adapter.ReadInputPixels(narrow), 0);
            EXPECT_TRUE(SameSamples(narrow, *narrowScene));
        }

        // At the layer's own size a scaled read is the plain read.
        QVImageBuffer plain(IntRect(0, 0, 1200, 700), 3, bytes);
        QVImageBuffer scaled(IntRect(0, 0, 1200, 700), 3, bytes);
        EXPECT_EQ(adapter.ReadInputPixels(plain), 0);
        EXPECT_EQ(adapter.ReadScaledInputPixels(scaled, Vector2<int>(1200, 700)), 0);
        EXPECT_EQ(std::memcmp(plain.data, scaled.data, plain.ByteCount()), 0);
        QVImageBuffer half(IntRect(0, 0, 600, 350), 3, 1);
        EXPECT_EQ(adapter.ReadScaledInputPixels(half, Vector2<int>(600, 350)), 0);
        auto preview = Image<uint8_t>::Create(IntRect(0, 0, 300, 175), PixelOrganization::MakeRGB());
        EXPECT_EQ(adapter.ReadPreviewInputPixels(*preview, Vector2<int>(300, 175), true), 0);
        run->Settle();
        EXPECT_EQ(run->Count("recv 15 "), 6) << "every later read is served from memory";

        adapter.onCancel();
        const int status = run->Finish();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_TRUE(run->Saw("result 1"));
        // The quit may still wait in the channel for the adapter's next poll.
        EXPECT_TRUE(run->RunUntil([&] { return run->exits > 0; }));
        // One quit has been seen. The extra turns would bring out a second one before the count is
        // compared with 1.
        run->Settle();
        EXPECT_EQ(run->exits, 1) << "the plug-in's quit";
        EXPECT_TRUE(alerts->alerts.empty()) << "a quit, not a plug-in gone";
    }
}

TEST_F(RemoteHostAdapterStandIn, ACancelOrAFailureInTheHostTurnsTheWindowIntoACancel)
{
    // A fault is written as block number and host code. The failing block was itself requested, so
    // a fault at block 3 means three requests, and the remaining three must never be sent.
    const struct {
        const char* label;
        const char* fault;
        int blocks;
    } cases[] = { { "cancel at block 3", "--input-fault=3:-128", 3 },
        { "error at block 2", "--input-fault=2:-1", 2 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto run = Start({ "--size=1200x700", c.fault });
        // The window never opens in these cases, so the cancel message is what the test has to
        // wait for.
        ASSERT_TRUE(run->RunUntil([&] { return run->Saw("recv 5"); }));
        RemoteHostAdapter& adapter = *run->adapter;
        EXPECT_EQ(run->shown, 0);
        EXPECT_EQ(run->Count("recv 15 "), c.blocks);
        EXPECT_TRUE(adapter.InputFailed());

        // A half-filled cache is never served.
        QVImageBuffer read(IntRect(0, 0, 1200, 700), 3, 1);
        QVImageBuffer scaled(IntRect(0, 0, 600, 350), 3, 1);
        auto preview = Image<uint8_t>::Create(IntRect(0, 0, 300, 175), PixelOrganization::MakeRGB());
        EXPECT_EQ(adapter.ReadInputPixels(read), -1);
        EXPECT_EQ(adapter.ReadScaledInputPixels(scaled, Vector2<int>(600, 350)), -1);
        EXPECT_EQ(adapter.ReadPreviewInputPixels(*preview, Vector2<int>(300, 175), true), -1);
        // No reduced level may have been built from the incomplete layer.
        EXPECT_EQ(adapter.Pyramid().LevelCounter(), 0);

        run->Finish();
        EXPECT_TRUE(run->Saw("result 1"));
        EXPECT_EQ(run->Count("recv 5"), 1);
        EXPECT_EQ(run->Count("recv 15 "), c.blocks) << "nothing is fetched again";
    }
}

TEST_F(RemoteHostAdapterStandIn, MasksAreFetchedOnceAndAFailedReadIsNoSelection)
{
    auto maskValue = [](int x, int y) { return (7 * x + 3 * y) % 256; };
    // Full selection is 255 in 8 bits and 32768 in 16, also when the host has no mask. A byte v
    // becomes (v * 32768 + 127) / 255, where the 127 rounds to the nearest value: 255 gives 32768
    // and 128 gives 16448.
    const struct {
        const char* label;
        std::vector<std::string> options;
        int readBytes; // bytes per sample of the read
        std::function<int(int, int)> expected;
    } cases[] = {
        { "no mask, 8-bit", { "--size=64x48" }, 1, [](int, int) { return 255; } },
        { "no mask, 16-bit", { "--size=64x48", "--depth=16" }, 2, [](int, int) { return 32768; } },
        { "mask, 8-bit", { "--size=64x48", "--mask", "--selection=10,5,50,40" }, 1, maskValue },
        { "mask, 16-bit", { "--size=64x48", "--mask", "--selection=10,5,50,40", "--depth=16" }, 2,
            [&](int x, int y) { return (maskValue(x, y) * 32768 + 127) / 255; } },
        { "mask, 16-bit read into 8 bits",
            { "--size=64x48", "--mask", "--selection=10,5,50,40", "--depth=16" }, 1,
            [&](int x, int y) {
                return int(QVImageUtils::SixteenBitToByte(uint16_t((maskValue(x, y) * 32768 + 127) / 255)));
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto run = Start(c.options);
        ASSERT_TRUE(run->RunUntil([&] { return run->shown > 0; }));
        RemoteHostAdapter& adapter = *run->adapter;
        const IntRect selection = adapter.GetSelectionRect();
        QVImageBuffer mask(selection, 1, c.readBytes);
        EXPECT_EQ(adapter.ReadMaskPixels(selection, mask), 0);
        // Differences are counted instead of reported one by one, since a selection of 40 x 35
        // alone has 1400 samples.
        int wrong = 0;
        for (int y = selection.top; y < selection.bottom; ++y)
            for (int x = selection.left; x < selection.right; ++x) {
                // The address is asked for in layer coordinates, so the first sample of the offset
                // selection is (10, 5) and not (0, 0).
                const uint8_t* sample = mask.PixelAddress(x, y);
                const int value = c.readBytes == 1 ? *sample : *reinterpret_cast<const uint16_t*>(sample);
                wrong += value != c.expected(x, y);
            }
        EXPECT_EQ(wrong, 0);
        // The second read must succeed without a second request, which the count below shows. That
        // count may also be zero, for the rows without a mask.
        EXPECT_EQ(adapter.ReadMaskPixels(selection, mask), 0);
        EXPECT_LE(run->Count("recv 17 "), 1) << "one block, fetched once";
        adapter.onCancel();
        run->Finish();
    }

    // The host cannot read the selection it described: no window, a cancel, and no pixels.
    auto run = Start({ "--size=64x48", "--mask", "--selection=0,0,100,100" });
    ASSERT_TRUE(run->RunUntil([&] { return run->Saw("recv 5"); }));
    EXPECT_EQ(run->shown, 0);
    EXPECT_TRUE(run->Saw("reply 18 -1 0"));
    QVImageBuffer mask(IntRect(0, 0, 100, 100), 1, 1);
    QVImageBuffer read(IntRect(0, 0, 64, 48), 3, 1);
    EXPECT_EQ(run->adapter->ReadMaskPixels(IntRect(0, 0, 100, 100), mask), -1);
    // The failed mask also blocks the layer's own pixels, although this rectangle fits the layer.
    EXPECT_EQ(run->adapter->ReadInputPixels(read), -1);
    run->Finish();
}

TEST_F(RemoteHostAdapterStandIn, APreviewSelectionOfNinePixelsShowsNothing)
{
    // The two selections are 109 - 100 = 9 and 110 - 100 = 10 pixels wide and equally high. The
    // preview has the layer's size, so no scaling blurs the limit between them.
    const struct {
        const char* selection;
        bool visible;
    } cases[] = { { "--selection=100,0,109,300", false }, { "--selection=100,0,110,300", true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.selection);
        auto run = Start({ "--size=1000x300", "--mask", c.selection });
        ASSERT_TRUE(run->RunUntil([&] { return run->shown > 0; }));
        auto preview
            = Image<uint8_t>::Create(IntRect(0, 0, 1000, 300), PixelOrganization::MakeSingleChannel());
        // The preview starts out non-zero, so the zeros expected for the narrow selection must
        // have been written by the call. An untouched preview would fail.
        preview->Fill(77);
        EXPECT_EQ(run->adapter->ReadPreviewMaskPixels(*preview, Vector2<int>(1000, 300)), 0);
        int nonZero = 0;
        for (int y = 0; y < 300; ++y)
            for (int x = 0; x < 1000; ++x)
                nonZero += preview->At(x, y, 0) != 0;
        if (c.visible)
            EXPECT_GT(nonZero, 0);
        else
            EXPECT_EQ(nonZero, 0);
        run->adapter->onCancel();
        run->Finish();
    }
}

TEST_F(RemoteHostAdapterStandIn, AFinalRenderReachesTheHostAsTheRenderFromMemory)
{
    // The single 16-bit tile takes 700 * 500 * 3 * 2 = 2,100,000 bytes, just over the 2,097,152 of
    // 2 MiB. An 8-bit tile of 256 x 256 takes 196,608 and fits.
    const struct {
        int depth;
        int tileSide;
        bool outgrowsTheBuffer; // a 700 x 500 tile of 16-bit RGB is larger than 2 MiB
    } cases[] = { { 8, 256, false }, { 16, 700, true } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.depth);
        auto run = Start({ "--no-dialog", "--size=350x250", "--depth=" + std::to_string(c.depth) });
        ASSERT_TRUE(run->RunUntil([&] { return !run->renders.isEmpty(); }));
        EXPECT_EQ(run->renders.front(), (QList<int> { 1 }));

        // The output is twice the source's size in both directions. The same spec drives the
        // render through the adapter and the one from memory, so their checksums can be compared.
        testrender::RenderSpec spec;
        spec.outputWidth = 700;
        spec.outputHeight = 500;
        QVResult result;
        uint64_t expected = 0;
        if (c.depth == 8) {
            result = RenderThroughAdapter<uint8_t>(*run->adapter, spec, c.tileSide);
            expected = testrender::ImageChecksum(
                *testrender::RenderImage(*testrender::MakeScene<uint8_t>(350, 250, false), spec).image);
        } else {
            result = RenderThroughAdapter<uint16_t>(*run->adapter, spec, c.tileSide);
            expected = testrender::ImageChecksum(
                *testrender::RenderImage(*testrender::MakeScene<uint16_t>(350, 250, false), spec).image);
        }
        EXPECT_EQ(result.Code(), 0);
        // The 1 is the image number that the render request carried.
        run->adapter->onFinishedRendering(1, result.Code());
        run->Finish();
        EXPECT_TRUE(run->Saw("checksum " + Hex(expected)));
        EXPECT_TRUE(run->Saw("finished 0 0"));
        EXPECT_TRUE(run->Saw("progress 10000")) << "progress travels as fraction x 1000";

        const std::vector<std::string> tiles = run->Lines("recv 19 ");
        ASSERT_FALSE(tiles.empty());
        // A tile that does not fit makes the adapter create a larger buffer, and the number at the
        // end of its name goes from 0 to 1. The tile's message says so, since the name has
        // changed.
        EXPECT_EQ(Field(tiles.front(), "recreated"), c.outgrowsTheBuffer ? "1" : "0");
        EXPECT_EQ(Field(tiles.front(), "name"), "OutData" + token() + (c.outgrowsTheBuffer ? "1" : "0"));
        // Only the 8-bit case has further tiles to check here. The 16-bit output is a single tile.
        for (std::size_t i = 1; i < tiles.size(); ++i)
            EXPECT_EQ(Field(tiles[i], "recreated"), "0");
        // Each tile is answered by exactly one acknowledgement.
        EXPECT_EQ(run->Count("send 20 0"), static_cast<int>(tiles.size()));
    }
}

TEST_F(RemoteHostAdapterStandIn, AcknowledgementsGateEveryTile)
{
    // A render of 240 x 180 in 64-pixel tiles has 12; the fault hits the first or the last.
    const struct {
        // A fault is written as tile number and host code. Only -128, the host's cancel, is
        // reported as 1; the other codes, 5 among them, and a missing answer are reported as -1.
        const char* label;
        const char* fault;
        int tilesSent;
        // What the render itself returns: a refusal served while the render waits for its next
        // tile's strips stops it as an abort would (1), one served by the next write fails it.
        // Which comes first is the machine's here; RemoteHostAdapter_test forces each order.
        std::set<int> renderResults;
        int reported; // what the plug-in is told at the end, and what a later tile gets
    } cases[] = {
        { "missing", "--ack-missing=1", 1, { -1 }, -1 },
        { "refused", "--ack-fault=1:-1", 1, { -1, 1 }, -1 },
        { "other host code", "--ack-fault=1:5", 1, { -1, 1 }, -1 },
        { "cancelled in the host", "--ack-fault=1:-128", 1, { 1 }, 1 },
        { "last refused", "--ack-fault=12:-1", 12, { 0, 1 }, -1 },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        RemoteHostAdapterTiming timing = QuickTiming();
        // A missing acknowledgement is noticed only when this limit runs out, so it is cut to keep
        // that case short.
        timing.acknowledgementLimitMs = 300;
        ConnectionSettings settings;
        settings.acknowledgementServeMs = 50;
        auto run = Start({ "--no-dialog", "--size=120x90", c.fault }, timing, settings);
        ASSERT_TRUE(run->RunUntil([&] { return !run->renders.isEmpty(); }));
        testrender::RenderSpec spec;
        spec.outputWidth = 240;
        spec.outputHeight = 180;
        const QVResult result = RenderThroughAdapter<uint8_t>(*run->adapter, spec, 64);
        EXPECT_EQ(c.renderResults.count(result.Code()), 1u) << result.Code();
        // The render can return 0 before the refusal of its last tile has been served. These turns
        // let the refusal reach the adapter before the end is reported.
        run->Settle();
        EXPECT_EQ(run->Count("recv 19 "), c.tilesSent);

        // Later tiles fail too (a cancel in the host stops them) and are not sent.
        if (c.tilesSent == 1) {
            // There is nothing wrong with this tile: it fails only because an earlier one did.
            QVImageBuffer tile(IntRect(0, 0, 8, 8), 3, 1);
            EXPECT_EQ(run->adapter->WriteOutputPixels(tile), c.reported);
            run->Settle();
            EXPECT_EQ(run->Count("recv 19 "), 1);
        }
        // The render as the application reports it: never done when a tile did not arrive.
        run->adapter->onFinishedRendering(1, result.Code());
        run->Finish();
        // The adapter's own record of the failure overrides the result passed in: with the last
        // tile refused, a render that returned 0 is still reported as -1.
        EXPECT_TRUE(run->Saw("recv 23 image=1 result=" + std::to_string(c.reported)));
    }
}

TEST_F(RemoteHostAdapterStandIn, ATileViewWithLongerRowsArrivesIntact)
{
    auto run = Start({ "--no-dialog", "--size=64x48" });
    ASSERT_TRUE(run->RunUntil([&] { return !run->renders.isEmpty(); }));
    auto picture = Image<uint8_t>::Create(IntRect(0, 0, 100, 60), PixelOrganization::MakeRGB());
    // The values depend on column, row and channel, so a row that is shifted or read with the
    // wrong length changes the checksum. Sums above 255 wrap round in the cast.
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 100; ++x)
            for (int k = 0; k < 3; ++k)
                picture->At(x, y, k) = static_cast<uint8_t>(x * 3 + y * 7 + k * 50);
    const IntRect part(10, 5, 51, 35);
    const Image<uint8_t> view = picture->SubImage(part);
    // The view's rows are as far apart as those of the 100-pixel picture. A copy in one piece
    // would therefore carry pixels from outside the part.
    ASSERT_GT(view.buffer.rowBytes, 41 * 3);
    EXPECT_EQ(run->adapter->WriteOutputPixels(view.buffer), 0);
    run->adapter->onFinishedRendering(1, 0);
    run->Finish();
    // 41 pixels of three bytes make 123, and the tile travels with rows of 124 bytes. The checksum
    // below shows that the added byte does not end up in the picture.
    EXPECT_TRUE(run->Saw("recv 19 rect=10,5,51,35 rowbytes=124 "));
    EXPECT_TRUE(run->Saw("checksum " + Hex(testrender::ImageChecksum(view))));
}

TEST_F(RemoteHostAdapterStandIn, ProgressAndTheHostsStop)
{
    auto run = Start({ "--serve", "--abort-after=1" });
    RemoteHostAdapter& adapter = *run->adapter;
    adapter.SetProgress(0.25);
    ASSERT_TRUE(run->RunUntil([&] { return run->Saw("progress 2500"); }));
    EXPECT_TRUE(run->Saw("recv 33 done=250 total=1000"));

    EXPECT_FALSE(adapter.ShouldAbort()) << "the answer comes later, as a request";
    // The host's answer is served from the adapter's timer, so the loop must turn before the stop
    // is known.
    ASSERT_TRUE(run->RunUntil([&] { return adapter.AbortRequested(); }));
    EXPECT_TRUE(adapter.ShouldAbort());
    adapter.SetProgress(0.5);
    run->Settle();
    // The two are the report of 0.25 and the one sent by the first ShouldAbort. The report of 0.5
    // would have been the third.
    EXPECT_EQ(run->Count("recv 33 "), 2) << "nothing is posted after the stop";
    adapter.onCancel();
    run->Finish();
}

TEST_F(RemoteHostAdapterStandIn, ColoursAreConvertedAndCorrectedByTheHost)
{
    auto run = Start({ "--serve" });
    RemoteHostAdapter& adapter = *run->adapter;

    // Four different numbers, so that a reversed answer, as in the last conversion, cannot pass
    // for an unchanged copy.
    const unsigned short in[4] = { 100, 200, 50, 7 };
    unsigned short out[4] = {};
    adapter.ConvertColor(0, in, 0, out);
    EXPECT_EQ(std::vector<unsigned short>(out, out + 4), (std::vector<unsigned short> { 100, 200, 50, 7 }));
    // A request sent by mistake could still be on its way, so the loop turns before the count is
    // taken as zero.
    run->Settle();
    EXPECT_EQ(run->Count("recv 30 "), 0) << "equal spaces send nothing";
    adapter.ConvertColor(0, in, 4, out);
    EXPECT_EQ(std::vector<unsigned short>(out, out + 4), (std::vector<unsigned short> { 153, 0, 0, 0 }));
    adapter.ConvertColor(1, in, 2, out);
    EXPECT_EQ(std::vector<unsigned short>(out, out + 4), (std::vector<unsigned short> { 7, 50, 200, 100 }));

    // A block that is a view into a wider picture, placed partly left of the display.
    auto picture = Image<uint8_t>::Create(IntRect(0, 0, 20, 10), PixelOrganization::MakeRGB());
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            picture->At(x, y, 0) = static_cast<uint8_t>(x);
            picture->At(x, y, 1) = static_cast<uint8_t>(y);
            picture->At(x, y, 2) = static_cast<uint8_t>(100 + x);
        }
    // A deep copy, since block below is a view and a stray write through it would change picture
    // itself.
    const auto original = picture->Clone();
    Image<uint8_t> block = picture->SubImage(IntRect(2, 1, 7, 4));
    // The destination has four bytes per pixel and no gaps between rows: 5 * 3 * 4 = 60 bytes.
    std::vector<unsigned char> corrected(5 * 3 * 4, 0);
    adapter.ColorCorrect(block, Vector2<int>(-5, 7), corrected.data());
    EXPECT_TRUE(testimages::ImagesNear(*original, *picture, 0)) << "a correction into a destination";
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x) {
            const unsigned char* pixel = &corrected[(y * 5 + x) * 4];
            // Bytes 0 and 2 hold the source's channels 2 and 0, and the added 2 and 1 are the
            // block's offset in the picture. The block's first pixel is 2, 1, 102 in the source
            // and comes out as 102, 1, 2, 255.
            EXPECT_EQ(pixel[0], 100 + 2 + x);
            EXPECT_EQ(pixel[1], 1 + y);
            EXPECT_EQ(pixel[2], 2 + x);
            EXPECT_EQ(pixel[3], 255);
        }
    // Without a destination the result goes back into the block, and so into picture.
    adapter.ColorCorrect(block, Vector2<int>(3, -9), nullptr);
    // The whole picture is checked, so that a write beyond the block's 5 x 3 pixels would be
    // found.
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 20; ++x) {
            const bool inside = IntRect(2, 1, 7, 4).Contains(x, y);
            EXPECT_EQ(picture->At(x, y, 0), inside ? 100 + x : x);
            EXPECT_EQ(picture->At(x, y, 2), inside ? x : 100 + x);
        }
    run->Settle();
    const std::vector<std::string> corrections = run->Lines("recv 31 ");
    ASSERT_EQ(corrections.size(), 2u);
    // A position left of or above the display is moved to 0 and the size is kept: -5, 7 with 5 x 3
    // pixels becomes 0,7,5,10, and 3, -9 becomes 3,0,8,3.
    EXPECT_EQ(Field(corrections[0], "rect"), "0,7,5,10");
    EXPECT_EQ(Field(corrections[0], "inplace"), "0");
    EXPECT_EQ(Field(corrections[1], "rect"), "3,0,8,3");
    EXPECT_EQ(Field(corrections[1], "inplace"), "1");
    adapter.onCancel();
    run->Finish();
}

// A plug-in killed while its queue is full of this end's records: the next tile's post, waiting
// for room nobody will make, looks at the plug-in's process as a wait for an answer does, and the
// adapter ends as for a gone plug-in, instead of waiting out the post's whole limit first.
TEST_F(RemoteHostAdapterStandIn, ATilePostWaitingForRoomFindsTheKilledPluginGone)
{
    RemoteHostAdapterTiming timing = QuickTiming();
    // Only the post may find the plug-in gone here.
    timing.silenceLimitMs = 600000;
    ConnectionSettings settings;
    // The post has to look at the process several times before its own limit ends it. With closer
    // values the test could not tell which of the two came first.
    ASSERT_GT(settings.messagePostMs, 5 * settings.livenessCheckMs) << "the defaults this test relies on";
    auto run = Start({ "--no-dialog", "--size=64x48" }, timing, settings);
    ASSERT_TRUE(run->RunUntil([&] { return !run->renders.isEmpty(); }));
    RemoteHostAdapter& adapter = *run->adapter;
    run->child->Kill(SIGKILL);
    // A killed child that has not been reaped still exists as a process, so the adapter could not
    // find it gone. The wait has to come before the post.
    run->child->Wait();
    // Progress reports fill the queue: a full queue drops them.
    for (int i = 0; i < 20; ++i)
        adapter.SetProgress(i / 20.0);
    // Capturing starts after the queue has been filled, so only the messages of the tile's post
    // are counted.
    ipctest::ConsoleCapture console;
    QVImageBuffer tile(IntRect(0, 0, 8, 8), 3, 1);
    EXPECT_EQ(adapter.WriteOutputPixels(tile), -1);
    console.Stop();
    EXPECT_EQ(console.Count("The remote process is not running."), 1);
    EXPECT_EQ(console.Count("Unable to send message on outgoing channel."), 0);
    EXPECT_TRUE(adapter.ClientGone());
    // The loop is not turned after the write, so the exit signal must have been emitted during the
    // call itself.
    EXPECT_EQ(run->exits, 1);
    EXPECT_TRUE(alerts->alerts.empty());
}

TEST_F(RemoteHostAdapterStandIn, AGonePluginEndsTheApplication)
{
    RemoteHostAdapterTiming timing = QuickTiming();
    // Short enough for the silence to be noticed well within the three seconds of RunUntil.
    timing.silenceLimitMs = 200;

    // Killed while serving: the end, with no box that nobody would answer.
    {
        // The inner scope ends this run, adapter and channel included, before the second one
        // starts.
        auto run = Start({ "--serve" }, timing);
        run->child->Kill(SIGKILL);
        run->child->Wait();
        ASSERT_TRUE(run->RunUntil([&] { return run->exits > 0; }));
        EXPECT_TRUE(alerts->alerts.empty());
        EXPECT_TRUE(run->adapter->ClientGone());
        // A render still under way would see this and stop, as it does for a cancel.
        EXPECT_TRUE(run->adapter->AbortRequested());
    }

    // Gone after a detach: the user has closed the host, the application leaves quietly.
    alerts->alerts.clear();
    auto run = Start({ "--new-layer", "--size=64x48" }, timing);
    ASSERT_TRUE(run->RunUntil([&] { return run->shown > 0; }));
    run->adapter->onOK();
    // The plug-in may be killed only once the detach is in force. Earlier, this would be the first
    // case over again.
    ASSERT_TRUE(run->RunUntil([&] { return run->adapter->DetachDeadline().has_value(); }));
    EXPECT_TRUE(run->Saw("send 26 600"));
    run->child->Kill(SIGKILL);
    run->child->Wait();
    ASSERT_TRUE(run->RunUntil([&] { return run->exits > 0; }));
    EXPECT_TRUE(alerts->alerts.empty());
    EXPECT_EQ(run->exits, 1);
}

} // namespace
