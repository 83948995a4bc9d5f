// Filter-record utilities over the stand-in host: rectangles in 16 and 32 bits, request clearing,
// plane counts and organisation, filter cases, handles and the host facts.
#include "plugin/filter/QVPhotoshopUtil.h"
#include "plugin/filter/tests/CurrentRecord.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using RunMode = FakeHost::RunMode;

// Checks the helpers that read and change the host's filter record: rectangles, planes, pixel
// format, filter cases and optional host services. The helpers work mostly on the global
// gFilterRecord, which a CurrentRecord installs, so a test builds one, edits its fields and then
// calls them. Many expectations sit in tables that walk through the combinations of record fields.
// Some answers depend on what the host offers, so procedures, suites or properties are also taken
// away to see the fallback. This string is the registry key the new-layer tests register.
const std::string kNewLayerEntry = "13EA872F-9089-4cda-B2A0-C3E62A4EF52B";

TEST(QVPhotoshopUtil, ConversionsReorderEdgesWithoutChangingThem)
{
    // Rect lists top, left, bottom, right and IntRect lists left, top, right, bottom, so { 2, 1,
    // 40, 30 } becomes (1, 2, 30, 40).
    const Rect rect { 2, 1, 40, 30 };
    EXPECT_EQ(QVPhotoshopUtil::RectToIntRect(rect), IntRect(1, 2, 30, 40));
    IntRect viaPointers;
    QVPhotoshopUtil::PS_Rect_to_QV_Rect(&rect, &viaPointers);
    EXPECT_EQ(viaPointers, IntRect(1, 2, 30, 40));

    Rect back {};
    QVPhotoshopUtil::QV_Rect_to_PS_Rect(IntRect(1, 2, 30, 40), back);
    // Compares all the bytes at once, so one swapped or changed edge is enough to fail.
    EXPECT_EQ(std::memcmp(&back, &rect, sizeof rect), 0);
    // 16-bit edges keep their low 16 bits.
    QVPhotoshopUtil::IntRectToRect(IntRect(0, 0, 40000, 5), back);
    // 40000 wraps to 40000 - 65536 = -25536: the edge is neither clamped nor refused, so wide
    // rectangles have to travel as VRect.
    EXPECT_EQ(back.right, static_cast<int16_t>(40000));

    // The same reordering in 32 bits, where negative edges and edges beyond 32767 survive the way
    // there and back.
    const VRect wide = QVPhotoshopUtil::IntRectToVRect(IntRect(-5, 70000, 100000, 70001));
    EXPECT_EQ(wide.top, 70000);
    EXPECT_EQ(wide.left, -5);
    EXPECT_EQ(QVPhotoshopUtil::VRectToIntRect(wide), IntRect(-5, 70000, 100000, 70001));
    // The first component is the horizontal one, although VPoint is read here by field name.
    const VPoint point = QVPhotoshopUtil::IntVector2ToVPoint(Vector2<int>(7, 9));
    EXPECT_EQ(point.h, 7);
    EXPECT_EQ(point.v, 9);
    EXPECT_EQ(QVPhotoshopUtil::VPointToIntVector2(point), Vector2<int>(7, 9));
}

// A 16-bit record and a big-document record with 32-bit coordinates on: the rectangles beyond
// 32767 pass unchanged only through the 32-bit fields, and cleared requests hand out nothing in
// both.
TEST(QVPhotoshopUtil, RectanglesFollowThe32BitFieldsWhenTheyAreOn)
{
    for (const bool big : { false, true }) {
        SCOPED_TRACE(big ? "big document" : "16-bit record");
        // A width of 40000 doesn't fit in a signed 16-bit edge, while 300 does; the same checks
        // must hold for both records.
        FakeDocument document(big ? 40000 : 300, 2, 8, kImageModeGrayScale);
        document.bigDocument = big;
        CurrentRecord current(std::move(document));
        // Called for both kinds of record: it switches the big one to its 32-bit fields and has to
        // leave the 16-bit one working.
        QVPhotoshopUtil::Enable32BitCoordinates();
        // Makes sure the two rounds really differ; otherwise the big one might run on the 16-bit
        // fields unnoticed.
        ASSERT_EQ(current.record->bigDocumentData != nullptr, big);

        const int width = big ? 40000 : 300;
        EXPECT_EQ(QVPhotoshopUtil::GetImageSize(), Vector2<int>(width, 2));
        EXPECT_EQ(QVPhotoshopUtil::LayerArea(), IntRect(0, 0, width, 2));
        EXPECT_EQ(QVPhotoshopUtil::GetFilterRect(), IntRect(0, 0, width, 2));

        // The last ten columns; in the big document that is 39990 to 40000, where 16-bit edges
        // would already have wrapped.
        const IntRect tail(width - 10, 0, width, 2);
        QVPhotoshopUtil::SetInRect(tail);
        QVPhotoshopUtil::SetOutRect(tail);
        EXPECT_EQ(QVPhotoshopUtil::GetInRect(), tail);
        EXPECT_EQ(QVPhotoshopUtil::GetOutRect(), tail);
        // The gray layer has a single plane, so both requests end at plane 0.
        current.record->inHiPlane = current.record->outHiPlane = 0;
        ASSERT_EQ(QVPhotoshopUtil::SafeAdvanceState(), 0);
        // One buffer for the input and one for the output.
        EXPECT_EQ(current.host.OutstandingBuffers(), 2);
        EXPECT_EQ(current.host.Requests().back().rect, tail);

        // A host reading the 32-bit fields must see the requests cleared as well.
        QVPhotoshopUtil::ClearImageRequests();
        ASSERT_EQ(QVPhotoshopUtil::SafeAdvanceState(), 0);
        EXPECT_EQ(current.host.OutstandingBuffers(), 0);
        EXPECT_EQ(current.record->inData, nullptr);
        // Clearing also sets the rates back to 1.0 in 16.16 fixed point, so a scaled read can't
        // affect the next request.
        EXPECT_EQ(current.record->inputRate, 0x10000);
        EXPECT_EQ(current.record->maskRate, 0x10000);
        EXPECT_TRUE(current.host.Violations().empty());
    }
}

TEST(QVPhotoshopUtil, StillWorkingLeavesOnePixelOfTheFirstPlaneRequested)
{
    for (const bool big : { false, true }) {
        FakeDocument document = PatternDocument(50, 40);
        document.bigDocument = big;
        document.SelectRect(IntRect(10, 12, 30, 20));
        CurrentRecord current(std::move(document));
        QVPhotoshopUtil::Enable32BitCoordinates();
        // These output, mask and plane requests are leftovers that StillWorking has to replace;
        // each differs from the state expected afterwards.
        QVPhotoshopUtil::SetOutRect(IntRect(0, 0, 5, 5));
        QVPhotoshopUtil::SetMaskRect(IntRect(10, 12, 20, 20));
        current.record->inLoPlane = 2;
        current.record->inHiPlane = 2;

        QVPhotoshopUtil::StillWorking();
        // A one-pixel input request stays behind, so the next advanceState still has something to
        // deliver.
        EXPECT_EQ(QVPhotoshopUtil::GetInRect(), IntRect(0, 0, 1, 1));
        EXPECT_EQ(QVPhotoshopUtil::GetOutRect(), IntRect());
        // The empty mask rectangle sits at the filter rectangle's corner.
        EXPECT_EQ(QVPhotoshopUtil::GetMaskRect(), IntRect(10, 12, 10, 12));
        ASSERT_EQ(QVPhotoshopUtil::SafeAdvanceState(), 0);
        // Exactly one buffer: the output and mask rectangles are empty and hand out nothing.
        ASSERT_EQ(current.host.OutstandingBuffers(), 1);
        const FakeHost::Request& request = current.host.Requests().back();
        EXPECT_EQ(request.kind, 'i');
        EXPECT_EQ(request.loPlane, 0);
        EXPECT_EQ(request.hiPlane, 0);
        // The byte delivered is the sample of plane 0 at (0, 0), which shows that the planes were
        // reset from 2 as well.
        EXPECT_EQ(static_cast<const uint8_t*>(current.record->inData)[0], PatternValue(0, 0, 0, 8));
    }
}

TEST(QVPhotoshopUtil, PlaneCountsFallBackToThePlanesField)
{
    CurrentRecord current(FakeDocument(4, 4));
    FilterRecord& r = *current.record;
    struct Case {
        int16_t layer, transparency, nonLayer, masks, planes;
        int channels, withMasks;
    };
    // The count is layer + transparency + non-layer planes, and planes is used only when that sum
    // is 0. Layer masks stay out of the sum and are added afterwards. Row one gives 3 + 1 + 1 = 5
    // and ignores the 9. Row four has only a mask, so it falls back to 6, or 7 with the mask.
    const Case cases[] = {
        { 3, 1, 1, 0, 9, 5, 5 },
        { 3, 0, 0, 1, 9, 3, 4 },
        { 0, 0, 0, 0, 6, 6, 6 },
        { 0, 0, 0, 1, 6, 6, 7 },
        { 0, 0, 0, 0, 0, 0, 0 },
    };
    for (const Case& c : cases) {
        // Input and output have separate fields, and both are set alike so that one expected
        // number serves for the two sides.
        r.inLayerPlanes = r.outLayerPlanes = c.layer;
        r.inTransparencyMask = r.outTransparencyMask = c.transparency;
        r.inNonLayerPlanes = r.outNonLayerPlanes = c.nonLayer;
        r.inLayerMasks = r.outLayerMasks = c.masks;
        r.planes = c.planes;
        EXPECT_EQ(QVPhotoshopUtil::InputChannels(), c.channels);
        EXPECT_EQ(QVPhotoshopUtil::OutputChannels(&r), c.channels);
        EXPECT_EQ(QVPhotoshopUtil::InputChannelsWithLayerMask(), c.withMasks);
        EXPECT_EQ(QVPhotoshopUtil::OutputChannelsWithLayerMask(), c.withMasks);
    }
    // No plane counts at all and planes 0: nothing to read, and no alpha.
    EXPECT_FALSE(QVPhotoshopUtil::In_Alpha(&r));
    EXPECT_FALSE(QVPhotoshopUtil::Out_Alpha(&r));
}

TEST(QVPhotoshopUtil, ImageModesGiveColourSpaceAndGuessedColourPlanes)
{
    CurrentRecord current(FakeDocument(4, 4));
    FilterRecord& r = *current.record;
    // With these counts at zero, ColorChannels has nothing to add up and must return the guess.
    r.inLayerPlanes = r.inNonLayerPlanes = r.inTransparencyMask = 0;
    r.planes = 5;
    struct Case {
        int16_t mode;
        ColorSpace space;
        int guess;
    };
    // The guess follows the mode, not the colour space: mode 4 and mode 13 are both CMYK, but only
    // mode 4 gives 4. Mode 7 gives 5, the value put in planes above. An unknown mode such as 99 is
    // treated as RGB with three planes.
    const Case cases[] = {
        { 1, ColorSpace::Gray, 1 },
        { 2, ColorSpace::RGB, 3 },
        { 3, ColorSpace::RGB, 3 },
        { 4, ColorSpace::CMYK, 4 },
        { 5, ColorSpace::RGB, 3 },
        { 6, ColorSpace::RGB, 3 },
        { 7, ColorSpace::RGB, 5 },
        { 8, ColorSpace::Duotone, 1 },
        { 9, ColorSpace::Lab, 3 },
        { 10, ColorSpace::Gray, 3 },
        { 11, ColorSpace::RGB, 3 },
        { 12, ColorSpace::Lab, 3 },
        { 13, ColorSpace::CMYK, 3 },
        { 14, ColorSpace::RGB, 3 },
        { 15, ColorSpace::Duotone, 3 },
        { 16, ColorSpace::RGB, 3 },
        { 17, ColorSpace::Gray, 3 },
        { 99, ColorSpace::RGB, 3 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        r.imageMode = c.mode;
        EXPECT_EQ(QVPhotoshopUtil::Space(), c.space);
        EXPECT_EQ(QVPhotoshopUtil::ImageModeToPixelOrgSpace(c.mode), c.space);
        EXPECT_EQ(QVPhotoshopUtil::Color_Channels_Guess(), c.guess);
        EXPECT_EQ(QVPhotoshopUtil::ColorChannels(), c.guess);
    }
    // Plane counts, when the host gives them, win over the guess.
    r.imageMode = kImageModeCMYKColor;
    // 2 + 1 = 3 replaces the 4 that would be guessed for this mode.
    r.inLayerPlanes = 2;
    r.inNonLayerPlanes = 1;
    EXPECT_EQ(QVPhotoshopUtil::ColorChannels(), 3);
}

TEST(QVPhotoshopUtil, RgbLayerWithTransparencyHasItsAlphaLast)
{
    CurrentRecord current(FakeDocument(4, 4, 16, kImageModeRGB48, FakeDocument::Layer::Transparent));
    EXPECT_EQ(QVPhotoshopUtil::ColorChannels(), 3);
    // Three colour planes and one of transparency; the colour count above leaves the latter out.
    EXPECT_EQ(QVPhotoshopUtil::InputChannels(), 4);
    EXPECT_TRUE(QVPhotoshopUtil::InOpacity());
    EXPECT_TRUE(QVPhotoshopUtil::HasOpacity());
    const PixelOrganization format = QVPhotoshopUtil::InputOrganization();
    EXPECT_EQ(format.colorSpace, ColorSpace::RGB);
    EXPECT_EQ(format.colorChannels, 3);
    EXPECT_TRUE(format.hasAlpha);
    EXPECT_EQ(format.alphaLast, 1u);
    EXPECT_EQ(format.channels, 4);
    EXPECT_EQ(QVPhotoshopUtil::BytesPerChannel(), 2);

    // Locked transparency: the output side has no transparency plane.
    FilterRecord& r = *current.record;
    // Only the output side loses its plane. The input still has one, yet InputOrganization reports
    // no alpha, so the format follows both sides and not the input alone.
    r.outTransparencyMask = 0;
    EXPECT_TRUE(QVPhotoshopUtil::In_Alpha(&r));
    EXPECT_FALSE(QVPhotoshopUtil::Out_Alpha(&r));
    EXPECT_FALSE(QVPhotoshopUtil::InputOrganization().hasAlpha);
}

TEST(QVPhotoshopUtil, DepthGivesBytesAndBitsPerChannel)
{
    CurrentRecord current(FakeDocument(2, 2));
    // Each row holds depth, bytes and bits; a depth of 0 counts as 8 bits.
    const int cases[][3] = { { 0, 1, 8 }, { 8, 1, 8 }, { 16, 2, 16 }, { 32, 4, 32 } };
    for (const auto& c : cases) {
        current.record->depth = c[0];
        EXPECT_EQ(QVPhotoshopUtil::BytesPerChannel(), c[1]);
        EXPECT_EQ(QVPhotoshopUtil::BitsPerChannel(), c[2]);
    }
}

TEST(QVPhotoshopUtil, FilterCasePredicates)
{
    CurrentRecord current(FakeDocument(2, 2));
    struct Case {
        int16_t filterCase;
        bool haveMask;
        bool entire, backgroundNoSelection, background, selection, layerWithoutSelection;
    };
    // A mask matters only to the entire-image answer, and only in cases 2, 5 and 7, which are also
    // the ones where a selection exists. Cases 1, 4 and 6 cover the entire image with or without a
    // mask, and case 3 never does. Cases 1 and 2 are the background, 4 and 6 layers without
    // selection.
    const Case cases[] = {
        { 1, false, true, true, true, false, false },
        { 1, true, true, true, true, false, false },
        { 2, false, true, false, true, true, false },
        { 2, true, false, false, true, true, false },
        { 3, false, false, false, false, false, false },
        { 3, true, false, false, false, false, false },
        { 4, false, true, false, false, false, true },
        { 4, true, true, false, false, false, true },
        { 5, false, true, false, false, true, false },
        { 5, true, false, false, false, true, false },
        { 6, false, true, false, false, false, true },
        { 6, true, true, false, false, false, true },
        { 7, false, true, false, false, true, false },
        { 7, true, false, false, false, true, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("case " + std::to_string(c.filterCase) + (c.haveMask ? " with mask" : " without mask"));
        // The fields are written directly to reach pairs that the next test's documents don't
        // produce, such as case 1 with a mask.
        current.record->filterCase = c.filterCase;
        current.record->haveMask = c.haveMask;
        EXPECT_EQ(QVPhotoshopUtil::FilteringEntireImage(), c.entire);
        EXPECT_EQ(QVPhotoshopUtil::BackgroundNoSelection(), c.backgroundNoSelection);
        EXPECT_EQ(QVPhotoshopUtil::BackgroundLayer(), c.background);
        EXPECT_EQ(QVPhotoshopUtil::SelectionExists(), c.selection);
        EXPECT_EQ(QVPhotoshopUtil::LayerWithoutSelection(), c.layerWithoutSelection);
    }
}

TEST(QVPhotoshopUtil, TheStandInHostsFilterCasesFollowItsDocument)
{
    struct Case {
        FakeDocument::Layer layer;
        bool locked, selection, floating;
        int16_t filterCase;
    };
    // Without a floating selection the case follows from three facts: background or layer, locked
    // or not, selected or not. A floating selection gives 3.
    const Case cases[] = {
        { FakeDocument::Layer::Background, false, false, false, 1 },
        { FakeDocument::Layer::Background, false, true, false, 2 },
        { FakeDocument::Layer::Background, false, false, true, 3 },
        { FakeDocument::Layer::Transparent, false, false, false, 4 },
        { FakeDocument::Layer::Transparent, false, true, false, 5 },
        { FakeDocument::Layer::Transparent, true, false, false, 6 },
        { FakeDocument::Layer::Transparent, true, true, false, 7 },
    };
    for (const Case& c : cases) {
        FakeDocument document(20, 10, 8, kImageModeRGBColor, c.layer);
        document.transparencyLocked = c.locked;
        if (c.selection)
            document.SelectRect(IntRect(2, 3, 8, 9));
        if (c.floating)
            document.floating = IntRect(5, 2, 15, 8);
        CurrentRecord current(std::move(document));
        EXPECT_EQ(current.record->filterCase, c.filterCase);
        EXPECT_EQ(current.record->haveMask != 0, c.selection);
        // A floating selection is reported from its own origin: (5, 2, 15, 8) becomes (0, 0, 10,
        // 6), the size without the position.
        EXPECT_EQ(QVPhotoshopUtil::GetFilterRect(),
            c.selection      ? IntRect(2, 3, 8, 9)
                : c.floating ? IntRect(0, 0, 10, 6)
                             : IntRect(0, 0, 20, 10));
        // The two sides differ only when transparency is locked, since the output then has no
        // transparency plane. On a background neither side has one, so they agree.
        EXPECT_EQ(QVPhotoshopUtil::In_Alpha(current.record) == QVPhotoshopUtil::Out_Alpha(current.record),
            !c.locked);

        IntRect actual;
        QVPhotoshopUtil::Actual_Image_Size(current.record, &actual);
        EXPECT_EQ(actual, IntRect(0, 0, 20, 10));
        QVPhotoshopUtil::Actual_Filter_Rect(current.record, &actual);
        // For a floating selection this gives the place in the document that GetFilterRect leaves
        // out; otherwise the two are equal.
        EXPECT_EQ(actual, c.floating ? IntRect(5, 2, 15, 8) : QVPhotoshopUtil::GetFilterRect());
    }
}

TEST(QVPhotoshopUtil, CapabilitiesNeedEveryProcedure)
{
    using Remove = void (*)(FilterRecord&);
    // Each entry takes away one procedure. The order counts: the end of the test picks the
    // advanceState entry by its index, 5.
    const Remove removals[] = {
        [](FilterRecord& r) { r.handleProcs = nullptr; },
        [](FilterRecord& r) { r.abortProc = nullptr; },
        [](FilterRecord& r) { r.progressProc = nullptr; },
        [](FilterRecord& r) { r.bufferProcs = nullptr; },
        [](FilterRecord& r) { r.displayPixels = nullptr; },
        [](FilterRecord& r) { r.advanceState = nullptr; },
        [](FilterRecord& r) { r.colorServices = nullptr; },
    };
    {
        // The untouched record must pass first, or the refusals below could have some other cause.
        CurrentRecord complete(FakeDocument(2, 2));
        EXPECT_TRUE(QVPhotoshopUtil::Verify_Host_Capabilities(false));
    }
    int index = 0;
    for (Remove remove : removals) {
        SCOPED_TRACE("procedure " + std::to_string(index++));
        CurrentRecord current(FakeDocument(2, 2), RunMode::Interactive, {}, remove);
        EXPECT_FALSE(QVPhotoshopUtil::Verify_Host_Capabilities(true));
    }
    // A missing advanceState answers as a host error instead of being called.
    CurrentRecord noAdvance(FakeDocument(2, 2), RunMode::Interactive, {}, removals[5]);
    EXPECT_EQ(QVPhotoshopUtil::SafeAdvanceState(), -1);
}

TEST(QVPhotoshopUtil, UserInterfaceIsShownUnlessAnActionPlaysSilently)
{
    // Playing an action and repeating the last filter both run without the interface, unless the
    // action is played with its dialogs.
    const std::pair<RunMode, bool> cases[] = {
        { RunMode::Interactive, true },
        { RunMode::Played, false },
        { RunMode::PlayedWithDialogs, true },
        { RunMode::RepeatLast, false },
    };
    for (const auto& c : cases) {
        CurrentRecord current(FakeDocument(2, 2), c.first);
        EXPECT_EQ(QVPhotoshopUtil::ShowUserInterface(), c.second);
    }
    CurrentRecord withoutParameters(
        FakeDocument(2, 2), RunMode::Played, {}, [](FilterRecord& r) { r.descriptorParameters = nullptr; });
    // Without descriptor parameters the record can't ask for silence, so the interface is shown
    // even though an action is playing.
    EXPECT_TRUE(QVPhotoshopUtil::ShowUserInterface());
}

TEST(QVPhotoshopUtil, NewLayerOutputNeedsNoPlayingActionAndTheRegistryEntry)
{
    // Runs while the host is being set up, so the entry exists before the first lookup.
    auto registered = [](FakeHost& host) { host.RegisterEntry(kNewLayerEntry, {}); };
    {
        // 'plip' non-zero beats the registry entry.
        CurrentRecord playing(FakeDocument(2, 2), RunMode::Played, {}, {}, registered);
        EXPECT_FALSE(QVPhotoshopUtil::OutputOnNewLayerAvailable());
    }
    {
        CurrentRecord interactive(FakeDocument(2, 2), RunMode::Interactive, {}, {}, registered);
        EXPECT_TRUE(QVPhotoshopUtil::OutputOnNewLayerAvailable());
        // The registry's descriptor is freed.
        interactive.ReleaseSuites();
        // An empty audit means that nothing is still held. The cached suites have to be released
        // first, or they would be counted as well.
        EXPECT_EQ(interactive.host.Audit(), "");
    }
    {
        // An unreadable 'plip' falls through to the registry.
        CurrentRecord refused(FakeDocument(2, 2), RunMode::Played, {}, {}, [&](FakeHost& host) {
            registered(host);
            // The run is a played one, so a readable property would have given no; the yes can
            // only come from the registry.
            host.RefuseProperty(kPropPlayingAction);
        });
        EXPECT_TRUE(QVPhotoshopUtil::OutputOnNewLayerAvailable());
    }
    {
        // A miss is remembered for the life of the process, even once the entry appears.
        CurrentRecord current(FakeDocument(2, 2));
        EXPECT_FALSE(QVPhotoshopUtil::OutputOnNewLayerAvailable());
        // The entry appears after the first miss, so the second no must come from the remembered
        // answer and not from a new lookup.
        current.host.RegisterEntry(kNewLayerEntry, {});
        EXPECT_FALSE(QVPhotoshopUtil::OutputOnNewLayerAvailable());
        // Dropping the remembered miss lets the next call search again and find the entry
        // registered in the meantime.
        QVPhotoshopUtil::ResetOutputOnNewLayerCacheForTests();
        EXPECT_TRUE(QVPhotoshopUtil::OutputOnNewLayerAvailable());
    }
    {
        // Without the registry suite there is no answer but no.
        CurrentRecord noRegistry(FakeDocument(2, 2), RunMode::Interactive, {}, {}, [&](FakeHost& host) {
            registered(host);
            host.RefuseSuite(kDescriptorRegistrySuiteName, 1);
        });
        EXPECT_FALSE(QVPhotoshopUtil::OutputOnNewLayerAvailable());
    }
    {
        CurrentRecord failing(FakeDocument(2, 2), RunMode::Interactive, {}, {}, [&](FakeHost& host) {
            registered(host);
            // The entry is there but reading it fails, and an error counts as no.
            host.SetRegistryGetError(-1);
        });
        EXPECT_FALSE(QVPhotoshopUtil::OutputOnNewLayerAvailable());
    }
}

TEST(QVPhotoshopUtil, ResolutionColoursAndWatchCursor)
{
    FakeDocument document(2, 2);
    // Host colours have 16 bits per channel and only the high byte is kept: 0x12ff gives 0x12 and
    // 0x7fff gives 0x7f, without rounding up.
    document.foreground = HostRGBColor { 0x12ff, 0x3400, 0xffff };
    document.background = HostRGBColor { 0x0001, 0x8000, 0x7fff };
    CurrentRecord current(std::move(document));
    // Resolutions are 16.16 fixed point: 0x48000 / 65536 = 4.5. Zero, and a value as tiny as 327 /
    // 65536 = 0.005, are replaced by 72.
    const std::pair<HostFixed, double> resolutions[]
        = { { 0, 72.0 }, { 300 << 16, 300.0 }, { 327, 72.0 }, { 0x48000, 4.5 } };
    for (const auto& r : resolutions) {
        current.record->imageHRes = r.first;
        EXPECT_DOUBLE_EQ(QVPhotoshopUtil::GetInputImageResolutionDPI(), r.second);
    }
    uint8_t red, green, blue;
    QVPhotoshopUtil::GetForegroundColor(red, green, blue);
    EXPECT_EQ(std::vector<int>({ red, green, blue }), std::vector<int>({ 0x12, 0x34, 0xff }));
    QVPhotoshopUtil::GetBackgroundColor(red, green, blue);
    EXPECT_EQ(std::vector<int>({ red, green, blue }), std::vector<int>({ 0x00, 0x80, 0x7f }));

    QVPhotoshopUtil::Watch_Cursor_Active(current.record, false);
    QVPhotoshopUtil::Watch_Cursor_Active(current.record, true);
    // The value sent to the host is the inverse of the argument: false sends 1 and true sends 0.
    EXPECT_EQ(current.host.WatchCursor(), std::vector<int>({ 1, 0 }));
    current.record->propertyProcs = nullptr;
    QVPhotoshopUtil::Watch_Cursor_Active(current.record, false);
    // Without property procedures nothing is sent, so the log keeps its two entries.
    EXPECT_EQ(current.host.WatchCursor().size(), 2u);
}

TEST(QVPhotoshopUtil, HandlesAndBufferMemoryGoThroughTheHost)
{
    CurrentRecord current(FakeDocument(2, 2));
    HostHandle handle = QVPhotoshopUtil::HostCString2Handle("tolvan");
    ASSERT_NE(handle, nullptr);
    // Six letters and the terminating zero, which belongs to the handle's contents.
    EXPECT_EQ(QVPhotoshopUtil::HostGetHandleSize(handle), 7);
    const std::vector<uint8_t> bytes = current.host.Handles().Bytes(handle);
    // The explicit length 7 takes the terminator into the expected string; without it the two
    // would differ in length.
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), std::string("tolvan", 7));
    QVPhotoshopUtil::HostDisposeHandle(handle);

    QVPhotoshopUtil::HostMemory memory;
    // The caller sets the size, and the call fills in the data pointer and the buffer ID, which is
    // needed later to free the memory.
    memory.size = 4096;
    ASSERT_EQ(QVPhotoshopUtil::SafeHostAllocateMemory(&memory), 0);
    ASSERT_NE(memory.data, nullptr);
    // Writing the last byte checks that the whole 4096 bytes can be used.
    static_cast<char*>(memory.data)[4095] = 1;
    QVPhotoshopUtil::SafeHostFreeMemory(memory.bufferID);
    current.ReleaseSuites();
    // Handle, memory and suites have all been given back by now, so the host must have nothing
    // outstanding.
    EXPECT_EQ(current.host.Audit(), "");

    EXPECT_TRUE(QVPhotoshopUtil::HostHandleProcsAvailable(current.record->handleProcs));
    // A copy is changed, so the host's own table stays complete for the rest of the test.
    HandleProcs partial = *current.record->handleProcs;
    // One missing procedure is enough to make the whole set count as unavailable.
    partial.setSizeProc = nullptr;
    EXPECT_FALSE(QVPhotoshopUtil::HostHandleProcsAvailable(&partial));
    EXPECT_FALSE(QVPhotoshopUtil::HostHandleProcsAvailable(nullptr));

    // Without the procedures nothing is called: no handle, no memory, a host error.
    current.record->handleProcs = nullptr;
    // Taken away only after the audit, because the calls above still needed them.
    current.record->bufferProcs = nullptr;
    EXPECT_EQ(QVPhotoshopUtil::HostCString2Handle("x"), nullptr);
    EXPECT_EQ(QVPhotoshopUtil::HostGetHandleSize(nullptr), 0);
    EXPECT_EQ(QVPhotoshopUtil::SafeHostAllocateMemory(&memory), -1);
    // No result to compare: the test passes if this returns without calling the missing procedure.
    QVPhotoshopUtil::SafeHostFreeMemory(nullptr);
}

TEST(QVPhotoshopUtil, WithoutACurrentRecordTheUtilitiesRefuse)
{
    // Set by hand, with no CurrentRecord in this test, so the helpers have to notice the null
    // pointer and throw before they use it.
    gFilterRecord = nullptr;
    EXPECT_THROW(QVPhotoshopUtil::GetFilterRect(), std::runtime_error);
    EXPECT_THROW(QVPhotoshopUtil::ClearImageRequests(), std::runtime_error);
}

} // namespace
