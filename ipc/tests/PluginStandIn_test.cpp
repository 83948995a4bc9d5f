// The plug-in stand-in against a scripted application end: the order of a run, its records, and
// its answers to every request the application makes.
#include "base/Image.h"
#include "ipc/ClientProxy.h"
#include "ipc/IPCMemoryBuffer.h"
#include "ipc/MessageFields.h"
#include "testing/RenderHarness.h"
#include "testing/ipc/PrivateRuntimeDir.h"
#include "testing/ipc/StandInSession.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using ipctest::ReceivedRecord;
using ipctest::StandInSession;

namespace {

// Matches a whole line exactly, so "result 1" is not found inside "result 10". Neither the
// position of the line nor how often it occurs is looked at.
bool Contains(const std::vector<std::string>& lines, const std::string& line)
{
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// Writes the four bytes in the byte order of the machine. The copy works at unaligned offsets, but
// it does not grow the vector, so offset + 4 must lie within it.
void PutWord(std::vector<unsigned char>& bytes, std::size_t offset, int32_t value)
{
    std::memcpy(bytes.data() + offset, &value, 4);
}

// The arguments come as left, top, right, bottom but are stored as left, right, top, bottom. The
// selection 5, 6, 25, 20 at offset 556 puts 5, 25, 6 and 20 at 556, 560, 564 and 568.
void PutRect(std::vector<unsigned char>& bytes, std::size_t offset, int left, int top, int right, int bottom)
{
    PutWord(bytes, offset, left);
    PutWord(bytes, offset + 4, right);
    PutWord(bytes, offset + 8, top);
    PutWord(bytes, offset + 12, bottom);
}

std::string Hex(uint64_t value)
{
    char text[32];
    std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
    return text;
}

class PluginStandIn : public ipctest::PrivateRuntimeDirTest {
protected:
    std::unique_ptr<StandInSession> Start(const std::vector<std::string>& options)
    {
        ConnectionSettings settings;
        settings.lockTimeoutMs = 5000;
        return std::make_unique<StandInSession>(TOLVAN_IPC_PLUGIN_STANDIN, serverName(), options, settings);
    }
    // Answers the dialog with OK (or cancel) and a render with "finished, result 0".
    static void ReactLikeTheApplication(ipctest::ScriptedServer& server, bool cancel)
    {
        // The handler is stored in the very server it captures by reference, while cancel is
        // copied because the parameter is gone when records arrive. Records other than these two
        // need no reaction here and fall through.
        server.onRecord = [&server, cancel](const ReceivedRecord& record) {
            if (record.selector == msgShowUI::kSelector) {
                if (cancel)
                    server.proxy().sendMessage(msgOnCancel());
                else
                    server.proxy().sendMessage(msgOnOK());
            } else if (record.selector == msgRenderAll::kSelector) {
                // The result field keeps its default, and the runs that render rely on that to end
                // with the line "result 0".
                msgFinishedRenderingImage finished;
                finished.imageId = 1;
                server.proxy().sendMessage(finished);
            }
        };
    }
};

} // namespace

TEST_F(PluginStandIn, TheOrderOfARun)
{
    struct Case {
        const char* label;
        std::vector<std::string> options;
        bool cancel;
        // Selectors in the order the application end received them. The comparison is exact, so an
        // extra, lost or swapped record fails the case.
        std::vector<int32_t> records;
        std::string lastEvent; // a line the stand-in must have written
        int exitCode; // -9: killed
    };
    // The first row is the full run, and the others show what an option changes in it. Without a
    // dialog 6 and 7 drop out, without a render 22 does, and a new layer has 27 and 26 in place of
    // 22. A cancelled dialog goes from 6 straight to 24. Attaching again repeats the part from 6
    // to 26 without sending 2, 3 and 9 a second time, and that run ends without 24.
    const Case cases[] = {
        { "dialog, OK, render", {}, false, { 2, 3, 9, 6, 7, 13, 11, 22, 24 }, "result 0", 0 },
        { "no dialog", { "--no-dialog" }, false, { 2, 3, 9, 13, 11, 22, 24 }, "result 0", 0 },
        { "cancel", {}, true, { 2, 3, 9, 6, 24 }, "result 1", 0 },
        { "no render", { "--no-render" }, false, { 2, 3, 9, 6, 7, 13, 11, 24 }, "result 0", 0 },
        { "new layer without dialog", { "--new-layer", "--no-dialog" }, false,
            { 2, 3, 9, 13, 11, 27, 26, 24 }, "send 26 600", 0 },
        { "detach, then attach again", { "--new-layer", "--attach-again" }, false,
            { 2, 3, 9, 6, 7, 13, 11, 27, 26, 6, 7, 13, 11, 27, 26 }, "result 0", 0 },
        { "exit at the image", { "--exit-at=image" }, false, { 2 }, "exit image", 3 },
        { "killed before the render", { "--kill-at=render-all" }, false, { 2, 3, 9, 6, 7, 13, 11 },
            "kill render-all", -9 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<std::string> options = c.options;
        // Added to each case so that the "parameters SSrw=3000" line checked below has a known
        // value to show.
        options.push_back("--param=SSrw:i:3000");
        auto session = Start(options);
        // The handler has to be in place before serving starts, since the dialog and the render
        // wait for its answer.
        ReactLikeTheApplication(session->server(), c.cancel);
        const std::vector<std::string> lines = session->ServeToEnd();
        EXPECT_EQ(session->server().ReceivedSelectors(), c.records);
        EXPECT_TRUE(Contains(lines, c.lastEvent));
        const int status = session->exitStatus();
        // A negative code stands for death by that signal: -9 expects WTERMSIG to be 9. The status
        // is in the form wait gives, so WIFSIGNALED or WIFEXITED must hold before the number taken
        // from it means anything.
        if (c.exitCode < 0) {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == -c.exitCode);
        } else {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == c.exitCode);
        }
        // More than five records means that the run got past the dialog stage. This leaves out the
        // cancelled run with 5 records and the exit at the image with 1; the shortest of the rest
        // has 7.
        if (c.records.size() > 5) {
            const std::string pid = std::to_string(session->standInPid());
            EXPECT_TRUE(Contains(lines, "call 9 SetParams" + pid + "0"));
            EXPECT_TRUE(Contains(lines, "call 11 GetParams" + pid + "0"));
            EXPECT_TRUE(Contains(lines, "parameters SSrw=3000"));
        }
    }
}

TEST_F(PluginStandIn, EnvironmentAndImageRecordsByteForByte)
{
    auto session = Start({ "--size=40x30", "--depth=16", "--channels=4", "--mask", "--selection=5,6,25,20",
        "--document-name=Caf\xc3\xa9.tif", "--mask-from-transparency", "--no-dialog", "--no-render" });
    const std::vector<std::string> lines = session->ServeToEnd();
    const ipctest::ScriptedServer& server = session->server();

    // The expectation is built by hand from byte offsets and not from the message struct, so a
    // change of the struct's layout fails here. Bytes that are not set below must arrive as zero.
    std::vector<unsigned char> environment(32, 0);
    PutWord(environment, 0, 2);
    environment[5] = 1;
    environment[6] = 1;
    environment[8] = 1; // output on a new layer is available
    environment[11] = 1;
    environment[12] = 1; // mask from transparency
    environment[14] = 1;
    for (int i = 0; i < 4; ++i)
        environment[24 + 2 * i] = 255; // background 255, 255, 255, 255; foreground all 0
    // Just the first 32 bytes of the slot are compared; whatever follows the record is not looked
    // at.
    const ReceivedRecord& two = server.Last(2);
    EXPECT_EQ(std::vector<unsigned char>(two.slot.begin(), two.slot.begin() + 32), environment);

    // The first word is the selector again, 3 this time. The record covers 576 bytes, and the gaps
    // between the fields set below are checked to be zero.
    std::vector<unsigned char> image(576, 0);
    PutWord(image, 0, 3);
    PutWord(image, 4, 1);
    image[8] = 2;
    image[9] = 1;
    image[10] = 1;
    const std::string name = "Caf\xc3\xa9.tif";
    // The name is UTF-8, so the accented letter takes two bytes and the whole name nine, at 11 to
    // 19. Bytes 20 to 523 stay zero, which checks the terminator and the padding up to the first
    // rectangle.
    std::memcpy(image.data() + 11, name.data(), name.size());
    // The first two rectangles both cover the whole 40 x 30 document, and the third is the
    // selection given by --selection.
    PutRect(image, 524, 0, 0, 40, 30);
    PutRect(image, 540, 0, 0, 40, 30);
    PutRect(image, 556, 5, 6, 25, 20);
    image[572] = 0;
    image[573] = 3;
    image[574] = 1;
    const ReceivedRecord& three = server.Last(3);
    EXPECT_EQ(std::vector<unsigned char>(three.slot.begin(), three.slot.begin() + 576), image);
    EXPECT_TRUE(Contains(lines, "result 0"));
}

TEST_F(PluginStandIn, AnswersEveryRequestOfTheApplication)
{
    // With --serve the test plays the application itself: it sends the requests one by one, and
    // the run lasts until it sends the finished record at the end. The values of --pick and
    // --abort-after come back in the picker and abort blocks below.
    auto session = Start({ "--serve", "--size=40x30", "--depth=16", "--channels=4", "--mask",
        "--pick=1,2,3,4", "--abort-after=2" });
    ipctest::ScriptedServer& server = session->server();
    ClientProxy& proxy = server.proxy();
    const std::string name = serverName();
    const auto scene = testrender::MakeScene<uint16_t>(40, 30, true);

    {
        SCOPED_TRACE("input pixels");
        // A row is 40 pixels x 4 channels x 2 bytes = 320 bytes, and there are 30 rows. The last
        // argument asks for a numbered name, which the next check shows as a 0 at the end.
        IPCMemoryBuffer buffer("In", name, 320 * 30, true);
        ASSERT_EQ(buffer.GetName(), "In" + name + "0");
        msgReadScaledInputPixels request;
        request.rect = ToWireRect(IntRect(0, 0, 40, 30));
        request.samplingDivisor = 1;
        request.firstBlock = 1;
        request.rowBytes = 320;
        request.bytesPerSample = 2;
        request.channels = 4;
        WriteBufferName(request.bufferName, buffer.GetName());
        // The extra parentheses keep the comma between the template arguments from splitting the
        // macro's arguments. The call returns with the answer, so the buffer can be read right
        // after it.
        EXPECT_EQ(
            (proxy.callRemoteFunction<msgReadScaledInputPixels, msgReadScaledInputPixelsResponse>(request)
                    ->value),
            0);
        // The pointer steps in samples, not bytes: a row of 320 bytes is 160 samples, hence y *
        // 160 next to a comparison of 320 bytes.
        const auto* samples = static_cast<const uint16_t*>(buffer.GetAddress());
        for (int y = 0; y < 30; ++y)
            ASSERT_EQ(std::memcmp(samples + y * 160, scene->PixelAddress(0, y), 320), 0) << "row " << y;

        // Every second pixel of a block, converted to 8 bits.
        request.rect = ToWireRect(IntRect(10, 5, 20, 15));
        // With a divisor of 2 the rectangle counts reduced pixels, so (10, 5) stands for document
        // pixel (20, 10). The block is 10 pixels wide with 4 channels of one byte, which gives the
        // row length of 40.
        request.samplingDivisor = 2;
        request.convertTo8Bit = 1;
        request.firstBlock = 0;
        request.rowBytes = 40;
        request.bytesPerSample = 1;
        EXPECT_EQ(
            (proxy.callRemoteFunction<msgReadScaledInputPixels, msgReadScaledInputPixelsResponse>(request)
                    ->value),
            0);
        const auto* bytes = static_cast<const uint8_t*>(buffer.GetAddress());
        // Full scale is 32768 on the 16-bit side and 255 on the 8-bit side. Adding 16384, half of
        // 32768, before the shift rounds to nearest, so 32768 gives 255 and 16384 gives 128.
        EXPECT_EQ(bytes[0], (scene->At(20, 10, 0) * 255 + 16384) >> 15);
        // The last sample of the block: column 9 and row 9 are reduced pixel (19, 14), thus
        // document pixel (38, 28), and channel 3 is the fourth one.
        EXPECT_EQ(bytes[9 * 40 + 9 * 4 + 3], (scene->At(38, 28, 3) * 255 + 16384) >> 15);

        // Layouts that disagree with the buffer, and bad names, are refused untouched.
        std::memset(buffer.GetAddress(), 0xEE, static_cast<std::size_t>(buffer.GetSize()));
        // Each entry spoils one thing in a request that is otherwise valid, so a refusal can be
        // traced to that change.
        struct Bad {
            const char* label;
            std::function<void(msgReadScaledInputPixels&)> spoil;
        };
        // Against the 9600 bytes of the buffer, 31 rows of 320 bytes need 9920. The rectangle that
        // ends at column 45 would fit the buffer but leaves the 40 columns of the document. The
        // name "In1" is well formed, but no buffer has been created under it.
        const Bad bad[] = {
            { "short rows", [](msgReadScaledInputPixels& r) { r.rowBytes = 100; } },
            { "past the buffer",
                [](msgReadScaledInputPixels& r) { r.rect = ToWireRect(IntRect(0, 0, 40, 31)); } },
            { "outside the document",
                [](msgReadScaledInputPixels& r) { r.rect = ToWireRect(IntRect(35, 0, 45, 5)); } },
            { "wrong channels", [](msgReadScaledInputPixels& r) { r.channels = 3; } },
            { "8 bits without conversion", [](msgReadScaledInputPixels& r) { r.bytesPerSample = 1; } },
            { "path as name", [](msgReadScaledInputPixels& r) { WriteTextField(r.bufferName, "../x"); } },
            { "unterminated name", [](msgReadScaledInputPixels& r) { std::memset(r.bufferName, 'a', 32); } },
            { "missing buffer", [](msgReadScaledInputPixels& r) { WriteBufferName(r.bufferName, "In1"); } },
        };
        for (const Bad& b : bad) {
            SCOPED_TRACE(b.label);
            // A new request for each entry keeps the damage of one case out of the next.
            msgReadScaledInputPixels spoilt;
            spoilt.rect = ToWireRect(IntRect(0, 0, 40, 30));
            spoilt.samplingDivisor = 1;
            spoilt.rowBytes = 320;
            spoilt.bytesPerSample = 2;
            spoilt.channels = 4;
            WriteBufferName(spoilt.bufferName, buffer.GetName());
            b.spoil(spoilt);
            EXPECT_EQ(
                (proxy.callRemoteFunction<msgReadScaledInputPixels, msgReadScaledInputPixelsResponse>(spoilt)
                        ->value),
                -1);
        }
        // Looked at once after all the refusals: a single byte written by any of them would break
        // the 0xEE pattern.
        const auto* untouched = static_cast<const uint8_t*>(buffer.GetAddress());
        EXPECT_TRUE(
            std::all_of(untouched, untouched + buffer.GetSize(), [](uint8_t b) { return b == 0xEE; }));
    }
    {
        SCOPED_TRACE("mask pixels");
        // One channel of 2 bytes for 40 pixels gives rows of 80 bytes.
        IPCMemoryBuffer buffer("MaskBuffer", name, 80 * 30, true);
        msgReadScaledMaskPixels request;
        request.rect = ToWireRect(IntRect(0, 0, 40, 30));
        request.firstBlock = 1;
        request.rowBytes = 80;
        request.bytesPerSample = 2;
        request.channels = 1;
        WriteBufferName(request.bufferName, buffer.GetName());
        auto answer
            = proxy.callRemoteFunction<msgReadScaledMaskPixels, msgReadScaledMaskPixelsResponse>(request);
        EXPECT_EQ(answer->result, 0);
        EXPECT_EQ(answer->copied, 1);
        const auto* samples = static_cast<const uint16_t*>(buffer.GetAddress());
        // Checks the last sample of the mask. The pattern gives (7 * 39 + 3 * 29) % 256 = 104 on
        // the 0 to 255 scale, and 104 * 32768 + 127 divided by 255 is 13364 on the 0 to 32768
        // scale.
        EXPECT_EQ(samples[29 * 40 + 39], ((7 * 39 + 3 * 29) % 256 * 32768 + 127) / 255);
        // Asking with noMask set is no error: the result stays 0, and copied alone tells that no
        // pixels were written. A caller has to look at both fields.
        request.noMask = 1;
        answer = proxy.callRemoteFunction<msgReadScaledMaskPixels, msgReadScaledMaskPixelsResponse>(request);
        EXPECT_EQ(answer->result, 0);
        EXPECT_EQ(answer->copied, 0);
    }
    uint64_t expectedChecksum = 0;
    {
        SCOPED_TRACE("output tiles");
        // The tile takes 3 rows of 12 bytes, 36 of the 64. Its bytes are multiples of 7 up to 245,
        // all different, so a swapped channel or row changes the checksum.
        IPCMemoryBuffer buffer("OutData", name, 64, true);
        auto* bytes = static_cast<uint8_t*>(buffer.GetAddress());
        for (int i = 0; i < 36; ++i)
            bytes[i] = static_cast<uint8_t>(i * 7);
        msgWriteOutputPixels tile; // 8-bit RGB, 4 x 3, rows of 12 bytes
        tile.rect = ToWireRect(IntRect(8, 8, 12, 11));
        tile.rowBytes = 12;
        tile.bytesPerSample = 1;
        tile.channels = 3;
        tile.colorChannels = 3;
        WriteBufferName(tile.bufferName, buffer.GetName());
        tile.recreated = 1;
        // A tile is sent as a plain message and not as a call. The answer comes back as record 20
        // of its own, so the server has to be served until it is there.
        proxy.sendMessage(tile);
        ASSERT_TRUE(server.ServeUntilReceived(20));
        EXPECT_EQ(ReadRecord<msgWriteOutputPixelsResponse>(
                      reinterpret_cast<const msgBase*>(server.Last(20).slot.data()))
                      .value,
            0);
        // Five channels do not go with three colour channels in rows of 12 bytes. The earlier
        // answer was 0, so the -1 below belongs to this tile.
        tile.channels = 5;
        proxy.sendMessage(tile);
        ASSERT_TRUE(server.ServeUntilReceived(20));
        EXPECT_EQ(ReadRecord<msgWriteOutputPixelsResponse>(
                      reinterpret_cast<const msgBase*>(server.Last(20).slot.data()))
                      .value,
            -1);

        // The host keeps the tile at 16 bits with opaque alpha.
        auto expected = Image<uint16_t>::Create(IntRect(8, 8, 12, 11), PixelOrganization::MakeRGB(true));
        for (int y = 8; y < 11; ++y)
            for (int x = 8; x < 12; ++x) {
                // Widens each byte from 255 to 32768 with rounding: byte 1 of the tile is 7, and
                // (7 * 32768 + 127) / 255 is 900. The index takes the tile's own origin (8, 8) off
                // first.
                for (int c = 0; c < 3; ++c)
                    expected->At(x, y, c)
                        = static_cast<uint16_t>((bytes[(y - 8) * 12 + (x - 8) * 3 + c] * 32768 + 127) / 255);
                expected->At(x, y, 3) = 32768;
            }
        // Covers the first tile alone, so the final checksum also shows that the refused tile was
        // not stored.
        expectedChecksum = testrender::ImageChecksum(*expected);
    }
    {
        SCOPED_TRACE("colour picker");
        // One message type serves as question and answer. The 9 set as the starting colour must be
        // replaced by the first --pick value.
        msgPickColor pick;
        pick.color[0] = 9;
        const auto answer = proxy.callRemoteFunction<msgPickColor, msgPickColor>(pick);
        EXPECT_EQ(answer->status, 0);
        EXPECT_EQ(
            std::vector<uint16_t>(answer->color, answer->color + 4), std::vector<uint16_t>({ 1, 2, 3, 4 }));
    }
    {
        SCOPED_TRACE("colour conversion");
        struct Conversion {
            uint8_t from, to;
            std::vector<uint16_t> in, out;
        };
        // From 0 to 4 three components become one: the usual luma weights give 0.299 * 100 + 0.587
        // * 200 + 0.114 * 50 = 153. From 4 to 0 the first component is spread over three and the
        // rest is ignored. Equal spaces change nothing, and the pair 2 to 3 comes back reversed.
        const Conversion conversions[] = {
            { 0, 4, { 100, 200, 50, 0 }, { 153, 0, 0, 0 } },
            { 4, 0, { 77, 5, 6, 7 }, { 77, 77, 77, 0 } },
            { 0, 0, { 1, 2, 3, 4 }, { 1, 2, 3, 4 } },
            { 2, 3, { 1, 2, 3, 4 }, { 4, 3, 2, 1 } },
        };
        for (const Conversion& conversion : conversions) {
            msgConvertColor request;
            request.sourceSpace = conversion.from;
            request.targetSpace = conversion.to;
            std::copy(conversion.in.begin(), conversion.in.end(), request.color);
            const auto answer = proxy.callRemoteFunction<msgConvertColor, msgConvertColor>(request);
            EXPECT_EQ(std::vector<uint16_t>(answer->color, answer->color + 4), conversion.out);
            EXPECT_EQ(answer->status, 0);
            EXPECT_EQ(answer->targetSpace, conversion.to);
        }
    }
    {
        SCOPED_TRACE("display correction");
        // Two buffers, because the correction can write its result over the source or into the
        // second one. This first request is in place and names no result buffer.
        IPCMemoryBuffer source("CCOutBuffer", name, 16, true);
        IPCMemoryBuffer result("CCInBuffer", name, 16, true);
        const uint8_t pixels[] = { 10, 20, 30, 40, 50, 60 };
        std::memcpy(source.GetAddress(), pixels, sizeof pixels);
        msgColorCorrect request;
        request.rect = ToWireRect(IntRect(0, 0, 2, 1));
        // The two pixels need 6 bytes, so each row has 2 bytes of padding that must not be taken
        // for pixels.
        request.rowBytes = 8;
        request.bytesPerSample = 1;
        request.channels = 3;
        request.bytesPerPixel = 3;
        request.colorChannels = 3;
        request.inPlace = 1;
        WriteBufferName(request.sourceBufferName, source.GetName());
        request.sourceRecreated = 1;
        EXPECT_EQ((proxy.callRemoteFunction<msgColorCorrect, msgColorCorrectResponse>(request)->value), 0);
        const auto* corrected = static_cast<const uint8_t*>(source.GetAddress());
        // The first and third component of each pixel change places: 10, 20, 30 becomes 30, 20,
        // 10.
        EXPECT_EQ(
            std::vector<uint8_t>(corrected, corrected + 6), std::vector<uint8_t>({ 30, 20, 10, 60, 50, 40 }));

        // Into the result buffer, 4 bytes per pixel, from one 16-bit pixel with alpha.
        const uint16_t wide[] = { 32768, 0, 16384, 32768 };
        std::memcpy(source.GetAddress(), wide, sizeof wide);
        // The request is used again, and fields not set here keep their values. The row length of
        // 8 now holds exactly one pixel of 4 x 2 bytes.
        request.rect = ToWireRect(IntRect(0, 0, 1, 1));
        request.bytesPerSample = 2;
        request.channels = 4;
        request.bytesPerPixel = 8;
        request.hasAlpha = 1;
        request.inPlace = 0;
        WriteBufferName(request.resultBufferName, result.GetName());
        request.resultRecreated = 1;
        EXPECT_EQ((proxy.callRemoteFunction<msgColorCorrect, msgColorCorrectResponse>(request)->value), 0);
        const auto* four = static_cast<const uint8_t*>(result.GetAddress());
        // The order is reversed for the three colours and alpha stays last. 16384 is half of full
        // scale and rounds up from 127.5 to 128, 0 stays 0, and 32768 becomes 255.
        EXPECT_EQ(std::vector<uint8_t>(four, four + 4), std::vector<uint8_t>({ 128, 0, 255, 255 }));

        request.bytesPerPixel = 6; // disagrees with 2 bytes × 4 channels
        EXPECT_EQ((proxy.callRemoteFunction<msgColorCorrect, msgColorCorrectResponse>(request)->value), -1);
    }
    {
        SCOPED_TRACE("progress and abort");
        msgProgressAndAbort progress;
        progress.done = 500;
        progress.total = 1000;
        proxy.sendMessage(progress);
        // A done value of -1 makes the record an abort test instead of a progress report. With
        // --abort-after=2 the first test is told to continue and the second to stop.
        progress.done = -1;
        proxy.sendMessage(progress);
        proxy.sendMessage(progress);
        ASSERT_TRUE(server.ServeUntilReceived(33)); // the second abort test says stop
    }
    // This record ends the --serve run, so it must be the last one sent before ServeToEnd.
    msgFinishedRenderingImage finished;
    finished.imageId = 1;
    finished.result = -12100;
    proxy.sendMessage(finished);
    const std::vector<std::string> lines = session->ServeToEnd();
    EXPECT_TRUE(Contains(lines, "progress 5000"));
    EXPECT_TRUE(Contains(lines, "abort-test 1 continue"));
    EXPECT_TRUE(Contains(lines, "abort-test 2 stop"));
    EXPECT_TRUE(Contains(lines, "bad-name 15"));
    // The line shows the raw result and then the filter result it becomes; the closing "result"
    // line has the second one.
    EXPECT_TRUE(Contains(lines, "finished -12100 -108"));
    EXPECT_TRUE(Contains(lines, "checksum " + Hex(expectedChecksum)));
    EXPECT_TRUE(Contains(lines, "result -108"));
}

TEST_F(PluginStandIn, FinishedResultsBecomeFilterResults)
{
    // Pairs of raw and mapped result. 0, 1, -108 and -1 pass unchanged, -12100 becomes -108 and
    // -128 becomes 1. The values 42 and -2 have no mapping of their own and end as -1.
    const std::pair<int, int> cases[] = { { 0, 0 }, { 1, 1 }, { -108, -108 }, { -1, -1 }, { -12100, -108 },
        { -128, 1 }, { 42, -1 }, { -2, -1 } };
    for (const auto& [raw, mapped] : cases) {
        SCOPED_TRACE(raw);
        auto session = Start({ "--serve" });
        msgFinishedRenderingImage finished;
        finished.imageId = 1;
        finished.result = raw;
        session->server().proxy().sendMessage(finished);
        const std::vector<std::string> lines = session->ServeToEnd();
        EXPECT_TRUE(Contains(lines, "result " + std::to_string(mapped)));
    }
}

TEST_F(PluginStandIn, ScriptedFaults)
{
    // The faults are given as a count and the value to answer with: the second input block and the
    // first tile answer -128, and the second tile gets no answer.
    auto session = Start({ "--serve", "--mask", "--no-mask-pixels", "--input-fault=2:-128",
        "--ack-fault=1:-128", "--ack-missing=2" });
    ipctest::ScriptedServer& server = session->server();
    ClientProxy& proxy = server.proxy();
    // One buffer serves the input, mask and tile requests of this test. That works because each
    // request carries the buffer name with it.
    IPCMemoryBuffer buffer("In", serverName(), 64 * 3 * 48, true);
    msgReadScaledInputPixels request;
    request.rect = ToWireRect(IntRect(0, 0, 64, 1));
    request.samplingDivisor = 1;
    request.rowBytes = 192;
    request.bytesPerSample = 1;
    request.channels = 3;
    WriteBufferName(request.bufferName, buffer.GetName());
    std::vector<int32_t> answers;
    for (int block = 0; block < 5; ++block) {
        // The five blocks form two fetches, 0 to 2 and 3 to 4. The count for --input-fault starts
        // again at each first block, so the fault hits blocks 1 and 4.
        request.firstBlock = block == 0 || block == 3;
        answers.push_back(
            proxy.callRemoteFunction<msgReadScaledInputPixels, msgReadScaledInputPixelsResponse>(request)
                ->value);
    }
    EXPECT_EQ(answers, std::vector<int32_t>({ 0, -128, 0, 0, -128 })); // block 2 of each fetch

    msgReadScaledMaskPixels mask;
    mask.rect = ToWireRect(IntRect(0, 0, 64, 1));
    mask.firstBlock = 1;
    mask.rowBytes = 64;
    mask.bytesPerSample = 1;
    mask.channels = 1;
    WriteBufferName(mask.bufferName, buffer.GetName());
    const auto maskAnswer
        = proxy.callRemoteFunction<msgReadScaledMaskPixels, msgReadScaledMaskPixelsResponse>(mask);
    EXPECT_EQ(maskAnswer->copied, 0);

    msgWriteOutputPixels tile;
    tile.rect = ToWireRect(IntRect(0, 0, 1, 1));
    tile.rowBytes = 4;
    tile.bytesPerSample = 1;
    tile.channels = 3;
    tile.colorChannels = 3;
    WriteBufferName(tile.bufferName, buffer.GetName());
    proxy.sendMessage(tile);
    ASSERT_TRUE(server.ServeUntilReceived(20));
    EXPECT_EQ(ReadRecord<msgWriteOutputPixelsResponse>(
                  reinterpret_cast<const msgBase*>(server.Last(20).slot.data()))
                  .value,
        -128);
    proxy.sendMessage(tile);
    EXPECT_EQ(session->standIn().ReadUntil("ack-missing"), std::string("ack-missing 2"));

    // A cancel ends the --serve run too, without any finished record.
    proxy.sendMessage(msgOnCancel());
    const std::vector<std::string> lines = session->ServeToEnd();
    // Counted after the end of the run, so a late answer to the second tile would show up here.
    EXPECT_EQ(server.Count(20), 1);
}

TEST_F(PluginStandIn, MalformedRecordsOnRequest)
{
    auto session
        = Start({ "--serve", "--raw=bad-set-name", "--raw=unterminated-set-name", "--raw=bad-image" });
    ipctest::ScriptedServer& server = session->server();
    // The image record is the last of the three --raw records, so once it has arrived both
    // set-name records have been received as well.
    ASSERT_TRUE(server.ServeUntilReceived(3));
    // Keeps a copy of the record, which does not depend on the server's slot while the session
    // goes on.
    const auto image
        = ReadRecord<msgSendOneImage>(reinterpret_cast<const msgBase*>(server.Last(3).slot.data()));
    EXPECT_EQ(image.bytesPerChannel, 3);
    // The name field holds no valid text and no terminator. Reading still stops after 512 bytes,
    // and each undecodable byte becomes one U+FFFD.
    EXPECT_EQ(ReadDocumentName(image), QString(512, QChar(0xFFFD)));
    EXPECT_TRUE(FromWireRect(image.layerRect).IsEmpty());
    server.proxy().sendMessage(msgOnCancel());
    const std::vector<std::string> lines = session->ServeToEnd();
    // The application end refused both names with a non-zero status.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "answer 10 1"), 2);
    EXPECT_EQ(server.Count(9), 2);
}
