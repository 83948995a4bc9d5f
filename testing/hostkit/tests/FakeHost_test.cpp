// The stand-in host on its own: loading, the run protocol, request serving and checking, taking
// written pixels, scripted failures, and the bookkeeping of handles, suites and descriptors.
#include "testing/hostkit/FakeHost.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <functional>
#include <map>

namespace {

using RunMode = FakeHost::RunMode;

// A plug-in linked into the test: each selector runs the script's step for it and answers its
// result (0 when there is none).
std::map<int16_t, std::function<int16_t(FilterRecord*)>> gScript;

// The data pointer parameter is left unnamed, so a step sees nothing but the record. A selector
// without a step answers 0, which the run takes as success, so a test scripts just the calls it
// cares about.
void ScriptedEntry(int16_t selector, FilterRecord* record, intptr_t*, int16_t* result)
{
    // find is used instead of operator[], which would insert an empty std::function for an
    // unscripted selector; calling that would throw.
    const auto step = gScript.find(selector);
    *result = step != gScript.end() ? step->second(record) : 0;
}

// Clears the shared script after each test. Steps capture locals of the test body by reference, so
// one left behind would point at variables that no longer exist when the next test runs its host.
class FakeHostTest : public ::testing::Test {
protected:
    void TearDown() override { gScript.clear(); }
};

// Reduces a run to the order of its calls, so that a whole run can be compared with a list. In the
// lists below 2 is prepare, 3 start, 4 continue and 5 finish.
std::vector<int16_t> Selectors(const FakeHost::RunOutcome& outcome)
{
    std::vector<int16_t> selectors;
    for (const FakeHost::SelectorCall& call : outcome.calls)
        selectors.push_back(call.selector);
    return selectors;
}

// Takes left before top, while Rect is filled top first, so the values are reordered here. Right
// and bottom are exclusive and hiPlane is inclusive: the default of 0 asks for plane 0 alone.
// Since inLoPlane is reset to 0, a caller wanting another first plane must set it after this call.
void SetIn(FilterRecord* r, int16_t left, int16_t top, int16_t right, int16_t bottom, int16_t hiPlane = 0)
{
    r->inRect = Rect { top, left, bottom, right };
    r->inLoPlane = 0;
    r->inHiPlane = hiPlane;
}

// One host goes through several runs with different scripts, so state left over from a refused,
// failed or cancelled run would disturb the ones after it or show up in the final audit.
TEST_F(FakeHostTest, TheRunFollowsTheProtocol)
{
    FakeHost host(FakeDocument(8, 8));
    host.UseEntry(ScriptedEntry);
    {
        // A refused prepare ends the run; so does a non-zero start, without finish.
        gScript[kFilterSelectorPrepare] = [](FilterRecord*) -> int16_t { return 1; };
        EXPECT_EQ(Selectors(host.Run(RunMode::Interactive)), std::vector<int16_t>({ 2 }));
        // Without this the refusing prepare step would stay in the script and the next run would
        // never reach start.
        gScript.clear();
        gScript[kFilterSelectorStart] = [](FilterRecord* r) -> int16_t {
            // A request is made before failing on purpose: it must not lead to a continue, so the
            // calls end at 3.
            SetIn(r, 0, 0, 1, 1);
            return -1;
        };
        const FakeHost::RunOutcome failed = host.Run(RunMode::Interactive);
        EXPECT_EQ(failed.result, -1);
        EXPECT_EQ(Selectors(failed), std::vector<int16_t>({ 2, 3 }));
    }
    {
        // Continue comes while requests are left, each time with the pixels asked for.
        gScript.clear();
        int continues = 0;
        gScript[kFilterSelectorStart] = [](FilterRecord* r) -> int16_t {
            SetIn(r, 0, 0, 2, 2);
            return 0;
        };
        // The third continue empties inRect. No other rectangle was asked for, so nothing is left
        // to serve and the host goes to finish: three calls of 4, then 5. The counter lives
        // outside the step because the step is called afresh each time.
        gScript[kFilterSelectorContinue] = [&](FilterRecord* r) -> int16_t {
            EXPECT_NE(r->inData, nullptr);
            if (++continues == 3)
                r->inRect = Rect {};
            return 0;
        };
        const FakeHost::RunOutcome outcome = host.Run(RunMode::Interactive);
        EXPECT_EQ(outcome.result, 0);
        EXPECT_EQ(Selectors(outcome), std::vector<int16_t>({ 2, 3, 4, 4, 4, 5 }));
        EXPECT_EQ(outcome.buffersLeft, 0);
    }
    {
        // A non-zero continue goes on to finish and puts the document back.
        gScript[kFilterSelectorStart] = [](FilterRecord* r) -> int16_t {
            // One pixel with planes 0 to 2 makes three interleaved bytes at 8 bits, which is the
            // size the continue step writes.
            r->outRect = Rect { 0, 0, 1, 1 };
            r->outHiPlane = 2;
            return 0;
        };
        // Replaces the step of the block above, whose reference to its counter is no longer valid.
        gScript[kFilterSelectorContinue] = [](FilterRecord* r) -> int16_t {
            std::memset(r->outData, 200, 3);
            // Hands the written 200s to the document before the cancel is answered. Without this
            // step there would be nothing to put back, and the sample check after the run would
            // prove little. Active() finds the running host without a capture.
            EXPECT_EQ(FakeHost::Active()->AdvanceState(), 0);
            return kHostErrUserCanceled;
        };
        const FakeHost::RunOutcome outcome = host.Run(RunMode::Interactive);
        // The cancel code from continue stays the result of the run although finish is still
        // called afterwards and, being unscripted, answers 0.
        EXPECT_EQ(outcome.result, -128);
        EXPECT_EQ(Selectors(outcome), std::vector<int16_t>({ 2, 3, 4, 5 }));
        EXPECT_EQ(host.Document().Sample(0, 0, 0), 0.0);
    }
    EXPECT_TRUE(host.Violations().empty());
    EXPECT_EQ(host.Audit(), "");
}

// Passes the same descriptor to Run in each mode and checks from inside start what the plug-in
// gets to see. The two played modes hand the descriptor over and differ just in playInfo;
// RepeatLast is silent but does not count as playing.
TEST_F(FakeHostTest, RunModesSetPlayInformationAndPlayingProperty)
{
    struct Case {
        RunMode mode;
        int16_t playInfo;
        // Serves two checks: whether the plug-in is handed a descriptor, and whether one is
        // recorded after the run.
        bool descriptor;
        intptr_t playing;
    };
    const Case cases[] = {
        { RunMode::Interactive, kPlayInfoDisplayDialogs, false, 0 },
        { RunMode::Played, kPlayInfoSilent, true, 1 },
        { RunMode::PlayedWithDialogs, kPlayInfoDisplayDialogs, true, 1 },
        { RunMode::RepeatLast, kPlayInfoSilent, false, 0 },
    };
    FakeHost host(FakeDocument(4, 4));
    host.UseEntry(ScriptedEntry);
    // The host is shared between the modes and RepeatLast comes last, so its missing record also
    // shows that the descriptor kept from the played runs before it is not carried over.
    for (const Case& c : cases) {
        gScript[kFilterSelectorStart] = [&](FilterRecord* r) -> int16_t {
            EXPECT_EQ(r->descriptorParameters->playInfo, c.playInfo);
            EXPECT_EQ(r->descriptorParameters->descriptor != nullptr, c.descriptor);
            // Starts at a value that is neither expected answer, so a property call that succeeds
            // without writing anything is noticed.
            intptr_t playing = -1;
            EXPECT_EQ(r->propertyProcs->getPropertyProc(
                          kHostPropertySignature, kPropPlayingAction, 0, &playing, nullptr),
                0);
            EXPECT_EQ(playing, c.playing);
            return 0;
        };
        EXPECT_EQ(host.Run(c.mode, { { 1, DescriptorValue::Integer(3) } }).result, 0);
        // The host keeps what was played when the plug-in records nothing else.
        EXPECT_EQ(host.RecordedDescriptor() != nullptr, c.descriptor);
    }
    EXPECT_EQ(host.Audit(), "");
}

// Each position of a request at rate r is the top-left sample of its cell; planes come
// interleaved in plane order, rows inRowBytes apart.
TEST_F(FakeHostTest, RequestsAreServedAtTheirRate)
{
    FakeDocument document(10, 9, 16, kImageModeRGB48, FakeDocument::Layer::Transparent);
    // A sample's value spells out its place: plane in the thousands, row in the tens, column in
    // the ones. Columns stop at 9, so no two samples share a value and a wrong cell or plane can
    // be read off a failure.
    for (int p = 0; p < 4; ++p)
        for (int y = 0; y < 9; ++y)
            for (int x = 0; x < 10; ++x)
                document.SetSample(p, x, y, 1000 * p + 10 * y + x);
    FakeHost host(std::move(document));
    FilterRecord* r = host.PrepareRecord();
    // The rectangle counts in reduced positions, not in image pixels: columns 1 to 3 and rows 1 to
    // 2, which at a rate of 3 start at image columns 3, 6, 9 and rows 3, 6.
    SetIn(r, 1, 1, 4, 3, 3);
    // Has to follow SetIn, which sets the first plane to 0. Planes 2 and 3 are then served as a
    // pair.
    r->inLoPlane = 2;
    // The rate is a 16.16 fixed-point number, so 0x30000 is 3.0.
    r->inputRate = 0x30000;
    ASSERT_EQ(host.AdvanceState(), 0);
    ASSERT_NE(r->inData, nullptr);
    // Three columns of two planes at two bytes are 12 bytes. A host may pad its rows, so more is
    // accepted and the rows are stepped by inRowBytes.
    EXPECT_GE(r->inRowBytes, 3 * 2 * 2);
    // Takes positions in the request's own coordinates and subtracts its corner (1, 1); k is the
    // place among the two planes served, not the plane number. For (3, 2, 1) the offset is one row
    // plus (2 * 2 + 1) * 2 = 10 bytes. memcpy avoids reading a 16-bit value through a byte
    // pointer.
    auto sample = [&](int x, int y, int k) {
        uint16_t v;
        std::memcpy(
            &v, static_cast<const uint8_t*>(r->inData) + (y - 1) * r->inRowBytes + ((x - 1) * 2 + k) * 2, 2);
        return v;
    };
    // Position (1, 1) is image sample (3, 3) of plane 2, so 2033. The next check reads position
    // (3, 2), image sample (9, 6) of plane 3, so 3069, in the last image column.
    EXPECT_EQ(sample(1, 1, 0), 2000 + 30 + 3);
    EXPECT_EQ(sample(3, 2, 1), 3000 + 60 + 9);
    EXPECT_EQ(host.OutstandingBuffers(), 1);
    EXPECT_TRUE(host.Violations().empty());
}

// Gives each bad request a host of its own. A refusal has to answer -1, note exactly one
// violation, leave no buffer behind and leave inData null, so that a plug-in ignoring the error
// finds no pixels to use.
TEST_F(FakeHostTest, RequestsOutsideTheirAreaAreRefused)
{
    using Ask = std::function<void(FilterRecord&)>;
    const std::pair<const char*, Ask> cases[] = {
        { "in beyond the image", [](FilterRecord& r) { SetIn(&r, 5, 0, 13, 2); } },
        { "in beyond the image at its rate",
            [](FilterRecord& r) {
                // Six columns would fit the 12 wide image at full size. At 0x28000, which is 2.5,
                // the last position 5 falls at 12.5, past the last column 11, so the limit has to
                // be worked out with the rate.
                SetIn(&r, 0, 0, 6, 2);
                r.inputRate = 0x28000;
            } },
        { "in planes beyond the image's", [](FilterRecord& r) { SetIn(&r, 0, 0, 2, 2, 3); } },
        { "in at a rate of 0",
            [](FilterRecord& r) {
                // The rectangle itself is valid, which leaves the rate as the only reason to
                // refuse.
                SetIn(&r, 0, 0, 2, 2);
                r.inputRate = 0;
            } },
        { "out beyond the image",
            [](FilterRecord& r) {
                r.outRect = Rect { -1, 0, 2, 2 };
            } },
        { "mask beyond the filter rectangle",
            [](FilterRecord& r) {
                // The right edge of 8 is still inside the image but beyond the selected area, so
                // checking against the image alone would let it through.
                r.maskRect = Rect { 1, 1, 4, 8 };
            } },
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.first);
        FakeDocument document(12, 10);
        // Makes the filter rectangle smaller than the image, which the mask case depends on. It
        // must be done before the document is moved into the host.
        document.SelectRect(IntRect(1, 1, 6, 6));
        FakeHost host(std::move(document));
        FilterRecord* r = host.PrepareRecord();
        c.second(*r);
        EXPECT_EQ(host.AdvanceState(), -1);
        EXPECT_EQ(host.Violations().size(), 1u);
        EXPECT_EQ(host.OutstandingBuffers(), 0);
        EXPECT_EQ(r->inData, nullptr);
    }
    // Without a selection there is no mask to serve, so even a mask rectangle well inside the
    // image is refused.
    FakeHost unselected(FakeDocument(12, 10));
    unselected.PrepareRecord()->maskRect = Rect { 0, 0, 2, 2 };
    EXPECT_EQ(unselected.AdvanceState(), -1);
    EXPECT_EQ(unselected.Violations().size(), 1u);
}

// Written pixels are taken at the next advanceState, blended through the selection while
// autoMask is set: old + (new - old) × s / 255, rounded.
TEST_F(FakeHostTest, WrittenPixelsAreBlendedThroughTheSelection)
{
    for (const bool autoMask : { true, false }) {
        FakeDocument document(4, 1, 8, kImageModeGrayScale);
        document.FillPlane(0, 100);
        // Covers an unselected pixel, a partly selected one, a fully selected one, and one whose
        // share is too small to survive rounding.
        const uint8_t selection[] = { 0, 128, 255, 1 };
        for (int x = 0; x < 4; ++x)
            document.SetSelectionValue(x, 0, selection[x]);
        FakeHost host(std::move(document));
        FilterRecord* r = host.PrepareRecord();
        r->autoMask = autoMask ? 1 : 0;
        r->outRect = Rect { 0, 0, 1, 4 };
        ASSERT_EQ(host.AdvanceState(), 0);
        std::memset(r->outData, 200, 4);
        // The first advanceState gave the buffer and the second takes it back. Emptying the
        // rectangle in between keeps the second call from asking for new pixels.
        r->outRect = Rect {};
        ASSERT_EQ(host.AdvanceState(), 0);
        // From 100 to 200 the formula gives 100 + 100 * 128 / 255 = 150.2, rounded to 150, and 100
        // + 100 / 255 = 100.4, rounded to 100. Without autoMask the selection is ignored and the
        // four pixels become 200.
        const double expected[] = { 100, 150, 200, 100 };
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(host.Document().Sample(0, x, 0), autoMask ? expected[x] : 200.0) << x;
    }
}

TEST_F(FakeHostTest, ScriptedCancelsAndFailures)
{
    FakeHost host(FakeDocument(4, 4));
    FilterRecord* r = host.PrepareRecord();
    // Polls are counted from 1: the first two answer 0, the third cancels, and later polls go on
    // answering 1.
    host.CancelAtPoll(3);
    EXPECT_EQ(r->abortProc(), 0);
    EXPECT_EQ(r->abortProc(), 0);
    EXPECT_EQ(r->abortProc(), 1);
    EXPECT_EQ(r->abortProc(), 1);
    // Counts the advanceState calls that follow and fails the second one only; the third succeeds
    // again with the request still in the record.
    host.FailAdvanceStateAt(2, kHostErrOutOfScratch);
    SetIn(r, 0, 0, 1, 1);
    EXPECT_EQ(r->advanceState(), 0);
    EXPECT_EQ(r->advanceState(), -12100);
    // The buffer served by the first call must be gone too, because a failed call takes back the
    // old one without giving a new one.
    EXPECT_EQ(host.OutstandingBuffers(), 0);
    EXPECT_EQ(r->advanceState(), 0);
    r->progressProc(5, 10);
    ASSERT_EQ(host.Progress().size(), 1u);
    EXPECT_EQ(host.Progress()[0].done, 5);
}

// Leaves one thing of each kind behind and disposes of one handle twice, then looks for each in
// the audit. The second half gives everything back and tries releasing and acquiring suites
// wrongly.
TEST_F(FakeHostTest, LeaksAndMisuseAreReported)
{
    FakeHost host(FakeDocument(2, 2));
    FilterRecord* r = host.PrepareRecord();
    HostHandle kept = r->handleProcs->newProc(4);
    HostHandle twice = r->handleProcs->newProc(1);
    r->handleProcs->disposeProc(twice);
    // The second dispose is deliberate: it has to be reported instead of bringing the test down.
    r->handleProcs->disposeProc(twice);
    HostBufferID buffer = nullptr;
    ASSERT_EQ(r->bufferProcs->allocateProc(16, &buffer), 0);
    const void* suite = nullptr;
    ASSERT_EQ(r->sSPBasic->AcquireSuite(kZStringSuiteName, 1, &suite), 0);
    const auto* zstrings = static_cast<const ZStringSuite1*>(suite);
    HostZString text = nullptr;
    const uint16_t units[] = { 'a', 'b' };
    ASSERT_EQ(zstrings->MakeFromUnicode(units, 2, &text), 0);

    // The audit is a report that can be taken at any moment; the handle, buffer and string it
    // names are still valid and are given back below. The reports come in one text, so each is
    // searched for on its own.
    const std::string audit = host.Audit();
    EXPECT_NE(audit.find("a handle of 4 bytes was left"), std::string::npos) << audit;
    EXPECT_NE(audit.find("1 buffer(s) were left"), std::string::npos) << audit;
    EXPECT_NE(audit.find("1 ZString(s) were left"), std::string::npos) << audit;
    EXPECT_NE(audit.find("\"AS ZString Suite\" version 1 is held 1 time(s)"), std::string::npos) << audit;
    EXPECT_NE(audit.find("dispose: used after it was disposed of"), std::string::npos) << audit;

    r->handleProcs->disposeProc(kept);
    r->bufferProcs->freeProc(buffer);
    zstrings->Release(text);
    r->sSPBasic->ReleaseSuite(kZStringSuiteName, 1);
    // The suite was acquired once and released once, so one more release has nothing to match and
    // is answered with an error.
    EXPECT_EQ(r->sSPBasic->ReleaseSuite(kZStringSuiteName, 1), -1);
    EXPECT_EQ(host.Violations().size(), 1u);

    // A refused suite leaves the pointer empty.
    host.RefuseSuite(kHandleSuiteName, 2);
    // Starts from a non-null pointer, so that the null afterwards can only come from the host.
    suite = &host;
    EXPECT_NE(r->sSPBasic->AcquireSuite(kHandleSuiteName, 2, &suite), 0);
    EXPECT_EQ(suite, nullptr);
    EXPECT_NE(r->sSPBasic->AcquireSuite(kHandleSuiteName, 1, &suite), 0);
}

TEST_F(FakeHostTest, DescriptorsKeepKeysInOrderAndTravelThroughHandles)
{
    FakeHost host(FakeDocument(2, 2));
    FilterRecord* r = host.PrepareRecord();
    const void* table = nullptr;
    ASSERT_EQ(r->sSPBasic->AcquireSuite(kActionDescriptorSuiteName, 2, &table), 0);
    const auto* suite = static_cast<const ActionDescriptorSuite2*>(table);
    ASSERT_EQ(r->sSPBasic->AcquireSuite(kZStringSuiteName, 1, &table), 0);
    const auto* zstrings = static_cast<const ZStringSuite1*>(table);

    HostDescriptor descriptor = nullptr;
    ASSERT_EQ(suite->Make(&descriptor), 0);
    // This key is put first and again later with 8. The second put replaces the value but keeps
    // the first position, so the count is 4 and not 5, and the order is that of first insertion,
    // not of the key codes.
    suite->PutInteger(descriptor, HOST_FOURCC('z', 'z', 'z', 'z'), 7);
    suite->PutFloat(descriptor, HOST_FOURCC('a', 'a', 'a', 'a'), 0.25);
    suite->PutString(descriptor, HOST_FOURCC('t', 'e', 'x', 't'), "h\xc3\xa9");
    suite->PutInteger(descriptor, HOST_FOURCC('z', 'z', 'z', 'z'), 8);
    suite->PutBoolean(descriptor, HOST_FOURCC('f', 'l', 'a', 'g'), 1);

    HostHandle handle = nullptr;
    ASSERT_EQ(suite->AsHandle(descriptor, &handle), 0);
    // Frees the original before the handle is read back, so the values checked below have to come
    // from the handle. The handle is disposed of next, so the new descriptor cannot depend on it
    // either.
    suite->Free(descriptor);
    ASSERT_EQ(suite->HandleToDescriptor(handle, &descriptor), 0);
    r->handleProcs->disposeProc(handle);

    uint32_t count = 0;
    suite->GetCount(descriptor, &count);
    ASSERT_EQ(count, 4u);
    const DescriptorKeyID order[] = { HOST_FOURCC('z', 'z', 'z', 'z'), HOST_FOURCC('a', 'a', 'a', 'a'),
        HOST_FOURCC('t', 'e', 'x', 't'), HOST_FOURCC('f', 'l', 'a', 'g') };
    for (uint32_t i = 0; i < count; ++i) {
        DescriptorKeyID key = 0;
        suite->GetKey(descriptor, i, &key);
        EXPECT_EQ(key, order[i]);
    }
    int32_t integer = 0;
    EXPECT_EQ(suite->GetInteger(descriptor, HOST_FOURCC('z', 'z', 'z', 'z'), &integer), 0);
    EXPECT_EQ(integer, 8);
    double number = 0;
    // The key exists but holds an integer. Reading it as a float is an error, not a conversion.
    EXPECT_NE(suite->GetFloat(descriptor, HOST_FOURCC('z', 'z', 'z', 'z'), &number), 0);
    DescriptorTypeID type = 0;
    suite->GetType(descriptor, HOST_FOURCC('t', 'e', 'x', 't'), &type);
    EXPECT_EQ(type, kDescriptorTypeText);
    char text[8];
    ASSERT_EQ(suite->GetString(descriptor, HOST_FOURCC('t', 'e', 'x', 't'), text, sizeof text), 0);
    EXPECT_STREQ(text, "h\xc3\xa9");
    HostZString zstring = nullptr;
    ASSERT_EQ(suite->GetZString(descriptor, HOST_FOURCC('t', 'e', 'x', 't'), &zstring), 0);
    size_t length = 0;
    zstrings->LengthAsUnicodeCString(zstring, &length);
    // The length counts the terminator: h, one unit for the accented letter, and 0. The UTF-8 text
    // also has 3 bytes, so it is the 0xe9 check below that shows it was really converted.
    EXPECT_EQ(length, 3u);
    uint16_t units[3];
    zstrings->AsUnicodeCString(zstring, units, 3);
    EXPECT_EQ(units[1], 0xe9);
    EXPECT_EQ(units[2], 0);
    zstrings->Release(zstring);
    // Set to 1 beforehand so that the 0 must have been written by HasKey.
    uint8_t has = 1;
    suite->HasKey(descriptor, HOST_FOURCC('n', 'o', 'n', 'e'), &has);
    EXPECT_EQ(has, 0);
    suite->Free(descriptor);

    // The registry answers a copy of what is registered, and nothing (without error) otherwise.
    ASSERT_EQ(r->sSPBasic->AcquireSuite(kDescriptorRegistrySuiteName, 1, &table), 0);
    const auto* registry = static_cast<const DescriptorRegistrySuite1*>(table);
    // The variable still holds the descriptor freed above; the registry has to overwrite it with
    // null even though it answers no error.
    EXPECT_EQ(registry->Get("missing", &descriptor), 0);
    EXPECT_EQ(descriptor, nullptr);
    host.RegisterEntry("present", { { HOST_FOURCC('l', 'o', 'n', 'g'), DescriptorValue::Integer(5) } });
    ASSERT_EQ(registry->Get("present", &descriptor), 0);
    ASSERT_NE(descriptor, nullptr);
    // The copy belongs to the caller. Freeing it leaves the registered entry alone, which is why
    // that has to be dropped separately.
    suite->Free(descriptor);
    host.DropEntry("present");
    EXPECT_EQ(registry->Get("present", &descriptor), 0);
    EXPECT_EQ(descriptor, nullptr);

    // Each suite acquired in this test is released once with the same name and version; one still
    // held would appear in the audit.
    r->sSPBasic->ReleaseSuite(kActionDescriptorSuiteName, 2);
    r->sSPBasic->ReleaseSuite(kZStringSuiteName, 1);
    r->sSPBasic->ReleaseSuite(kDescriptorRegistrySuiteName, 1);
    EXPECT_EQ(host.Audit(), "");
}

TEST_F(FakeHostTest, ColourServicesFollowTheDocumentedRule)
{
    struct Case {
        int16_t from, to;
        std::array<int16_t, 4> in, out;
    };
    // RGB to gray is weighted: 30, 60, 90 gives 54, not the mean of 60. Gray to RGB repeats the
    // first component and ignores the rest. CMYK to RGB here matches the smaller of each ink and
    // the fourth component: 255, 128, 0 with 128 gives 128, 128, 0. Equal spaces return all four
    // components untouched.
    const Case cases[] = {
        { kColorServicesRGB, kColorServicesGray, { 30, 60, 90, 0 }, { 54, 0, 0, 0 } },
        { kColorServicesGray, kColorServicesRGB, { 100, 9, 9, 9 }, { 100, 100, 100, 0 } },
        { kColorServicesRGB, kColorServicesCMYK, { 10, 20, 30, 0 }, { 10, 20, 30, 255 } },
        { kColorServicesCMYK, kColorServicesRGB, { 255, 128, 0, 128 }, { 128, 128, 0, 0 } },
        { kColorServicesLab, kColorServicesRGB, { 1, 2, 3, 4 }, { 3, 2, 1, 0 } },
        { kColorServicesHSB, kColorServicesHSB, { 1, 2, 3, 4 }, { 1, 2, 3, 4 } },
    };
    FakeHost host(FakeDocument(2, 2));
    FilterRecord* r = host.PrepareRecord();
    for (const Case& c : cases) {
        ColorServicesInfo info {};
        info.infoSize = sizeof info;
        info.selector = kColorServicesConvertColor;
        info.sourceSpace = c.from;
        info.resultSpace = c.to;
        std::copy(c.in.begin(), c.in.end(), info.colorComponents);
        ASSERT_EQ(r->colorServices(&info), 0);
        EXPECT_EQ(std::vector<int16_t>(info.colorComponents, info.colorComponents + 4),
            std::vector<int16_t>(c.out.begin(), c.out.end()))
            << c.from << " to " << c.to;
    }
    host.ColorServices().Refuse(kColorServicesRGB, kColorServicesGray);
    // sourceSpace keeps its zero, which has to stand for RGB for the refused pair to match.
    ColorServicesInfo info {};
    info.infoSize = sizeof info;
    info.selector = kColorServicesConvertColor;
    info.resultSpace = kColorServicesGray;
    EXPECT_EQ(r->colorServices(&info), -1);

    info.selector = kColorServicesChooseColor;
    // Asks for the answer in whatever space the colour was picked in; the host then writes that
    // space back into resultSpace, here Lab.
    info.resultSpace = kColorServicesChosenSpace;
    host.ColorServices().SetPick({ false, kColorServicesLab, { 50, 1, 2, 0 } });
    ASSERT_EQ(r->colorServices(&info), 0);
    EXPECT_EQ(info.resultSpace, kColorServicesLab);
    EXPECT_EQ(info.colorComponents[0], 50);
    host.ColorServices().SetPick({ true, 0, {} });
    EXPECT_EQ(r->colorServices(&info), -128);
    // Six conversions, one refused conversion and two picks: failed and cancelled calls are
    // recorded as well.
    EXPECT_EQ(host.ColorServices().Calls().size(), 9u);
}

TEST_F(FakeHostTest, DisplayPixelsDrawsBottomUpWithRedAndBlueSwapped)
{
    FakeHost host(FakeDocument(2, 2));
    FilterRecord* r = host.PrepareRecord();
    // Two rows of two RGB pixels.
    uint8_t pixels[2][6] = { { 10, 20, 30, 40, 50, 60 }, { 70, 80, 90, 100, 110, 120 } };
    PSPixelMap map {};
    map.bounds = VRect { 0, 0, 2, 2 };
    map.imageMode = kImageModeRGBColor;
    // The three steps describe interleaved pixels: 6 bytes to the next row, 3 to the next pixel
    // and 1 to the next plane.
    map.rowBytes = 6;
    map.colBytes = 3;
    map.planeBytes = 1;
    map.baseAddr = pixels;
    std::vector<uint8_t> argb(2 * 2 * 4, 0);
    // Four bytes a pixel make rows of 8 bytes, so the picture's bottom row fills bytes 0 to 7 and
    // its top row bytes 8 to 15.
    DisplayPixelsTarget target { argb.data(), 2, 2, 8, VRect { 0, 0, 2, 2 } };
    ASSERT_EQ(r->displayPixels(&map, &map.bounds, 0, 0, &target), 0);
    // The top row of the picture is the last row in memory.
    EXPECT_EQ(
        std::vector<uint8_t>(argb.begin() + 8, argb.begin() + 12), std::vector<uint8_t>({ 255, 30, 20, 10 }));
    // The bottom right pixel 100, 110, 120 is the second one in the first row of memory, stored as
    // 255, 120, 110, 100 with opaque alpha in front.
    EXPECT_EQ(std::vector<uint8_t>(argb.begin() + 4, argb.begin() + 8),
        std::vector<uint8_t>({ 255, 120, 110, 100 }));
    host.SetDisplayPixelsError(-1);
    EXPECT_EQ(r->displayPixels(&map, &map.bounds, 0, 0, &target), -1);
    // The call that was made to fail is recorded too.
    EXPECT_EQ(host.DisplayCalls().size(), 2u);
}

TEST_F(FakeHostTest, PropertiesAnswerTheDocumentAndTheHost)
{
    FakeDocument document(2, 2);
    document.name = u"N\u00e4me";
    FakeHost host(std::move(document));
    host.hostVersion = 0xC0000;
    host.hostIdentity = "org.example.editor";
    FilterRecord* r = host.PrepareRecord();
    intptr_t simple = 0;
    ASSERT_EQ(
        r->propertyProcs->getPropertyProc(kHostPropertySignature, kPropHostVersion, 0, &simple, nullptr), 0);
    EXPECT_EQ(simple, 0xC0000);
    // A property answers either through the simple value or through a handle, so the output that
    // does not apply is passed as null.
    HostHandle name = nullptr;
    ASSERT_EQ(r->propertyProcs->getPropertyProc(
                  kHostPropertySignature, kPropUnicodeDocumentName, 0, nullptr, &name),
        0);
    const std::vector<uint8_t> units = host.Handles().Bytes(name);
    // Four UTF-16 units of two bytes each, without a terminator. The second unit starts at byte 2.
    ASSERT_EQ(units.size(), 8u);
    uint16_t second;
    std::memcpy(&second, units.data() + 2, 2);
    EXPECT_EQ(second, 0xe4);
    // The handle given out for a property is the caller's to dispose of; the audit at the end
    // would name it otherwise.
    r->handleProcs->disposeProc(name);
    HostHandle identity = nullptr;
    ASSERT_EQ(
        r->propertyProcs->getPropertyProc(kHostPropertySignature, kPropHostIdentity, 0, nullptr, &identity),
        0);
    const std::vector<uint8_t> bytes = host.Handles().Bytes(identity);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "org.example.editor");
    r->handleProcs->disposeProc(identity);
    // The key is a known one, so it is the foreign signature that has to be refused.
    EXPECT_NE(r->propertyProcs->getPropertyProc(
                  HOST_FOURCC('x', 'x', 'x', 'x'), kPropHostVersion, 0, &simple, nullptr),
        0);
    EXPECT_EQ(host.Audit(), "");
}

TEST_F(FakeHostTest, PackagesNameTheirLibraryInside)
{
    {
        FakeHost host(FakeDocument(2, 2));
        host.LoadPackage(TOLVAN_INVERT_PACKAGE);
        EXPECT_EQ(host.Loader()->Identifier(), "org.tolvan.test.invert");
        EXPECT_NE(host.Loader()->Entry(), nullptr);
    }
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    // Writes a package folder holding nothing but its Info.ini and returns its path, so the
    // library named in it is never found inside.
    auto package = [&](const QString& name, const QByteArray& info) {
        const QString root = folder.filePath(name);
        QDir().mkpath(root + "/Contents");
        QFile file(root + "/Contents/Info.ini");
        file.open(QIODevice::WriteOnly);
        file.write(info);
        return root.toStdString();
    };
    const QString library = QString(TOLVAN_INVERT_PACKAGE) + "/Contents/Linux/libtolvan_invert_filter.so";
    // The copy lies beside the packages, not in one of them.
    QFile::copy(library, folder.filePath("outside.so"));
    // In turn: a folder that does not exist, an information file without an executable, an
    // executable name that climbs out of its folder, and a library that is not there.
    const std::string cases[] = {
        folder.filePath("missing").toStdString(),
        package("nokeys", "CFBundleIdentifier=x\n"),
        package("escapes", "CFBundleExecutable=../../outside.so\nEntryPoint=InvertFilterMain\n"),
        package("absent", "CFBundleExecutable=nothing.so\nEntryPoint=InvertFilterMain\n"),
    };
    for (const std::string& path : cases) {
        SCOPED_TRACE(path);
        EXPECT_THROW(PluginLoader::FromPackage(path), std::runtime_error);
    }
    // A library that loads but lacks the named entry fails at once, so no loader with an empty
    // entry is handed out.
    EXPECT_THROW(PluginLoader::FromLibrary(library.toStdString(), "NoSuchEntry"), std::runtime_error);
    // Loading the copy directly works, which shows that the file itself is a usable library.
    EXPECT_NO_THROW(
        PluginLoader::FromLibrary(folder.filePath("outside.so").toStdString(), "InvertFilterMain"));
}

} // namespace
