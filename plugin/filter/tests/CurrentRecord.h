// Test fixture: a stand-in host whose filter record is the plug-in's current one, with the host
// suites acquired the way the selector dispatcher acquires them for a call.
#pragma once

#include "plugin/filter/HostGlobals.h"
#include "plugin/filter/PluginAllocation.h"
#include "plugin/filter/QVPhotoshopUtil.h"
#include "testing/hostkit/FakeHost.h"

#include <functional>
#include <utility>

class CurrentRecord {
public:
    explicit CurrentRecord(FakeDocument document, FakeHost::RunMode mode = FakeHost::RunMode::Interactive,
        const DescriptorContent& descriptor = {}, std::function<void(FilterRecord&)> adjust = {},
        std::function<void(FakeHost&)> script = {})
        : host(std::move(document))
    {
        host.adjustRecord = std::move(adjust);
        if (script)
            script(host);
        record = host.PrepareRecord(mode, descriptor);
        gFilterRecord = record;
        AcquireSuites();
    }

    ~CurrentRecord()
    {
        ReleaseSuites();
        gFilterRecord = nullptr;
        QVPhotoshopUtil::ResetOutputOnNewLayerCacheForTests();
        PluginAllocation::SetFailureHookForTests({});
    }

    CurrentRecord(const CurrentRecord&) = delete;
    CurrentRecord& operator=(const CurrentRecord&) = delete;

    void AcquireSuites()
    {
        s_SPBasic = record->sSPBasic;
        if (s_SPBasic == nullptr)
            return;
        s_SPChannelPorts = Acquire<ChannelPortsSuite>(kChannelPortsSuiteName, 3);
        s_SPRegistry = Acquire<DescriptorRegistrySuite1>(kDescriptorRegistrySuiteName, 1);
        s_PSActionDescriptor = Acquire<ActionDescriptorSuite2>(kActionDescriptorSuiteName, 2);
        s_PSHandleSuite = Acquire<HandleSuite2>(kHandleSuiteName, 2);
        s_PSColorSpace = Acquire<ColorSpaceSuite1>(kColorSpaceSuiteName, 1);
        s_ASZString = Acquire<ZStringSuite1>(kZStringSuiteName, 1);
    }

    void ReleaseSuites()
    {
        Release(s_SPChannelPorts, kChannelPortsSuiteName, 3);
        Release(s_SPRegistry, kDescriptorRegistrySuiteName, 1);
        Release(s_PSActionDescriptor, kActionDescriptorSuiteName, 2);
        Release(s_PSHandleSuite, kHandleSuiteName, 2);
        Release(s_PSColorSpace, kColorSpaceSuiteName, 1);
        Release(s_ASZString, kZStringSuiteName, 1);
        s_SPBasic = nullptr;
    }

    FakeHost host;
    FilterRecord* record = nullptr;

private:
    template <typename Suite> const Suite* Acquire(const char* name, int32_t version)
    {
        const void* suite = nullptr;
        if (s_SPBasic->AcquireSuite(name, version, &suite) != 0)
            return nullptr;
        return static_cast<const Suite*>(suite);
    }

    template <typename Suite> void Release(const Suite*& suite, const char* name, int32_t version)
    {
        if (suite != nullptr && s_SPBasic != nullptr)
            s_SPBasic->ReleaseSuite(name, version);
        suite = nullptr;
    }
};

// The sample of plane p at (x, y) in PatternDocument.
inline double PatternValue(int plane, int x, int y, int depth)
{
    const int v = (x + 3 * y + 7 * plane) % 200;
    return depth == 8 ? v : depth == 16 ? v * 100.0 : static_cast<float>(v / 200.0);
}

// A document whose sample of plane p at (x, y) is (x + 3y + 7p) modulo 200, times 100 at 16 bits
// and divided by 200 for float: every sample tells where it came from.
inline FakeDocument PatternDocument(int width, int height, int depth = 8, int imageMode = kImageModeRGBColor,
    FakeDocument::Layer layer = FakeDocument::Layer::Background)
{
    FakeDocument document(width, height, depth, imageMode, layer);
    for (int p = 0; p < document.PlaneCount(); ++p)
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                document.SetSample(p, x, y, PatternValue(p, x, y, depth));
    return document;
}
