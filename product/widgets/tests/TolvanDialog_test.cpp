// The product editor window driven as a person drives it: its panel, its options, the mode
// switch's effect on the tools, Space in the size fields and the enlargement-only sliders.
#include "app/ProductIdentity.h"
#include "base/ParameterKeys.h"
#include "base/PreferenceKeys.h"
#include "base/TolvanParameterKeys.h"
#include "filter/Filter.h"
#include "product/widgets/InPreviewCropRectangle.h"
#include "product/widgets/SizeLineEdit.h"
#include "product/widgets/TolvanDialog.h"
#include "product/widgets/TolvanModeSwitchView.h"
#include "product/widgets/TolvanResizeReportView.h"
#include "product/widgets/TolvanSizeView.h"
#include "settings/GeneralFilter.h"
#include "testing/FakeHostAdapter.h"
#include "testing/ImageFileFixtures.h"
#include "testing/TemporaryHomes.h"
#include "testing/ui/ModalWidgetDriver.h"
#include "ui/ComboBox.h"
#include "ui/ControlLayoutWidget.h"
#include "ui/CustomButton.h"
#include "ui/IntSliderControl.h"
#include "ui/IntSpinBox.h"
#include "ui/ParameterControl.h"
#include "ui/PresetGroupbox.h"
#include "ui/Preview.h"
#include "ui/SettingsTreeWidget.h"
#include "ui/TabWidget.h"
#include "ui/TemporaryHand.h"
#include "ui/ZoomLineEdit.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QStyleFactory>
#include <QStyleOptionComboBox>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libqoffscreen.so\n";
}

namespace {

TemporaryHomes* const gHomes = TemporaryHomes::Install();

int argc = 1;
char programName[] = "test";
char* argv[] = { programName, nullptr };

using namespace TolvanParameterKeys;

class DialogHost : public FakeHostAdapter {
public:
    bool standalone = false;
    // The current photograph's file (id 0) and the other photographs of a batch (ids from 1).
    QString currentPath;
    QStringList otherPaths;
    std::vector<FilterParameters> otherParameters;

    bool IsStandaloneHost() override { return standalone; }
    bool HasMultipleImages() override { return !otherPaths.isEmpty(); }
    int GetCurrentImageID() override
    {
        return currentPath.isEmpty() ? FakeHostAdapter::GetCurrentImageID() : 0;
    }
    QString GetImagePath(int id) override { return id == 0 ? currentPath : otherPaths.value(id - 1); }
    QList<int> GetImageIDs() override
    {
        QList<int> ids { 0 };
        for (int i = 0; i < otherPaths.size(); ++i)
            ids.append(i + 1);
        return ids;
    }
    FilterParameters GetImageParameters(int id) override
    {
        return id >= 1 && id <= int(otherParameters.size()) ? otherParameters[size_t(id - 1)]
                                                            : FakeHostAdapter::GetImageParameters(id);
    }
};

// The dialog with its protected hooks open.
class OpenDialog : public TolvanDialog {
public:
    using TolvanDialog::TolvanDialog;
    // What the session's policy answers.
    bool ParameterNeedsRedraw(int key) { return Session().Policy().ParameterNeedsRedraw(key); }
    bool ShouldLoadLastSettings() { return Session().ShouldLoadLastSettings(); }
};

class TolvanDialogTest : public testing::Test {
protected:
    void SetUp() override
    {
        QSettings().clear();
        RegisterProductResources();
        host.documentRect = IntRect(0, 0, 100, 100);
        host.layerRect = IntRect(0, 0, 100, 100);
        // No image to render: the preview stays empty and shows no error box.
        generalFilter = CreateGeneralFilter(&host, 0);
        ASSERT_NE(generalFilter, nullptr);
    }

    void TearDown() override
    {
        dialog.reset();
        DestroyGeneralFilter(generalFilter);
        UnregisterProductResources();
    }

    static QString ProgressiveKey()
    {
        return QStringLiteral("%1/%2/%3")
            .arg(QLatin1String(PreferenceKeys::kFilterDialogGroup), gGeneralFilter->GetFilter()->ShortName(),
                QLatin1String(PreferenceKeys::kUseProgressivePreview));
    }

    OpenDialog& Open()
    {
        dialog = std::make_unique<OpenDialog>(gGeneralFilter);
        dialog->Initialize();
        dialog->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        return *dialog;
    }

    static FilterParameters& Map() { return gGeneralFilter->CurrentParameters(); }

    QApplication application { argc, argv };
    DialogHost host;
    IGeneralFilter* generalFilter = nullptr;
    std::unique_ptr<OpenDialog> dialog;
};

TEST_F(TolvanDialogTest, PanelHoldsTheProductsControlsInOrder)
{
    OpenDialog& window = Open();
    ASSERT_TRUE(window.ControlsBuilt());
    QVBoxLayout* const column = window.ControlsPage()->Column();
    ASSERT_NE(column, nullptr);

    std::vector<QWidget*> widgets;
    QLayout* resetRow = nullptr;
    for (int i = 0; i < column->count(); ++i) {
        if (QWidget* const widget = column->itemAt(i)->widget())
            widgets.push_back(widget);
        else if (column->itemAt(i)->layout())
            resetRow = column->itemAt(i)->layout();
    }
    ASSERT_EQ(widgets.size(), 5u);
    EXPECT_EQ(widgets[0], window.ModeSwitch());
    EXPECT_EQ(widgets[1], window.SizePresets());
    EXPECT_EQ(qobject_cast<QGroupBox*>(widgets[2])->title(), QStringLiteral("Enlargement Tuning"));
    EXPECT_EQ(widgets[3], static_cast<QWidget*>(window.CropRectangle()));
    EXPECT_EQ(qobject_cast<QGroupBox*>(widgets[4])->title(), QStringLiteral("Sharpening For Output Medium"));
    ASSERT_NE(resetRow, nullptr);
    auto* const reset = window.findChild<QPushButton*>(QStringLiteral("ResetAllControls"));
    ASSERT_NE(reset, nullptr);
    EXPECT_EQ(reset->text(), QStringLiteral("Reset All Controls"));

    // The size view sits inside the size presets, whose label keeps its trailing blank.
    EXPECT_TRUE(window.SizePresets()->isAncestorOf(window.SizeView()));
    EXPECT_EQ(window.SizePresets()->PresetLabel()->text(), QStringLiteral("Document Size "));

    EXPECT_GE(window.SizeView()->minimumWidth(), 272);
    EXPECT_EQ(window.UploadButton(), nullptr);
    EXPECT_EQ(window.ControlsPane()->Mode(), 1);

    // Only the user's settings tree is shown.
    EXPECT_TRUE(window.UserTree()->isVisible());
    EXPECT_FALSE(window.FactoryTree()->isVisible());
}

TEST_F(TolvanDialogTest, StartSwitchesProgressivePreviewOff)
{
    QSettings().setValue(ProgressiveKey(), true);
    Open();
    EXPECT_FALSE(QSettings().value(ProgressiveKey()).toBool());
}

TEST_F(TolvanDialogTest, ModeSwitchChoosesTheToolAndTheCropRectangle)
{
    OpenDialog& window = Open();
    ASSERT_NE(window.InPreviewButton(), nullptr);

    for (const int mode : { kResize, kStretch }) {
        QTest::mouseClick(window.ModeSwitch()->Button(kCropAndResize), Qt::LeftButton);
        QTest::mouseClick(window.ModeSwitch()->Button(mode), Qt::LeftButton);
        EXPECT_FALSE(window.InPreviewButton()->isEnabled());
        EXPECT_EQ(window.Tool(), 0);
        EXPECT_FALSE(window.CropRectangle()->QGraphicsItem::isVisible());
    }
    QTest::mouseClick(window.ModeSwitch()->Button(kCropAndResize), Qt::LeftButton);
    EXPECT_TRUE(window.InPreviewButton()->isEnabled());
    EXPECT_EQ(window.Tool(), 1);
    EXPECT_TRUE(window.CropRectangle()->QGraphicsItem::isVisible());
}

TEST_F(TolvanDialogTest, OnlyRenderingKeysRedraw)
{
    OpenDialog& window = Open();
    for (const int key : { ParameterKeys::kCropLeft, ParameterKeys::kCropTop, ParameterKeys::kCropRight,
             ParameterKeys::kCropBottom, kResizeUnit, kAutoRotate, kRenderRun, kScripted, kDuplicateImage,
             kOriginalWidth, kOriginalHeight, kWidthLastTouched })
        EXPECT_FALSE(window.ParameterNeedsRedraw(key)) << FourCharCodeText(key).toStdString();
    for (const int key : { kSharpenAmount, kGrainAmount, kWidth, kRetargetMethod })
        EXPECT_TRUE(window.ParameterNeedsRedraw(key)) << FourCharCodeText(key).toStdString();
}

TEST_F(TolvanDialogTest, SharpeningAndGrainOnlyForEnlargements)
{
    OpenDialog& window = Open();
    ParameterControl* const sharpen = window.ControlByKey().value(kSharpenAmount);
    ParameterControl* const grain = window.ControlByKey().value(kGrainAmount);
    ASSERT_NE(sharpen, nullptr);
    ASSERT_NE(grain, nullptr);

    window.OnUIParameterChanged(kRetargetMethod, kCropAndResize);
    for (const int key : { ParameterKeys::kCropLeft, ParameterKeys::kCropTop })
        window.OnUIParameterChanged(key, 0.0);
    for (const int key : { ParameterKeys::kCropRight, ParameterKeys::kCropBottom })
        window.OnUIParameterChanged(key, 1.0);

    struct Case {
        int width;
        int height;
        bool enabled;
    };
    for (const Case& c : { Case { 80, 120, true }, Case { 80, 80, false }, Case { 100, 100, false },
             Case { 101, 100, true } }) {
        window.OnUIParameterChanged(kWidth, c.width);
        window.OnUIParameterChanged(kHeight, c.height);
        EXPECT_EQ(sharpen->isEnabled(), c.enabled) << c.width << " x " << c.height;
        EXPECT_EQ(grain->isEnabled(), c.enabled) << c.width << " x " << c.height;
    }

    // At the layer's own size, a crop on any side makes the render an enlargement, and taking it
    // back makes it none.
    window.OnUIParameterChanged(kWidth, 100);
    window.OnUIParameterChanged(kHeight, 100);
    ASSERT_FALSE(sharpen->isEnabled());
    const std::pair<int, double> edges[]
        = { { ParameterKeys::kCropLeft, 0.0 }, { ParameterKeys::kCropTop, 0.0 },
              { ParameterKeys::kCropRight, 1.0 }, { ParameterKeys::kCropBottom, 1.0 } };
    for (const auto& [key, uncropped] : edges) {
        window.OnUIParameterChanged(key, uncropped == 0.0 ? 0.2 : 0.8);
        EXPECT_TRUE(sharpen->isEnabled()) << FourCharCodeText(key).toStdString();
        EXPECT_TRUE(grain->isEnabled()) << FourCharCodeText(key).toStdString();
        window.OnUIParameterChanged(key, uncropped);
        EXPECT_FALSE(sharpen->isEnabled()) << FourCharCodeText(key).toStdString();
        EXPECT_FALSE(grain->isEnabled()) << FourCharCodeText(key).toStdString();
    }
    // And so does either side of the size alone.
    for (const int key : { kWidth, kHeight }) {
        window.OnUIParameterChanged(key, 120);
        EXPECT_TRUE(sharpen->isEnabled()) << FourCharCodeText(key).toStdString();
        window.OnUIParameterChanged(key, 100);
        EXPECT_FALSE(sharpen->isEnabled()) << FourCharCodeText(key).toStdString();
    }
}

TEST_F(TolvanDialogTest, SpaceInASizeFieldShowsTheOriginalWithTheHand)
{
    OpenDialog& window = Open();
    auto* const field = window.SizeView()->findChild<SizeLineEdit*>();
    ASSERT_NE(field, nullptr);
    field->setFocus();
    const QString before = field->text();
    SetTemporaryHandActive(false);

    QTest::keyPress(field, Qt::Key_Space);
    EXPECT_EQ(field->text(), before);
    EXPECT_TRUE(IsTemporaryHandActive());
    QTest::keyRelease(field, Qt::Key_Space);
    SetTemporaryHandActive(false);
}

// Space is decided as it comes, for the widget that has the keyboard then, made with the window or
// after it: one with no use for Space shows the original with the hand while it is held and is
// never pressed; a text field, a list and a checkable button keep their own Space.
TEST_F(TolvanDialogTest, SpaceIsTheHandUnlessTheWidgetWithTheKeyboardUsesIt)
{
    OpenDialog& window = Open();
    QWidget* const column = window.ControlsPage()->widget();
    ASSERT_NE(column, nullptr);
    // Made after the window was built, as a box's or a mode's own controls are.
    auto* const laterButton = new QPushButton(QStringLiteral("Later"), column);
    auto* const laterField = new QLineEdit(column);
    auto* const laterList = new QComboBox(column);
    laterList->setEditable(true);
    // A plain closed list, which leaves its keys' shortcut checks to travel on to the window.
    auto* const laterClosedList = new QComboBox(column);
    laterClosedList->addItems({ QStringLiteral("one"), QStringLiteral("two") });
    for (QWidget* const widget :
        std::initializer_list<QWidget*> { laterButton, laterField, laterList, laterClosedList })
        widget->show();
    IntSliderControl* const sharpen
        = qobject_cast<IntSliderControl*>(window.ControlByKey().value(kSharpenAmount));
    ASSERT_NE(sharpen, nullptr);
    sharpen->setEnabled(true);
    QPushButton* const reset = window.findChild<QPushButton*>(QStringLiteral("ResetAllControls"));
    QPushButton* const resize = window.ModeSwitch()->Button(kResize);
    ComboBox* const unitMenu = window.SizeView()->UnitMenu();
    ASSERT_NE(reset, nullptr);

    int clicks = 0;
    for (QPushButton* const button : { laterButton, reset, window.OkButton() })
        QObject::connect(button, &QPushButton::clicked, [&clicks] { ++clicks; });
    // Kept: a field that takes Space and has no character for it (the zoom field reads a percentage).
    enum class Outcome { Hand, Typed, Kept, Opened, Toggled };
    const struct {
        const char* name;
        QWidget* widget;
        Outcome outcome;
    } rows[] = {
        { "a push button made later", laterButton, Outcome::Hand },
        { "Reset All Controls", reset, Outcome::Hand },
        { "OK", window.OkButton(), Outcome::Hand },
        { "a spin box", sharpen->NumberField(), Outcome::Hand },
        { "the settings tree", window.UserTree(), Outcome::Hand },
        { "a size field", window.SizeView()->WidthField(), Outcome::Hand },
        { "a text field made later", laterField, Outcome::Typed },
        { "the zoom field", window.ZoomField(), Outcome::Kept },
        { "an editable list made later", laterList, Outcome::Typed },
        { "a closed list", unitMenu, Outcome::Opened },
        { "a closed list made later", laterClosedList, Outcome::Opened },
        { "a mode button", resize, Outcome::Toggled },
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        ASSERT_NE(row.widget, nullptr);
        row.widget->setFocus();
        // A field inside a list hands the keyboard to it, or the list to its field.
        QWidget* const focus = window.focusWidget();
        ASSERT_TRUE(
            focus == row.widget || focus->focusProxy() == row.widget || row.widget->focusProxy() == focus);
        QLineEdit* const text = qobject_cast<QLineEdit*>(row.widget) ? qobject_cast<QLineEdit*>(row.widget)
            : qobject_cast<QComboBox*>(row.widget) ? qobject_cast<QComboBox*>(row.widget)->lineEdit()
                                                   : nullptr;
        const QString textBefore = text ? text->text() : QString();
        const bool checkedBefore = resize->isChecked();
        const int spinBefore = sharpen->NumberField()->value();
        SetTemporaryHandActive(false);

        QTest::keyPress(focus, Qt::Key_Space);
        EXPECT_EQ(IsTemporaryHandActive(), row.outcome == Outcome::Hand);
        EXPECT_EQ(window.PreviewScene()->IsShowingOriginal(), row.outcome == Outcome::Hand);
        QTest::keyRelease(focus, Qt::Key_Space);
        EXPECT_FALSE(IsTemporaryHandActive()) << "the release ends the hand";
        EXPECT_FALSE(window.PreviewScene()->IsShowingOriginal());

        EXPECT_EQ(clicks, 0) << "Space pressed a push button";
        EXPECT_EQ(sharpen->NumberField()->value(), spinBefore);
        if (text)
            EXPECT_EQ(
                text->text(), row.outcome == Outcome::Typed ? textBefore + QLatin1Char(' ') : textBefore);
        auto* const list = qobject_cast<QComboBox*>(row.widget);
        EXPECT_EQ(list && !list->isEditable() && list->view()->isVisible(), row.outcome == Outcome::Opened);
        if (list)
            list->hidePopup();
        if (row.outcome == Outcome::Toggled)
            EXPECT_TRUE(resize->isChecked());
        else
            EXPECT_EQ(resize->isChecked(), checkedBefore);
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(window.CancelledFlag(), 1);
    }
}

TEST_F(TolvanDialogTest, LastSettingsLoadUnlessAPlugInDeliveredParameters)
{
    struct Case {
        bool standalone;
        bool validHostParameters;
        bool renderRun;
        bool loadsLast;
    };
    OpenDialog& window = Open();
    for (const Case& c : { Case { false, true, false, false }, Case { false, false, false, true },
             Case { false, true, true, true }, Case { true, true, false, true } }) {
        host.standalone = c.standalone;
        SetParameter(Map(), kValidHostParameters, c.validHostParameters);
        SetParameter(Map(), kRenderRun, c.renderRun);
        EXPECT_EQ(window.ShouldLoadLastSettings(), c.loadsLast)
            << c.standalone << c.validHostParameters << c.renderRun;
    }
}

TEST_F(TolvanDialogTest, ReturnFinishesASizeEntryAndOkayElsewhere)
{
    OpenDialog& window = Open();
    TolvanSizeView* const view = window.SizeView();
    QSignalSpy closed(&window, &FilterWindow::mainWindowClosed);
    int value = 50;
    for (SizeLineEdit* const field : { view->WidthField(), view->HeightField(), view->ResolutionField() }) {
        field->setFocus();
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        value += 10;
        QTest::keyClicks(field, QString::number(value));
        QTest::keyClick(field, Qt::Key_Return);
        QTest::keyClick(field, Qt::Key_Enter, Qt::KeypadModifier);
        EXPECT_EQ(field->text(), QString::number(value));
        EXPECT_TRUE(window.isVisible());
        EXPECT_EQ(window.CancelledFlag(), 1);
    }
    EXPECT_EQ(GetDoubleParameter(Map(), kResizedResolution), 80.0);
    EXPECT_EQ(closed.count(), 0);

    // Anywhere else Return is still OK.
    QPushButton* const stretch = window.ModeSwitch()->Button(kStretch);
    stretch->setFocus();
    QTest::keyClick(stretch, Qt::Key_Return);
    EXPECT_EQ(window.CancelledFlag(), 0);

    // OK while a size is still being typed (a button that takes no focus, as on some desktops)
    // accepts the typed size.
    OpenDialog& again = Open();
    SizeLineEdit* const width = again.SizeView()->WidthField();
    width->setFocus();
    QTest::keyClick(width, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(width, QStringLiteral("90"));
    again.OnOk();
    EXPECT_EQ(again.CancelledFlag(), 0);
    EXPECT_EQ(GetDoubleParameter(Map(), kWidth), 90.0);
}

TEST_F(TolvanDialogTest, ASizeThisComputerCannotHoldIsNamedWhileTypedAndStartsNoRender)
{
    host.standalone = true;
    host.bytesPerChannel = 1;
    OpenDialog& window = Open();
    TolvanResizeReportView* const report = window.SizeView()->ResizeReportView();
    report->SetMemoryBytes(int64_t(23.5 * double(int64_t(1) << 30)));
    QSignalSpy closed(&window, &FilterWindow::mainWindowClosed);
    ModalWidgetDriver boxes;

    // Typing says so under the report, without a box; the square image keeps its aspect.
    SizeLineEdit* const width = window.SizeView()->WidthField();
    width->setFocus();
    QTest::keyClick(width, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(width, QStringLiteral("180000"));
    QTest::keyClick(width, Qt::Key_Return);
    const QString shortfall = QStringLiteral(
        "The result is too large for this computer: 180000 x 180000 pixels need 90.5 GB; this computer has 23.5 GB.");
    EXPECT_TRUE(report->MemoryWarningLabel()->isVisible());
    EXPECT_EQ(report->MemoryWarningLabel()->text(), shortfall);
    EXPECT_TRUE(boxes.AllShown().empty());

    // OK says it once and keeps the window and its settings.
    boxes.ThenPress(QMessageBox::Ok);
    QTest::mouseClick(window.OkButton(), Qt::LeftButton);
    ASSERT_EQ(boxes.AllShown().size(), 1u);
    EXPECT_EQ(boxes.AllShown().front().text, shortfall + " Choose a smaller size.");
    EXPECT_EQ(boxes.UnexpectedCount(), 0);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.CancelledFlag(), 1);
    EXPECT_EQ(closed.count(), 0);
    EXPECT_EQ(GetDoubleParameter(Map(), kWidth), 180000.0);

    // A size it can hold hides the line, and OK goes ahead.
    width->setFocus();
    QTest::keyClick(width, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(width, QStringLiteral("4000"));
    QTest::keyClick(width, Qt::Key_Return);
    EXPECT_FALSE(report->MemoryWarningLabel()->isVisible());
    QTest::mouseClick(window.OkButton(), Qt::LeftButton);
    EXPECT_EQ(window.CancelledFlag(), 0);
    EXPECT_EQ(boxes.AllShown().size(), 1u);
}

// The current photograph's size as it is typed, and each other photograph of a batch at OK, is
// judged against the format OK writes it in: a JPEG holds at most 65500 pixels a side. Said under
// the report and by OK in a box of the product's, with the window and its settings kept.
TEST_F(TolvanDialogTest, ASizeTooLargeForJpegIsNamedWhileTypedAndOkKeepsTheWindow)
{
    host.standalone = true;
    host.bytesPerChannel = 1;
    host.currentPath = QStringLiteral("/photographs/current.jpg");
    OpenDialog& window = Open();
    TolvanResizeReportView* const report = window.SizeView()->ResizeReportView();
    report->SetMemoryBytes(0); // no bound: only the format judges
    QSignalSpy closed(&window, &FilterWindow::mainWindowClosed);
    ModalWidgetDriver boxes;

    SizeLineEdit* const width = window.SizeView()->WidthField();
    width->setFocus();
    QTest::keyClick(width, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClicks(width, QStringLiteral("66000"));
    QTest::keyClick(width, Qt::Key_Return);
    const QString refusal = QStringLiteral("The result is too large for JPEG: 66000 x 100 pixels, and a JPEG "
                                           "file holds at most 65500 pixels a side.");
    EXPECT_TRUE(report->MemoryWarningLabel()->isVisible());
    EXPECT_EQ(report->MemoryWarningLabel()->text().toStdString(), refusal.toStdString());
    EXPECT_TRUE(boxes.AllShown().empty());

    boxes.ThenPress(QMessageBox::Ok);
    QTest::mouseClick(window.OkButton(), Qt::LeftButton);
    ASSERT_EQ(boxes.AllShown().size(), 1u);
    EXPECT_EQ(boxes.AllShown().front().title, GetProductName());
    EXPECT_EQ(boxes.AllShown().front().text, refusal + " Choose a smaller size.");
    EXPECT_EQ(boxes.UnexpectedCount(), 0);
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.CancelledFlag(), 1);
    EXPECT_EQ(closed.count(), 0);
    EXPECT_EQ(GetDoubleParameter(Map(), kWidth), 66000.0);

    // The limit itself fits; a TIFF takes any side the model allows.
    for (const auto& [path, typed] :
        { std::pair<const char*, const char*> { "/photographs/current.jpg", "65500" },
            { "/photographs/current.tif", "66000" } }) {
        SCOPED_TRACE(path);
        host.currentPath = QString::fromLatin1(path);
        width->setFocus();
        QTest::keyClick(width, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(width, QString::fromLatin1(typed));
        QTest::keyClick(width, Qt::Key_Return);
        EXPECT_FALSE(report->MemoryWarningLabel()->isVisible()) << report->MemoryShortfall().toStdString();
    }
    QTest::mouseClick(window.OkButton(), Qt::LeftButton);
    EXPECT_EQ(window.CancelledFlag(), 0);
    EXPECT_EQ(boxes.AllShown().size(), 1u);
}

TEST_F(TolvanDialogTest, OkJudgesTheOtherPhotographsOfABatchInTheFormatOfTheirFiles)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    ImageFileFixtures::JpegSpec spec;
    spec.width = 40;
    spec.height = 30;
    const QByteArray jpeg = ImageFileFixtures::MakeJpeg(spec);
    const auto photograph = [&](const char* name) {
        const QString path = QDir(folder.path()).filePath(QString::fromLatin1(name));
        QFile file(path);
        EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.write(jpeg) == jpeg.size());
        return path;
    };
    // Each other photograph is set to 66000 x 5000 pixels: beyond what a JPEG holds, within what
    // this computer holds (no bound is asked), and fine as a TIFF.
    const auto wide = [] {
        FilterParameters parameters;
        SetParameter(parameters, kRetargetMethod, kStretch);
        SetParameter(parameters, kWidth, 66000.0);
        SetParameter(parameters, kHeight, 5000.0);
        SetParameter(parameters, kOriginalWidth, 40);
        SetParameter(parameters, kOriginalHeight, 30);
        return parameters;
    };
    host.standalone = true;
    host.bytesPerChannel = 1;
    host.currentPath = photograph("current.jpg");
    host.otherPaths = QStringList { photograph("small.tif"), photograph("wide.jpg") };
    host.otherParameters = { wide(), wide() };
    OpenDialog& window = Open();
    window.SizeView()->ResizeReportView()->SetMemoryBytes(0);
    ModalWidgetDriver boxes;
    boxes.ThenPress(QMessageBox::Ok);
    QTest::mouseClick(window.OkButton(), Qt::LeftButton);
    ASSERT_EQ(boxes.AllShown().size(), 1u);
    EXPECT_EQ(boxes.AllShown().front().title, GetProductName());
    EXPECT_EQ(boxes.AllShown().front().text,
        QStringLiteral(
            "wide.jpg: The result is too large for JPEG: 66000 x 5000 pixels, and a JPEG file holds at "
            "most 65500 pixels a side. Choose a smaller size."));
    EXPECT_TRUE(window.isVisible());
    EXPECT_EQ(window.CancelledFlag(), 1);

    // Within the limit, OK goes ahead.
    FilterParameters fits = wide();
    SetParameter(fits, kWidth, 65500.0);
    host.otherParameters[1] = fits;
    QTest::mouseClick(window.OkButton(), Qt::LeftButton);
    EXPECT_EQ(boxes.AllShown().size(), 1u);
    EXPECT_EQ(window.CancelledFlag(), 0);
}

// Whether the closed list shows its entry whole: its text fits the field the style paints it in
// (less the pixel the label keeps on each side).
testing::AssertionResult ShowsWholeEntry(const QComboBox& list)
{
    QStyleOptionComboBox option;
    option.initFrom(&list);
    option.editable = list.isEditable();
    option.frame = list.hasFrame();
    option.currentText = list.currentText();
    option.subControls = QStyle::SC_All;
    const QRect field
        = list.style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, &list);
    const int advance = list.fontMetrics().horizontalAdvance(list.currentText());
    if (advance <= field.width() - 2)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << '"' << list.currentText().toStdString() << "\" needs " << advance
                                       << " pixels, the list shows " << field.width() - 2;
}

// Every closed list of the controls shows each of its entries whole, in the default font and the
// larger ones of the size-field test, under two styles whose edit areas differ.
TEST_F(TolvanDialogTest, EveryClosedListShowsItsLongestEntryWhole)
{
    const QString styleBefore = QApplication::style()->objectName();
    for (const char* styleName : { "Fusion", "Windows" }) {
        for (const int pointSize : { 0, 11, 14 }) {
            SCOPED_TRACE(
                std::string(styleName) + (pointSize ? " at " + std::to_string(pointSize) + " points" : ""));
            dialog.reset();
            QApplication::setStyle(QStyleFactory::create(QString::fromLatin1(styleName)));
            OpenDialog& window = Open();
            // The font comes after the lists were measured, as a desktop's does.
            if (pointSize) {
                for (QWidget* const widget : window.ControlsPage()->findChildren<QWidget*>()) {
                    QFont font = widget->font();
                    font.setPointSize(pointSize);
                    widget->setFont(font);
                }
            }
            window.resize(1042, 700);
            for (int i = 0; i < 5; ++i)
                QCoreApplication::processEvents();
            int lists = 0;
            for (QComboBox* const list : window.ControlsPage()->findChildren<QComboBox*>()) {
                if (list->isEditable() || !list->isVisible())
                    continue;
                ++lists;
                const QSignalBlocker quiet(list);
                const int shown = list->currentIndex();
                for (int entry = 0; entry < list->count(); ++entry) {
                    list->setCurrentIndex(entry);
                    EXPECT_TRUE(ShowsWholeEntry(*list)) << list->metaObject()->className();
                }
                list->setCurrentIndex(shown);
            }
            EXPECT_GE(lists, 4) << "the size view's two unit lists and the output sharpening's two";
        }
    }
    dialog.reset();
    QApplication::setStyle(styleBefore);
}

TEST_F(TolvanDialogTest, ModeSwitchFitsTheControlsColumn)
{
    // The window gives the controls their font after they were built: with a smaller system font
    // (as on many desktops) the switch grows once it has it.
    const QFont systemFont = QApplication::font();
    QFont small = systemFont;
    small.setPointSize(7);
    QApplication::setFont(small);
    OpenDialog& window = Open();
    QApplication::setFont(systemFont);
    TolvanModeSwitchView* const modeSwitch = window.ModeSwitch();
    QWidget* const viewport = window.ControlsPage()->viewport();
    for (const int width : { 1042, 1500 }) {
        SCOPED_TRACE(width);
        window.resize(width, 700);
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        // Every button of the switch lies whole inside the page that shows it...
        for (const int mode : { kCropAndResize, kResize, kStretch }) {
            QPushButton* const button = modeSwitch->Button(mode);
            const QRect shown(button->mapTo(viewport, QPoint(0, 0)), button->size());
            EXPECT_TRUE(viewport->rect().contains(shown))
                << FourCharCodeText(mode).toStdString() << " at " << shown.x() << "+" << shown.width()
                << " in " << viewport->width();
            EXPECT_GE(button->width(), button->minimumSizeHint().width());
        }
        // ...and is no wider than the groups below it.
        EXPECT_LE(modeSwitch->width(), window.SizePresets()->width());
    }
}

} // namespace
