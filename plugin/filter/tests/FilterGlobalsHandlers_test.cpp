// The run object's answers to the server's requests over the stand-in host: what each request
// reads or writes, what it answers, and that a malformed request is refused before it touches
// shared or host memory, with the next one served as usual.
#include "ipc/IPCMemoryBuffer.h"
#include "ipc/MessageFields.h"
#include "plugin/filter/HostGlobals.h"
#include "plugin/filter/tests/CurrentRecord.h"
#include "plugin/filter/tests/LoopbackGlobals.h"
#include "testing/ipc/PrivateRuntimeDir.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using RunMode = FakeHost::RunMode;
// Fills each fresh shared buffer, so a byte that still holds it was not written. A case's expected
// pixel values should differ from 0xAB (171), or a missing write would go unnoticed.
constexpr unsigned char kCanary = 0xAB;

// The tests hand requests straight to Serve, or post them before calling CheckAndServeOneCallback,
// so a request is already there when the run object looks and a receive wait of 0 is enough.
ConnectionSettings TestSettings()
{
    ConnectionSettings settings;
    settings.pluginReceiveMs = 0;
    settings.lockTimeoutMs = 5000;
    return settings;
}

// Acts as the server against an in-process run object over a stand-in host document.
class Handlers : public ipctest::PrivateRuntimeDirTest {
protected:
    // Must come before host(), run() or SetMask, which dereference what is created here. The
    // script is handed on with the record and receives the FakeHost, so a test can set up a cancel
    // or a colour pick before the first request is served.
    void Start(FakeDocument document, std::function<void(FakeHost&)> script = {})
    {
        current = std::make_unique<CurrentRecord>(std::move(document), RunMode::Interactive,
            DescriptorContent {}, std::function<void(FilterRecord&)> {}, std::move(script));
        globals = std::make_unique<LoopbackGlobals>(UniqueName(), UniqueName(), TestSettings());
    }

    void TearDown() override
    {
        // These two are globals and outlive the fixture. They go back to the full range of 0 to 1
        // so that a case which narrows the range cannot shift the progress figures of a later
        // test.
        ProgressStart = 0.0;
        ProgressEnd = 1.0;
        // Teardown runs opposite to Start: the run object goes while the host record it was
        // started over still exists, then the server's buffers, then the record. The base class
        // comes last.
        globals.reset();
        buffers.clear();
        current.reset();
        PrivateRuntimeDirTest::TearDown();
    }

    FakeHost& host() { return current->host; }
    LoopbackGlobals& run() { return *globals; }

    // A shared buffer of the server, every byte kCanary.
    IPCMemoryBuffer& Buffer(int size)
    {
        // Held by pointer, so the reference handed out stays valid when a later call makes the
        // vector grow. Several tests keep two or three of these references at once.
        buffers.push_back(std::make_unique<IPCMemoryBuffer>(UniqueName(), "", size, false));
        std::memset(buffers.back()->GetAddress(), kCanary, static_cast<size_t>(size));
        return *buffers.back();
    }
    static const uint8_t* Bytes(const IPCMemoryBuffer& buffer)
    {
        return static_cast<const uint8_t*>(buffer.GetAddress());
    }
    // Compares the whole length the buffer reports, row padding included, so one stray byte
    // anywhere makes it false.
    static bool Untouched(const IPCMemoryBuffer& buffer)
    {
        for (int i = 0; i < buffer.GetSize(); ++i)
            if (Bytes(buffer)[i] != kCanary)
                return false;
        return true;
    }

    // Builds a request that asks for full rate, divisor 1, with no conversion set. Cases that need
    // another rate, or 8-bit output from 16-bit data, change the fields afterwards. rowBytes is
    // the stride in the shared buffer and may exceed the pixels' own width.
    static msgReadScaledInputPixels InputRequest(
        const IntRect& rect, int rowBytes, int bytesPerSample, int channels, const IPCMemoryBuffer& buffer)
    {
        msgReadScaledInputPixels request;
        request.rect = ToWireRect(rect);
        request.samplingDivisor = 1;
        request.firstBlock = 1;
        request.rowBytes = rowBytes;
        request.bytesPerSample = bytesPerSample;
        request.channels = channels;
        WriteBufferName(request.bufferName, buffer.GetName());
        return request;
    }
    // noMask is left as the record's constructor sets it; the case about an unwanted mask sets it
    // to 1 itself.
    static msgReadScaledMaskPixels MaskRequest(
        const IntRect& rect, int rowBytes, int bytesPerSample, const IPCMemoryBuffer& buffer)
    {
        msgReadScaledMaskPixels request;
        request.rect = ToWireRect(rect);
        request.firstBlock = 1;
        request.rowBytes = rowBytes;
        request.bytesPerSample = bytesPerSample;
        request.channels = 1;
        WriteBufferName(request.bufferName, buffer.GetName());
        return request;
    }
    // Three colour channels are assumed whatever the channel count, and a fourth channel is
    // declared as alpha. A request with one or two channels built here would therefore contradict
    // itself.
    static msgWriteOutputPixels OutputRequest(
        const IntRect& rect, int rowBytes, int bytesPerSample, int channels, const IPCMemoryBuffer& buffer)
    {
        msgWriteOutputPixels request;
        request.rect = ToWireRect(rect);
        request.rowBytes = rowBytes;
        request.bytesPerSample = bytesPerSample;
        request.channels = channels;
        request.colorChannels = 3;
        request.hasAlpha = channels == 4 ? 1 : 0;
        request.recreated = 1;
        WriteBufferName(request.bufferName, buffer.GetName());
        return request;
    }

    // A one-channel mask over rect at the given depth, every sample value.
    void SetMask(const IntRect& rect, int bytesPerSample, uint16_t value)
    {
        // The mask is placed directly into the run object, so Start must have run first and a
        // second call replaces the earlier mask. PixelAddress takes coordinates of rect itself,
        // not offsets from its corner: for a mask over (1, 1, 7, 5) the first sample is at (1, 1).
        run().maskBuffer = std::make_unique<QVImageBuffer>(rect, 1, bytesPerSample);
        for (int y = rect.top; y < rect.bottom; ++y)
            for (int x = rect.left; x < rect.right; ++x) {
                uint8_t* at = run().maskBuffer->PixelAddress(x, y);
                // One-byte masks keep only the low byte of value. Two-byte samples are copied with
                // memcpy, which asks nothing of the address's alignment.
                if (bytesPerSample == 1)
                    *at = static_cast<uint8_t>(value);
                else
                    std::memcpy(at, &value, 2);
            }
    }

    // The answer on the response queue; fails the test when there is none or another selector.
    template <typename Record> Record Response()
    {
        // Taking the slot also removes it from the queue, which is why the table test can demand
        // empty queues at the end. Reads, mask reads and colour requests are answered here; tile
        // acknowledgements go through Message instead.
        auto slot = run().TakeResponse();
        EXPECT_TRUE(slot.has_value()) << "no response";
        // A function that returns a value cannot use ASSERT, so a missing answer is recorded as a
        // failure and a default record lets the test run on without dereferencing an empty
        // optional.
        if (!slot)
            return Record();
        EXPECT_EQ(LoopbackGlobals::SelectorOf(*slot), Record::kSelector);
        return LoopbackGlobals::As<Record>(*slot);
    }
    // Works as Response does, but on the message queue, where tile acknowledgements, the abort
    // notice and the order to render arrive. Asking the wrong one of the two reports a missing
    // record even though the run object did answer.
    template <typename Record> Record Message()
    {
        auto slot = run().TakeMessage();
        EXPECT_TRUE(slot.has_value()) << "no message";
        if (!slot)
            return Record();
        EXPECT_EQ(LoopbackGlobals::SelectorOf(*slot), Record::kSelector);
        return LoopbackGlobals::As<Record>(*slot);
    }

    // Declared before globals, so that even without TearDown the members' reverse destruction
    // order would drop the run object before the record.
    std::unique_ptr<CurrentRecord> current;
    std::unique_ptr<LoopbackGlobals> globals;
    std::vector<std::unique_ptr<IPCMemoryBuffer>> buffers;
};

// ---- What each request does

class HandlerTable;

struct HandlerCase {
    // Becomes part of the test's name, so it has to be unique in the table and made of letters and
    // digits only; GoogleTest rejects other characters such as spaces.
    const char* name;
    std::function<void(HandlerTable&)> run;
};

// The table's bodies are free lambdas and not members, so they cannot reach the protected helpers
// of Handlers; the using declarations make those public here. The parameter interface is mixed in
// separately because the fixture already has a base of its own.
class HandlerTable : public Handlers, public ::testing::WithParamInterface<HandlerCase> {
public:
    // Gives the table's bodies the fixture's helpers.
    using Handlers::Buffer;
    using Handlers::Bytes;
    using Handlers::host;
    using Handlers::InputRequest;
    using Handlers::MaskRequest;
    using Handlers::Message;
    using Handlers::OutputRequest;
    using Handlers::Response;
    using Handlers::run;
    using Handlers::SetMask;
    using Handlers::Start;
    using Handlers::Untouched;
};

// Three colour planes and no transparency plane. Expected samples can be computed with
// PatternValue(plane, x, y, 8), so a pixel taken from the wrong place shows up as a wrong value.
FakeDocument Flat8(int width, int height)
{
    return PatternDocument(width, height);
}

// Adds a fourth plane, index 3, filled with one constant. A write that touches the transparency
// then shows as a change from that constant.
FakeDocument Layer8(int width, int height, double transparency)
{
    FakeDocument document
        = PatternDocument(width, height, 8, kImageModeRGBColor, FakeDocument::Layer::Transparent);
    document.FillPlane(document.TransparencyPlane(), transparency);
    return document;
}

// Writes one colour over the 2 × 2 tile at (1, 0) and takes its acknowledgement. In the 4 × 3
// layers used here this leaves columns 0 and 3 and row 2 outside the tile, for checks that nothing
// else changed.
void WriteTile(HandlerTable& t, int channels, const std::vector<uint8_t>& pixel)
{
    const IntRect tile(1, 0, 3, 2);
    // Rows are packed without padding, 6 bytes for three channels and 8 for four, so the four
    // pixels lie one after another and the index i * channels is enough to reach each.
    IPCMemoryBuffer& buffer = t.Buffer(2 * 2 * channels);
    auto* bytes = static_cast<uint8_t*>(buffer.GetAddress());
    for (int i = 0; i < 4; ++i)
        std::memcpy(bytes + i * channels, pixel.data(), static_cast<size_t>(channels));
    t.run().Serve(t.OutputRequest(tile, 2 * channels, 1, channels, buffer));
    EXPECT_EQ(t.Message<msgWriteOutputPixelsResponse>().value, 0);
}

// Each body starts its own document and has to take every answer it causes, because the test
// around it fails when a response or message is left in a queue.
const HandlerCase kHandlerCases[] = {
    { "InputAtFullRate",
        [](HandlerTable& t) {
            t.Start(Flat8(8, 6));
            // Four pixels by three starting at (2, 1), off the origin, so that mixing up document
            // and buffer coordinates would give wrong samples. A row uses 4 × 3 = 12 of its 16
            // bytes; bytes 12 to 15 are padding.
            const IntRect rect(2, 1, 6, 4);
            IPCMemoryBuffer& buffer = t.Buffer(16 * 3);
            t.run().Serve(t.InputRequest(rect, 16, 1, 3, buffer));
            EXPECT_EQ(t.Response<msgReadScaledInputPixelsResponse>().value, 0);
            // The host is asked in fixed point, 65536 for each whole step: divisor 1 gives 65536
            // and the divisor 4 of the next case gives 4 × 65536 = 262144.
            EXPECT_EQ(t.host().Requests().front().rate, 65536);
            // The document is held in planes while the buffer is interleaved: buffer pixel (x, y),
            // channel p, must be plane p at (2 + x, 1 + y).
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 4; ++x)
                    for (int p = 0; p < 3; ++p)
                        ASSERT_EQ(t.Bytes(buffer)[y * 16 + x * 3 + p], PatternValue(p, 2 + x, 1 + y, 8));
            EXPECT_EQ(t.Bytes(buffer)[12], kCanary) << "the row's padding was written";
        } },
    { "InputAtAQuarter",
        [](HandlerTable& t) {
            t.Start(Flat8(16, 12));
            IPCMemoryBuffer& buffer = t.Buffer(12 * 3);
            // The rectangle is in reduced coordinates: a 16 × 12 document at a quarter is 4 × 3,
            // so this asks for the whole picture.
            auto request = t.InputRequest(IntRect(0, 0, 4, 3), 12, 1, 3, buffer);
            request.samplingDivisor = 4;
            t.run().Serve(request);
            EXPECT_EQ(t.Response<msgReadScaledInputPixelsResponse>().value, 0);
            EXPECT_EQ(t.host().Requests().front().rate, 262144);
            // Reduced pixel (x, y) is the document's pixel (4x, 4y), so (3, 2) comes from (12, 8).
            // The middle channel alone is compared.
            for (int y = 0; y < 3; ++y)
                for (int x = 0; x < 4; ++x)
                    ASSERT_EQ(t.Bytes(buffer)[y * 12 + x * 3 + 1], PatternValue(1, 4 * x, 4 * y, 8));
        } },
    { "SixteenBitInputAsEightBit",
        [](HandlerTable& t) {
            // 16-bit samples run from 0 to 32768, not 65535. The three planes hold the top, the
            // half and the bottom of that range, which makes both the scale and the rounding
            // visible.
            FakeDocument document(4, 2, 16, kImageModeRGB48);
            document.FillPlane(0, 32768);
            document.FillPlane(1, 16384);
            document.FillPlane(2, 0);
            t.Start(std::move(document));
            IPCMemoryBuffer& buffer = t.Buffer(12 * 2);
            // The one byte per sample describes the shared buffer, not the document. It is the
            // conversion flag set next that reconciles it with the 16-bit host.
            auto request = t.InputRequest(IntRect(0, 0, 4, 2), 12, 1, 3, buffer);
            request.convertTo8Bit = 1;
            request.colorChannels8Bit = 3;
            t.run().Serve(request);
            EXPECT_EQ(t.Response<msgReadScaledInputPixelsResponse>().value, 0);
            // Scaling is value × 255 / 32768: 32768 gives 255, and 16384 gives 127.5, which has to
            // round up to 128.
            for (int i = 0; i < 8; ++i) {
                EXPECT_EQ(t.Bytes(buffer)[i * 3], 255);
                EXPECT_EQ(t.Bytes(buffer)[i * 3 + 1], 128);
                EXPECT_EQ(t.Bytes(buffer)[i * 3 + 2], 0);
            }
        } },
    { "UserCancelDuringARead",
        [](HandlerTable& t) {
            // The cancel comes at the first advance of the host, before it has delivered a pixel.
            // The host's code -128 must reach the server unchanged and not turn into the general
            // failure -1.
            t.Start(Flat8(8, 6), [](FakeHost& host) { host.CancelAtAdvanceState(1); });
            IPCMemoryBuffer& buffer = t.Buffer(12 * 3);
            t.run().Serve(t.InputRequest(IntRect(0, 0, 4, 3), 12, 1, 3, buffer));
            EXPECT_EQ(t.Response<msgReadScaledInputPixelsResponse>().value, -128);
            EXPECT_TRUE(t.Untouched(buffer));
        } },
    { "UserCancelDuringAWrite",
        [](HandlerTable& t) {
            t.Start(Flat8(8, 6), [](FakeHost& host) { host.CancelAtAdvanceState(1); });
            IPCMemoryBuffer& buffer = t.Buffer(12 * 3);
            // The tile is still full of kCanary, so a write that got through despite the cancel
            // would replace the pattern value checked below.
            t.run().Serve(t.OutputRequest(IntRect(0, 0, 4, 3), 12, 1, 3, buffer));
            EXPECT_EQ(t.Message<msgWriteOutputPixelsResponse>().value, -128);
            EXPECT_EQ(t.host().Document().Sample(0, 0, 0), PatternValue(0, 0, 0, 8));
        } },
    { "NoMask",
        [](HandlerTable& t) {
            t.Start(Flat8(8, 6));
            IPCMemoryBuffer& buffer = t.Buffer(4 * 3);
            t.run().Serve(t.MaskRequest(IntRect(0, 0, 4, 3), 4, 1, buffer));
            const auto answer = t.Response<msgReadScaledMaskPixelsResponse>();
            EXPECT_EQ(answer.result, 0);
            // Having no mask is not an error. The result is 0 and copied alone tells the server
            // that the buffer holds nothing.
            EXPECT_EQ(answer.copied, 0);
            // A mask the server says it does not want is not read either.
            t.SetMask(IntRect(0, 0, 8, 6), 1, 200);
            auto unwanted = t.MaskRequest(IntRect(0, 0, 4, 3), 4, 1, buffer);
            unwanted.noMask = 1;
            t.run().Serve(unwanted);
            EXPECT_EQ(t.Response<msgReadScaledMaskPixelsResponse>().copied, 0);
            // Both requests used this buffer, so the one check covers the absent mask and the
            // unwanted one.
            EXPECT_TRUE(t.Untouched(buffer));
        } },
    { "MaskCopied",
        [](HandlerTable& t) {
            t.Start(Flat8(8, 6));
            // The mask covers (1, 1, 7, 5) and the request lies inside it at (2, 2, 6, 4), so
            // neither starts at the origin. The buffer is exactly the 4 × 2 bytes asked for, and
            // every one has to change from kCanary to 200.
            t.SetMask(IntRect(1, 1, 7, 5), 1, 200);
            IPCMemoryBuffer& buffer = t.Buffer(4 * 2);
            t.run().Serve(t.MaskRequest(IntRect(2, 2, 6, 4), 4, 1, buffer));
            const auto answer = t.Response<msgReadScaledMaskPixelsResponse>();
            EXPECT_EQ(answer.result, 0);
            EXPECT_EQ(answer.copied, 1);
            for (int i = 0; i < 8; ++i)
                EXPECT_EQ(t.Bytes(buffer)[i], 200);
        } },
    { "SixteenBitMaskAsEightBit",
        [](HandlerTable& t) {
            t.Start(FakeDocument(8, 6, 16, kImageModeRGB48));
            // The mask has two bytes per sample and the request asks for one, which is all that
            // MaskRequest sets to get the conversion. 16384 becomes 128 by the same scaling and
            // rounding as for input. The opposite, two bytes from an 8-bit mask, is refused.
            t.SetMask(IntRect(0, 0, 8, 6), 2, 16384);
            IPCMemoryBuffer& buffer = t.Buffer(4 * 2);
            t.run().Serve(t.MaskRequest(IntRect(0, 0, 4, 2), 4, 1, buffer));
            EXPECT_EQ(t.Response<msgReadScaledMaskPixelsResponse>().copied, 1);
            for (int i = 0; i < 8; ++i)
                EXPECT_EQ(t.Bytes(buffer)[i], 128);
        } },
    { "ThreeChannelsKeepTheTransparency",
        [](HandlerTable& t) {
            t.Start(Layer8(4, 3, 77));
            // Three channels onto a layer of four planes is allowed: the colours are written and
            // the plane left over must still read 77.
            WriteTile(t, 3, { 10, 20, 30 });
            const FakeDocument& document = t.host().Document();
            EXPECT_EQ(document.Sample(0, 1, 0), 10);
            EXPECT_EQ(document.Sample(2, 2, 1), 30);
            EXPECT_EQ(document.Sample(3, 2, 1), 77) << "the transparency changed";
            EXPECT_EQ(document.Sample(0, 0, 0), PatternValue(0, 0, 0, 8)) << "outside the tile";
        } },
    { "EqualChannelsOverwriteAll",
        [](HandlerTable& t) {
            t.Start(Layer8(4, 3, 77));
            // With as many channels as planes the fourth byte, 40, replaces the transparency of
            // 77.
            WriteTile(t, 4, { 10, 20, 30, 40 });
            EXPECT_EQ(t.host().Document().Sample(0, 1, 0), 10);
            EXPECT_EQ(t.host().Document().Sample(3, 2, 1), 40);
        } },
    { "Progress",
        [](HandlerTable& t) {
            t.Start(Flat8(4, 4));
            msgProgressAndAbort progress;
            // Progress is passed to the host on a scale of 10000: 500 of 1000 over the full range
            // gives 5000.
            progress.done = 500;
            progress.total = 1000;
            t.run().Serve(progress);
            // Narrowing the range to 0.5 to 1 maps the same half to 0.5 + 0.5 × 0.5 = 0.75, so the
            // host sees 7500. The start returns to 0 before the next request, whose 1500 of 1000
            // then counts as the full 10000.
            ProgressStart = 0.5;
            t.run().Serve(progress);
            ProgressStart = 0.0;
            progress.done = 1500; // held to the total
            t.run().Serve(progress);
            progress.total = 0; // ignored
            t.run().Serve(progress);
            const auto& calls = t.host().Progress();
            // Four requests but three calls, since a total of 0 must not reach the host, let alone
            // be divided by. ASSERT is needed because the lines below index the calls.
            ASSERT_EQ(calls.size(), 3u);
            EXPECT_EQ(calls[0].done, 5000);
            EXPECT_EQ(calls[1].done, 7500);
            EXPECT_EQ(calls[2].done, 10000);
            EXPECT_EQ(calls[2].total, 10000);
        } },
    { "AbortPollAnsweredOnlyWhenTheHostStops",
        [](HandlerTable& t) {
            t.Start(Flat8(4, 4));
            msgProgressAndAbort poll;
            // A negative done makes the request a poll. Silence means carry on, so the first poll
            // must leave the message queue empty.
            poll.done = -1;
            poll.total = 1000;
            t.run().Serve(poll);
            EXPECT_FALSE(t.run().TakeMessage().has_value());
            // Set after one poll has already gone by, and it takes effect at the next one. The
            // notice that then goes to the server carries the poll's own total.
            t.host().CancelAtPoll(1);
            t.run().Serve(poll);
            EXPECT_EQ(t.Message<msgProgressAndAbort>().total, 1000);
            EXPECT_EQ(t.host().AbortPolls(), 2);
        } },
    { "FinishedRendering",
        [](HandlerTable& t) {
            t.Start(Flat8(4, 4));
            // The server's codes are translated before they land in RemoteResult: some have a
            // counterpart of their own, and the unlisted 42 falls back to -1. None of the four is
            // 0, because success also depends on what was delivered, which the next case checks.
            for (const auto& [reported, mapped] : std::vector<std::pair<int, int>> {
                     { -12100, -108 }, { -128, 1 }, { 42, -1 }, { -108, -108 } }) {
                // No loop is waiting here, so the flag that marks one is raised by hand. The end
                // of the render has to lower it whatever the result.
                t.run().serving = true;
                msgFinishedRenderingImage finished;
                finished.imageId = FilterGlobals::kImageId;
                finished.result = reported;
                t.run().Serve(finished);
                EXPECT_EQ(RemoteResult, mapped) << reported;
                EXPECT_FALSE(t.run().serving);
            }
        } },
    // A render's end counts only for the image sent; one that reports success counts only once the
    // host holds every row of the result, and fails the run before that.
    { "ARendersEndCountsForItsImageAndOnlyWithTheWholeResultDelivered",
        [](HandlerTable& t) {
            t.Start(Flat8(4, 4));
            // Rows are 12 bytes whatever the tile's width, and four of them fit, so this one
            // buffer serves every tile below up to the full 4 × 4.
            IPCMemoryBuffer& buffer = t.Buffer(12 * 4);
            const auto end = [&t](int32_t image, int32_t result) {
                msgFinishedRenderingImage finished;
                finished.imageId = image;
                finished.result = result;
                t.run().Serve(finished);
            };
            const auto write = [&t, &buffer](const IntRect& tile) {
                t.run().Serve(t.OutputRequest(tile, 12, 1, 3, buffer));
                EXPECT_EQ(t.Message<msgWriteOutputPixelsResponse>().value, 0);
            };
            // One pixel short leaves only (0, 3) uncovered, 15 of 16. The same tile twice delivers
            // 8 + 8 = 16 pixels but lacks rows 2 and 3, so counting pixels would wrongly pass it.
            // The four overlapping tiles hold 19 pixels and cover all 16. In the last case a 4 × 3
            // tile reaches beyond the 3 × 2 area, which still counts as complete.
            const struct {
                const char* label;
                std::optional<IntRect> area;
                std::vector<IntRect> tiles;
                int expected;
            } cases[] = {
                { "nothing delivered", IntRect(0, 0, 4, 4), {}, -1 },
                { "a row short", IntRect(0, 0, 4, 4), { IntRect(0, 0, 4, 3) }, -1 },
                { "a pixel short", IntRect(0, 0, 4, 4), { IntRect(0, 0, 4, 3), IntRect(1, 3, 4, 4) }, -1 },
                { "the same tile twice", IntRect(0, 0, 4, 4), { IntRect(0, 0, 4, 2), IntRect(0, 0, 4, 2) },
                    -1 },
                { "no known size", std::nullopt, { IntRect(0, 0, 4, 4) }, -1 },
                { "every row, out of order and overlapping", IntRect(0, 0, 4, 4),
                    { IntRect(2, 2, 4, 4), IntRect(0, 0, 3, 3), IntRect(0, 2, 2, 4), IntRect(3, 0, 4, 2) },
                    0 },
                { "every row of a result smaller than the layer", IntRect(0, 0, 3, 2),
                    { IntRect(0, 0, 4, 3) }, 0 },
            };
            for (const auto& c : cases) {
                SCOPED_TRACE(c.label);
                t.run().renderArea = c.area;
                t.run().TriggerRendering();
                // The order to render has to be taken off the queue here, or the first tile's
                // write would find it in place of its acknowledgement.
                t.Message<msgRenderAll>();
                t.run().serving = true;
                for (const IntRect& tile : c.tiles)
                    write(tile);
                // 7 is a marker that none of the ends below would store, so finding it unchanged
                // proves that an end was dropped and not merely mapped to the same value.
                RemoteResult = 7;
                // Another image's end, and one of no image: dropped, the render still awaited.
                end(FilterGlobals::kImageId + 1, 0);
                // Even a failure is ignored when it names another image; otherwise a stray end
                // could abort the render being awaited.
                end(0, -1);
                EXPECT_EQ(RemoteResult, 7);
                EXPECT_TRUE(t.run().serving);
                end(FilterGlobals::kImageId, 0);
                EXPECT_EQ(RemoteResult, c.expected);
                EXPECT_FALSE(t.run().serving);
            }
        } },
    // OK and Cancel end the dialog (ThePlaceholderWindow... in FilterGlobals_test); without one up
    // (the render, say) they mean nothing and are dropped, as is a render's end none awaits.
    { "OKCancelAndARendersEndWhereTheyMeanNothing",
        [](HandlerTable& t) {
            t.Start(Flat8(4, 4));
            // Tried with a render awaited and with none. The flag has to keep its value in both
            // rounds, so OK or Cancel can neither end a render early nor start a wait.
            for (const bool rendering : { true, false }) {
                RemoteResult = 7;
                t.run().serving = rendering;
                t.run().Serve(msgOnOK());
                t.run().Serve(msgOnCancel());
                EXPECT_EQ(RemoteResult, 7);
                EXPECT_EQ(t.run().serving, rendering);
            }
            msgFinishedRenderingImage finished;
            finished.imageId = FilterGlobals::kImageId;
            // The last round left serving false, so although the image id is right nobody awaits
            // this end, and the marker 7 must survive it.
            t.run().Serve(finished);
            EXPECT_EQ(RemoteResult, 7);
        } },
    // A request one byte short of its type (read with what an earlier record left in the slot, it
    // would be a whole request), or one byte long: a call is answered with the failure code, a
    // tile gets no acknowledgement, and nothing reaches the host or the buffer.
    { "RecordsOfAnotherLengthThanTheirTypeAreRefused",
        [](HandlerTable& t) {
            t.Start(Flat8(4, 4));
            IPCMemoryBuffer& buffer = t.Buffer(4096);
            const IntRect rect(0, 0, 4, 3);
            const auto postWholeThenCut = [&t](const auto& record, int change) {
                // One byte longer than the record, so that a change of +1 sends a trailing zero
                // from memory that belongs to the vector.
                std::vector<unsigned char> bytes(sizeof record + 1, 0);
                std::memcpy(bytes.data(), &record, sizeof record);
                // A whole request first, so that the slot the cut one lands in holds its bytes.
                t.run().Post(record);
                t.run().PostBytes(
                    bytes.data(), static_cast<unsigned long>(static_cast<int>(sizeof record) + change));
            };
            for (const int change : { -1, 1 }) {
                SCOPED_TRACE(change);
                postWholeThenCut(t.InputRequest(rect, 12, 1, 3, buffer), change);
                ASSERT_TRUE(t.run().CheckAndServeOneCallback());
                EXPECT_EQ(t.Response<msgReadScaledInputPixelsResponse>().value, 0);
                // Counted after the whole request was served, because that one does advance the
                // host. Only the record of the wrong length must leave the number as it is.
                const int readsBefore = t.host().AdvanceStateCalls();
                // The call returns true for a refused record too: it was taken off the queue and
                // dealt with, and a read still gets an answer because the server waits for one.
                ASSERT_TRUE(t.run().CheckAndServeOneCallback());
                EXPECT_EQ(t.Response<msgReadScaledInputPixelsResponse>().value, -1);
                EXPECT_EQ(t.host().AdvanceStateCalls(), readsBefore);

                IPCMemoryBuffer& tile = t.Buffer(4096);
                msgWriteOutputPixels output = t.OutputRequest(rect, 12, 1, 3, tile);
                output.recreated = 0;
                std::vector<unsigned char> bytes(sizeof output + 1, 0);
                std::memcpy(bytes.data(), &output, sizeof output);
                // Unlike the read above, no whole tile is posted first, so the message queue must
                // stay empty: an acknowledgement could only come from the refused record.
                t.run().PostBytes(
                    bytes.data(), static_cast<unsigned long>(static_cast<int>(sizeof output) + change));
                const int writesBefore = t.host().AdvanceStateCalls();
                ASSERT_TRUE(t.run().CheckAndServeOneCallback());
                EXPECT_EQ(t.host().AdvanceStateCalls(), writesBefore);
                EXPECT_FALSE(t.run().TakeMessage().has_value()) << "a refused tile was acknowledged";
            }
        } },
    { "ColourRequestsWithoutHostCorrection",
        [](HandlerTable& t) {
            t.Start(Flat8(4, 4));
            t.run().Serve(msgPickColor());
            EXPECT_EQ(t.Response<msgPickColor>().status, 0) << "the host's picker answers";
            msgConvertColor convert;
            // The converted record comes back on the response queue with its components as they
            // were sent, here 100 and 7, and with the target space kept.
            convert.sourceSpace = 1;
            convert.targetSpace = 0;
            convert.color[0] = 100;
            convert.color[3] = 7;
            t.run().Serve(convert);
            const auto converted = t.Response<msgConvertColor>();
            EXPECT_EQ(converted.status, 0);
            EXPECT_EQ(converted.color[0], 100);
            EXPECT_EQ(converted.color[3], 7);
            EXPECT_EQ(converted.targetSpace, 0);
            // A default record with no geometry or buffer names filled in is still answered 0, as
            // this body does not turn on correction through the host. With it on, geometry that
            // cannot be used is answered 1.
            t.run().Serve(msgColorCorrect());
            EXPECT_EQ(t.Response<msgColorCorrectResponse>().value, 0);
        } },
};

TEST_P(HandlerTable, AnswersAndLeavesTheHostHoldingNoBuffer)
{
    // An ASSERT that fails inside a body returns from that lambda only, so the checks below run
    // even then and may report follow-on failures.
    GetParam().run(*this);
    EXPECT_EQ(host().OutstandingBuffers(), 0);
    // The message is evaluated only when the expectation fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(host().Violations().empty()) << host().Violations().front();
    EXPECT_FALSE(run().TakeResponse().has_value()) << "an answer too many";
    EXPECT_FALSE(run().TakeMessage().has_value()) << "a message too many";
}

INSTANTIATE_TEST_SUITE_P(Requests, HandlerTable, ::testing::ValuesIn(kHandlerCases),
    [](const ::testing::TestParamInfo<HandlerCase>& info) { return std::string(info.param.name); });

// ---- Refusals: a malformed request is answered as a failure before anything is touched, and the
// next request is served. The valid requests work on an 8 × 6 RGB document through a buffer of
// 4096 bytes: input and output tiles (0, 0, 4, 3) of 12-byte rows, mask tiles of 4-byte rows.

template <typename Record> struct Refusal {
    const char* name;
    // Alters a copy of the valid request. Where changing one field would upset the stride as well,
    // rowBytes is changed with it: two bytes per sample take 4 × 3 × 2 = 24. That way the named
    // fault is the one that remains.
    std::function<void(Record&)> spoil;
};

// Starts the document and the mask for each test. A test still has to create its shared buffer
// before it calls Check.
class Refusals : public Handlers {
protected:
    void SetUp() override
    {
        Handlers::SetUp();
        Start(Flat8(8, 6));
        // The mask covers only (0, 0, 4, 3) of the 8 × 6 layer, so a mask request can lie outside
        // the mask while still inside the layer.
        SetMask(IntRect(0, 0, 4, 3), 1, 9);
    }

    // Serves the spoiled request and then the valid one; answers how each was answered.
    template <typename Record, typename Answer>
    void Check(const Refusal<Record>& refusal, const Record& valid, std::function<Answer()> takeAnswer,
        std::function<int(const Answer&)> result)
    {
        // Relies on the test having made its buffer first and on the valid request naming that
        // same one. Another Buffer call before it would make these checks look at the wrong
        // memory.
        IPCMemoryBuffer& buffer = *buffers.front();
        // Taken anew for each refusal, because the valid request at the end of the previous round
        // advanced the host.
        const int advances = host().AdvanceStateCalls();
        Record spoiled = valid;
        refusal.spoil(spoiled);
        run().Serve(spoiled);
        EXPECT_EQ(result(takeAnswer()), -1) << refusal.name;
        EXPECT_TRUE(Untouched(buffer)) << refusal.name;
        EXPECT_EQ(host().AdvanceStateCalls(), advances) << refusal.name << ": the host was asked";
        // Valid output tiles go to (4, 3, 8, 6), away from this corner, so a change here can only
        // come from a spoiled request.
        EXPECT_EQ(host().Document().Sample(0, 0, 0), PatternValue(0, 0, 0, 8)) << refusal.name;
        run().Serve(valid);
        EXPECT_EQ(result(takeAnswer()), 0) << refusal.name << ": the next request";
        EXPECT_EQ(host().OutstandingBuffers(), 0);
        // The valid read has just filled the buffer. Without this the next refusal would fail the
        // Untouched check for no fault of its own.
        std::memset(buffer.GetAddress(), kCanary, static_cast<size_t>(buffer.GetSize()));
    }
};

// Contains a path step and is therefore no plain buffer name. It is written as ordinary text, not
// through WriteBufferName.
void BadName(char (&field)[32])
{
    WriteTextField(field, "../x");
}

void UnterminatedName(char (&field)[32])
{
    // Fills all 32 bytes and leaves no terminating zero. sizeof gives 32 because the parameter is
    // a reference to the array; with a plain pointer it would be the pointer's size.
    std::memset(field, 'a', sizeof field);
}

void MissingBuffer(char (&field)[32])
{
    // The name is well formed but no buffer bears it, so this tests the failure to open and not
    // the check of the name.
    WriteBufferName(field, "Nothere1");
}

TEST_F(Refusals, InputRequests)
{
    IPCMemoryBuffer& buffer = Buffer(4096);
    const msgReadScaledInputPixels valid = InputRequest(IntRect(0, 0, 4, 3), 12, 1, 3, buffer);
    using R = msgReadScaledInputPixels;
    // Most limits follow from the valid tile. A row needs 4 × 3 = 12 bytes, so 11 is short; rows
    // of 3000 put the last one at 6000, beyond 4096. Columns 5 to 9 pass the layer's width of 8.
    // At divisor 2 the 8 × 6 layer is only 4 × 3, so a fourth row lies outside although it would
    // fit at full rate.
    const Refusal<R> cases[] = {
        { "bad name", [](R& r) { BadName(r.bufferName); } },
        { "unterminated name", [](R& r) { UnterminatedName(r.bufferName); } },
        { "missing buffer", [](R& r) { MissingBuffer(r.bufferName); } },
        { "reversed rectangle", [](R& r) { r.rect = ToWireRect(IntRect(4, 0, 0, 3)); } },
        { "side too long", [](R& r) { r.rect = ToWireRect(IntRect(0, 0, 300001, 1)); } },
        { "divisor 0", [](R& r) { r.samplingDivisor = 0; } },
        { "divisor 32768", [](R& r) { r.samplingDivisor = 32768; } },
        { "4 bytes per sample", [](R& r) { r.bytesPerSample = 4; } },
        { "16 bits from an 8-bit host", [](R& r) { r.bytesPerSample = 2, r.rowBytes = 24; } },
        { "no channel", [](R& r) { r.channels = 0; } },
        { "six channels", [](R& r) { r.channels = 6, r.rowBytes = 24; } },
        { "four channels of three planes", [](R& r) { r.channels = 4, r.rowBytes = 16; } },
        { "short rows", [](R& r) { r.rowBytes = 11; } },
        { "past the buffer", [](R& r) { r.rowBytes = 3000; } },
        { "outside the layer", [](R& r) { r.rect = ToWireRect(IntRect(5, 0, 9, 3)); } },
        { "outside at its rate",
            [](R& r) { r.samplingDivisor = 2, r.rect = ToWireRect(IntRect(0, 0, 4, 4)); } },
        { "negative edge", [](R& r) { r.rect = ToWireRect(IntRect(-1, 0, 3, 3)); } },
    };
    // The template arguments are spelled out because a std::function parameter cannot be deduced
    // from a lambda.
    for (const auto& refusal : cases)
        Check<R, msgReadScaledInputPixelsResponse>(
            refusal, valid, [this] { return Response<msgReadScaledInputPixelsResponse>(); },
            [](const msgReadScaledInputPixelsResponse& a) { return a.value; });
}

TEST_F(Refusals, MaskRequests)
{
    IPCMemoryBuffer& buffer = Buffer(4096);
    const msgReadScaledMaskPixels valid = MaskRequest(IntRect(0, 0, 4, 3), 4, 1, buffer);
    using R = msgReadScaledMaskPixels;
    // The tile (2, 0, 6, 3) lies within the layer but beyond the mask's right edge at 4, so the
    // mask's own bounds have to be checked. The wider formats use rows of 8 bytes, enough for
    // their four samples.
    const Refusal<R> cases[] = {
        { "bad name", [](R& r) { BadName(r.bufferName); } },
        { "missing buffer", [](R& r) { MissingBuffer(r.bufferName); } },
        { "outside the mask", [](R& r) { r.rect = ToWireRect(IntRect(2, 0, 6, 3)); } },
        { "16 bits of an 8-bit mask", [](R& r) { r.bytesPerSample = 2, r.rowBytes = 8; } },
        { "two channels", [](R& r) { r.channels = 2, r.rowBytes = 8; } },
        { "short rows", [](R& r) { r.rowBytes = 3; } },
        { "past the buffer", [](R& r) { r.rowBytes = 3000; } },
    };
    for (const auto& refusal : cases)
        Check<R, msgReadScaledMaskPixelsResponse>(
            refusal, valid,
            [this] {
                const auto answer = Response<msgReadScaledMaskPixelsResponse>();
                // copied has to agree with result: a refusal must not claim pixels, and a valid
                // request over this mask must deliver them.
                EXPECT_EQ(answer.copied, answer.result == 0 ? 1 : 0);
                return answer;
            },
            [](const msgReadScaledMaskPixelsResponse& a) { return a.result; });
}

TEST_F(Refusals, OutputRequests)
{
    IPCMemoryBuffer& buffer = Buffer(4096);
    // The valid tile sits in the lower right corner, clear of the sample at (0, 0) that Check uses
    // to see whether the document was touched.
    const msgWriteOutputPixels valid = OutputRequest(IntRect(4, 3, 8, 6), 12, 1, 3, buffer);
    using R = msgWriteOutputPixels;
    // One channel is two fewer than the three planes; only leaving out the transparency is
    // accepted, as the table's three-channel case shows. Columns 6 to 10 pass the width of 8, and
    // the reversed tile has its bottom at 3 above its top at 6.
    const Refusal<R> cases[] = {
        { "bad name", [](R& r) { BadName(r.bufferName); } },
        { "missing buffer", [](R& r) { MissingBuffer(r.bufferName); } },
        { "two channels fewer than the planes", [](R& r) { r.channels = 1; } },
        { "16 bits onto an 8-bit host", [](R& r) { r.bytesPerSample = 2, r.rowBytes = 24; } },
        { "outside the layer", [](R& r) { r.rect = ToWireRect(IntRect(6, 3, 10, 6)); } },
        { "past the buffer", [](R& r) { r.rowBytes = 3000; } },
        { "reversed rectangle", [](R& r) { r.rect = ToWireRect(IntRect(4, 6, 8, 3)); } },
    };
    // Tiles are acknowledged on the message queue, so the answer is taken with Message here and
    // not with Response.
    for (const auto& refusal : cases)
        Check<R, msgWriteOutputPixelsResponse>(
            refusal, valid, [this] { return Message<msgWriteOutputPixelsResponse>(); },
            [](const msgWriteOutputPixelsResponse& a) { return a.value; });
}

} // namespace

namespace {

// A null result asks for correction in place: no result buffer is named and the source is
// overwritten. bytesPerPixel is derived from the other two arguments, so it cannot disagree with
// them.
msgColorCorrect ColorCorrectRequest(const IntRect& tile, int rowBytes, int bytesPerSample, int channels,
    bool hasAlpha, const IPCMemoryBuffer& source, const IPCMemoryBuffer* result)
{
    msgColorCorrect request;
    request.rect = ToWireRect(tile);
    request.rowBytes = rowBytes;
    request.bytesPerSample = bytesPerSample;
    request.channels = channels;
    request.bytesPerPixel = channels * bytesPerSample;
    request.colorModel = 0;
    request.colorChannels = 3;
    request.hasAlpha = hasAlpha ? 1 : 0;
    WriteBufferName(request.sourceBufferName, source.GetName());
    request.sourceRecreated = 1;
    if (result != nullptr) {
        WriteBufferName(request.resultBufferName, result->GetName());
        request.resultRecreated = 1;
    } else {
        request.inPlace = 1;
    }
    return request;
}

TEST_F(Handlers, ColourCorrectionDrawsThroughTheHostAndWritesBack)
{
    Start(FakeDocument(8, 8));
    run().colorCorrectThroughHost = true;
    // Two by two RGBA pixels, rows of 8 bytes; the stand-in host's display swaps red and blue.
    IPCMemoryBuffer& source = Buffer(16);
    uint8_t* pixels = static_cast<uint8_t*>(source.GetAddress());
    // Every byte gets its own value, pixel i being 10 + i, 20 + i, 30 + i, 40 + i, so a swapped
    // channel, pixel or row is noticed.
    for (int i = 0; i < 4; ++i) {
        pixels[4 * i] = static_cast<uint8_t>(10 + i);
        pixels[4 * i + 1] = static_cast<uint8_t>(20 + i);
        pixels[4 * i + 2] = static_cast<uint8_t>(30 + i);
        pixels[4 * i + 3] = static_cast<uint8_t>(40 + i);
    }
    IPCMemoryBuffer& result = Buffer(16);
    // The tile lies at (5, 5) in the image while its pixels start at byte 0 of the buffer: the
    // position must not be used as an offset into the shared memory.
    run().Serve(ColorCorrectRequest(IntRect(5, 5, 7, 7), 8, 1, 4, true, source, &result));
    EXPECT_EQ(Response<msgColorCorrectResponse>().value, 0);
    // Result rows: blue, green, red of the drawn pixel, then the source's alpha, top row first.
    for (int i = 0; i < 4; ++i) {
        // Two reversals cancel out. The display turns source red 10 into blue and source blue 30
        // into red, and the result is stored blue first, so the bytes read 10, 20, 30 as in the
        // source. Alpha is not drawn but carried over.
        const uint8_t* d = Bytes(result) + 4 * i;
        EXPECT_EQ(d[0], 10 + i) << i;
        EXPECT_EQ(d[1], 20 + i) << i;
        EXPECT_EQ(d[2], 30 + i) << i;
        EXPECT_EQ(d[3], 40 + i) << i;
    }
    EXPECT_EQ(run().colorCorrectContextsMade, 1);
    // Another position but the same 2 × 2 size, so the drawing context made for the first tile has
    // to serve again.
    run().Serve(ColorCorrectRequest(IntRect(0, 0, 2, 2), 8, 1, 4, true, source, &result));
    EXPECT_EQ(Response<msgColorCorrectResponse>().value, 0);
    EXPECT_EQ(run().colorCorrectContextsMade, 1) << "one tile size keeps its bitmap";

    // In place: the first three bytes of each row become red, green, blue as drawn.
    IPCMemoryBuffer& rgb = Buffer(3 * 6);
    uint8_t* rows = static_cast<uint8_t*>(rgb.GetAddress());
    for (int i = 0; i < 18; ++i)
        rows[i] = static_cast<uint8_t>(i);
    // Two by three is a new size and brings the count of contexts to 2. In place the drawn colours
    // are stored red first, so only the display's swap remains: 0, 1, 2 becomes 2, 1, 0 and 3, 4,
    // 5 becomes 5, 4, 3.
    run().Serve(ColorCorrectRequest(IntRect(0, 0, 2, 3), 6, 1, 3, false, rgb, nullptr));
    EXPECT_EQ(Response<msgColorCorrectResponse>().value, 0);
    EXPECT_EQ(run().colorCorrectContextsMade, 2);
    EXPECT_EQ(std::vector<uint8_t>(Bytes(rgb), Bytes(rgb) + 6), (std::vector<uint8_t> { 2, 1, 0, 5, 4, 3 }));
}

TEST_F(Handlers, ColourCorrectionRefusesGeometryItCannotHold)
{
    Start(FakeDocument(8, 8));
    run().colorCorrectThroughHost = true;
    IPCMemoryBuffer& source = Buffer(16);
    IPCMemoryBuffer& result = Buffer(8);
    // Large enough for a 2 × 2 RGBA tile, so in the cases that use it the result buffer cannot be
    // the reason for the refusal.
    IPCMemoryBuffer& resultOk = Buffer(16);
    struct Case {
        const char* what;
        msgColorCorrect request;
    };
    // The source holds 16 bytes, two rows of 8, so a third row would need 24. The in-place case
    // fits, 2 rows of 4 bytes, but one channel has no room for red, green and blue in a pixel.
    const Case cases[] = {
        { "two bytes per sample",
            ColorCorrectRequest(IntRect(0, 0, 2, 2), 8, 2, 4, true, source, &resultOk) },
        { "a result buffer too small",
            ColorCorrectRequest(IntRect(0, 0, 2, 2), 8, 1, 4, true, source, &result) },
        { "rows beyond the source",
            ColorCorrectRequest(IntRect(0, 0, 2, 3), 8, 1, 4, true, source, &resultOk) },
        { "in place on rows narrower than RGB",
            ColorCorrectRequest(IntRect(0, 0, 4, 2), 4, 1, 1, false, source, nullptr) },
        { "an empty tile", ColorCorrectRequest(IntRect(0, 0, 0, 2), 8, 1, 4, true, source, &resultOk) },
    };
    for (const Case& c : cases) {
        run().Serve(c.request);
        // Colour correction reports a refusal as 1, where the pixel requests above answer -1.
        EXPECT_EQ(Response<msgColorCorrectResponse>().value, 1) << c.what;
        EXPECT_TRUE(Untouched(source)) << c.what;
        EXPECT_TRUE(Untouched(result)) << c.what;
        EXPECT_TRUE(Untouched(resultOk)) << c.what;
    }
    // The refusals come before any drawing, so the host's display must not have been called in any
    // of the cases.
    EXPECT_TRUE(host().DisplayCalls().empty());
}

TEST_F(Handlers, PickedColoursAreAnsweredInRgbAndThePlaceholderStepsAside)
{
    // The script makes the host's picker return a Lab colour although the request asks for space
    // 0, which forces a conversion before the answer.
    Start(FakeDocument(8, 8), [](FakeHost& host) {
        HostColorServices::Pick pick;
        pick.space = kColorServicesLab;
        pick.components = { 1, 2, 3, 0 };
        host.ColorServices().SetPick(pick);
    });
    msgPickColor request;
    request.colorSpace = 0;
    run().Serve(request);
    const msgPickColor answer = Response<msgPickColor>();
    EXPECT_EQ(answer.status, 0);
    EXPECT_EQ(answer.colorSpace, 0);
    EXPECT_EQ(answer.color[0], 3) << "the stand-in host reverses Lab into RGB";
    EXPECT_EQ(answer.color[2], 1);
    // Two calls to the host's colour services for one request: the pick itself and the conversion
    // of 1, 2, 3 into 3, 2, 1.
    ASSERT_EQ(host().ColorServices().Calls().size(), 2u);

    // A cancelled pick is still answered, with status 1, so the waiting server is not left without
    // a reply.
    HostColorServices::Pick cancel;
    cancel.cancel = true;
    host().ColorServices().SetPick(cancel);
    run().Serve(request);
    EXPECT_EQ(Response<msgPickColor>().status, 1);
}

} // namespace
