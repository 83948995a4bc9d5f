// The stand-in host's automation side on its own: the document edits its commands make, the
// history and its suspension, descriptor values of every type, and its bookkeeping of leaks.
#include "testing/hostkit/FakeAutomationHost.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

using Kind = FakeLayeredDocument::LayerKind;

// Exercises the layered document and the automation host without a plug-in. The document tests
// edit a FakeLayeredDocument directly and check single samples, while the tests with a host fetch
// its suites through Acquire, build descriptors, references and lists, and compare the history,
// the values read back and the audit text. Audit reports suites still held and objects still
// alive, so the order of frees and releases before each audit check is part of what is tested. One
// test takes descriptors through their byte form with no host at all.
template <typename Suite> const Suite& Acquire(FakeAutomationHost& host, const char* name, int32_t version)
{
    const void* table = nullptr;
    EXPECT_EQ(host.BasicSuite()->AcquireSuite(name, version, &table), 0);
    return *static_cast<const Suite*>(table);
}

TEST(FakeLayeredDocument, TheCanvasGrowsAndShrinksAtTheTopLeft)
{
    FakeLayeredDocument document(4, 3);
    document.AddLayer(Kind::Pixel, "Layer 1");
    document.AddUserMask(1);
    // The fill values 200, 10 and 7 differ from the 0 and 255 expected in new area, so each check
    // can tell kept pixels from added ones.
    document.AddChannel("Alpha 1").pixels.FillPlane(0, 200);
    FakeDocument& layer = document.LayerAt(1).pixels;
    layer.FillPlane(0, 10);
    layer.FillPlane(layer.TransparencyPlane(), 255);
    document.LayerAt(0).pixels.FillPlane(1, 7);

    ASSERT_TRUE(document.ResizeCanvas(6, 5));
    const FakeDocument& background = document.LayerAt(0).pixels;
    const FakeDocument& grown = document.LayerAt(1).pixels;
    // Kept at the top-left; new area white on the background, transparent on the layer, showing in
    // the mask and empty in the channel.
    EXPECT_EQ(background.Sample(1, 3, 2), 7);
    // The old canvas was 4 by 3, so (5, 4) lies outside it. Plane 1 was filled with 7, and 255
    // here shows that new area does not take on the old colour.
    EXPECT_EQ(background.Sample(1, 5, 4), 255);
    EXPECT_EQ(background.Sample(0, 4, 0), 255);
    EXPECT_EQ(grown.Sample(0, 3, 2), 10);
    EXPECT_EQ(grown.Sample(grown.TransparencyPlane(), 3, 2), 255);
    // Column 4 is the first one beyond the old width; the line above checks column 3, the last one
    // kept.
    EXPECT_EQ(grown.Sample(grown.TransparencyPlane(), 4, 2), 0);
    EXPECT_EQ(grown.Sample(grown.UserMaskPlane(), 5, 4), 255);
    EXPECT_EQ(document.Channels()[0].pixels.Sample(0, 5, 4), 0);
    EXPECT_EQ(document.Channels()[0].pixels.Sample(0, 0, 0), 200);

    ASSERT_TRUE(document.ResizeCanvas(2, 2));
    EXPECT_EQ(document.LayerAt(1).pixels.Width(), 2);
    // (1, 1) is the last pixel left on the 2 by 2 canvas, still holding the 7 from before both
    // changes.
    EXPECT_EQ(document.LayerAt(0).pixels.Sample(1, 1, 1), 7);
    // A width of 0 is refused.
    EXPECT_FALSE(document.ResizeCanvas(0, 2));
}

// Both sides double, so the box 1, 0, 3, 1 becomes 2, 0, 6, 2, and the one marked pixel at (3, 1)
// spreads over columns 6 to 7 and rows 2 to 3.
TEST(FakeLayeredDocument, ResizingTheImageScalesPlanesBoxesAndResolution)
{
    FakeLayeredDocument document(4, 2);
    document.AddLayer(Kind::Text, "Title", { 1, 0, 3, 1 });
    document.LayerAt(0).pixels.SetSample(0, 3, 1, 9);
    ASSERT_TRUE(document.ResizeImage(8, 4, 600));
    EXPECT_EQ(document.Width(), 8);
    EXPECT_EQ(document.resolution, 600);
    EXPECT_EQ(document.LayerAt(1).box, (FakeLayeredDocument::Box { 2, 0, 6, 2 }));
    EXPECT_EQ(document.LayerAt(0).pixels.Sample(0, 7, 3), 9);
    EXPECT_EQ(document.LayerAt(0).pixels.Sample(0, 6, 2), 9);
    // Column 5 maps back to column 2, which was never marked, so the white background shows that
    // samples are repeated, not blended.
    EXPECT_EQ(document.LayerAt(0).pixels.Sample(0, 5, 2), 255);
}

TEST(FakeLayeredDocument, FlatteningCompositesTheVisibleLayersOntoOneBackground)
{
    FakeLayeredDocument document(2, 1, FourCC("GryX"), false);
    FakeDocument& half = document.LayerAt(1).pixels; // over white
    half.FillPlane(0, 0);
    half.SetSample(half.TransparencyPlane(), 0, 0, 255);
    // An opacity of 51 out of 255 is a fifth, so black over white leaves 255 * 4 / 5 = 204, the
    // value expected at the end.
    half.SetSample(half.TransparencyPlane(), 1, 0, 51);
    FakeLayeredDocument::Layer& hidden = document.AddLayer(Kind::Pixel, "Hidden");
    hidden.visible = false;
    // Made opaque so that it would cover both pixels alike if flattening took hidden layers in;
    // the differing results 0 and 204 rule that out.
    hidden.pixels.FillPlane(hidden.pixels.TransparencyPlane(), 255);
    document.AddLayer(Kind::GroupStart, "Group");
    document.Flatten();
    EXPECT_TRUE(document.HasBackground());
    // The count leaves out the background, which is still reached as LayerAt(0).
    EXPECT_EQ(document.LayerCount(), 0);
    EXPECT_EQ(document.target, 0);
    EXPECT_EQ(document.LayerAt(0).pixels.Sample(0, 0, 0), 0);
    EXPECT_EQ(document.LayerAt(0).pixels.Sample(0, 1, 0), 204);
}

// Runs inside the suspension and gets the control suite through the data pointer. It plays two
// events so that a single history entry proves they were merged, and returns a distinctive value
// that the test looks for in the result of SuspendHistory.
int32_t PlayFlattenTwice(void* data)
{
    const auto& control = *static_cast<const ActionControlSuite2*>(data);
    HostDescriptor answer = nullptr;
    control.Play(&answer, kEventFlatten, nullptr, kPlayInfoNoDialogs);
    control.Play(&answer, kEventFlatten, nullptr, kPlayInfoNoDialogs);
    return static_cast<int32_t>(FourCC("!TVM"));
}

// Plays no event, so the suspension around it has nothing to record; -5 shows that the callback's
// result still comes through.
int32_t PlayNothing(void*)
{
    return -5;
}

TEST(FakeAutomationHost, ASuspendedHistoryRecordsWhatWasPlayedAsOneEntry)
{
    FakeLayeredDocument layered(4, 4);
    layered.AddLayer(Kind::Pixel, "Layer 1");
    FakeAutomationHost host(layered);
    const auto& control = Acquire<ActionControlSuite2>(host, kActionControlSuiteName, 2);
    const auto& references = Acquire<ActionReferenceSuite2>(host, kActionReferenceSuiteName, 2);
    HostReference document = nullptr;
    references.Make(&document);
    // The reference names the target document, the one whose history is to be suspended.
    references.PutEnumerated(document, kClassDocument, kTypeOrdinal, kEnumTarget);
    const HostZString name = host.Descriptors().MakeZString(u"TolvanFilter");

    EXPECT_EQ(
        control.SuspendHistory(document, PlayFlattenTwice, const_cast<ActionControlSuite2*>(&control), name),
        static_cast<int32_t>(FourCC("!TVM")));
    // Both flattens appear as the one entry under the name passed in, after the initial "Open".
    EXPECT_EQ(host.HistoryNames(), (std::vector<std::string> { "Open", "TolvanFilter" }));
    EXPECT_EQ(control.SuspendHistory(document, PlayNothing, nullptr, name), -5);
    // Still two entries: a suspension in which nothing was played adds none.
    EXPECT_EQ(host.HistoryNames().size(), 2u);

    // Stepping back restores the state before the suspension.
    HostReference previous = nullptr;
    references.Make(&previous);
    references.PutEnumerated(previous, kClassHistoryState, kTypeOrdinal, kEnumPrevious);
    const auto& descriptors = Acquire<FullActionDescriptorSuite2>(host, kActionDescriptorSuiteName, 2);
    HostDescriptor select = nullptr;
    descriptors.basic.Make(&select);
    descriptors.PutReference(select, kKeyTarget, previous);
    HostDescriptor answer = nullptr;
    EXPECT_EQ(control.Play(&answer, kEventSelect, select, kPlayInfoNoDialogs), 0);
    // Flattening had removed Layer 1, so a count of 1 shows that the step back undid both plays at
    // once.
    EXPECT_EQ(host.Document().LayerCount(), 1);

    descriptors.basic.Free(select);
    references.Free(previous);
    references.Free(document);
    host.Descriptors().ReleaseZString(name);
    // The descriptor suite is left out on purpose, so that the next audit has something to report.
    for (const char* suite : { kActionControlSuiteName, kActionReferenceSuiteName })
        host.BasicSuite()->ReleaseSuite(suite, 2);
    EXPECT_NE(host.Audit(), ""); // the descriptor suite is still held
    host.BasicSuite()->ReleaseSuite(kActionDescriptorSuiteName, 2);
    EXPECT_EQ(host.Audit(), "");
    EXPECT_TRUE(host.Violations().empty());
}

TEST(FakeAutomationHost, DescriptorValuesOfEveryTypeSurviveTheirByteForm)
{
    // Covers the nested cases too: an object within the descriptor, a reference of two elements
    // with the property before its container, and a list of mixed types.
    const DescriptorContent content {
        { FourCC("Wdth"), DescriptorValue::UnitFloat(kUnitPixels, 12.5) },
        { FourCC("Hrzn"), DescriptorValue::Enumerated(kTypeHorizontalLocation, kEnumLeft) },
        { FourCC("Clss"), DescriptorValue::Class(kClassLayer) },
        { FourCC("T   "),
            DescriptorValue::Object(kClassOffset, { { FourCC("Hrzn"), DescriptorValue::Integer(3) } }) },
        { FourCC("null"),
            DescriptorValue::Reference(
                { { ReferenceElement::Form::Property, kClassProperty, 0, kKeyItemIndex },
                    { ReferenceElement::Form::Index, kClassLayer, 0, 2 } }) },
        { FourCC("List"),
            DescriptorValue::List({ DescriptorValue::Text(u"a"), DescriptorValue::Boolean(true) }) },
    };
    DescriptorContent parsed;
    ASSERT_TRUE(ParseDescriptor(SerializeDescriptor(content), parsed));
    EXPECT_EQ(parsed, content);

    // Objects nested beyond the limit are refused rather than recursed into.
    DescriptorValue deep = DescriptorValue::Integer(1);
    // Each pass wraps the previous value in one more object, giving 40 levels against the limit of
    // 32.
    for (int i = 0; i < 40; ++i)
        deep = DescriptorValue::Object(kClassOffset, { { FourCC("In  "), deep } });
    EXPECT_FALSE(ParseDescriptor(SerializeDescriptor({ { FourCC("Deep"), deep } }), parsed));
}

TEST(FakeAutomationHost, FloatsAndUnitFloatsReadAsEachOther)
{
    FakeAutomationHost host(FakeLayeredDocument(4, 4));
    const auto& suite = Acquire<FullActionDescriptorSuite2>(host, kActionDescriptorSuiteName, 2);
    HostDescriptor d = nullptr;
    suite.basic.Make(&d);
    suite.PutUnitFloat(d, FourCC("SSrw"), kUnitPixels, 300);
    suite.basic.PutFloat(d, FourCC("SSrr"), 240);
    double value = 0;
    DescriptorUnitID unit = 0;
    EXPECT_EQ(suite.basic.GetFloat(d, FourCC("SSrw"), &value), 0);
    // Reading a unit float as a plain float gives the number and drops the unit.
    EXPECT_EQ(value, 300);
    EXPECT_EQ(suite.GetUnitFloat(d, FourCC("SSrr"), &unit, &value), 0);
    EXPECT_EQ(value, 240);
    // The other way round, a plain float reads as a unit float whose unit is kUnitNone.
    EXPECT_EQ(unit, kUnitNone);
    int32_t integer = 0;
    // The leniency ends there: a unit float is refused as an integer, not converted.
    EXPECT_NE(suite.basic.GetInteger(d, FourCC("SSrw"), &integer), 0);

    // Whatever is left alive shows in the audit.
    const auto& lists = Acquire<ActionListSuite1>(host, kActionListSuiteName, 1);
    HostList list = nullptr;
    lists.Make(&list);
    // A find result of 0 means that the audit begins with these two lines; the suites still held
    // at this point may add text after them.
    EXPECT_EQ(host.Audit().find("1 descriptor(s) were left\n1 list(s) were left\n"), 0u);
    lists.Free(list);
    suite.basic.Free(d);
    EXPECT_NE(suite.basic.Free(d), 0); // a second free is caught, not carried out
    host.BasicSuite()->ReleaseSuite(kActionListSuiteName, 1);
    host.BasicSuite()->ReleaseSuite(kActionDescriptorSuiteName, 2);
    // With everything freed and released, only the second free remains in the audit: a recorded
    // problem stays on after the object is gone.
    EXPECT_EQ(host.Audit(), "free descriptor: not a live descriptor\n");
}

} // namespace
