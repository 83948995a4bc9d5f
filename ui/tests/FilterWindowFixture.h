// Shared set-up of the filter window's tests: a host adapter with several images that records
// every parameter hand-over, a filter whose in-preview tool a test chooses, a window subclass that
// opens the protected parts and counts hook calls, and a parameter control for the pages.
#pragma once

#include "app/ProductIdentity.h"
#include "settings/GeneralFilter.h"
#include "testing/FakeFilter.h"
#include "testing/FakeHostAdapter.h"
#include "testing/TemporaryHomes.h"
#include "ui/FilterWindow.h"
#include "ui/ParameterControl.h"

#include <QApplication>
#include <QSettings>

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

// Qt's offscreen platform plugin never frees its screen objects; that is not ours to report.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}

namespace filterwindowtest {

inline TemporaryHomes* const gHomes = TemporaryHomes::Install();

inline int argc = 1;
inline char programName[] = "test";
inline char* argv[] = { programName, nullptr };

// A host of several images (ids 10, 11, ...), the first current; stand-alone or server as a test
// chooses. Every SetImageParameters is recorded.
class BatchHost : public FakeHostAdapter {
public:
    explicit BatchHost(int count = 1, bool standalone = false)
        : standalone(standalone)
    {
        for (int i = 0; i < count; ++i)
            ids << 10 + i;
        current = ids.isEmpty() ? -1 : ids.first();
    }

    QList<int> ids;
    int current = -1;
    bool standalone = false;
    bool scripted = false;
    std::map<int, FilterParameters> parameters;
    std::vector<std::pair<int, FilterParameters>> handedOver;

    bool HasMultipleImages() override { return ids.size() > 1; }
    int GetImageCount() override { return static_cast<int>(ids.size()); }
    int GetCurrentImageID() override { return current; }
    bool SetCurrentImage(int id, bool) override
    {
        if (!ids.contains(id))
            return false;
        current = id;
        return true;
    }
    QList<int> GetImageIDs() override { return ids; }
    bool IsStandaloneHost() override { return standalone; }
    bool HasScriptedParameters() override { return scripted; }
    void SetImageParameters(int id, const FilterParameters& p) override
    {
        handedOver.emplace_back(id, p);
        if (ids.contains(id))
            parameters[id] = p;
    }
    FilterParameters GetImageParameters(int id) override
    {
        const auto it = parameters.find(id);
        return it == parameters.end() ? FilterParameters() : it->second;
    }
    // Pixels: every image serves the shared image buffer, except those whose file went away.
    std::set<int> gone;
    std::vector<int> loads;
    QList<int> removed;
    std::shared_ptr<QVImageBuffer> LoadImage(int id, PixelOrganization& format) override
    {
        loads.push_back(id);
        if (!ids.contains(id) || gone.count(id) != 0 || !image)
            return nullptr;
        format = pixelFormat;
        return image;
    }
    void RemoveImages(const QList<int>& which) override
    {
        for (const int id : which) {
            ids.removeAll(id);
            removed << id;
        }
    }
    // The ids the parameters were handed over for, in order.
    std::vector<int> HandedOverIds() const
    {
        std::vector<int> result;
        for (const auto& entry : handedOver)
            result.push_back(entry.first);
        return result;
    }
};

class ToolFilter : public FakeFilter {
public:
    bool inPreviewTool = false;
    bool HasInPreviewTool() const override { return inPreviewTool; }
};

// A control of one or more keys. It remembers every value pushed in; with echo set it answers a
// pushed value with an edit of its own (value + 1000), as a careless control would.
class TestControl : public ParameterControl {
public:
    explicit TestControl(QList<int> keys)
        : keys(std::move(keys))
    {
    }
    QList<int> ParameterKeys() const override { return keys; }
    void SetValueWithKey(int key, QVariant value) override
    {
        if (!keys.contains(key))
            return;
        shown.emplace_back(key, value);
        if (echo)
            emit ValueChanged(key, value.toInt() + 1000);
    }
    // The user's edit.
    void Edit(int key, const QVariant& value) { emit ValueChanged(key, value); }

    QList<int> keys;
    bool echo = false;
    std::vector<std::pair<int, QVariant>> shown;
};

// The window with its protected parts open and its hooks counted or chosen by the test.
class TestWindow : public FilterWindow {
public:
    explicit TestWindow(GeneralFilter* filterObject)
        : FilterWindow(filterObject)
        , redrawTimer(Session().RedrawTimer())
    {
        InstallSessionPolicy(std::make_unique<Policy>(*this));
    }

    using FilterWindow::AddGroupBox;
    using FilterWindow::AddParameterControl;
    using FilterWindow::AddParameterControlToWidget;
    using FilterWindow::AddTab;
    using FilterWindow::ConnectParameterControl;
    using FilterWindow::ControlMinimumWidth;
    using FilterWindow::CopyCurrentParametersToControls;
    using FilterWindow::OnToFlickrClicked;
    using FilterWindow::setInPreviewTool;
    using FilterWindow::thumbnailBusy;
    using FilterWindow::thumbnailFilter;

    // The session's parts the tests reach.
    QTimer& redrawTimer;
    void SetImageState(int imageId, const BatchImageState& state) { Session().SetImageState(imageId, state); }
    BatchImageState GetImageState(int imageId) { return Session().GetImageState(imageId); }

    int paneWidth = 300;
    int layoutMode = 0;
    bool flickrButton = true;
    std::set<int> keysWithoutRedraw;
    int titleUpdates = 0;
    int thumbnailUpdates = 0;
    // When set, ticks render the batch thumbnails as the window does; otherwise they are counted.
    bool realThumbnails = false;
    std::vector<std::pair<int, QVariant>> handledChanges;
    // Runs on the pages before the pane's fonts are set, as a product's controls would be added.
    std::function<void(TestWindow&)> addControls;

protected:
    // The redraw need the test chose; the rest as the generic session decides.
    class Policy : public FilterSessionPolicy {
    public:
        explicit Policy(TestWindow& window)
            : window(window)
        {
        }
        bool ParameterNeedsRedraw(int key) override { return window.keysWithoutRedraw.count(key) == 0; }

    private:
        TestWindow& window;
    };

    int ControlsPaneWidth() override { return paneWidth; }
    int ControlLayoutMode() override { return layoutMode; }
    bool ShowFlickrButton() override { return flickrButton; }
    void UpdateWindowTitle() override
    {
        ++titleUpdates;
        FilterWindow::UpdateWindowTitle();
    }
    void UpdateBatchThumbnail() override
    {
        ++thumbnailUpdates;
        if (realThumbnails)
            FilterWindow::UpdateBatchThumbnail();
    }
    void UpdateWidgetsForParameter(int key, QVariant value) override { handledChanges.emplace_back(key, value); }
    void CreateFilterControls() override
    {
        if (addControls)
            addControls(*this);
    }
};

inline void ProcessPendingEvents()
{
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
}

class FilterWindowFixture : public testing::Test {
protected:
    void SetUp() override
    {
        QSettings().clear();
        QSettings().sync();
        RegisterProductResources();
        // The tests decide when redraw steps run: no progressive second pass.
        QSettings().setValue(QStringLiteral("FilterDialog/Fake/Use Progressive Preview"), false);
    }

    void TearDown() override
    {
        window.reset();
        general.reset();
        UnregisterProductResources();
    }

    // The process-wide filter object over host, serving filter.
    void UseHost(IHostAdapter* host) { general = std::make_unique<GeneralFilter>(host, filter); }

    // A window over the host, built (Initialize) unless asked not to.
    TestWindow& MakeWindow(bool initialize = true, const std::function<void(TestWindow&)>& configure = nullptr)
    {
        window = std::make_unique<TestWindow>(general.get());
        if (configure)
            configure(*window);
        if (initialize)
            window->Initialize();
        return *window;
    }

    QApplication application { argc, argv };
    std::shared_ptr<ToolFilter> filter = std::make_shared<ToolFilter>();
    std::unique_ptr<GeneralFilter> general;
    std::unique_ptr<TestWindow> window;
};

} // namespace filterwindowtest
