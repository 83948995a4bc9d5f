// The disclosure layout: its stored state, the button's picture, which controls fold away, and
// the state shared by layouts of one key.
#include "ui/DisclosureLayout.h"

#include "app/ProductIdentity.h"
#include "base/TolvanParameterKeys.h"

#include <QApplication>
#include <QLabel>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <memory>

// LeakSanitizer looks this function up by its unmangled name, hence the C linkage. The line it
// returns drops leak reports whose stack passes through the offscreen platform plugin.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}

namespace {

// QApplication keeps a reference to the count and uses the argument array for its whole life, so
// both are globals that outlive every fixture.
int gArgumentCount = 1;
char gName[] = "test";
char* gArguments[] = { gName, nullptr };

// The full settings key is spelled out, with the layout's number in brackets, so a change of its
// format, which would lose states already stored, fails here.
const QString kStoredKey = QStringLiteral("FilterDialog/Disclosure Control (1684239215)");

// QIcon has no equality operator, so icons are compared as images of one size and one pixel
// format.
QImage Picture(const QIcon& icon)
{
    return icon.pixmap(12, 12).toImage().convertToFormat(QImage::Format_ARGB32);
}

// A window holding a layout with a header label, one always-visible control and one that folds.
struct Panel {
    // The labels exist before this body runs, as their member initializers come first. The window
    // owns the layout once setLayout is called, so nothing here deletes it.
    explicit Panel(int key)
        : layout(new DisclosureLayout(key))
    {
        auto* header = new QHBoxLayout;
        header->addWidget(new QLabel(QStringLiteral("Header")));
        layout->AddHeaderLayout(header);
        window.setLayout(layout);
        layout->AddControl(always, true);
        layout->AddControl(folding, false);
        // A child widget reports itself invisible until its window is shown, so every visibility
        // check in the tests depends on this call.
        window.show();
    }

    QWidget window;
    DisclosureLayout* layout;
    QLabel* always = new QLabel(QStringLiteral("always"));
    QLabel* folding = new QLabel(QStringLiteral("folding"));
};

class DisclosureLayoutTest : public testing::Test {
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes googletest skip the test body, so no test runs against
        // the user's own settings when there is no temporary directory.
        ASSERT_TRUE(home.isValid());
        // Affects only QSettings objects created later, so it must precede every Panel. Each test
        // gets a new directory and so begins with no stored state.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, home.path());
        // A default-constructed QSettings finds its store by these two names, which is what the
        // tests use to read and write states.
        QCoreApplication::setOrganizationName(QStringLiteral("Quorvane"));
        QCoreApplication::setApplicationName(QStringLiteral("tolvan3"));
        RegisterProductResources();
    }
    void TearDown() override { UnregisterProductResources(); }

    // Declared first because pixmaps need a running application: the pictures below are made after
    // it and destroyed before it.
    QApplication application { gArgumentCount, gArguments };
    QTemporaryDir home;
    const QImage closed = Picture(QIcon(QStringLiteral(":/icons/disclosure_closed.png")));
    const QImage opened = Picture(QIcon(QStringLiteral(":/icons/disclosure_opened.png")));
};

TEST_F(DisclosureLayoutTest, StartsClosedAndAClickOpensAndStoresIt)
{
    ASSERT_FALSE(closed.isNull());
    // If both pictures were the same, the icon checks below could not tell open from closed.
    ASSERT_NE(closed, opened);
    Panel panel(TolvanParameterKeys::kDocumentSizeDisclosure);
    QToolButton* button = panel.layout->DisclosureButton();
    EXPECT_EQ(button->objectName(), QStringLiteral("DisclosureButton"));
    EXPECT_EQ(Picture(button->icon()), closed);
    EXPECT_TRUE(panel.always->isVisible());
    EXPECT_FALSE(panel.folding->isVisible());
    // Even the state read at construction is written back.
    EXPECT_EQ(QSettings().value(kStoredKey), QVariant(false));

    QSignalSpy clicked(panel.layout, &DisclosureLayout::disclosureClicked);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_TRUE(panel.folding->isVisible());
    EXPECT_EQ(Picture(button->icon()), opened);
    EXPECT_EQ(QSettings().value(kStoredKey).toBool(), true);
    // Fatal, because the next line reads the first recorded emission. Its single argument is the
    // new state.
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked.at(0).at(0), QVariant(true));

    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(panel.folding->isVisible());
    EXPECT_EQ(Picture(button->icon()), closed);
    EXPECT_EQ(QSettings().value(kStoredKey).toBool(), false);
    // The spy keeps earlier emissions, so the second click is at index 1.
    EXPECT_EQ(clicked.at(1).at(0), QVariant(false));
}

TEST_F(DisclosureLayoutTest, ClosingLeavesAlwaysVisibleControlsAloneOpeningShowsAll)
{
    Panel panel(7);
    panel.layout->SetOpen(true);
    panel.always->hide(); // hidden by some other code
    panel.layout->SetOpen(false);
    EXPECT_FALSE(panel.always->isVisible());
    EXPECT_FALSE(panel.folding->isVisible());
    // The reverse of the case above: closing neither shows a hidden control of this kind nor hides
    // a shown one, even when the layout is closed already.
    panel.always->show();
    panel.layout->SetOpen(false);
    EXPECT_TRUE(panel.always->isVisible());
    panel.layout->SetOpen(true);
    EXPECT_TRUE(panel.always->isVisible());
    EXPECT_TRUE(panel.folding->isVisible());

    // A control added while open stays as it is; one added while closed folds at once.
    auto* late = new QLabel(QStringLiteral("late"));
    panel.layout->AddControl(late, false);
    QApplication::processEvents(); // the layout shows a new child of a visible window from the event loop
    EXPECT_TRUE(late->isVisible());
    panel.layout->SetOpen(false);
    auto* closedLate = new QLabel(QStringLiteral("closed late"));
    panel.layout->AddControl(closedLate, false);
    // The deferred show has had its chance to run by now, so the check proves that it does not
    // undo the fold.
    QApplication::processEvents();
    EXPECT_FALSE(closedLate->isVisible());
}

TEST_F(DisclosureLayoutTest, WithoutItsButtonTheControlsAreNotIndented)
{
    Panel panel(7);
    // Applies the layout at once instead of waiting for an event, so the x read next is up to
    // date.
    panel.window.layout()->activate();
    const int indented = panel.always->x();
    panel.layout->HideDisclosureButton();
    panel.window.layout()->activate();
    EXPECT_FALSE(panel.layout->DisclosureButton()->isVisible());
    // Only the shift is compared, so the margins of the current style do not matter.
    EXPECT_EQ(panel.always->x(), indented - 17);
}

TEST_F(DisclosureLayoutTest, LayoutsOfOneKeyShareTheirState)
{
    Panel first(TolvanParameterKeys::kDocumentSizeDisclosure);
    QTest::mouseClick(first.layout->DisclosureButton(), Qt::LeftButton);
    // Built after the click and never clicked itself, so its open state can only come from the
    // first panel's.
    Panel second(TolvanParameterKeys::kDocumentSizeDisclosure);
    EXPECT_TRUE(second.layout->IsOpen());
    EXPECT_TRUE(second.folding->isVisible());
    Panel other(-5);
    EXPECT_FALSE(other.layout->IsOpen());
    // Stored without a click, since construction writes the state back. A negative key keeps its
    // sign in the name.
    EXPECT_TRUE(QSettings().contains(QStringLiteral("FilterDialog/Disclosure Control (-5)")));
}

TEST_F(DisclosureLayoutTest, AHandEditedStateIsHeldToABoolean)
{
    // QVariant turns any text other than empty, "0" or "false" into true, so a plain toBool()
    // would open the layout for this value.
    QSettings().setValue(kStoredKey, QStringLiteral("maybe"));
    Panel panel(TolvanParameterKeys::kDocumentSizeDisclosure);
    EXPECT_FALSE(panel.layout->IsOpen());
    // The text "true" is accepted as well as a real boolean. It is set after the first panel,
    // whose construction writes its own state to the same key.
    QSettings().setValue(kStoredKey, QStringLiteral("true"));
    Panel open(TolvanParameterKeys::kDocumentSizeDisclosure);
    EXPECT_TRUE(open.layout->IsOpen());
}

} // namespace
