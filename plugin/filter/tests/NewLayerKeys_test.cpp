// The keys a detached run records for output on a new layer, and their removal when a recorded
// descriptor is read back: the server never sees the keys of an earlier new-layer run.
// The queues first: their slot buffer is named like a word Qt's headers define.
#include "plugin/filter/tests/LoopbackGlobals.h"

#include "base/FilterParameters.h"
#include "ipc/MessageFields.h"
#include "plugin/filter/PhotoshopSelectorHandler.h"
#include "plugin/filter/QVPhotoshopUtil.h"
#include "plugin/filter/tests/CurrentRecord.h"
#include "testing/ipc/PrivateRuntimeDir.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The reference to an array of five takes a literal of four characters and its terminator, so a
// key of another length does not compile.
DescriptorKeyID Key(const char (&code)[5])
{
    return static_cast<DescriptorKeyID>(FourCharCode(code));
}

// The value under key; a missing one fails the test and reads as a text no key holds.
DescriptorValue ValueOf(const DescriptorContent& content, DescriptorKeyID key)
{
    if (const DescriptorValue* value = FindDescriptorValue(content, key))
        return *value;
    ADD_FAILURE() << "nothing recorded under the key " << std::hex << key;
    return DescriptorValue::Text(u"(missing)");
}

// Keeps the recorded order and any duplicates, so that comparing two lists checks both.
std::vector<DescriptorKeyID> KeysOf(const DescriptorContent& content)
{
    std::vector<DescriptorKeyID> keys;
    for (const DescriptorEntry& entry : content)
        keys.push_back(entry.key);
    return keys;
}

class NewLayerKeys : public ipctest::PrivateRuntimeDirTest {
protected:
    void TearDown() override
    {
        // The answering thread is joined first: it holds a reference to a channel of the run
        // object that the next line destroys.
        server.reset();
        gFilterGlobals.reset();
        PrivateRuntimeDirTest::TearDown();
    }

    // A detached run whose server answers the request for the new layer's keys.
    void DetachedRunAnswering(const msgGetNewLayerParametersResponse& answer)
    {
        ConnectionSettings settings;
        settings.pluginReceiveMs = 0;
        auto run = std::make_unique<LoopbackGlobals>(UniqueName(), UniqueName(), settings);
        server = std::make_unique<AnswerOnRequest>(
            *run->outgoingChannel(), msgGetNewLayerParameters::kSelector, answer);
        run->detached = true;
        // Moving the pointer leaves the run object where it is, so the channel reference that the
        // answering thread already holds stays valid.
        gFilterGlobals = std::move(run);
    }

    std::unique_ptr<AnswerOnRequest> server;
};

TEST_F(NewLayerKeys, ADetachedRunRecordsThemBeforeTheParameters)
{
    msgGetNewLayerParametersResponse answer;
    WriteTextField(answer.productName, "Tolvan");
    WriteTextField(answer.fullName, "Tolvan Enlarge");
    answer.newLayerMode3 = 1;
    answer.newLayerMode4 = 0;
    // A name of 65 units: only 64 reach the host.
    std::fill(std::begin(answer.layerName), std::end(answer.layerName), u'L');
    DetachedRunAnswering(answer);

    CurrentRecord current(FakeDocument(4, 4, 8, kImageModeRGBColor, FakeDocument::Layer::Transparent));
    // Checked first, so that a document in the wrong state fails here and not later in one of the
    // recorded values.
    ASSERT_TRUE(QVPhotoshopUtil::LayerWithoutSelection());
    // The server is asked for the new layer's names and modes while the parameters are written,
    // which is why the answering thread was started beforehand.
    PhotoshopSelectorHandler::WriteParametersToHostScriptingSystem(
        { { FourCharCode("Intn"), int32_t(7) }, { FourCharCode("SSrw"), int32_t(320) } });
    current.host.FinishRun(0);
    const DescriptorContent* recorded = current.host.RecordedDescriptor();
    ASSERT_NE(recorded, nullptr);

    // The nine new-layer keys come first, then the two parameters. Comparing whole lists also
    // fails on a changed order or an extra key.
    EXPECT_EQ(KeysOf(*recorded),
        (std::vector<DescriptorKeyID> { Key("NLav"), Key("NLab"), Key("NLdu"), Key("NLde"), Key("NLis"),
            Key("NLlo"), Key("NLfn"), Key("NLfi"), Key("NLln"), Key("Intn"), Key("SSrw") }));
    EXPECT_EQ(ValueOf(*recorded, Key("NLav")), DescriptorValue::Text(u"4"));
    EXPECT_EQ(ValueOf(*recorded, Key("NLab")), DescriptorValue::Boolean(true));
    // The answer's newLayerMode3 of 1 is recorded as NLdu true, and its newLayerMode4 of 0 as NLde
    // false.
    EXPECT_EQ(ValueOf(*recorded, Key("NLdu")), DescriptorValue::Boolean(true));
    EXPECT_EQ(ValueOf(*recorded, Key("NLde")), DescriptorValue::Boolean(false));
    EXPECT_EQ(ValueOf(*recorded, Key("NLis")), DescriptorValue::Boolean(true));
    // The same 7 as Intn: the output level is taken from that parameter, and the next test shows
    // it left out when Intn is missing.
    EXPECT_EQ(ValueOf(*recorded, Key("NLlo")), DescriptorValue::Integer(7));
    EXPECT_EQ(ValueOf(*recorded, Key("NLfn")), DescriptorValue::Text(u"Tolvan"));
    EXPECT_EQ(ValueOf(*recorded, Key("NLfi")), DescriptorValue::Text(u"Tolvan Enlarge"));
    EXPECT_EQ(ValueOf(*recorded, Key("NLln")).text, std::u16string(64, u'L'));
}

TEST_F(NewLayerKeys, WithoutAnIntensityTheOutputLevelIsLeftOut)
{
    msgGetNewLayerParametersResponse answer;
    WriteTextField(answer.productName, "Tolvan");
    const char16_t name[] = u"Enlarged";
    // The array's range includes its terminator, so nine units are copied for the eight letters
    // and the name ends there.
    std::copy(std::begin(name), std::end(name), answer.layerName);
    DetachedRunAnswering(answer);

    CurrentRecord current(FakeDocument(4, 4));
    PhotoshopSelectorHandler::WriteParametersToHostScriptingSystem({ { FourCharCode("SSrw"), int32_t(320) } });
    current.host.FinishRun(0);
    const DescriptorContent* recorded = current.host.RecordedDescriptor();
    ASSERT_NE(recorded, nullptr);
    // A null pointer means that the key was not written at all, which is different from a level
    // recorded as zero.
    EXPECT_EQ(FindDescriptorValue(*recorded, Key("NLlo")), nullptr);
    EXPECT_EQ(ValueOf(*recorded, Key("NLis")), DescriptorValue::Boolean(false));
    EXPECT_EQ(ValueOf(*recorded, Key("NLln")).text, u"Enlarged");
}

TEST_F(NewLayerKeys, ReadingADescriptorDropsThemAndKeepsTheRest)
{
    // Nine new-layer keys and three others. NLrr has to be dropped as well, although the recording
    // test above does not expect it among the written keys.
    const DescriptorContent played = {
        { Key("NLav"), DescriptorValue::Text(u"4") },
        { Key("NLab"), DescriptorValue::Boolean(true) },
        { Key("NLdu"), DescriptorValue::Boolean(true) },
        { Key("NLde"), DescriptorValue::Boolean(false) },
        { Key("NLis"), DescriptorValue::Boolean(true) },
        { Key("NLlo"), DescriptorValue::Integer(7) },
        { Key("NLfn"), DescriptorValue::Text(u"Tolvan") },
        { Key("NLfi"), DescriptorValue::Text(u"Tolvan Enlarge") },
        { Key("NLrr"), DescriptorValue::Integer(1) },
        { Key("SSrw"), DescriptorValue::Integer(320) },
        { Key("Intn"), DescriptorValue::Integer(7) },
        { Key("Titl"), DescriptorValue::Text(u"Harbour") },
    };
    CurrentRecord current(FakeDocument(4, 4), FakeHost::RunMode::Played, played);
    // Unlike the writing tests, this one starts no answering thread; a plain run object is enough
    // for reading.
    gFilterGlobals = std::make_unique<FilterGlobals>();
    PluginParameters parameters;
    PhotoshopSelectorHandler::ReadParametersFromHostScriptingSystem(parameters);
    std::vector<ParameterKey> keys;
    for (const auto& entry : parameters)
        keys.push_back(entry.first);
    // Both lists are sorted, so the check is on which keys remain and not on the order in which
    // the parameters hold them.
    std::sort(keys.begin(), keys.end());
    std::vector<ParameterKey> expected { FourCharCode("SSrw"), FourCharCode("Intn"), FourCharCode("Titl") };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(keys, expected);
}

} // namespace
