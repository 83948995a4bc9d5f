// The product editor's image bookkeeping over the stand-alone host and real JPEG files: switching
// and reloading images, neutral settings, pastes, size presets and the merge that carries a target
// size from one image to the others, each checked on the images' own maps.
#include "app/ProductIdentity.h"
#include "app/StandaloneHostAdapter.h"
#include "base/ParameterKeys.h"
#include "base/TolvanParameterKeys.h"
#include "render/TolvanGeometry.h"
#include "product/widgets/SizeLineEdit.h"
#include "product/widgets/TolvanModeSwitchView.h"
#include "ui/Preview.h"
#include "product/widgets/InPreviewCropRectangle.h"
#include "product/widgets/TolvanDialog.h"
#include "product/widgets/TolvanSizeView.h"
#include "settings/GeneralFilter.h"
#include "testing/ImageFileFixtures.h"
#include "testing/TemporaryHomes.h"
#include "ui/MultipleThumbnailsWidget.h"
#include "ui/PresetGroupbox.h"

#include <QApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>

// Opens the real editor window on two generated JPEG files and checks what its actions leave in
// the parameter maps. The fixture creates the host adapter, then the general filter on it, then
// the dialog, and takes them down in the reverse order. Tests act through clicks, key events,
// OnUIParameterChanged, BatchPasteOperation and slots invoked by name. They then read the host's
// stored copy with Image(id), the filter's live map with Map(), or the preset label and crop
// rectangle the window shows. Selecting all images first is what lets a change made on one
// photograph reach the other.
extern "C" const char* __lsan_default_suppressions()
{
    // LeakSanitizer asks for this list by the function's fixed name. Leaks whose stack passes
    // through Qt's offscreen platform plugin are left out of the report, since they would
    // otherwise fail the whole run.
    return "leak:libqoffscreen.so\n";
}

// GoogleTest finds PrintTo by argument-dependent lookup, so the overloads must sit in the
// namespace of the Qt types, which these macros open when Qt is built with one.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out)
{
    *out << '"' << text.toStdString() << '"';
}
// Affects failure messages only; EXPECT_EQ itself compares with QSizeF's own operator==, which
// allows for rounding.
inline void PrintTo(const QSizeF& size, std::ostream* out)
{
    *out << size.width() << " x " << size.height();
}
inline void PrintTo(const QSize& size, std::ostream* out)
{
    *out << size.width() << " x " << size.height();
}
QT_END_NAMESPACE

namespace {

// Set up during static initialisation, so the homes are in place before a fixture creates its
// QApplication or touches QSettings.
TemporaryHomes* const gHomes = TemporaryHomes::Install();

// QApplication keeps a reference to argc and uses argv for as long as it lives, so these are
// globals and not locals of the fixture.
int argc = 1;
char programName[] = "test";
char* argv[] = { programName, nullptr };

using namespace TolvanParameterKeys;

// The product's factory settings as the build installs them, copied into the temporary product
// data folder once.
void InstallFactorySettings()
{
    // SetUp calls this for each test, but the flag outlives the fixture, so the copying happens in
    // the first test of the process.
    static bool installed = false;
    if (installed)
        return;
    installed = true;
    const QString from = QDir::cleanPath(QStringLiteral(TOLVAN_TEST_DATA_DIR "/../../../../settings/factory"));
    QDirIterator files(from, QDir::Files, QDirIterator::Subdirectories);
    while (files.hasNext()) {
        const QString path = files.next();
        // The path relative to the source is kept, so a file in a subfolder lands in the same
        // subfolder of the product data folder.
        const QString target = gHomes->ProductDataFolder() + QLatin1Char('/') + QDir(from).relativeFilePath(path);
        // QFile::copy does not create folders, so the target's parent has to exist first; mkpath
        // also succeeds when it is already there.
        QDir().mkpath(QFileInfo(target).path());
        QFile::copy(path, target);
    }
}

// The dialog with its protected hooks open.
class OpenDialog : public TolvanDialog {
public:
    using TolvanDialog::TolvanDialog;
    void SetImageState(int imageId, const BatchImageState& state) { Session().SetImageState(imageId, state); }
    // Bound right after the base class constructor has run, so Session() is already used here,
    // before Initialize() is called.
    QTimer& redrawTimer = Session().RedrawTimer();
};

class TolvanDialogImagesTest : public testing::Test {
protected:
    void SetUp() override
    {
        // Entries an earlier test in this process left behind would otherwise change how the
        // window opens.
        QSettings().clear();
        InstallFactorySettings();
        RegisterProductResources();
    }

    void TearDown() override
    {
        // The order matters: the dialog works on the general filter, and the filter was created on
        // the host's pointer, so each goes before what it uses. The filter pointer is still null
        // if Open was not reached.
        dialog.reset();
        if (generalFilter)
            DestroyGeneralFilter(generalFilter);
        host.reset();
        UnregisterProductResources();
    }

    // A 400 x 300 and a 300 x 400 photograph in a temporary folder, opened in the editor; the
    // first is shown.
    OpenDialog& Open()
    {
        QStringList paths;
        const QSize sizes[] = { QSize(400, 300), QSize(300, 400) };
        for (int i = 0; i < 2; ++i) {
            ImageFileFixtures::JpegSpec spec;
            spec.width = sizes[i].width();
            spec.height = sizes[i].height();
            spec.quality = 80;
            // The files become photo0.jpg, 400 x 300, and photo1.jpg, 300 x 400; the tests address
            // them as image ids 0 and 1.
            const QString path = files.filePath(QStringLiteral("photo%1.jpg").arg(i));
            // Checks in this function use EXPECT because ASSERT returns without a value, which a
            // function returning a reference cannot do.
            EXPECT_TRUE(ImageFileFixtures::WriteFile(path, ImageFileFixtures::MakeJpeg(spec)));
            paths << path;
        }
        host = std::make_unique<StandaloneHostAdapter>();
        host->AddImageFiles(paths);
        // The dialog and Map() go through the global gGeneralFilter, not through this pointer, so
        // the filter must be created before the dialog.
        generalFilter = CreateGeneralFilter(host.get(), 0);
        EXPECT_NE(generalFilter, nullptr);

        dialog = std::make_unique<OpenDialog>(gGeneralFilter);
        dialog->Initialize();
        dialog->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
        // Work queued by showing the window can queue more, so several passes run before the
        // redraw timer is stopped.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        // No preview renders or thumbnails: the maps change only through what a test does.
        dialog->redrawTimer.stop();
        return *dialog;
    }

    // A click on the strip's item for row.
    void ClickImage(int row)
    {
        MultipleThumbnailsWidget* const strip = dialog->BatchList();
        // An item view takes its mouse events on the viewport, and visualItemRect answers in
        // viewport coordinates, so the click is sent there and not to the strip itself.
        QTest::mouseClick(strip->viewport(), Qt::LeftButton, Qt::NoModifier,
            strip->visualItemRect(strip->item(row)).center());
        // Lets work the click has queued run before the test reads the maps.
        QCoreApplication::processEvents();
    }

    // Needed before SetTarget or a paste that is meant to reach both photographs.
    void SelectAllImages()
    {
        dialog->BatchList()->SelectAll(true);
    }

    // Returns a copy of what the host holds now. It does not follow later changes, so tests call
    // it again after each action, or keep it as the state before one.
    FilterParameters Image(int id) const { return host->GetImageParameters(id); }
    // The live map of the current image, by reference. Tests copy it before altering values for a
    // paste, so that the edit does not touch the editor's own state.
    static FilterParameters& Map() { return gGeneralFilter->CurrentParameters(); }

    static QSizeF Target(const FilterParameters& map)
    {
        return QSizeF(GetDoubleParameter(map, kWidth), GetDoubleParameter(map, kHeight));
    }
    // An image whose size has not been learnt yet reads as -1 x -1.
    static QSize Original(const FilterParameters& map)
    {
        return QSize(GetIntParameter(map, kOriginalWidth), GetIntParameter(map, kOriginalHeight));
    }
    // The map stores four edges as fractions of the image, while QRectF wants a size: left 0.25
    // and right 0.75 give x 0.25 and width 0.5.
    static QRectF Crop(const FilterParameters& map)
    {
        const double left = GetDoubleParameter(map, ParameterKeys::kCropLeft);
        const double top = GetDoubleParameter(map, ParameterKeys::kCropTop);
        return QRectF(left, top, GetDoubleParameter(map, ParameterKeys::kCropRight) - left,
            GetDoubleParameter(map, ParameterKeys::kCropBottom) - top);
    }

    // Sets a target as controls would, with auto rotate and crop-and-resize.
    void SetTarget(double width, double height)
    {
        // Four separate changes. Auto rotate and the method go first, so both are in force when
        // the sides arrive.
        dialog->OnUIParameterChanged(kAutoRotate, true);
        dialog->OnUIParameterChanged(kRetargetMethod, kCropAndResize);
        dialog->OnUIParameterChanged(kWidth, width);
        dialog->OnUIParameterChanged(kHeight, height);
    }

    // Declared first, so it is built before the widgets and destroyed after them, as Qt requires.
    QApplication application { argc, argv };
    QTemporaryDir files;
    std::unique_ptr<StandaloneHostAdapter> host;
    // A raw pointer that the fixture owns; it is released with DestroyGeneralFilter, never with
    // delete.
    IGeneralFilter* generalFilter = nullptr;
    std::unique_ptr<OpenDialog> dialog;
};

// Widths and heights come from subtracting stored edges, so the last bits may differ; comparing
// the four numbers one by one also shows which of them is off.
void ExpectRectNear(const QRectF& actual, const QRectF& expected)
{
    EXPECT_NEAR(actual.x(), expected.x(), 1e-9);
    EXPECT_NEAR(actual.y(), expected.y(), 1e-9);
    EXPECT_NEAR(actual.width(), expected.width(), 1e-9);
    EXPECT_NEAR(actual.height(), expected.height(), 1e-9);
}

// The second photograph is portrait, so auto rotate must swap the sides for it: 200 x 150 set on
// the first arrives as 150 x 200. The test shows both images first, because the swap depends on
// knowing each original size.
TEST_F(TolvanDialogImagesTest, ATargetSetOnOneImageReachesTheOtherInItsOwnOrientation)
{
    Open();
    ASSERT_EQ(host->GetCurrentImageID(), 0);
    // Each image shown once: each learns its own original size.
    ClickImage(1);
    ASSERT_EQ(host->GetCurrentImageID(), 1);
    ClickImage(0);
    ASSERT_EQ(host->GetCurrentImageID(), 0);
    EXPECT_EQ(Original(Image(0)), QSize(400, 300));
    EXPECT_EQ(Original(Image(1)), QSize(300, 400));

    struct Case {
        QSizeF target;
        QSizeF second;
    };
    // 200 x 150 has the photograph's own 4:3 aspect, so nothing has to be cut off. 200 x 100 is
    // 2:1 and forces a crop. It also runs on top of the first case, so an existing target gets
    // replaced.
    for (const Case& c : { Case { QSizeF(200, 150), QSizeF(150, 200) }, Case { QSizeF(200, 100), QSizeF(100, 200) } }) {
        SCOPED_TRACE(c.target.width());
        SelectAllImages();
        SetTarget(c.target.width(), c.target.height());

        EXPECT_EQ(Target(Image(0)), c.target);
        const FilterParameters second = Image(1);
        EXPECT_EQ(Target(second), c.second);
        EXPECT_EQ(Original(second), QSize(300, 400));
        // The crop takes the new size's aspect around the image's own point of interest.
        const QPointF centre(GetDoubleParameter(second, kSmartCropCenterX), GetDoubleParameter(second, kSmartCropCenterY));
        EXPECT_GE(centre.x(), 0.0);
        EXPECT_GE(centre.y(), 0.0);
        ExpectRectNear(Crop(second),
            CropRectForAspect(QSize(300, 400), QSize(int(c.second.width()), int(c.second.height())), centre));
    }
}

// The target of 200 x 100 first moves both images away from their own sizes, to 200 x 100 and 100
// x 200. After the reset they must be back at 400 x 300 and 300 x 400, each from its own map.
TEST_F(TolvanDialogImagesTest, NeutralSettingsGiveEachSelectedImageItsOwnSize)
{
    Open();
    ClickImage(1);
    ClickImage(0);
    SelectAllImages();
    SetTarget(200, 100);
    ASSERT_EQ(Target(Image(1)), QSizeF(100, 200));

    QPushButton* const reset = dialog->findChild<QPushButton*>(QStringLiteral("ResetAllControls"));
    ASSERT_NE(reset, nullptr);
    QTest::mouseClick(reset, Qt::LeftButton);

    for (const int id : { 0, 1 }) {
        SCOPED_TRACE(id);
        const FilterParameters map = Image(id);
        EXPECT_EQ(Target(map), QSizeF(Original(map)));
        EXPECT_EQ(GetStringParameter(map, ParameterKeys::kSettingName), QStringLiteral("Original Size"));
    }
    // The loop compares a target with the original in the same map, so both could be wrong
    // together; this pins the original to the file's real size.
    EXPECT_EQ(Original(Image(1)), QSize(300, 400));
    EXPECT_EQ(dialog->SizePresets()->CurrentPresetState().displayName, QStringLiteral("Original Size"));
}

// Image 1 is never clicked here, so its size has to be found while the target is being carried
// over to it.
TEST_F(TolvanDialogImagesTest, AnImageNeverShownLearnsItsOriginalSizeOnceThroughTheCache)
{
    Open();
    EXPECT_EQ(Original(Image(1)), QSize(-1, -1));
    SelectAllImages();
    SetTarget(200, 150);
    // The cache is keyed by image id and holds width and height of the file as it is, not swapped
    // for the target.
    EXPECT_EQ(dialog->OriginalSizeCache().value(1), qMakePair(300, 400));
    EXPECT_EQ(Original(Image(1)), QSize(300, 400));
    // Once known, the target reaches it in its own orientation.
    EXPECT_EQ(Target(Image(1)), QSizeF(150, 200));

    // The window's stored state of a loaded image also names its size.
    BatchImageState state;
    state.layerRect = IntRect(0, 0, 300, 400);
    FilterParameters map = Image(1);
    // The host's copy goes back to unknown; otherwise the last check would pass on the size learnt
    // above.
    SetParameter(map, kOriginalWidth, -1);
    SetParameter(map, kOriginalHeight, -1);
    host->SetImageParameters(1, map);
    dialog->SetImageState(1, state);
    EXPECT_EQ(Original(Image(1)), QSize(300, 400));
}

// Starts from targets that differ from the originals, so that falling back to each image's own
// size is visible after the first paste.
TEST_F(TolvanDialogImagesTest, PastesWithoutOrWithUnusableSizesKeepEachImagesOwn)
{
    Open();
    ClickImage(1);
    ClickImage(0);
    SelectAllImages();
    SetTarget(200, 100);

    // Sides that are not numbers count as unset: each image at its own size.
    FilterParameters paste = Map();
    // One side is NaN and the other infinite, so both kinds of unusable number are covered by a
    // single paste.
    SetParameter(paste, kWidth, std::numeric_limits<double>::quiet_NaN());
    SetParameter(paste, kHeight, std::numeric_limits<double>::infinity());
    dialog->BatchPasteOperation(paste);
    for (const int id : { 0, 1 }) {
        SCOPED_TRACE(id);
        const FilterParameters map = Image(id);
        EXPECT_EQ(Target(map), QSizeF(Original(map)));
        // Read straight from the map entry and not through GetDoubleParameter, so the stored value
        // itself has to be finite.
        EXPECT_TRUE(std::isfinite(map.value(kWidth).toDouble()));
        EXPECT_TRUE(std::isfinite(map.value(kHeight).toDouble()));
    }

    // Indexed by image id in the loop below, which works because the ids are 0 and 1.
    const FilterParameters before[] = { Image(0), Image(1) };

    // Without a target size every map stays as it was, a centre computed on the way aside.
    paste = Map();
    // Removing the width alone is enough for the paste to count as having no target, although the
    // height is still there.
    paste.remove(kWidth);
    // A further change in the paste, so that a paste applied in spite of the missing width would
    // show in the maps.
    SetParameter(paste, kGrainAmount, 77);
    dialog->BatchPasteOperation(paste);
    for (const int id : { 0, 1 }) {
        SCOPED_TRACE(id);
        FilterParameters after = Image(id);
        FilterParameters expected = before[id];
        for (const int key : { kSmartCropCenterX, kSmartCropCenterY }) {
            after.remove(key);
            expected.remove(key);
        }
        for (auto it = expected.constBegin(); it != expected.constEnd(); ++it)
            EXPECT_EQ(after.value(it.key()), it.value()) << FourCharCodeText(it.key()).toStdString();
        // The loop above finds lost or changed values; comparing the keys also finds entries that
        // were added.
        EXPECT_EQ(after.keys(), expected.keys());
    }
}

// Covers a reload, a switch and a failed switch in turn. The signal counts build on each other, so
// the order of the sections matters.
TEST_F(TolvanDialogImagesTest, SwitchingAndReloadingNameTheSizeOriginal)
{
    Open();
    // Both spies are made after Open, so signals sent while the window opened are not counted.
    QSignalSpy initial(dialog.get(), SIGNAL(initialImageLoad()));
    QSignalSpy changed(dialog.get(), SIGNAL(currentImageChanged()));

    // A reload of the current image.
    dialog->SizePresets()->MakeModeCustomWithName(QStringLiteral("Something"));
    bool switched = false;
    // Passing the same id twice makes this a reload. invokeMethod returns false if no slot has
    // this name and these argument types, so the assertion also guards the signature; the slot's
    // own answer arrives in switched.
    ASSERT_TRUE(QMetaObject::invokeMethod(dialog.get(), "UpdateForNewImageSelected", Q_RETURN_ARG(bool, switched),
        Q_ARG(int, 0), Q_ARG(int, 0)));
    EXPECT_TRUE(switched);
    EXPECT_EQ(initial.count(), 1);
    EXPECT_EQ(changed.count(), 1);
    EXPECT_EQ(dialog->SizePresets()->CurrentPresetState().displayName, QStringLiteral("Original Size"));
    EXPECT_FALSE(dialog->SizePresets()->CurrentPresetState().IsCustom());
    // The size view's original size, written while it reloaded, is kept.
    EXPECT_EQ(Original(Image(0)), QSize(400, 300));

    // An image that still carries the factory setting's name.
    FilterParameters map = Image(1);
    SetParameter(map, ParameterKeys::kSettingName, QStringLiteral("Factory Default"));
    // Both the name and the modified flag are set, since the switch has to replace the one and
    // clear the other.
    SetParameter(map, ParameterKeys::kSettingModified, true);
    host->SetImageParameters(1, map);
    ClickImage(1);
    ASSERT_EQ(host->GetCurrentImageID(), 1);
    EXPECT_EQ(GetStringParameter(Image(1), ParameterKeys::kSettingName), QStringLiteral("Original Size"));
    EXPECT_FALSE(GetBoolParameter(Image(1), ParameterKeys::kSettingModified));
    // Moving to another image adds to currentImageChanged alone; the reload above had sent both
    // signals.
    EXPECT_EQ(initial.count(), 1);
    EXPECT_EQ(changed.count(), 2);

    // A switch that fails leaves every map alone.
    const FilterParameters before[] = { Image(0), Image(1) };
    // No image has the id -1. The call itself succeeds, and the slot reports the failure through
    // its return value.
    ASSERT_TRUE(QMetaObject::invokeMethod(dialog.get(), "UpdateForNewImageSelected", Q_RETURN_ARG(bool, switched),
        Q_ARG(int, 1), Q_ARG(int, -1)));
    EXPECT_FALSE(switched);
    EXPECT_EQ(Image(0), before[0]);
    EXPECT_EQ(Image(1), before[1]);

    // Slots nothing connects stay callable by name.
    dialog->SizePresets()->MakeModeCustomWithName(QStringLiteral("Something"));
    ASSERT_TRUE(QMetaObject::invokeMethod(dialog.get(), "ParametersFromHostLoaded"));
    EXPECT_EQ(dialog->SizePresets()->CurrentPresetState().displayName, QStringLiteral("Original Size"));
    EXPECT_FALSE(dialog->SizePresets()->CurrentPresetState().IsCustom());
    for (const ValueUpdateTrigger::source_type reason : { 0, 1, 2, 3, 4 }) {
        // Starting from false, the reasons 0, 2 and 4 pass only if the slot's answer really comes
        // back.
        bool reset = false;
        ASSERT_TRUE(QMetaObject::invokeMethod(dialog.get(), "ShouldCropReset", Q_RETURN_ARG(bool, reset),
            Q_ARG(ValueUpdateTrigger::source_type, reason)));
        EXPECT_EQ(reset, reason == 0 || reason == 2 || reason == 4) << reason;
    }
}

TEST_F(TolvanDialogImagesTest, ATypedSizeRefitsTheCropAndTheSceneAndMarksThePresetCustom)
{
    Open();
    QTest::mouseClick(dialog->ModeSwitch()->Button(kCropAndResize), Qt::LeftButton);
    ASSERT_EQ(GetIntParameter(Map(), kRetargetMethod), kCropAndResize);
    for (const auto& [field, text] : { std::make_pair(dialog->SizeView()->WidthField(), QStringLiteral("200")),
             std::make_pair(dialog->SizeView()->HeightField(), QStringLiteral("100")) }) {
        field->setFocus();
        // Selects the old number so that the typed digits replace it; without this they would be
        // added to it. Tab then leaves the field and finishes the entry.
        QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(field, text);
        QTest::keyClick(field, Qt::Key_Tab);
    }
    ASSERT_EQ(Target(Map()), QSizeF(200, 100));

    // The crop takes the new aspect around the image's point of interest...
    const QPointF centre(GetDoubleParameter(Map(), kSmartCropCenterX), GetDoubleParameter(Map(), kSmartCropCenterY));
    EXPECT_GE(centre.x(), 0.0);
    // 200 x 100 is 2:1, so the crop of the 400 x 300 photograph is 400 x 200 pixels: the full
    // width and two thirds of the height.
    const QRectF expected = CropRectForAspect(QSize(400, 300), QSize(200, 100), centre);
    ExpectRectNear(Crop(Map()), expected);
    // The live map, the host's copy and the rectangle in the preview must agree, so all three are
    // compared with the same value.
    ExpectRectNear(Crop(Image(0)), expected);
    ExpectRectNear(dialog->CropRectangle()->Rectangle(), expected);
    // ...the scene shows the whole input at the output's scale (the 400-pixel width of the crop
    // becomes 200), and the size no longer is the preset's.
    EXPECT_EQ(dialog->PreviewScene()->sceneRect(), QRectF(0, 0, 200, 150));
    EXPECT_TRUE(dialog->SizePresets()->CurrentPresetState().IsCustom());
}

// Adds a preset file to the inherited fixture. WriteUserPreset is called before Open, so the file
// is there when the window starts.
class TolvanDialogPresetTest : public TolvanDialogImagesTest {
protected:
    // A user size preset "Poster" of 3000 x 2400 pixels.
    static void WriteUserPreset()
    {
        const QString folder = gHomes->DataHome() + QStringLiteral("/Quorvane/Tolvan 3/Size-Presets");
        QDir().mkpath(folder);
        // The text starts right after the opening parenthesis because an XML declaration must be
        // the very first thing in a document.
        const QByteArray document = R"(<?xml version="1.0" encoding="UTF-8"?>
<setting set="Tolvan 3" filter="Size-Presets" qvxml_version="1">
    <languages>
        <lang locale="en_US" name="Poster" category="" desc=""/>
    </languages>
    <parameters>
        <param keyid="1397973304">false</param>
        <param keyid="1397977704">2400</param>
        <param keyid="1397977714">300</param>
        <param keyid="1397977717">0</param>
        <param keyid="1397977719">3000</param>
    </parameters>
</setting>
)";
        ASSERT_TRUE(ImageFileFixtures::WriteFile(folder + QStringLiteral("/Poster.f1s"), document));
    }
};

// Follows one rule through its two states: while a loaded preset stands, its size overrides a
// paste, and after an edit by hand the pasted size applies.
TEST_F(TolvanDialogPresetTest, ALoadedPresetSizesEveryMergedImageUntilEditedByHand)
{
    WriteUserPreset();
    Open();
    ClickImage(1);
    ClickImage(0);
    SelectAllImages();
    dialog->OnUIParameterChanged(kRetargetMethod, kCropAndResize);
    PresetGroupbox* const presets = dialog->SizePresets();
    // A user preset is applied by its name with the prefix "User: ", but shown without it.
    presets->ApplyPreset(true, QStringLiteral("User: Poster"));
    EXPECT_EQ(presets->CurrentPresetState().displayName, QStringLiteral("Poster"));
    EXPECT_FALSE(presets->CurrentPresetState().IsCustom());
    EXPECT_EQ(GetStringParameter(Image(0), ParameterKeys::kSettingName), QStringLiteral("Poster"));
    EXPECT_FALSE(GetBoolParameter(Image(0), ParameterKeys::kSettingModified));

    // A paste of other sizes: the preset's target wins for every image.
    FilterParameters paste = Map();
    SetParameter(paste, kWidth, 640.0);
    SetParameter(paste, kHeight, 480.0);
    // With auto rotate off the sides are not swapped, which is why the portrait photograph is
    // expected at 640 x 480 further down and not at 480 x 640.
    SetParameter(paste, kAutoRotate, false);
    dialog->BatchPasteOperation(paste);
    for (const int id : { 0, 1 }) {
        SCOPED_TRACE(id);
        EXPECT_EQ(Target(Image(id)), QSizeF(3000, 2400));
    }

    // A typed size turns the preset custom...
    SizeLineEdit* const widthField = dialog->SizeView()->WidthField();
    ASSERT_NE(widthField, nullptr);
    widthField->setFocus();
    widthField->selectAll();
    QTest::keyClicks(widthField, QStringLiteral("2000"));
    QTest::keyClick(widthField, Qt::Key_Return);
    EXPECT_TRUE(presets->CurrentPresetState().IsCustom());
    // This flag goes with the change in the next paste: the same map that lost to the preset
    // before now sets the size.
    EXPECT_TRUE(dialog->SizeView()->Model().EditedByHand());

    // ...and from now on the source's size counts again.
    dialog->BatchPasteOperation(paste);
    EXPECT_EQ(Target(Image(1)), QSizeF(640, 480));

    // An edit that changed nothing brings the preset's name back.
    QMetaObject::invokeMethod(dialog->SizeView(), "ValueChangedWasInconsequential");
    EXPECT_FALSE(presets->CurrentPresetState().IsCustom());
    EXPECT_EQ(presets->CurrentPresetState().displayName, QStringLiteral("Poster"));
    EXPECT_FALSE(GetBoolParameter(Image(host->GetCurrentImageID()), ParameterKeys::kSettingModified));
}

// Undo is checked on the map, the field's text, the preset label and the crop rectangle, since an
// entry changes all of them and one step must bring them all back.
TEST_F(TolvanDialogImagesTest, AnEntryIsOneUndoStepAndUndoShowsThePresetAsItWas)
{
    Open();
    QTest::mouseClick(dialog->ModeSwitch()->Button(kCropAndResize), Qt::LeftButton);
    PresetGroupbox* const presets = dialog->SizePresets();
    SizeLineEdit* const width = dialog->SizeView()->WidthField();
    // Types over the whole field and ends with the key the caller picks, so one call makes one
    // finished entry.
    const auto retype = [&](const QString& text, Qt::Key finish) {
        width->setFocus();
        QTest::keyClick(width, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(width, text);
        QTest::keyClick(width, finish);
    };

    // The first entry and its undo: the label the image opened with comes back.
    const QString opened = presets->CurrentPresetState().ShortDisplayText();
    EXPECT_EQ(opened, QStringLiteral("Original Size"));
    retype(QStringLiteral("380"), Qt::Key_Return);
    EXPECT_EQ(presets->CurrentPresetState().ShortDisplayText(), QStringLiteral("Custom"));
    // Ctrl+Z goes to the field, yet it must take back the finished entry in the map, from 380 to
    // 400, and not just the typed text.
    QTest::keyClick(width, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(GetDoubleParameter(Map(), kWidth), 400.0);
    EXPECT_EQ(presets->CurrentPresetState().ShortDisplayText(), opened);

    retype(QStringLiteral("350"), Qt::Key_Return);
    ASSERT_EQ(GetDoubleParameter(Map(), kWidth), 350.0);
    const QString label = presets->CurrentPresetState().ShortDisplayText();
    EXPECT_EQ(label, QStringLiteral("Custom"));
    // The number of steps so far is not fixed here; the test relies on the difference after the
    // next entry.
    const int states = dialog->UndoStates().size();
    const QRectF crop = dialog->CropRectangle()->Rectangle();

    // While "6000" is typed, no interim width reaches the map or the crop rectangle.
    width->setFocus();
    QTest::keyClick(width, Qt::Key_A, Qt::ControlModifier);
    // Typed one character at a time, so the map is checked at 6, 60, 600 and 6000 and must still
    // hold 350 each time.
    for (const QChar c : QStringLiteral("6000")) {
        QTest::keyClicks(width, QString(c));
        EXPECT_EQ(GetDoubleParameter(Map(), kWidth), 350.0);
        ExpectRectNear(dialog->CropRectangle()->Rectangle(), crop);
    }
    // Leaving the field commits the entry: the map takes 6000, and four keystrokes add a single
    // undo step.
    QTest::keyClick(width, Qt::Key_Tab);
    EXPECT_EQ(GetDoubleParameter(Map(), kWidth), 6000.0);
    EXPECT_EQ(dialog->UndoStates().size(), states + 1);

    // One undo takes the whole entry back, with the label it had.
    width->setFocus();
    QTest::keyClick(width, Qt::Key_Z, Qt::ControlModifier);
    EXPECT_EQ(GetDoubleParameter(Map(), kWidth), 350.0);
    EXPECT_EQ(width->text(), QStringLiteral("350"));
    EXPECT_EQ(presets->CurrentPresetState().ShortDisplayText(), label);
    ExpectRectNear(dialog->CropRectangle()->Rectangle(), crop);
}

} // namespace
