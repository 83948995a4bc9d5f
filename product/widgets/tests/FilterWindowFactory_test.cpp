// The product's window factory: which window it builds, and that a window goes only once whether
// its parent or its pointer lets go first.
#include "product/widgets/FilterWindowFactory.h"

#include "app/ProductIdentity.h"
#include "product/widgets/TolvanDialog.h"
#include "settings/GeneralFilter.h"
#include "testing/FakeHostAdapter.h"
#include "testing/TemporaryHomes.h"
#include "ui/FilterWindow.h"
#include "ui/PresetGroupbox.h"

#include <QApplication>
#include <QPointer>
#include <QSettings>

#include <gtest/gtest.h>

#include <memory>

// LeakSanitizer calls this hook by name for built-in suppressions. The pattern drops only leaks
// whose stack passes through the offscreen platform plugin, so leaks elsewhere are still reported.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}

namespace {

// Runs during static initialization, before a fixture creates its QApplication or touches
// QSettings.
TemporaryHomes* const gHomes = TemporaryHomes::Install();

// QApplication keeps references to these, so they live at namespace scope and outlast each
// fixture.
int argc = 1;
char programName[] = "test";
char* argv[] = { programName, nullptr };

class FilterWindowFactoryTest : public testing::Test {
protected:
    void SetUp() override
    {
        QSettings().clear();
        RegisterProductResources();
        host.documentRect = IntRect(0, 0, 100, 100);
        host.layerRect = IntRect(0, 0, 100, 100);
        generalFilter = CreateGeneralFilter(&host, 0);
        ASSERT_NE(generalFilter, nullptr);
    }

    void TearDown() override
    {
        // The test body has returned by now, so the windows held in its local pointers are gone
        // before the filter is.
        DestroyGeneralFilter(generalFilter);
        UnregisterProductResources();
    }

    // Declared first, so it is built before the other members and destroyed after them; no widget
    // may exist without it.
    QApplication application { argc, argv };
    FakeHostAdapter host;
    IGeneralFilter* generalFilter = nullptr;
};

TEST_F(FilterWindowFactoryTest, GenericGivesThePlainWindowOtherwiseTheProductsEditor)
{
    const std::shared_ptr<FilterWindow> generic = CreateFilterWindow(nullptr, true, gGeneralFilter);
    ASSERT_NE(generic, nullptr);
    // Compares the exact class, since a cast to FilterWindow would also accept the product's
    // subclass.
    EXPECT_STREQ(generic->metaObject()->className(), "FilterWindow");

    const std::shared_ptr<FilterWindow> product = CreateFilterWindow(nullptr, false, gGeneralFilter);
    auto* const dialog = qobject_cast<TolvanDialog*>(product.get());
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->CancelledFlag(), 1);
    // Not initialized yet: the caller builds it.
    EXPECT_FALSE(dialog->ControlsBuilt());
    dialog->Initialize();
    EXPECT_TRUE(dialog->ControlsBuilt());
    ASSERT_NE(dialog->SizePresets(), nullptr);
    EXPECT_EQ(dialog->SizePresets()->CurrentReference(), QStringLiteral("Factory: Default"));
}

TEST_F(FilterWindowFactoryTest, AWindowGoesOnceWhicheverOwnerLetsGoFirst)
{
    for (const bool generic : { true, false }) {
        SCOPED_TRACE(generic ? "generic" : "product");
        // The parent first.
        auto parent = std::make_unique<QWidget>();
        std::shared_ptr<FilterWindow> window = CreateFilterWindow(parent.get(), generic, gGeneralFilter);
        const QPointer<FilterWindow> watched(window.get());
        // The parent deletes its child while the shared pointer still holds it.
        parent.reset();
        EXPECT_TRUE(watched.isNull());
        // Must not delete the window again; a second delete would show as a crash, not as a failed
        // expectation.
        window.reset();

        // The pointer first.
        parent = std::make_unique<QWidget>();
        window = CreateFilterWindow(parent.get(), generic, gGeneralFilter);
        const QPointer<FilterWindow> second(window.get());
        window.reset();
        EXPECT_TRUE(second.isNull());
        // A child still listed here would be deleted again when the parent goes at the end of this
        // pass.
        EXPECT_TRUE(parent->findChildren<FilterWindow*>().isEmpty());
    }
}

} // namespace
