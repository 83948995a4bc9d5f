// The remote host adapter served in this process: the test plays the plug-in on the plug-in's own
// channel, posts crafted records, serves them by hand and reads the answers and messages.
#include "app/RemoteHostAdapter.h"

#include "app/ProductIdentity.h"
#include "base/AlertPresenter.h"
#include "base/ParameterBlob.h"
#include "base/ParameterKeys.h"
#include "base/TolvanParameterKeys.h"
#include "ipc/IPCMemoryBuffer.h"
#include "ipc/MessageFields.h"
#include "ipc/NamedMutex.h"
#include "ipc/ProxyChannel.h"
#include "settings/GeneralFilter.h"
#include "testing/TemporaryHomes.h"
#include "testing/ipc/PrivateRuntimeDir.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QSettings>
#include <QSignalSpy>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

TemporaryHomes* const gHomes = TemporaryHomes::Install();

int argc = 1;
char programName[] = "test";
char* argv[] = { programName, nullptr };

const char* const kNewLayerPreference = "FilterDialog/Output On New Layer";

class RecordingAlerts : public AlertPresenter {
public:
    int Present(const AlertRequest& request) override
    {
        alerts.push_back(request);
        return 0;
    }
    std::vector<AlertRequest> alerts;
};

// Collects the Qt warnings written while it lives.
class WarningLog {
public:
    WarningLog()
    {
        current = this;
        previous = qInstallMessageHandler(&WarningLog::Handle);
    }
    ~WarningLog()
    {
        qInstallMessageHandler(previous);
        current = nullptr;
    }
    int size() const { return static_cast<int>(lines.size()); }
    bool Contains(const QString& text) const
    {
        for (const QString& line : lines)
            if (line.contains(text))
                return true;
        return false;
    }

private:
    static void Handle(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        if (current && type == QtWarningMsg)
            current->lines.push_back(message);
    }
    static inline WarningLog* current = nullptr;
    QtMessageHandler previous = nullptr;
    std::vector<QString> lines;
};

// The plug-in's end of the connection, in this process under another process's id: its own
// channel (made here, as the plug-in makes it before it starts the application) and the
// application's channel once that exists.
class PluginEnd {
public:
    PluginEnd(const std::string& server, int pid)
        : server(server)
        , own(std::make_unique<ProxyChannel>("qvipcreq" + server + std::to_string(pid),
              "qvipcrsp" + server + std::to_string(pid), true, 2000))
    {
    }

    void OpenApplicationChannel()
    {
        const std::string suffix = server + std::to_string(getpid());
        application = std::make_unique<ProxyChannel>("qvipcreq" + suffix, "qvipcrsp" + suffix, false, 2000);
    }

    template <typename T> void Post(const T& record) { PostBytes(&record, sizeof record); }
    void PostBytes(const void* bytes, unsigned long length)
    {
        ASSERT_TRUE(own->timedSendRequest(bytes, length, 1000));
    }

    // The next answer of the application on this channel, if one waits.
    std::optional<MessageSlot> TakeAnswer()
    {
        MessageSlot slot;
        unsigned long size = 0;
        if (!own->timedReceiveResponse(slot.bytes, sizeof slot.bytes, size, 0))
            return std::nullopt;
        return slot;
    }
    template <typename T> T Answer()
    {
        const auto slot = TakeAnswer();
        if (!slot) {
            ADD_FAILURE() << "no answer";
            return T();
        }
        EXPECT_EQ(slot->base.selector, T::kSelector);
        return ReadRecord<T>(&slot->base);
    }

    // The messages the application posted on its channel since the last call.
    std::vector<MessageSlot> TakeMessages()
    {
        std::vector<MessageSlot> messages;
        MessageSlot slot;
        unsigned long size = 0;
        while (application && application->tryReceiveRequest(slot.bytes, sizeof slot.bytes, size))
            messages.push_back(slot);
        return messages;
    }
    std::vector<int32_t> TakeMessageSelectors()
    {
        std::vector<int32_t> selectors;
        for (const MessageSlot& slot : TakeMessages())
            selectors.push_back(slot.base.selector);
        return selectors;
    }

    ProxyChannel& channel() { return *own; }

private:
    std::string server;
    std::unique_ptr<ProxyChannel> own;
    std::unique_ptr<ProxyChannel> application;
};

msgSendOneImage ImageRecord(
    int id, const IntRect& layer, int bytesPerChannel = 1, int colorChannels = 3, bool alpha = false)
{
    msgSendOneImage image;
    image.imageId = id;
    image.bytesPerChannel = static_cast<uint8_t>(bytesPerChannel);
    image.layerRect = ToWireRect(layer);
    image.documentRect = ToWireRect(layer);
    image.selectionRect = ToWireRect(layer);
    image.colorModel = 0;
    image.colorChannels = static_cast<uint8_t>(colorChannels);
    image.hasAlpha = alpha ? 1 : 0;
    WriteDocumentName(image, "Scene.tif");
    return image;
}

msgDetaching Detach(int seconds)
{
    msgDetaching detach;
    detach.seconds = seconds;
    return detach;
}

class RemoteHostAdapterTest : public ipctest::PrivateRuntimeDirTest {
protected:
    void SetUp() override
    {
        PrivateRuntimeDirTest::SetUp();
        qRegisterMetaType<QList<int>>();
        plugin = std::make_unique<PluginEnd>(serverName(), PluginPid());
        SetAlertPresenter(alerts);
        QSettings().remove(QLatin1String(kNewLayerPreference));
    }

    void TearDown() override
    {
        adapter.reset();
        plugin.reset();
        SetAlertPresenter(nullptr);
        PrivateRuntimeDirTest::TearDown();
    }

    static ConnectionSettings QuickSettings()
    {
        ConnectionSettings settings;
        settings.messagePostMs = settings.requestPostMs = settings.responsePostMs = 50;
        settings.responseWaitMs = 200;
        settings.lockTimeoutMs = 100;
        return settings;
    }

    // A process that runs as long as the test: the stand-in "plug-in" is named after it.
    static int PluginPid() { return static_cast<int>(getppid()); }

    RemoteHostAdapter& Start(const ConnectionSettings& settings = QuickSettings())
    {
        RemoteHostAdapterTiming timing;
        timing.pollIntervalMs = 3600 * 1000; // the test serves by hand
        timing.clock = [this] {
            if (onClockRead)
                onClockRead();
            return now;
        };
        timing.livenessProbe = [this] { return pluginAlive; };
        adapter = std::make_unique<RemoteHostAdapter>(
            QString::fromStdString(serverName()), PluginPid(), settings, timing);
        plugin->OpenApplicationChannel();
        return *adapter;
    }

    // Posts a record as the plug-in and lets the adapter serve it.
    template <typename T> void Serve(const T& record)
    {
        plugin->Post(record);
        adapter->processClientMessage();
    }

    void AdvanceMs(std::uint64_t ms) { now += ms * 1000; }

    QGuiApplication application { argc, argv };
    std::unique_ptr<PluginEnd> plugin;
    std::unique_ptr<RemoteHostAdapter> adapter;
    std::shared_ptr<RecordingAlerts> alerts = std::make_shared<RecordingAlerts>();
    std::uint64_t now = 5000000;
    // Runs at every look at the adapter's clock, before it answers (to move time on from inside
    // a wait).
    std::function<void()> onClockRead;
    bool pluginAlive = true;
};

TEST_F(RemoteHostAdapterTest, FallbacksBeforeTheHostHasSentAnything)
{
    auto& a = Start();
    EXPECT_EQ(a.GetBytesPerChannel(), 0);
    EXPECT_EQ(a.GetDocumentRect(), IntRect());
    EXPECT_EQ(a.GetLayerRect(), IntRect());
    EXPECT_EQ(a.GetSelectionRect(), IntRect());
    EXPECT_TRUE(a.GetDocumentName().isEmpty());
    EXPECT_FALSE(a.HasMask());
    EXPECT_FALSE(a.HasSelection());
    const PixelOrganization format = a.GetPixelFormat(nullptr);
    EXPECT_EQ(format.colorSpace, ColorSpace::Unspecified);
    EXPECT_EQ(format.colorChannels, 0);
    EXPECT_EQ(format.channels, 0);
    EXPECT_FALSE(format.hasAlpha);
    EXPECT_EQ(format.straightAlpha, 1u);
    EXPECT_EQ(format.alphaLast, 1u);

    int status = 7;
    unsigned short colour[4] = { 1, 2, 3, 4 };
    a.GetBackgroundColor(&status, colour);
    a.GetForegroundColor(&status, colour);
    EXPECT_EQ(status, 7);
    EXPECT_EQ(std::vector<unsigned short>(colour, colour + 4), (std::vector<unsigned short> { 1, 2, 3, 4 }));
    EXPECT_FALSE(a.IsOutputOnNewLayerAvailable());
    EXPECT_FALSE(a.IsMaskFromTransparency());
    EXPECT_FALSE(a.IsStandaloneHost());
    EXPECT_FALSE(a.HasScriptedParameters());

    EXPECT_FALSE(a.HasMultipleImages());
    EXPECT_EQ(a.GetImageCount(), 0);
    EXPECT_EQ(a.GetCurrentImageID(), 0);
    EXPECT_FALSE(a.SetCurrentImage(1, true));
    EXPECT_EQ(a.GetImageParameters(5), MakeDefaultImageParameters());
    EXPECT_TRUE(a.GetImagePath(5).isEmpty());
    EXPECT_EQ(a.GetImageSeed(5), 0);
    EXPECT_TRUE(a.GetImageIDs().isEmpty());
    PixelOrganization loaded;
    EXPECT_EQ(a.LoadImage(0, loaded), nullptr);

    QVImageBuffer pixels(IntRect(0, 0, 4, 4), 3, 1);
    EXPECT_EQ(a.ReadInputPixels(pixels), -1);
    EXPECT_EQ(a.ReadScaledInputPixels(pixels, Vector2<int>(8, 8)), -1);
    EXPECT_EQ(plugin->TakeMessages().size(), 0u) << "nothing is asked of a host without an image";
}

TEST_F(RemoteHostAdapterTest, TheEnvironmentAndTheImagesAnswerTheInterface)
{
    auto& a = Start();
    QSignalSpy changes(&a, &IHostAdapter::currentImageChanged);
    QSignalSpy removals(&a, &IHostAdapter::FilesRemoved);

    msgSendEnvironment environment;
    environment.standaloneHost = 1;
    environment.outputOnNewLayerAvailable = 1;
    environment.maskFromTransparency = 1;
    environment.scriptedParameters = 1;
    const uint16_t foreground[4] = { 1, 2, 3, 4 };
    const uint16_t background[4] = { 5, 6, 7, 8 };
    std::copy(foreground, foreground + 4, environment.foreground);
    std::copy(background, background + 4, environment.background);
    Serve(environment);

    msgSendOneImage image = ImageRecord(1, IntRect(10, 20, 110, 70), 2, 3, true);
    image.documentRect = ToWireRect(IntRect(0, 0, 200, 100));
    image.selectionRect = ToWireRect(IntRect(30, 30, 60, 50));
    image.hasMask = 1;
    image.selectionExists = 1;
    WriteDocumentName(image, "Ünïcode.tif");
    Serve(image);

    EXPECT_EQ(a.GetCurrentImageID(), 1);
    EXPECT_EQ(changes.size(), 1);
    EXPECT_EQ(a.GetBytesPerChannel(), 2);
    EXPECT_EQ(a.GetLayerRect(), IntRect(10, 20, 110, 70));
    EXPECT_EQ(a.GetDocumentRect(), IntRect(0, 0, 200, 100));
    EXPECT_EQ(a.GetSelectionRect(), IntRect(30, 30, 60, 50));
    EXPECT_EQ(a.GetDocumentName(), QStringLiteral("Ünïcode.tif"));
    EXPECT_EQ(a.GetImagePath(1), QStringLiteral("Ünïcode.tif"));
    EXPECT_TRUE(a.HasMask());
    EXPECT_TRUE(a.HasSelection());
    EXPECT_EQ(a.GetPixelFormat(nullptr), PixelOrganization(ColorSpace::RGB, 3, true));
    EXPECT_EQ(a.GetImageSeed(1), 10075);
    EXPECT_EQ(a.GetImageParameters(1), MakeDefaultImageParameters());

    int status = 9;
    unsigned short colour[4] = {};
    a.GetForegroundColor(&status, colour);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(std::vector<unsigned short>(colour, colour + 4), (std::vector<unsigned short> { 1, 2, 3, 4 }));
    a.GetBackgroundColor(&status, colour);
    EXPECT_EQ(std::vector<unsigned short>(colour, colour + 4), (std::vector<unsigned short> { 5, 6, 7, 8 }));
    EXPECT_TRUE(a.IsOutputOnNewLayerAvailable());
    EXPECT_TRUE(a.IsMaskFromTransparency());
    EXPECT_TRUE(a.IsStandaloneHost());
    EXPECT_TRUE(a.HasScriptedParameters());

    // Parameters are kept for described images only.
    FilterParameters edited = MakeDefaultImageParameters();
    SetParameter(edited, FourCharCode("SSrw"), 3000);
    a.SetImageParameters(1, edited);
    a.SetImageParameters(9, edited);
    EXPECT_EQ(a.GetImageParameters(1), edited);
    EXPECT_EQ(a.GetImageParameters(9), MakeDefaultImageParameters());
    EXPECT_EQ(a.GetImageCount(), 1);

    Serve(ImageRecord(2, IntRect(0, 0, 40, 30)));
    EXPECT_EQ(a.GetImageIDs(), (QList<int> { 1, 2 }));
    EXPECT_TRUE(a.HasMultipleImages());
    EXPECT_EQ(a.GetCurrentImageID(), 2);
    EXPECT_TRUE(a.SetCurrentImage(1, false));
    EXPECT_EQ(changes.size(), 3);

    // The same id again: a new record, and the map and seed start over.
    a.SetImageParameters(1, edited);
    Serve(ImageRecord(1, IntRect(0, 0, 64, 48)));
    EXPECT_EQ(a.GetLayerRect(), IntRect(0, 0, 64, 48));
    EXPECT_EQ(a.GetImageParameters(1), MakeDefaultImageParameters());
    EXPECT_EQ(a.GetImageSeed(1), 10075);

    // Removal only when the host allows it (environment byte 10).
    a.RemoveImages({ 1 });
    EXPECT_EQ(a.GetImageCount(), 2);
    EXPECT_EQ(removals.size(), 0);
    environment.imagesRemovable = 1;
    Serve(environment);
    a.RemoveImages({ 1, 77 });
    EXPECT_EQ(a.GetImageIDs(), (QList<int> { 2 }));
    ASSERT_EQ(removals.size(), 1);
    EXPECT_EQ(removals.at(0).at(0).value<QList<int>>(), (QList<int> { 1 }));
    EXPECT_EQ(a.GetImageSeed(1), 0);
    EXPECT_FALSE(a.SetCurrentImage(1, false));
}

TEST_F(RemoteHostAdapterTest, CommandsBecomeSignalsAndTheAnswersBecomeMessages)
{
    auto& a = Start();
    QSignalSpy hidden(&a, &IHostAdapter::hideUI);
    QSignalSpy renders(&a, &IHostAdapter::RenderFiles);
    QSignalSpy exits(&a, &IHostAdapter::exitApplication);
    Serve(ImageRecord(1, IntRect(0, 0, 16, 16)));
    Serve(ImageRecord(3, IntRect(0, 0, 16, 16)));

    Serve(msgHideUI());
    Serve(msgBringToFront());
    Serve(msgRenderAll());
    EXPECT_EQ(hidden.size(), 1);
    ASSERT_EQ(renders.size(), 1);
    EXPECT_EQ(renders.at(0).at(0).value<QList<int>>(), (QList<int> { 1, 3 }));
    EXPECT_EQ(exits.size(), 0);

    a.onOK();
    a.onCancel();
    a.onFinishedRendering(3, -108);
    a.SetProgress(0.4567);
    EXPECT_FALSE(a.ShouldAbort());
    const std::vector<MessageSlot> messages = plugin->TakeMessages();
    ASSERT_EQ(messages.size(), 5u);
    EXPECT_EQ(messages[0].base.selector, msgOnOK::kSelector);
    EXPECT_EQ(messages[1].base.selector, msgOnCancel::kSelector);
    const auto finished = ReadRecord<msgFinishedRenderingImage>(&messages[2].base);
    EXPECT_EQ(finished.selector, msgFinishedRenderingImage::kSelector);
    EXPECT_EQ(finished.imageId, 3);
    EXPECT_EQ(finished.result, -108);
    const auto progress = ReadRecord<msgProgressAndAbort>(&messages[3].base);
    EXPECT_EQ(progress.selector, msgProgressAndAbort::kSelector);
    EXPECT_EQ(progress.done, 456);
    EXPECT_EQ(progress.total, 1000);
    EXPECT_EQ(ReadRecord<msgProgressAndAbort>(&messages[4].base).done, -1);

    // A zero acknowledgement changes nothing; the plug-in's stop sets the abort flag for good.
    msgWriteOutputPixelsResponse acknowledgement;
    Serve(acknowledgement);
    EXPECT_FALSE(a.AbortRequested());
    Serve(msgProgressAndAbort());
    EXPECT_TRUE(a.AbortRequested());
    EXPECT_TRUE(a.ShouldAbort());
    a.SetProgress(0.9);
    QVImageBuffer tile(IntRect(0, 0, 8, 8), 3, 1);
    EXPECT_EQ(a.WriteOutputPixels(tile), 0);
    EXPECT_TRUE(plugin->TakeMessages().empty()) << "nothing is posted after a stop";
    EXPECT_EQ(a.Failure(), nullptr);

    // After the plug-in's quit nobody takes a result: nothing more is sent, and a call fails at once.
    Serve(msgQuit());
    EXPECT_EQ(exits.size(), 1);
    EXPECT_TRUE(a.peerHasLeft());
    a.onOK();
    a.onCancel();
    a.onFinishedRendering(3, 0);
    EXPECT_TRUE(plugin->TakeMessages().empty());
    unsigned short out[4] = {};
    const unsigned short in[4] = { 1, 2, 3, 4 };
    EXPECT_THROW(a.ConvertColor(0, in, 4, out), std::runtime_error);
    EXPECT_TRUE(plugin->TakeMessages().empty());
    EXPECT_EQ(a.Failure(), nullptr);
}

TEST_F(RemoteHostAdapterTest, ParametersTravelBothWaysWithTheNewLayerPreference)
{
    auto& a = Start();
    Serve(ImageRecord(1, IntRect(0, 0, 16, 16)));

    FilterParameters sent = MakeDefaultImageParameters();
    SetParameter(sent, FourCharCode("SSrw"), 3000);
    SetParameter(sent, FourCharCode("SEna"), QStringLiteral("Portrait"));
    const ParameterBlob sentBlob = EncodeParameterMap(sent);
    {
        IPCMemoryBuffer buffer("SetParams", token(), static_cast<int>(sentBlob.size()), true);
        std::memcpy(buffer.GetAddress(), sentBlob.data(), sentBlob.size());
        msgSetParameters request;
        WriteBufferName(request.bufferName, buffer.GetName());
        Serve(request);
        EXPECT_EQ(plugin->Answer<msgSetParametersResponse>().value, 0);
    }
    EXPECT_EQ(a.GetImageParameters(1), sent);

    const struct {
        const char* label;
        std::optional<bool> preference;
        bool expected;
    } cases[] = {
        { "no preference", std::nullopt, true },
        { "off", false, false },
        { "on", true, true },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        if (c.preference)
            QSettings().setValue(QLatin1String(kNewLayerPreference), *c.preference);
        else
            QSettings().remove(QLatin1String(kNewLayerPreference));
        FilterParameters expected = sent;
        SetParameter(expected, ParameterKeys::kCreateNewLayer, c.expected);
        const ParameterBlob expectedBlob = EncodeParameterMap(expected);

        Serve(msgGetParametersSize());
        const int32_t size = plugin->Answer<msgGetParametersSizeResponse>().value;
        EXPECT_EQ(size, static_cast<int32_t>(expectedBlob.size()));

        IPCMemoryBuffer buffer("GetParams", token(), size, true);
        msgGetParameters request;
        WriteBufferName(request.bufferName, buffer.GetName());
        Serve(request);
        EXPECT_EQ(plugin->Answer<msgGetParametersResponse>().value, 0);
        EXPECT_EQ(DecodeParameterMap(static_cast<const uint8_t*>(buffer.GetAddress()), size), expected);
    }

    // A buffer too small for the map gets its first bytes, never more.
    FilterParameters withPreference = sent;
    SetParameter(withPreference, ParameterKeys::kCreateNewLayer, true);
    const ParameterBlob full = EncodeParameterMap(withPreference);
    IPCMemoryBuffer small("GetParams", token(), static_cast<int>(full.size()) - 5, true);
    msgGetParameters request;
    WriteBufferName(request.bufferName, small.GetName());
    Serve(request);
    EXPECT_EQ(plugin->Answer<msgGetParametersResponse>().value, 0);
    EXPECT_EQ(std::memcmp(small.GetAddress(), full.data(), full.size() - 5), 0);
}

TEST_F(RemoteHostAdapterTest, TheNewLayerAnswerComesFromTheFilterObjectCutToItsFields)
{
    Start();
    Serve(msgGetNewLayerParameters());
    const auto empty = plugin->Answer<msgGetNewLayerParametersResponse>();
    EXPECT_TRUE(ReadUtf8Field(empty.productName).isEmpty());
    EXPECT_TRUE(ReadLayerName(empty.layerName).isEmpty());
    EXPECT_EQ(empty.newLayerMode4, 0);

    IGeneralFilter* filter = CreateGeneralFilter(adapter.get(), 0);
    ASSERT_NE(filter, nullptr);
    SetParameter(gGeneralFilter->CurrentParameters(), FourCharCode("SEna"), QString(90, QChar(u'é')));
    Serve(msgGetNewLayerParameters());
    const auto answer = plugin->Answer<msgGetNewLayerParametersResponse>();
    EXPECT_EQ(ReadUtf8Field(answer.productName), gGeneralFilter->ProductName());
    EXPECT_EQ(ReadUtf8Field(answer.fullName), gGeneralFilter->FullName());
    EXPECT_EQ(answer.newLayerMode3, 0);
    EXPECT_EQ(answer.newLayerMode4, 1);
    ASSERT_GT(gGeneralFilter->DisplayName().size(), 64);
    EXPECT_EQ(ReadLayerName(answer.layerName), gGeneralFilter->DisplayName().left(64));
    EXPECT_EQ(answer.layerName[64], 0);
    DestroyGeneralFilter(filter);

    // Once the filter object is gone the answer is zeroed again.
    Serve(msgGetNewLayerParameters());
    const auto after = plugin->Answer<msgGetNewLayerParametersResponse>();
    EXPECT_TRUE(ReadUtf8Field(after.productName).isEmpty());
    EXPECT_TRUE(ReadUtf8Field(after.fullName).isEmpty());
    EXPECT_TRUE(ReadLayerName(after.layerName).isEmpty());
    EXPECT_EQ(after.newLayerMode4, 0);
}

TEST_F(RemoteHostAdapterTest, AMapThePluginSetsLiesOverTheDefaultsOfTheFilterObjectWhileItLives)
{
    auto& a = Start();
    Serve(ImageRecord(1, IntRect(0, 0, 16, 16)));
    // A recorded map that names one key of the filter's.
    FilterParameters sent;
    SetParameter(sent, TolvanParameterKeys::kWidth, 3000.0);
    const ParameterBlob blob = EncodeParameterMap(sent);
    const auto setMap = [&] {
        IPCMemoryBuffer buffer("SetParams", token(), static_cast<int>(blob.size()), true);
        std::memcpy(buffer.GetAddress(), blob.data(), blob.size());
        msgSetParameters request;
        WriteBufferName(request.bufferName, buffer.GetName());
        Serve(request);
        EXPECT_EQ(plugin->Answer<msgSetParametersResponse>().value, 0);
        return a.GetImageParameters(1);
    };

    FilterParameters defaults = MakeDefaultImageParameters();
    IGeneralFilter* filter = CreateGeneralFilter(adapter.get(), 0);
    ASSERT_NE(filter, nullptr);
    gGeneralFilter->GetFilter()->GetDefaultParameters(defaults);
    const FilterParameters overDefaults = setMap();
    EXPECT_EQ(GetDoubleParameter(overDefaults, TolvanParameterKeys::kWidth), 3000.0);
    ASSERT_TRUE(defaults.contains(TolvanParameterKeys::kHeight));
    EXPECT_EQ(overDefaults.value(TolvanParameterKeys::kHeight), defaults.value(TolvanParameterKeys::kHeight));
    DestroyGeneralFilter(filter);

    // Without the object only the default image map lies under it.
    FilterParameters plain = MakeDefaultImageParameters();
    SetParameter(plain, TolvanParameterKeys::kWidth, 3000.0);
    EXPECT_EQ(setMap(), plain);
}

TEST_F(RemoteHostAdapterTest, MalformedRecordsAreLoggedAndRefusedAndServingGoesOn)
{
    auto& a = Start();
    Serve(ImageRecord(1, IntRect(0, 0, 16, 16)));

    auto image = [](std::function<void(msgSendOneImage&)> spoil) {
        msgSendOneImage record = ImageRecord(2, IntRect(0, 0, 32, 32));
        spoil(record);
        return record;
    };
    auto named = [](int selector, const std::string& name) {
        msgSetParameters record;
        record.selector = selector;
        WriteTextField(record.bufferName, name);
        return record;
    };
    msgSetParameters unterminated;
    std::memset(unterminated.bufferName, 'a', sizeof unterminated.bufferName);
    msgGetParameters unterminatedGet;
    std::memset(unterminatedGet.bufferName, 'a', sizeof unterminatedGet.bufferName);

    struct Case {
        const char* label;
        std::function<void()> post;
        int32_t answerSelector; // 0: the record has no answer
    };
    const std::string missing = "SetParams" + token() + "9";
    const Case cases[] = {
        { "a call of an unknown selector: the failure code at once, for a plug-in that waits for it",
            [&] {
                const int32_t selector = 99;
                const MessageSlot call = SlotToPost(&selector, 4, true);
                plugin->PostBytes(call.bytes, sizeof call.bytes);
            },
            100 },
        { "a one-way record of an unknown selector: no answer",
            [&] {
                const int32_t selector = 99;
                plugin->PostBytes(&selector, 4);
            },
            0 },
        { "3 bytes per channel", [&] { plugin->Post(image([](auto& r) { r.bytesPerChannel = 3; })); }, 0 },
        { "5 channels", [&] { plugin->Post(image([](auto& r) { r.colorChannels = 4, r.hasAlpha = 1; })); },
            0 },
        { "no colour channel", [&] { plugin->Post(image([](auto& r) { r.colorChannels = 0; })); }, 0 },
        { "empty layer",
            [&] { plugin->Post(image([](auto& r) { r.layerRect = ToWireRect(IntRect(5, 5, 5, 9)); })); }, 0 },
        { "inverted layer",
            [&] { plugin->Post(image([](auto& r) { r.layerRect = ToWireRect(IntRect(50, 50, 10, 10)); })); },
            0 },
        { "layer of 300001 pixels",
            [&] { plugin->Post(image([](auto& r) { r.layerRect = ToWireRect(IntRect(0, 0, 300001, 1)); })); },
            0 },
        { "inverted selection",
            [&] { plugin->Post(image([](auto& r) { r.selectionRect = ToWireRect(IntRect(9, 0, 1, 4)); })); },
            0 },
        { "edges that overflow a subtraction",
            [&] {
                plugin->Post(image([](auto& r) {
                    r.documentRect.left = INT32_MIN;
                    r.documentRect.right = INT32_MAX;
                }));
            },
            0 },
        { "set: a name with /", [&] { plugin->Post(named(9, "Set/Params")); }, 10 },
        { "set: a name with ..", [&] { plugin->Post(named(9, "..")); }, 10 },
        { "set: no terminator", [&] { plugin->Post(unterminated); }, 10 },
        { "set: names no file", [&] { plugin->Post(named(9, missing)); }, 10 },
        { "get: a name with /", [&] { plugin->Post(named(11, "/tmp/x")); }, 12 },
        { "get: no terminator", [&] { plugin->Post(unterminatedGet); }, 12 },
        { "get: names no file", [&] { plugin->Post(named(11, missing)); }, 12 },
    };
    const FilterParameters before = a.GetImageParameters(1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        WarningLog log;
        c.post();
        a.processClientMessage();
        EXPECT_EQ(log.size(), 1);
        if (c.answerSelector != 0) {
            const auto answer = plugin->TakeAnswer();
            ASSERT_TRUE(answer);
            EXPECT_EQ(answer->base.selector, c.answerSelector);
            EXPECT_NE(ReadRecord<msgValueRecord<10>>(&answer->base).value, 0);
        }
        EXPECT_EQ(a.GetImageIDs(), (QList<int> { 1 }));
        EXPECT_EQ(a.GetImageParameters(1), before);

        Serve(msgPing());
        EXPECT_EQ(plugin->Answer<msgPingResponse>().selector, msgPingResponse::kSelector);
        EXPECT_EQ(a.Failure(), nullptr);
    }
    EXPECT_TRUE(a.InputFailed()) << "a refused description marks the input failed";
}

// A slot keeps what the message before it left there: a record shorter than its type must not be
// read with those bytes, nor a longer one taken for its type. Every slot first holds a whole
// description of image 7; then records of the wrong length follow, each landing on such bytes.
TEST_F(RemoteHostAdapterTest, ARecordOfAnotherLengthThanItsTypeIsRefused)
{
    auto& a = Start();
    for (int slot = 0; slot < 10; ++slot)
        Serve(ImageRecord(7, IntRect(0, 0, 16, 16)));
    ASSERT_EQ(a.GetImageIDs(), (QList<int> { 7 }));
    // A description read again would put the image's map back to the defaults.
    FilterParameters before = a.GetImageParameters(7);
    SetParameter(before, TolvanParameterKeys::kWidth, 3000.0);
    a.SetImageParameters(7, before);
    QSignalSpy shown(&a, &IHostAdapter::showUI);
    QSignalSpy exits(&a, &IHostAdapter::exitApplication);
    struct Case {
        const char* label;
        int32_t selector;
        std::size_t length;
        int32_t answerSelector; // 0: none
    };
    const Case cases[] = {
        { "a description of 4 bytes", msgSendOneImage::kSelector, 4, 0 },
        { "a description a byte short", msgSendOneImage::kSelector, sizeof(msgSendOneImage) - 1, 0 },
        { "an environment of 8 bytes", msgSendEnvironment::kSelector, 8, 0 },
        { "a show of 8 bytes", msgShowUI::kSelector, 8, 0 },
        { "a quit of 8 bytes", msgQuit::kSelector, 8, 0 },
        { "a size request of 8 bytes", msgGetParametersSize::kSelector, 8, 14 },
        { "a parameter request of 4 bytes", msgGetParameters::kSelector, 4, 12 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        WarningLog log;
        std::vector<unsigned char> bytes(c.length, 0);
        std::memcpy(bytes.data(), &c.selector, 4);
        plugin->PostBytes(bytes.data(), bytes.size());
        a.processClientMessage();
        EXPECT_TRUE(
            log.Contains(QStringLiteral("not the %1 of its type").arg(RecordLengthOfSelector(c.selector))));
        const auto answer = plugin->TakeAnswer();
        ASSERT_EQ(answer.has_value(), c.answerSelector != 0);
        if (answer) {
            EXPECT_EQ(answer->base.selector, c.answerSelector);
            EXPECT_EQ(ReadRecord<msgValueRecord<10>>(&answer->base).value, -1);
        }
        EXPECT_EQ(a.GetImageIDs(), (QList<int> { 7 }));
        EXPECT_EQ(a.GetImageParameters(7), before);
        EXPECT_EQ(shown.size(), 0);
        EXPECT_EQ(exits.size(), 0);
        EXPECT_EQ(a.Failure(), nullptr);
    }
    // A record of its type's length is taken after them.
    Serve(ImageRecord(8, IntRect(0, 0, 16, 16)));
    EXPECT_EQ(a.GetImageIDs(), (QList<int> { 7, 8 }));
}

TEST_F(RemoteHostAdapterTest, AFailedInputTurnsShowingTheWindowIntoACancel)
{
    auto& a = Start();
    QSignalSpy shown(&a, &IHostAdapter::showUI);
    msgSendOneImage refused = ImageRecord(1, IntRect(0, 0, 16, 16));
    refused.bytesPerChannel = 4;
    Serve(refused);
    Serve(msgShowUI());
    EXPECT_EQ(shown.size(), 0);
    EXPECT_TRUE(plugin->TakeMessages().empty()) << "the cancel waits for the event loop";
    QCoreApplication::processEvents();
    EXPECT_EQ(plugin->TakeMessageSelectors(), (std::vector<int32_t> { msgOnCancel::kSelector }));
    QCoreApplication::processEvents();
    EXPECT_TRUE(plugin->TakeMessages().empty()) << "one cancel";
}

// A map the plug-in sent but the adapter could not read (its buffer gone, say, after a stray
// answer ended the plug-in's call early) is answered as failed, and until a map is read nothing is
// shown or rendered with the settings held from before: the window turns into a cancel and a
// render is answered at once as failed.
TEST_F(RemoteHostAdapterTest, AMapThatCannotBeReadIsAnsweredAsFailedAndNothingIsShownOrRendered)
{
    auto& a = Start();
    QSignalSpy shown(&a, &IHostAdapter::showUI);
    QSignalSpy renders(&a, &IHostAdapter::RenderFiles);
    Serve(ImageRecord(1, IntRect(0, 0, 16, 16)));
    msgSetParameters gone;
    WriteBufferName(gone.bufferName, "SetParams" + token() + "99");
    Serve(gone);
    EXPECT_EQ(plugin->Answer<msgSetParametersResponse>().value, QVResult::kFailed);

    Serve(msgRenderAll());
    EXPECT_EQ(renders.size(), 0);
    const std::vector<MessageSlot> answered = plugin->TakeMessages();
    ASSERT_EQ(answered.size(), 1u);
    const auto finished = ReadRecord<msgFinishedRenderingImage>(&answered[0].base);
    EXPECT_EQ(finished.selector, msgFinishedRenderingImage::kSelector);
    EXPECT_EQ(finished.imageId, 1);
    EXPECT_EQ(finished.result, QVResult::kFailed);

    Serve(msgShowUI());
    EXPECT_EQ(shown.size(), 0);
    QCoreApplication::processEvents();
    EXPECT_EQ(plugin->TakeMessageSelectors(), (std::vector<int32_t> { msgOnCancel::kSelector }));

    // A map that is read lets the next render go ahead.
    const ParameterBlob blob = EncodeParameterMap(MakeDefaultImageParameters());
    IPCMemoryBuffer buffer("SetParams", token(), static_cast<int>(blob.size()), true);
    std::memcpy(buffer.GetAddress(), blob.data(), blob.size());
    msgSetParameters readable;
    WriteBufferName(readable.bufferName, buffer.GetName());
    Serve(readable);
    EXPECT_EQ(plugin->Answer<msgSetParametersResponse>().value, 0);
    Serve(msgRenderAll());
    EXPECT_EQ(renders.size(), 1);
}

TEST_F(RemoteHostAdapterTest, TheDetachDeadlineFollowsTheInjectedClock)
{
    auto& a = Start();
    QSignalSpy exits(&a, &IHostAdapter::exitApplication);

    Serve(Detach(0));
    EXPECT_FALSE(a.DetachDeadline());

    Serve(Detach(600));
    ASSERT_TRUE(a.DetachDeadline());
    EXPECT_EQ(*a.DetachDeadline(), now + 600u * 1000000u);
    Serve(msgPing());
    plugin->Answer<msgPingResponse>();
    EXPECT_FALSE(a.DetachDeadline()) << "a request of a re-attaching plug-in cancels the exit";

    Serve(Detach(600));
    Serve(Detach(600));
    EXPECT_FALSE(a.DetachDeadline()) << "a second detach clears the deadline";

    // The plug-in lets go of its channel before it detaches; from then on the adapter removes it.
    plugin->channel().setOwnership(false);
    Serve(Detach(600));
    AdvanceMs(599 * 1000);
    a.processClientMessage();
    EXPECT_EQ(exits.size(), 0);
    AdvanceMs(1001);
    a.processClientMessage();
    EXPECT_EQ(exits.size(), 1);
    EXPECT_FALSE(a.PollTimer().isActive());
    EXPECT_TRUE(alerts->alerts.empty());
    // TearDown: destroying the adapter leaves no file and no semaphore.
}

// Nobody is left to answer a box: the end of a gone plug-in is a line in the log (none when a
// detach deadline was pending, as the user has closed the host), and no box.
TEST_F(RemoteHostAdapterTest, AGonePluginEndsTheApplication)
{
    const struct {
        const char* label;
        bool deadline;
        bool told;
    } cases[] = { { "no deadline: the line", false, true }, { "deadline pending: quietly", true, false } };
    const QString line
        = QStringLiteral("An unexpected error has occurred.  The filter will now exit. (the filter "
                         "plug-in's process %1 has ended)")
              .arg(PluginPid());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        alerts->alerts.clear();
        pluginAlive = true;
        auto& a = Start();
        QSignalSpy exits(&a, &IHostAdapter::exitApplication);
        if (c.deadline) {
            plugin->channel().setOwnership(false);
            Serve(Detach(600));
        }

        AdvanceMs(3000);
        a.processClientMessage();
        pluginAlive = false;
        a.processClientMessage();
        EXPECT_EQ(exits.size(), 0) << "3000 ms of silence are not enough";
        AdvanceMs(1);
        WarningLog log;
        a.processClientMessage();
        ASSERT_EQ(exits.size(), 1);
        EXPECT_TRUE(a.AbortRequested());
        EXPECT_TRUE(a.ClientGone());
        EXPECT_FALSE(a.PollTimer().isActive());
        EXPECT_TRUE(alerts->alerts.empty());
        EXPECT_EQ(log.Contains(line), c.told);
        // Nothing more is sent, and nothing waits for the gone plug-in.
        a.onOK();
        a.onFinishedRendering(1, 0);
        EXPECT_TRUE(plugin->TakeMessages().empty());
        EXPECT_EQ(a.Failure(), nullptr);
        // This end removes the plug-in's channel too.
        EXPECT_TRUE(a.incomingChannel()->isOwner());
        adapter.reset();
        EXPECT_EQ(SharedFiles(), std::vector<std::string>());
        EXPECT_EQ(TestSemaphores(), std::vector<std::string>());
        plugin->channel().setOwnership(false);
        plugin = std::make_unique<PluginEnd>(serverName(), PluginPid());
    }
}

TEST_F(RemoteHostAdapterTest, ALiveButSilentPluginKeepsTheApplication)
{
    auto& a = Start();
    QSignalSpy exits(&a, &IHostAdapter::exitApplication);
    for (int tick = 0; tick < 5; ++tick) {
        AdvanceMs(10000);
        a.processClientMessage();
    }
    EXPECT_EQ(exits.size(), 0);
    EXPECT_TRUE(a.PollTimer().isActive());
}

TEST_F(RemoteHostAdapterTest, ALockTimeOutWhileReceivingCountsAsNoRequest)
{
    auto& a = Start();
    QSignalSpy exits(&a, &IHostAdapter::exitApplication);
    plugin->Post(msgPing());
    pluginAlive = false;
    AdvanceMs(5000);
    WarningLog log;
    // The plug-in holds its request queue's lock, as one that died inside it would.
    NamedMutex lock(Open_Only(), plugin->channel().requestName() + "mutex");
    lock.lock();
    a.processClientMessage();
    lock.unlock();
    EXPECT_TRUE(log.Contains(QStringLiteral("Timed out waiting for NamedMutex")));
    EXPECT_EQ(exits.size(), 1) << "the liveness rule ran";
    EXPECT_TRUE(a.ClientGone());
    EXPECT_EQ(a.Failure(), nullptr);
}

TEST_F(RemoteHostAdapterTest, AnExceptionInASlotStopsServingAndEndsTheLoopWithMinusOne)
{
    auto& a = Start();
    // The plug-in reads no answers: once its response queue is full, answering fails.
    for (int i = 0; i < 10; ++i)
        Serve(msgPing());
    ASSERT_EQ(a.Failure(), nullptr);
    plugin->Post(msgPing());

    QEventLoop loop;
    QTimer::singleShot(0, &a, &RemoteHostAdapter::processClientMessage);
    EXPECT_EQ(loop.exec(), -1);
    ASSERT_NE(a.Failure(), nullptr);
    try {
        std::rethrow_exception(a.Failure());
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "Unable to send response");
    }
    EXPECT_TRUE(a.AbortRequested());
    EXPECT_FALSE(a.PollTimer().isActive());
}

// The same failure with the plug-in's process gone is the plug-in's end: nothing is kept to be
// shown in a box, and the loop ends as on a quit.
TEST_F(RemoteHostAdapterTest, AFailureWhileThePluginIsGoneEndsItQuietly)
{
    auto& a = Start();
    QSignalSpy exits(&a, &IHostAdapter::exitApplication);
    for (int i = 0; i < 10; ++i)
        Serve(msgPing());
    plugin->Post(msgPing());
    pluginAlive = false;
    a.processClientMessage();
    EXPECT_EQ(a.Failure(), nullptr);
    EXPECT_TRUE(a.ClientGone());
    EXPECT_EQ(exits.size(), 1);
}

TEST_F(RemoteHostAdapterTest, AQueueFoundCorruptWhileServingIsKeptAsARuntimeErrorThatNamesIt)
{
    auto& a = Start();
    Serve(msgPing());
    ASSERT_EQ(a.Failure(), nullptr);
    // The plug-in's request queue gets a read position beyond its slots.
    IPCMemoryBuffer queueFile(false);
    queueFile.SetName(plugin->channel().requestName());
    queueFile.newBuffer();
    static_cast<int32_t*>(queueFile.GetAddress())[2] = 999;

    QEventLoop loop;
    QTimer::singleShot(0, &a, &RemoteHostAdapter::processClientMessage);
    EXPECT_EQ(loop.exec(), -1);
    ASSERT_NE(a.Failure(), nullptr);
    // A runtime error, so that the program's last message says what failed rather than blaming
    // the start-up.
    try {
        std::rethrow_exception(a.Failure());
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "IPC message queue is corrupt");
    } catch (...) {
        ADD_FAILURE() << "the failure is not a runtime error";
    }
    static_cast<int32_t*>(queueFile.GetAddress())[2] = 0;
}

TEST_F(RemoteHostAdapterTest, ProgressNeverWaitsAndABrokenConnectionIsReported)
{
    auto& a = Start();
    // Nobody reads the application's queue: ten reports fill it, the rest are dropped.
    for (int i = 0; i < 14; ++i)
        a.SetProgress(i / 20.0);
    EXPECT_FALSE(a.ShouldAbort());
    EXPECT_FALSE(a.isBroken());
    EXPECT_EQ(plugin->TakeMessages().size(), 10u);
    a.SetProgress(0.75);
    EXPECT_EQ(plugin->TakeMessages().size(), 1u) << "the connection stays usable";

    // A request that cannot be posted breaks the connection; progress then reports it.
    for (int i = 0; i < 10; ++i)
        a.SetProgress(0.5);
    unsigned short in[4] = { 1, 2, 3, 4 };
    unsigned short out[4] = {};
    EXPECT_THROW(a.ConvertColor(0, in, 4, out), std::runtime_error);
    EXPECT_TRUE(a.isBroken());
    for (const auto& report :
        std::vector<std::function<void()>> { [&] { a.SetProgress(0.5); }, [&] { a.ShouldAbort(); } }) {
        try {
            report();
            ADD_FAILURE() << "no exception";
        } catch (const std::runtime_error& error) {
            EXPECT_STREQ(error.what(), "Coms are broken");
        }
    }
}

// The test is the plug-in and answers a tile only when a case says; which call of the adapter
// serves the answer then follows from what the test calls next: a tick of the serving timer while
// the render runs, the next tile's write (which waits for the answer), or the report of the
// render's end (which waits for the last tile's). Each order is forced, and each tells the host
// what happened to its layer.
TEST_F(RemoteHostAdapterTest, EveryOrderOfATilesAnswerAndTheRendersStepsTellsTheHostWhatHappened)
{
    // What the render does after the answer was posted.
    enum class Next {
        PollThenStop, // the next tile's strips poll ShouldAbort, and a stop ends the render there
        WriteTile, // the render writes its next tile before any poll
        End, // the answered tile was the last: the render has returned 0
    };
    constexpr int32_t kAccepted = 0, kRefused = -1, kHostCancel = -128;
    constexpr int32_t kStop = 1000; // the host's stop, then the tile's answer: taken
    struct Case {
        const char* label;
        int32_t answer;
        int ticks; // timer ticks that serve before the render's next step
        Next next;
        int written; // what the next tile's write returns (WriteTile)
        int told; // what the host is told at the end
        int tilesSent;
    };
    const Case cases[] = {
        { "refused, served by a tick, the render stops at its poll", kRefused, 1, Next::PollThenStop, 0, -1,
            1 },
        { "refused, served by a tick, the next tile written first", kRefused, 1, Next::WriteTile, -1, -1, 1 },
        { "refused, served by the next tile's wait", kRefused, 0, Next::WriteTile, -1, -1, 1 },
        { "last tile refused, served by a tick before the end", kRefused, 1, Next::End, 0, -1, 1 },
        { "last tile refused, served by the end's wait", kRefused, 0, Next::End, 0, -1, 1 },
        { "cancelled in the host, served by a tick, the render stops at its poll", kHostCancel, 1,
            Next::PollThenStop, 0, 1, 1 },
        { "cancelled in the host, served by the next tile's wait", kHostCancel, 0, Next::WriteTile, 1, 1, 1 },
        { "last tile cancelled in the host, served by the end's wait", kHostCancel, 0, Next::End, 0, 1, 1 },
        { "taken, served by the next tile's wait", kAccepted, 0, Next::WriteTile, 0, 0, 2 },
        { "last tile taken, served by the end's wait", kAccepted, 0, Next::End, 0, 0, 1 },
        { "the host's stop served by a tick, the render stops at its poll", kStop, 2, Next::PollThenStop, 0,
            1, 1 },
        { "the host's stop served by a tick, the next tile written first", kStop, 2, Next::WriteTile, 0, 1,
            1 },
        { "the host's stop served by the next tile's write", kStop, 0, Next::WriteTile, 0, 1, 1 },
        { "the host's stop once the last tile was written", kStop, 0, Next::End, 0, 0, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        auto& a = Start();
        Serve(ImageRecord(1, IntRect(0, 0, 16, 16)));
        QVImageBuffer first(IntRect(0, 0, 16, 8), 3, 1);
        QVImageBuffer second(IntRect(0, 8, 16, 16), 3, 1);
        ASSERT_EQ(a.WriteOutputPixels(first), 0);

        // The host's stop comes while the tile is written, ahead of the tile's answer.
        if (c.answer == kStop)
            plugin->Post(msgProgressAndAbort());
        msgWriteOutputPixelsResponse answer;
        answer.value = c.answer == kStop ? kAccepted : c.answer;
        plugin->Post(answer);
        for (int tick = 0; tick < c.ticks; ++tick)
            a.processClientMessage();

        int rendered = QVResult::kSuccess;
        if (c.next == Next::PollThenStop) {
            EXPECT_TRUE(a.ShouldAbort());
            rendered = QVResult::kAborted;
        } else if (c.next == Next::WriteTile) {
            rendered = a.WriteOutputPixels(second);
            EXPECT_EQ(rendered, c.written);
            if (c.tilesSent == 2) {
                msgWriteOutputPixelsResponse taken;
                plugin->Post(taken);
            }
        }
        a.onFinishedRendering(1, rendered);

        std::vector<int32_t> sent;
        int32_t told = 99;
        for (const MessageSlot& message : plugin->TakeMessages()) {
            if (message.base.selector == msgWriteOutputPixels::kSelector)
                sent.push_back(message.base.selector);
            if (message.base.selector == msgFinishedRenderingImage::kSelector)
                told = ReadRecord<msgFinishedRenderingImage>(&message.base).result;
        }
        EXPECT_EQ(static_cast<int>(sent.size()), c.tilesSent);
        EXPECT_EQ(told, c.told);
        EXPECT_EQ(a.Failure(), nullptr);
        adapter.reset();
        plugin.reset();
        plugin = std::make_unique<PluginEnd>(serverName(), PluginPid());
    }
}

// The last tile's wait serves the plug-in's requests: its quit taken there ends the run as a quit
// does anywhere, with the end of the render sent to nobody and no failure of serving.
TEST_F(RemoteHostAdapterTest, AQuitTakenWhileTheLastTileWaitsEndsTheRunWithoutAFailure)
{
    auto& a = Start();
    QSignalSpy exits(&a, &IHostAdapter::exitApplication);
    Serve(ImageRecord(1, IntRect(0, 0, 16, 16)));
    QVImageBuffer tile(IntRect(0, 0, 16, 16), 3, 1);
    ASSERT_EQ(a.WriteOutputPixels(tile), 0);
    plugin->TakeMessages();

    plugin->Post(msgQuit());
    a.onFinishedRendering(1, QVResult::kSuccess);
    EXPECT_EQ(exits.size(), 1);
    EXPECT_TRUE(a.peerHasLeft());
    EXPECT_TRUE(plugin->TakeMessages().empty()) << "nobody takes the render's end";
    EXPECT_EQ(a.Failure(), nullptr);
}

// As shipped, a written tile may stay unacknowledged for 10 s: the next tile's write waits that
// long for the answer, serving meanwhile, and fails once it is longer. Each look at the clock
// during the wait moves it on by 10 ms; the plug-in answers once a given time has passed.
TEST_F(RemoteHostAdapterTest, AsShippedTheNextTileWaitsTenSecondsForTheLastOnesAnswer)
{
    ConnectionSettings settings = QuickSettings();
    settings.acknowledgementServeMs = 0; // the wait's serving takes no time of its own
    const struct {
        std::uint64_t answeredAfterMs;
        int written;
    } cases[] = { { 9800, 0 }, { 10200, -1 } };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answeredAfterMs);
        auto& a = Start(settings);
        Serve(ImageRecord(1, IntRect(0, 0, 16, 16)));
        QVImageBuffer first(IntRect(0, 0, 16, 8), 3, 1);
        QVImageBuffer second(IntRect(0, 8, 16, 16), 3, 1);
        ASSERT_EQ(a.WriteOutputPixels(first), 0);

        const std::uint64_t sent = now;
        bool answered = false;
        onClockRead = [&] {
            now += 10 * 1000;
            if (!answered && now - sent >= c.answeredAfterMs * 1000) {
                plugin->Post(msgWriteOutputPixelsResponse());
                answered = true;
            }
        };
        EXPECT_EQ(a.WriteOutputPixels(second), c.written);
        onClockRead = nullptr;
        EXPECT_EQ(answered, c.written == 0) << "the plug-in answered before the write ended";

        int tiles = 0;
        for (const MessageSlot& message : plugin->TakeMessages())
            tiles += message.base.selector == msgWriteOutputPixels::kSelector ? 1 : 0;
        EXPECT_EQ(tiles, c.written == 0 ? 2 : 1);
        adapter.reset();
        plugin.reset();
        plugin = std::make_unique<PluginEnd>(serverName(), PluginPid());
    }
}

// A plug-in that dies while a tile waits for its acknowledgement ends the wait at its first empty
// serve, long before the limit: the write fails and the plug-in's end follows.
TEST_F(RemoteHostAdapterTest, APluginThatDiesWhileATileWaitsEndsTheWaitAtOnce)
{
    ConnectionSettings settings = QuickSettings();
    settings.acknowledgementServeMs = 0;
    auto& a = Start(settings);
    QSignalSpy exits(&a, &IHostAdapter::exitApplication);
    Serve(ImageRecord(1, IntRect(0, 0, 16, 16)));
    QVImageBuffer first(IntRect(0, 0, 16, 8), 3, 1);
    QVImageBuffer second(IntRect(0, 8, 16, 16), 3, 1);
    ASSERT_EQ(a.WriteOutputPixels(first), 0);
    pluginAlive = false;
    int looks = 0;
    onClockRead = [&] {
        ++looks;
        now += 10 * 1000;
    };
    EXPECT_EQ(a.WriteOutputPixels(second), -1);
    onClockRead = nullptr;
    EXPECT_LT(looks, 10) << "the wait went on after the plug-in had gone";
    EXPECT_TRUE(a.ClientGone());
    EXPECT_EQ(exits.size(), 1);
    // Its render's end is not sent to nobody, nor waited for.
    a.onFinishedRendering(1, 0);
    int finished = 0;
    for (const MessageSlot& message : plugin->TakeMessages())
        finished += message.base.selector == msgFinishedRenderingImage::kSelector ? 1 : 0;
    EXPECT_EQ(finished, 0);
}

// The fixture's clock moves only when the test moves it. A wait for an acknowledgement that never
// comes, measured on it, fails after its first empty serve (one acknowledgementServeMs, as
// shipped) instead of waiting for ever.
TEST_F(RemoteHostAdapterTest, AnAcknowledgementWaitOnAClockNothingMovesFailsAtOnce)
{
    ASSERT_EQ(QuickSettings().acknowledgementServeMs, ConnectionSettings().acknowledgementServeMs);
    auto& a = Start();
    Serve(ImageRecord(1, IntRect(0, 0, 16, 16)));
    QVImageBuffer first(IntRect(0, 0, 16, 8), 3, 1);
    QVImageBuffer second(IntRect(0, 8, 16, 16), 3, 1);
    ASSERT_EQ(a.WriteOutputPixels(first), 0);
    // Should the wait go on, the plug-in answers after 4 s, so that the test ends.
    QElapsedTimer started;
    started.start();
    bool rescued = false;
    onClockRead = [&] {
        if (!rescued && started.elapsed() > 4000) {
            plugin->Post(msgWriteOutputPixelsResponse());
            rescued = true;
        }
    };
    WarningLog log;
    const int written = a.WriteOutputPixels(second);
    onClockRead = nullptr;
    EXPECT_FALSE(rescued) << "the wait did not end by itself";
    EXPECT_EQ(written, -1);
    EXPECT_TRUE(log.Contains(QStringLiteral(
        "The acknowledgement of the previous tile cannot be waited for: the clock does not move.")));
    EXPECT_FALSE(a.ClientGone());
}

TEST(RemoteImageDescription, ChecksBeforeAnythingIsAllocated)
{
    const struct {
        const char* label;
        std::function<void(msgSendOneImage&)> change;
        bool accepted;
    } cases[] = {
        { "plain", [](auto&) {}, true },
        { "16-bit with alpha", [](auto& r) { r.bytesPerChannel = 2, r.hasAlpha = 1; }, true },
        { "grey", [](auto& r) { r.colorChannels = 1; }, true },
        { "empty selection", [](auto& r) { r.selectionRect = WireRect(); }, true },
        { "300000 a side", [](auto& r) { r.layerRect = ToWireRect(IntRect(0, 0, 300000, 300000)); }, true },
        { "0 bytes per channel", [](auto& r) { r.bytesPerChannel = 0; }, false },
        { "4 colour channels and alpha", [](auto& r) { r.colorChannels = 4, r.hasAlpha = 1; }, false },
        { "300001 high", [](auto& r) { r.layerRect = ToWireRect(IntRect(0, 0, 10, 300001)); }, false },
        { "document 300001 wide", [](auto& r) { r.documentRect = ToWireRect(IntRect(-1, 0, 300000, 10)); },
            false },
        { "inverted document", [](auto& r) { r.documentRect = ToWireRect(IntRect(0, 9, 10, 0)); }, false },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        msgSendOneImage record = ImageRecord(4, IntRect(0, 0, 20, 10));
        c.change(record);
        QString reason;
        const auto image = ReadRemoteImageDescription(record, &reason);
        EXPECT_EQ(image.has_value(), c.accepted) << qPrintable(reason);
        EXPECT_EQ(reason.isEmpty(), c.accepted);
        if (image) {
            EXPECT_EQ(image->layerRect, FromWireRect(record.layerRect));
        }
    }
}

} // namespace
