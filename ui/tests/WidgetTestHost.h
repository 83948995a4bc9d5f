// A host for widget tests: scripted colour picks, host colours and the new-layer answer, behind
// a real process-wide filter object.
#pragma once

#include "settings/GeneralFilter.h"
#include "testing/FakeHostAdapter.h"

#include <QColor>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

class WidgetTestHost : public FakeHostAdapter {
public:
    // The next picks answer this colour; none: the user cancels.
    std::optional<QColor> pick;
    int pickCount = 0;
    // The colour each pick started from.
    QColor pickSeed;
    QColor foreground { 10, 20, 30 };
    QColor background { 200, 210, 220 };
    bool newLayerAvailable = false;

    int PickColor(int* status, unsigned short colour[4]) override
    {
        ++pickCount;
        pickSeed = QColor(colour[0], colour[1], colour[2]);
        if (!pick)
            return 1;
        *status = 0;
        colour[0] = static_cast<unsigned short>(pick->red());
        colour[1] = static_cast<unsigned short>(pick->green());
        colour[2] = static_cast<unsigned short>(pick->blue());
        return 0;
    }
    void GetForegroundColor(int* status, unsigned short out[4]) override { Fill(foreground, status, out); }
    void GetBackgroundColor(int* status, unsigned short out[4]) override { Fill(background, status, out); }
    bool IsOutputOnNewLayerAvailable() override { return newLayerAvailable; }

    // Equal models copy; grey becomes red = green = blue, as a host converts it.
    void ConvertColor(int fromSpace, const unsigned short in[4], int toSpace, unsigned short out[4]) override
    {
        if (fromSpace == static_cast<int>(ColorSpace::Gray) && toSpace == static_cast<int>(ColorSpace::RGB)) {
            std::fill(out, out + 3, in[0]);
            out[3] = 0;
            return;
        }
        FakeHostAdapter::ConvertColor(fromSpace, in, toSpace, out);
    }

private:
    static void Fill(const QColor& colour, int* status, unsigned short out[4])
    {
        *status = 0; // RGB
        out[0] = static_cast<unsigned short>(colour.red());
        out[1] = static_cast<unsigned short>(colour.green());
        out[2] = static_cast<unsigned short>(colour.blue());
    }
};

// The process-wide filter object over a host for the lifetime of the scope.
class ScopedGeneralFilter {
public:
    explicit ScopedGeneralFilter(IHostAdapter* host)
        : filter(CreateGeneralFilter(host, 0))
    {
    }
    ~ScopedGeneralFilter() { DestroyGeneralFilter(filter); }
    ScopedGeneralFilter(const ScopedGeneralFilter&) = delete;
    ScopedGeneralFilter& operator=(const ScopedGeneralFilter&) = delete;

    bool IsValid() const { return filter != nullptr; }

private:
    IGeneralFilter* const filter;
};
