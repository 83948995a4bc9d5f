// Developer tool: writes a PNG of each state of the widgets layer's windows into the folder given,
// over settings made up in a temporary folder. Run under a virtual X server by
// scripts/screenshots.sh; not a product feature and not part of the tests.
#include "TourSupport.h"
#include "app/ImageIO.h"
#include "app/ImageIOException.h"
#include "app/ProductIdentity.h"
#include "app/RenderAndSaveToDiskDelegate.h"
#include "app/StandaloneHostAdapter.h"
#include "base/ParameterKeys.h"
#include "base/TolvanParameterKeys.h"
#include "imaging/ResampleImage.h"
#include "settings/GeneralFilter.h"
#include "settings/SettingFileNames.h"
#include "settings/SettingsFile.h"
#include "settings/SettingsUpgrade.h"
#include "ui/AboutBox.h"
#include "ui/ColorControl.h"
#include "ui/ComboNoWheel.h"
#include "ui/CustomButton.h"
#include "ui/DisclosureLayout.h"
#include "ui/DoubleSliderControl.h"
#include "ui/EditSettingsDlg.h"
#include "ui/FilterWindow.h"
#include "ui/IntSliderControl.h"
#include "ui/MultipleThumbnailsWidget.h"
#include "ui/PreferencesDialog.h"
#include "ui/PresetComboBox.h"
#include "ui/PresetGroupbox.h"
#include "TourPreviewWindow.h"
#include "ui/Preview.h"
#include "ui/PreviewView.h"
#include "ui/RenderErrorsDialog.h"
#include "ui/SettingsTreeWidget.h"
#include "ui/SettingsUpgradeReportDialog.h"
#include "ui/StandAloneProgressAbort.h"
#include "ui/TabWidget.h"
#include "ui/ThumbnailWidget.h"
#include "ui/ToolBarStyle.h"
#include "ui/ZoomLineEdit.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMenu>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>

using tour::Settle;
using tour::ShootScreenArea;
using tour::WaitFor;

namespace {

// A setting of the previous version, named on its <setting> element.
QByteArray PreviousSetting(const char* name, const char* category)
{
    // The first piece is a QByteArray so that + joins text instead of adding pointers. Name and
    // category go in as they are, so they have to be free of characters that are special in XML,
    // such as quotes and ampersands.
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<setting name=\"") + name
        + "\" category=\"" + category
        + "\">\n    <parameters>\n        <param keyid=\"1397975137\">12</param>\n    </parameters>\n"
        + "</setting>\n";
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    // The write is tried after a successful open, and a short write counts as a failure.
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Unlike tour::Shoot, this shows the window first and hides it afterwards. Hiding matters for the
// menu pictures, which are taken from the screen itself: a window left open could show up in them.
// A caller that needs the window again has to call show() once more.
bool Shoot(QWidget& window, const QString& path)
{
    window.show();
    const bool saved = tour::Shoot(window, path);
    window.hide();
    return saved;
}

// A pane of parameter controls as the filter window stacks them, under a toolbar with the zoom
// combo and a tool button.
bool ShootControlsPanel(const QString& out)
{
    QWidget panel;
    panel.setWindowTitle(QStringLiteral("Controls"));
    auto* const column = new QVBoxLayout(&panel);

    auto* const toolbar = new QToolBar;
    ToolBarStyle toolbarStyle;
    toolbar->setStyle(&toolbarStyle);
    auto* const zoomButton = new CustomButton;
    zoomButton->setIcon(QIcon(QStringLiteral(":/icons/magnifying_glass_24_normal.png")));
    toolbar->addWidget(zoomButton);
    auto* const zoomCombo = new ComboNoWheel;
    zoomCombo->setEditable(true);
    auto* const zoomField = new ZoomLineEdit;
    zoomCombo->setLineEdit(zoomField);
    zoomCombo->addItems({ QStringLiteral("25%"), QStringLiteral("50%"), QStringLiteral("100%") });
    // Room for a reported zoom such as "33.33%", which no item is as long as.
    zoomCombo->setMinimumContentsLength(7);
    // With this policy the combo's width follows the minimum contents length and not its items.
    // "33.33%" has six characters, so a length of 7 leaves one to spare.
    zoomCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    zoomField->newZoomValue(1.0 / 3.0);
    toolbar->addWidget(zoomCombo);
    column->addWidget(toolbar);

    auto* const page = new TabWidget;
    auto* const contents = new QWidget;
    auto* const controls = new QVBoxLayout(contents);
    // The numbers 1 to 5 are parameter keys made up for this panel. SetValueWithKey has to repeat
    // the key its control was built with, as the 1 does here and in the next line.
    auto* const sharpen = new IntSliderControl(1, QStringLiteral("Sharpen Edges"), QString(), 0, 100);
    sharpen->SetValueWithKey(1, 35);
    auto* const grain = new IntSliderControl(2, QStringLiteral("Add Grain"), QString(), 0, 100);
    grain->SetValueWithKey(2, 0);
    auto* const radius = new DoubleSliderControl(3, QStringLiteral("Radius"), QString(), 0.5, 30);
    radius->SetValueWithKey(3, 15.25);
    auto* const balance = new IntSliderControl(4, QStringLiteral("Balance"), QString(), -100, 100);
    balance->SetValueWithKey(4, 20);
    auto* const colour = new ColorControl(
        5, QStringLiteral("Color"), QString(), true, gGeneralFilter ? gGeneralFilter->GetHost() : nullptr);
    colour->SetValueWithKey(5, QStringLiteral("RGB: 40 120 200 "));
    for (QWidget* const control : std::initializer_list<QWidget*> { sharpen, grain, radius, balance, colour })
        controls->addWidget(control);
    controls->addStretch();
    page->setWidget(contents);
    page->setWidgetResizable(true);
    column->addWidget(page);
    panel.resize(360, 380);
    bool ok = Shoot(panel, QDir(out).filePath(QStringLiteral("parameter-controls.png")));

    // The colour control's menu, open under its button.
    panel.show();
    // ShootScreenArea takes 8 pixels around the window. At the corner of the screen that margin
    // would fall outside it.
    panel.move(40, 40);
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();
    QMenu* const menu = colour->PickerMenu();
    // popup() returns at once, where exec() would hold the tour until the menu closed. The point
    // is the button's lower left corner, in screen coordinates.
    menu->popup(colour->PickerButton()->mapToGlobal(QPoint(0, colour->PickerButton()->height())));
    // The call stands to the left of "&& ok" so that it runs even after an earlier failure. The
    // other way round, one failed picture would skip those after it.
    ok = ShootScreenArea(panel, *menu, QDir(out).filePath(QStringLiteral("color-control-menu.png"))) && ok;
    menu->hide();
    panel.hide();
    return ok;
}

// A preset file of the size group, named in English.
bool WriteSizePreset(const QString& root, const QString& name, const QString& category,
    const QString& description, double width, double height)
{
    using namespace ParameterKeys;
    // The same name serves as the folder under root, as the group in the file path and as the
    // group the file is written under, so the three cannot drift apart. The category goes into the
    // document alone and does not become part of the path.
    const QString group = QStringLiteral("Size-Presets");
    FilterParameters document = MakeDefaultImageParameters();
    // Names, categories and descriptions are maps from a locale to a text. Here each map holds the
    // one entry "en_US".
    document.insert(kLocalizedSettingNames, QVariantMap { { QStringLiteral("en_US"), name } });
    document.insert(kLocalizedCategoryNames, QVariantMap { { QStringLiteral("en_US"), category } });
    document.insert(kLocalizedDescriptions, QVariantMap { { QStringLiteral("en_US"), description } });
    document.insert(TolvanParameterKeys::kWidth, width);
    document.insert(TolvanParameterKeys::kHeight, height);
    return QDir().mkpath(root + QLatin1Char('/') + group)
        && SettingsFile::Write(SettingFilePath(QString(), name, root, group), document, group);
}

// The document-size preset box over slider controls: its menu open on a factory preset, the
// modified state with its menu, the manage menu, and the disclosure closed and open.
bool ShootPresetBox(const QString& out, const QString& factoryRoot)
{
    using namespace TolvanParameterKeys;
    // The files are written before the box is built, so they are on disk whenever the box reads
    // its folders. The default preset carries -1 for both sides in place of a size in pixels.
    bool ok = WriteSizePreset(
        factoryRoot, QStringLiteral("Default"), QString(), QStringLiteral("The image's own size"), -1, -1);
    // The print sizes are in pixels at 300 per inch, long side first: 6 x 300 = 1800 by 4 x 300 =
    // 1200, and for the next preset 10 x 300 = 3000 by 8 x 300 = 2400.
    ok = WriteSizePreset(
             factoryRoot, QStringLiteral("4 x 6 in"), QStringLiteral("Photo Prints"), QString(), 1800, 1200)
        && ok;
    ok = WriteSizePreset(
             factoryRoot, QStringLiteral("8 x 10 in"), QStringLiteral("Photo Prints"), QString(), 3000, 2400)
        && ok;
    ok = WriteSizePreset(factoryRoot, QStringLiteral("Full HD"), QString(),
             QStringLiteral("1920 by 1080 pixels"), 1920, 1080)
        && ok;
    // This one goes into the user's folder, so the menu has a user preset to show beside the
    // factory ones.
    ok = WriteSizePreset(gGeneralFilter->UserSettingsFolder(), QStringLiteral("Gallery Wall"), QString(),
             QStringLiteral("For the hallway prints"), 6000, 4000)
        && ok;

    QWidget panel;
    panel.setWindowTitle(QStringLiteral("Document Size"));
    auto* const column = new QVBoxLayout(&panel);
    // The box gets the address of the filter's current map, not a copy, so the filter has to stay
    // alive as long as the box does. The caller destroys the filter after this function has
    // returned.
    auto* const box = new PresetGroupbox(kDocumentSizePreset, kDocumentSizeDisclosure, nullptr,
        &gGeneralFilter->CurrentParameters(), QString(),
        QStringLiteral("Select a document size preset"), QStringLiteral("Size-Presets"), true, true);
    box->SetPresetLabel(QStringLiteral("Document Size"), QStringLiteral("Select a document size preset"));
    auto* const width = new DoubleSliderControl(kWidth, QStringLiteral("Width"), QString(), 1, 10000);
    auto* const height = new DoubleSliderControl(kHeight, QStringLiteral("Height"), QString(), 1, 10000);
    auto* const resolution
        = new IntSliderControl(kResizedResolution, QStringLiteral("Resolution"), QString(), 1, 1200);
    box->AddParameterControl(width, true);
    box->AddParameterControl(height, false);
    box->AddParameterControl(resolution, false);
    // Width and height start at the values of the "Full HD" preset that is selected below, so the
    // first menu picture shows the preset unmodified.
    width->SetValueWithKey(kWidth, 1920.0);
    height->SetValueWithKey(kHeight, 1080.0);
    resolution->SetValueWithKey(kResizedResolution, 300);
    column->addWidget(box);
    column->addStretch();
    box->GetDisclosureLayout()->SetOpen(true);
    box->SetValueWithKey(kDocumentSizePreset, QStringLiteral("Factory: Full HD"));
    panel.resize(380, 260);
    panel.move(40, 40);
    panel.show();
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();

    // Opens the menu at the lower left corner of a widget, takes the screen picture under the
    // given file name and closes the menu again. With openSubmenu, the first action that has a
    // submenu is opened as well and the function returns from inside the loop. If no action has
    // one, it goes on to the plain picture below.
    const auto shootMenu = [&](QMenu* menu, QWidget* under, const char* name, bool openSubmenu) {
        menu->popup(under->mapToGlobal(QPoint(0, under->height())));
        if (openSubmenu) {
            // The category's submenu, opened from the keyboard.
            for (QAction* const action : menu->actions()) {
                if (action->menu()) {
                    menu->setActiveAction(action);
                    // The Right key opens the submenu of the active action, which is why the
                    // action is made active first. The event is sent straight to the menu, so the
                    // keyboard focus plays no part.
                    QKeyEvent right(QEvent::KeyPress, Qt::Key_Right, Qt::NoModifier);
                    QApplication::sendEvent(menu, &right);
                    for (int i = 0; i < 10; ++i)
                        QApplication::processEvents();
                    QMenu* const submenu = action->menu();
                    const bool shot
                        = ShootScreenArea(panel, *menu, QDir(out).filePath(QString::fromLatin1(name)));
                    // The submenu closes before the menu it hangs from, so nothing stays on the
                    // screen for the next picture.
                    submenu->hide();
                    menu->hide();
                    return shot;
                }
            }
        }
        const bool shot = ShootScreenArea(panel, *menu, QDir(out).filePath(QString::fromLatin1(name)));
        menu->hide();
        return shot;
    };
    ok = shootMenu(box->PresetMenu(), box->PresetCombo(), "preset-box-menu.png", true) && ok;

    // A control changed after choosing the preset: the selection shows it is modified.
    width->SetValueWithKey(kWidth, 2400.0);
    // The box is told of the new value by this direct call. 2400 differs from the 1920 of the
    // chosen preset, so the selection counts as modified in the next two pictures.
    box->ParameterControlChanged(kWidth, 2400.0);
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();
    ok = shootMenu(box->PresetMenu(), box->PresetCombo(), "preset-box-modified-menu.png", false) && ok;
    ok = shootMenu(box->ManageMenu(), box->ManageButton(), "preset-box-manage-menu.png", false) && ok;
    panel.hide();

    box->GetDisclosureLayout()->SetOpen(true);
    ok = Shoot(panel, QDir(out).filePath(QStringLiteral("preset-box-disclosure-open.png"))) && ok;
    box->GetDisclosureLayout()->SetOpen(false);
    // A window does not shrink by itself when its contents do, so the size is set by hand for the
    // closed box.
    panel.resize(300, 130);
    ok = Shoot(panel, QDir(out).filePath(QStringLiteral("preset-box-disclosure-closed.png"))) && ok;
    return ok;
}

} // namespace

// The stand-alone adapter serving one picture from memory instead of a file: the transparent
// fixture, which the image files read here (RGB only) cannot hold.
class MemoryPictureAdapter : public StandaloneHostAdapter {
public:
    // The picture is shared, not copied, and the adapter keeps it alive for as long as the preview
    // may read from it. It must not be null, since the methods below use it unchecked.
    explicit MemoryPictureAdapter(std::shared_ptr<Image<uint8_t>> shown)
        : picture(std::move(shown))
    {
    }
    int GetBytesPerChannel() override { return 1; }
    // Document, layer and selection are the same rectangle, the whole picture, so nothing is
    // cropped or offset on the way to the preview.
    IntRect GetDocumentRect() override { return picture->Bounds(); }
    IntRect GetLayerRect() override { return picture->Bounds(); }
    IntRect GetSelectionRect() override { return picture->Bounds(); }
    QString GetDocumentName() override { return QStringLiteral("transparent.tif"); }
    // The format comes from the picture itself, opacity sample included, whatever buffer is passed
    // in. That is how the preview learns that there is transparency to show.
    PixelOrganization GetPixelFormat(std::shared_ptr<QVImageBuffer>) override { return picture->format; }
    // One image with the ID 0, current from the start. The tour can therefore open a preview over
    // this adapter without adding files or choosing an image first.
    int GetImageCount() override { return 1; }
    int GetCurrentImageID() override { return 0; }
    int ReadScaledInputPixels(QVImageBuffer& dst, const Vector2<int>& size) override
    {
        // The view lays the picture's format over the caller's buffer, so the resampled pixels
        // land there directly. The buffer has to be laid out in that format, the one
        // GetPixelFormat reports.
        Image<uint8_t> target = Image<uint8_t>::View(dst, picture->format);
        return ReadPreviewInputPixels(target, size, false);
    }
    int ReadPreviewInputPixels(Image<uint8_t>& dst, const Vector2<int>& size, bool) override
    {
        // The whole picture is stretched to exactly size.x by size.y. Keeping the proportions is
        // up to the caller. The last argument, unnamed above, makes no difference here.
        ResampleImage(dst, *picture, picture->Bounds(), IntRect(0, 0, size.x, size.y), kResampleTriangle);
        return 0;
    }

private:
    std::shared_ptr<Image<uint8_t>> picture;
};

// The sample photograph reduced to width pixels, with an oval of full opacity that fades out
// towards the corners.
std::shared_ptr<Image<uint8_t>> TransparentFixture(const QString& photograph, int width)
{
    ImageIO io;
    io.Load(photograph);
    const std::shared_ptr<QVImageBuffer> input = io.Input();
    // Multiplying before dividing keeps the integer arithmetic useful: for a 2000 x 1125
    // photograph and a width of 640 this gives 720000 / 2000 = 360, whereas 1125 / 2000 on its own
    // would be 0.
    const int height = width * input->bounds.Height() / input->bounds.Width();
    // A view on the buffer that was loaded, not a copy, so the buffer has to stay alive until the
    // resampling below is done.
    const Image<uint8_t> source = Image<uint8_t>::View(*input, PixelOrganization::MakeRGB());
    Image<uint8_t> reduced(IntRect(0, 0, width, height), PixelOrganization::MakeRGB());
    ResampleImage(reduced, source, source.Bounds(), reduced.Bounds(), kResampleTriangle);
    // The true asks for a fourth sample per pixel, the opacity, which the loop fills in at index
    // 3.
    auto picture = Image<uint8_t>::Create(reduced.Bounds(), PixelOrganization::MakeRGB(true));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Takes the centre of the pixel to the range -1 to 1 across the picture. At a width of
            // 640, x = 0 gives about -0.998 and x = 639 about 0.998. Because both axes are scaled
            // this way, a constant r draws an oval with the picture's proportions.
            const double dx = (x + 0.5) / width * 2 - 1;
            const double dy = (y + 0.5) / height * 2 - 1;
            const double r = std::sqrt(dx * dx + dy * dy);
            // Fully opaque up to r = 0.75, where (1.15 - 0.75) / 0.4 reaches 1, and fully
            // transparent from r = 1.15. Halfway, at r = 0.95, the opacity is about 0.5. The
            // middle of an edge (r near 1) keeps about 0.375, stored as 96, and the corners (r
            // near 1.41) are clamped to 0.
            const double opacity = std::clamp((1.15 - r) / 0.4, 0.0, 1.0);
            // The colours are copied as they are, not multiplied by the opacity.
            for (int s = 0; s < 3; ++s)
                picture->At(x, y, s) = reduced.At(x, y, s);
            picture->At(x, y, 3) = static_cast<uint8_t>(std::lround(255 * opacity));
        }
    }
    return picture;
}

// The preview of the sample photograph enlarged 2x: fitted, at 1:1 and in the four split views
// at 1:1; then a transparent picture over the checkerboard.
bool ShootPreview(const QString& out)
{
    const QString photograph = QStringLiteral(TOLVAN_SAMPLES_DIR "/seeding.jpg");
    bool ok = true;
    {
        StandaloneHostAdapter adapter;
        IGeneralFilter* const generalFilter = CreateGeneralFilter(&adapter, 0);
        if (!generalFilter)
            return false;
        // A 2x enlargement of the whole photograph.
        using namespace TolvanParameterKeys;
        FilterParameters& parameters = gGeneralFilter->CurrentParameters();
        SetParameter(parameters, kRetargetMethod, kResize);
        // Twice the 2000 x 1125 of the photograph on each side, set before the image is opened and
        // the preview built.
        SetParameter(parameters, kWidth, 4000);
        SetParameter(parameters, kHeight, 2250);
        ok = tour::OpenPhotographs(adapter, { photograph }) && ok;
        {
            // The inner block ends the preview window before the filter is destroyed, because the
            // window was built on the filter's context. The same nesting is used for the
            // transparent picture below.
            tour::PreviewWindow preview(adapter, gGeneralFilter->Context(), QStringLiteral("Preview"));
            preview.view.useHandDrag();
            ok = preview.Shoot(QDir(out).filePath(QStringLiteral("preview-fit.png"))) && ok;
            preview.view.ZoomOneToOne();
            preview.view.recenterView(0.42, 0.55);
            ok = preview.Shoot(QDir(out).filePath(QStringLiteral("preview-1to1.png"))) && ok;
            // The split views at 1:1, where the enlargement and the original differ.
            for (int mode = 1; mode <= 4; ++mode) {
                // The loop number is cast straight to the enumeration, so it relies on the values
                // 1 to 4 being the split views. The same number ends up in the file name, from
                // preview-split-1.png to preview-split-4.png.
                preview.scene.setSplitMode(static_cast<SPLITMODE>(mode));
                ok = preview.Shoot(QDir(out).filePath(QStringLiteral("preview-split-%1.png").arg(mode)))
                    && ok;
            }
        }
        DestroyGeneralFilter(generalFilter);
    }
    {
        // No photograph is opened in this half: the adapter already reports its one picture as the
        // current image. The fixture is 640 pixels wide.
        MemoryPictureAdapter adapter(TransparentFixture(photograph, 640));
        IGeneralFilter* const generalFilter = CreateGeneralFilter(&adapter, 0);
        if (!generalFilter)
            return false;
        {
            tour::PreviewWindow preview(adapter, gGeneralFilter->Context(), QStringLiteral("Preview"));
            preview.view.useHandDrag();
            ok = preview.Shoot(QDir(out).filePath(QStringLiteral("preview-transparent-checkerboard.png")))
                && ok;
        }
        DestroyGeneralFilter(generalFilter);
    }
    return ok;
}


// The batch strip with six thumbnails cut from the sample photograph, the third current and two
// more selected; then the navigator over the photograph with the outline of a preview's footprint.
bool ShootStripAndNavigator(const QString& out)
{
    const QString photograph = QStringLiteral(TOLVAN_SAMPLES_DIR "/seeding.jpg");
    bool ok = true;
    {
        ImageIO io;
        io.Load(photograph);
        const std::shared_ptr<QVImageBuffer> input = io.Input();
        if (!input)
            return false;
        const Image<uint8_t> source = Image<uint8_t>::View(*input, PixelOrganization::MakeRGB());
        QWidget window;
        window.setWindowTitle(QStringLiteral("Batch"));
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* strip = new MultipleThumbnailsWidget(&window, 50);
        strip->SetItemStyleSheet(QStringLiteral("QListView {background-color: #f0f0f0;}"));
        layout->addWidget(strip);
        window.resize(900, 124);
        window.show();
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
        // Six parts of the photograph, of different shapes, fitted into the thumbnails' box.
        const int w = source.Width();
        const int h = source.Height();
        // The four numbers are left, top, right and bottom edges, rounded down. For 2000 x 1125
        // the last part runs from (666, 281) to (1333, 1125), an upright piece of 667 x 844, while
        // the first is the whole picture.
        const IntRect parts[] = { IntRect(0, 0, w, h), IntRect(0, 0, w / 2, h), IntRect(w / 2, h / 3, w, h),
            IntRect(w / 4, 0, w / 2, h / 2), IntRect(0, h / 2, w, h), IntRect(w / 3, h / 4, 2 * w / 3, h) };
        int id = 1;
        for (const IntRect& part : parts) {
            IntRect box;
            double scale = 0;
            // Fills in box and scale for a part moved to the origin. What counts afterwards is the
            // size of the box: the thumbnail is made at (0, 0) with that width and height, and the
            // scale is not used again.
            ScaleRectToFit(IntRect(0, 0, part.Width(), part.Height()), QSize(strip->RenderSize(), strip->RenderSize()),
                box, scale, 0.9, 0.9);
            Image<uint8_t> thumbnail(IntRect(0, 0, box.Width(), box.Height()), PixelOrganization::MakeRGB());
            ResampleImage(thumbnail, source, part, thumbnail.Bounds(), kResampleTriangle);
            strip->AddImage(id, thumbnail, QStringLiteral("seeding-%1.jpg").arg(id), QString());
            ++id;
        }
        // ClearAndSelect drops an earlier selection, so this has to come before the two calls that
        // add to it. IDs were given out from 1, but item() counts from 0: item(0) and item(4) are
        // the first and the fifth thumbnail.
        strip->SelectImage(2, QItemSelectionModel::ClearAndSelect, false, false, true);
        strip->item(0)->setSelected(true);
        strip->item(4)->setSelected(true);
        ok = Shoot(window, QDir(out).filePath(QStringLiteral("batch-strip.png"))) && ok;
    }
    {
        StandaloneHostAdapter adapter;
        IGeneralFilter* const generalFilter = CreateGeneralFilter(&adapter, 0);
        if (!generalFilter)
            return false;
        ok = tour::OpenPhotographs(adapter, { photograph }) && ok;
        {
            ThumbnailWidget navigator(&adapter);
            navigator.setWindowTitle(QStringLiteral("Navigator"));
            navigator.resize(300, 200);
            navigator.show();
            for (int i = 0; i < 5; ++i)
                QApplication::processEvents();
            // The navigator was created after the photograph had become current, so it is told
            // about the image by hand.
            navigator.NewImage();
            const IntRect layer = adapter.GetLayerRect();
            // The outline is given in pixels of the layer. For 2000 x 1125 it starts at (760,
            // 337.5) and measures 700 x 472.5.
            navigator.setCurrentRectangle(QRectF(layer.Width() * 0.38, layer.Height() * 0.3, layer.Width() * 0.35,
                layer.Height() * 0.42));
            // Checked apart from the saving, because a navigator without an image could still be
            // grabbed and written without an error.
            ok = navigator.HasImage() && ok;
            ok = Shoot(navigator, QDir(out).filePath(QStringLiteral("navigator.png"))) && ok;
        }
        DestroyGeneralFilter(generalFilter);
    }
    return ok;
}


// A setting of the product's filter with its defaults, stored in root's folder of the filter.
bool StoreSetting(const QString& root, const QString& category, const QString& name, const QString& description)
{
    // Starts from the filter's defaults and then lays name, category and description over them, so
    // the file holds a complete set of values. The filter has to exist already. Its short name
    // gives both the folder and the group the file is written under.
    FilterParameters values;
    gGeneralFilter->GetFilter()->GetDefaultParameters(values);
    SettingsTreeWidget::SetSettingIdentity(values, name, category, description);
    const QString folder = gGeneralFilter->GetFilter()->ShortName();
    QDir().mkpath(root + QLatin1Char('/') + folder);
    return SettingsFile::Write(SettingFilePath(category, name, root, folder), values, folder);
}

// Waits for the window's preview to finish its pass and lets the progress bar go.
// A finished pass, then a whole second with no pass running: the full-resolution step follows a
// quiet time after the first pass, so the first pass done need not be the last.
bool SettlePreview(FilterWindow& window, bool& passDone)
{
    const auto busy = [&window] { return window.PreviewScene()->Renderer().IsBusy(); };
    // passDone is set by the connection made in ShootFilterWindow, during the event processing
    // inside WaitFor. The renderer is asked too, since another pass may already be running when
    // the signal arrives.
    bool done = WaitFor([&] { return passDone && !busy(); });
    QElapsedTimer quiet;
    quiet.start();
    QElapsedTimer limit;
    limit.start();
    // A pass that starts 600 ms into the quiet second is waited for, and then a new full second
    // begins. The 30 second limit ends this loop if passes keep coming. It is tested between
    // passes, and the wait for a single pass has the one-minute limit of WaitFor.
    while (quiet.elapsed() < 1000 && limit.elapsed() < 30000) {
        QApplication::processEvents();
        QThread::msleep(10);
        if (busy()) {
            // Cleared so that the wait is for the pass now running and not satisfied by the one
            // before.
            passDone = false;
            done = WaitFor([&] { return passDone && !busy(); }) && done;
            quiet.restart();
        }
    }
    return done;
}

bool ShootWindow(FilterWindow& window, bool& passDone, const QString& path)
{
    // Has to be cleared before the redraw is asked for. A value left over from the previous
    // picture would let the wait end before the new pass has run.
    passDone = false;
    window.PreviewScene()->GeometryHasChanged();
    // The slot is called by its name, so the compiler does not check it. Renaming it in the window
    // would show up at run time, as a call that does nothing but print a warning.
    QMetaObject::invokeMethod(&window, "UpdateView");
    const bool done = SettlePreview(window, passDone);
    // A pass that did not finish leaves no picture behind, and the caller sees the failure.
    const bool saved = done && tour::Save(window.grab(), path);
    return saved;
}

// The filter window over two images of the sample photograph, with factory and user settings:
// as it opens, with the controls hidden and with the left pane hidden; then the settings trees
// and the setting properties dialog on their own.
bool ShootFilterWindow(const QString& out, const QString& home)
{
    const QString photograph = QStringLiteral(TOLVAN_SAMPLES_DIR "/seeding.jpg");
    // A share folder separate from the one main uses for the preset box, so the presets written
    // there do not mix with the settings stored here.
    const QString share = QDir(home).filePath(QStringLiteral("filter-window-share"));
    QDir().mkpath(share);
    // Set before the filter is created and asked for its factory folder. It replaces the value
    // main had set for the preset box and is removed again at the end.
    qputenv("TOLVAN_SHARE_DIR", QFile::encodeName(share));
    bool ok = true;
    {
        StandaloneHostAdapter adapter;
        IGeneralFilter* const generalFilter = CreateGeneralFilter(&adapter, 0);
        if (!generalFilter)
            return false;
        const QString factoryRoot = gGeneralFilter->FactorySettingsFolder();
        const QString userRoot = gGeneralFilter->UserSettingsFolder();
        // The settings are stored before the window is built, so its trees have them to list. The
        // default setting and "Web" have no category, and the others are grouped under theirs.
        ok = StoreSetting(factoryRoot, QString(), GetFactoryDefaultSettingName(), QString()) && ok;
        ok = StoreSetting(factoryRoot, QStringLiteral("Landscapes"), QStringLiteral("Fine detail"),
                 QStringLiteral("Keeps foliage and rock texture crisp"))
            && ok;
        ok = StoreSetting(factoryRoot, QStringLiteral("Landscapes"), QStringLiteral("Large print"), QString()) && ok;
        ok = StoreSetting(factoryRoot, QStringLiteral("Portraits"), QStringLiteral("Soft skin"), QString()) && ok;
        ok = StoreSetting(userRoot, QStringLiteral("My prints"), QStringLiteral("Gallery 60x90"),
                 QStringLiteral("Large gallery prints on matte paper"))
            && ok;
        ok = StoreSetting(userRoot, QString(), QStringLiteral("Web"), QString()) && ok;

        using namespace TolvanParameterKeys;
        FilterParameters& parameters = gGeneralFilter->CurrentParameters();
        SetParameter(parameters, kRetargetMethod, kResize);
        SetParameter(parameters, kWidth, 4000);
        SetParameter(parameters, kHeight, 2250);
        // The same file twice is enough to get two images. The first of them becomes the current
        // one.
        ok = tour::OpenPhotographs(adapter, { photograph, photograph }) && ok;
        {
            FilterWindow window(gGeneralFilter);
            window.Initialize();
            bool passDone = false;
            // One flag serves all the pictures of this window. ShootWindow clears it, this
            // connection sets it again and SettlePreview waits on it.
            QObject::connect(window.PreviewScene(), &Preview::PreviewProcessingDone, [&passDone] { passDone = true; });
            window.resize(1280, 860);
            window.move(0, 0);
            window.show();
            WaitFor([&window] { return window.PreviewScene()->Zoom() > 0; });
            ok = ShootWindow(window, passDone, QDir(out).filePath(QStringLiteral("filter-window-two-images.png"))) && ok;
            // The slot is a toggle: this call hides the pane, and the second call below brings it
            // back before the left pane is hidden. Leaving one out would turn the later pictures
            // into their opposites.
            QMetaObject::invokeMethod(&window, "ShowHideRightPane");
            ok = ShootWindow(window, passDone, QDir(out).filePath(QStringLiteral("filter-window-controls-hidden.png")))
                && ok;
            QMetaObject::invokeMethod(&window, "ShowHideRightPane");
            QMetaObject::invokeMethod(&window, "ShowHideLeftPane");
            ok = ShootWindow(window, passDone, QDir(out).filePath(QStringLiteral("filter-window-left-pane-hidden.png")))
                && ok;
            QMetaObject::invokeMethod(&window, "ShowHideLeftPane");
            for (int i = 0; i < 10; ++i)
                QApplication::processEvents();

            // The settings trees as the window's left pane holds them, a setting selected.
            if (SettingsTreeWidget* const user = window.UserTree()) {
                // The search takes name and category together. If nothing is found, the trees are
                // still photographed, just without a selection.
                if (QTreeWidgetItem* const item = user->FindSettingItem(QStringLiteral("Gallery 60x90"), QStringLiteral("My prints")))
                    user->setCurrentItem(item);
            }
            for (int i = 0; i < 10; ++i)
                QApplication::processEvents();
            const QString trees = QDir(out).filePath(QStringLiteral("settings-trees.png"));
            // Grabs the pane alone out of the window that is still open, so the trees appear at
            // the size the window gives them.
            ok = tour::Save(window.SettingsPane()->grab(), trees) && ok;
            window.close();
        }
        {
            EditSettingsDlg dialog(nullptr, QStringLiteral("Gallery 60x90"), QStringLiteral("My prints"),
                { QStringLiteral("My prints") }, QStringLiteral("Large gallery prints on matte paper"), true, true);
            ok = Shoot(dialog, QDir(out).filePath(QStringLiteral("setting-properties.png"))) && ok;
        }
        DestroyGeneralFilter(generalFilter);
    }
    qunsetenv("TOLVAN_SHARE_DIR");
    return ok;
}

// Shoots the dialogs and panels over one filter first, then destroys it and runs three parts that
// create filters of their own. A failed picture clears ok without stopping the rest, and the exit
// status is 0 when everything was written.
int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QString out;
    if (const int status = tour::ReadOutputFolder(argc, argv, out))
        return status;
    // Has to come before the host and the filter, so that the settings and data they open are in
    // the temporary home and not in the user's own. It lives until main returns.
    tour::Home home;
    if (!home.Valid())
        return 1;

    RegisterProductResources();
    QDir::setSearchPaths(QStringLiteral("AppData"), { home.FilePath(QStringLiteral("share")) });
    StandaloneHostAdapter host;
    IGeneralFilter* const generalFilter = CreateGeneralFilter(&host, 0);
    if (!generalFilter)
        return 1;
    bool ok = true;

    // The settings upgrade: an automatic run over two good documents and a broken one, then a run
    // from the button that finds nothing new.
    const QString previous = gGeneralFilter->GetFilter()->LegacySettingsFolder(QStringLiteral("Tolvan"));
    ok = QDir().mkpath(previous) && ok;
    // Folder and file name are joined without a separator, so the folder's path has to end in one.
    ok = WriteFile(previous + QStringLiteral("Soft portraits.f1s"), PreviousSetting("Soft", "Portraits"))
        && ok;
    ok = WriteFile(previous + QStringLiteral("Large prints.f1s"), PreviousSetting("Large", "Prints")) && ok;
    ok = WriteFile(previous + QStringLiteral("Damaged.f1s"), PreviousSetting("Damaged", "").left(90)) && ok;
    for (const char* state :
        { "settings-upgrade-report-automatic.png", "settings-upgrade-report-nothing-new.png" }) {
        QString report;
        // Both rounds make the same call over the same folder. They differ in what the first one
        // has already dealt with, so the order of the two file names matters.
        UpgradeSettingsFolders(gGeneralFilter->GetFilter().get(), report);
        SettingsUpgradeReportDialog dialog(report);
        ok = Shoot(dialog, QDir(out).filePath(QString::fromLatin1(state))) && ok;
    }

    // The stand-alone batch: its progress window part-way through the second of three images,
    // and the box listing what failed.
    {
        StandAloneProgressAbort progress(true);
        progress.SetProgress(0.42);
        // One finished image out of three, kept apart from the 0.42 of the current one.
        progress.SetOverallProgress(1.0 / 3);
        ok = Shoot(progress, QDir(out).filePath(QStringLiteral("batch-progress.png"))) && ok;
        // The texts the batch writes: a file that is no image, a render out of memory, and a save
        // onto a full disk.
        QString log;
        QTemporaryDir scratch;
        const QString notAnImage = scratch.filePath(QStringLiteral("scan-0041.jpg"));
        // A text file under a picture's name makes the loader fail for real, so the box shows its
        // true message. The log entry names a made-up path, which keeps the random name of the
        // temporary folder out of the picture.
        QFile notes(notAnImage);
        if (notes.open(QIODevice::WriteOnly))
            notes.write("scanner notes, not a picture");
        // Closed before loading, so the text is on disk when the loader opens the file.
        notes.close();
        try {
            ImageIO().Load(notAnImage);
        } catch (const ImageIOException& error) {
            log += RenderAndSaveToDiskDelegate::LoadFailureEntry(
                       QStringLiteral("/home/user/Pictures/scan-0041.jpg"), error.message())
                + QLatin1Char('\n');
        }
        // Translated in the context of the batch's own class, so the line reads as the batch would
        // write it in the current language.
        log += RenderAndSaveToDiskDelegate::RenderFailureEntry(QStringLiteral("/home/user/Pictures/harbour.tif"),
                   QCoreApplication::translate("RenderAndSaveToDiskDelegate", "Ran out of memory."))
            + QLatin1Char('\n');
        // The system's own text for a full disk, wrapped in the exception to get the message a
        // failed save would give. No disk has to be filled for it.
        log += RenderAndSaveToDiskDelegate::SaveFailureEntry(QStringLiteral("/media/user/prints/old town.jpg"),
                   ImageIOException(ImageIOException::kWriteFailed, QString::fromLocal8Bit(std::strerror(ENOSPC)))
                       .message())
            + QLatin1Char('\n');
        RenderErrorsDialog errors(log);
        ok = Shoot(errors, QDir(out).filePath(QStringLiteral("batch-errors.png"))) && ok;
    }
    // The preferences on their checkerboard and custom-matte pages, the about box, and a pane of
    // parameter controls with a colour control's menu.
    {
        PreferencesDialog preferences(
            gGeneralFilter->GetHost(), gGeneralFilter->GetFilter());
        ok = Shoot(preferences, QDir(out).filePath(QStringLiteral("preferences-checkerboard.png"))) && ok;
        // The entry is chosen by its position, so a change to the order of the menu would change
        // what this picture shows.
        preferences.StyleCombo()->setCurrentIndex(4);
        ok = Shoot(preferences, QDir(out).filePath(QStringLiteral("preferences-custom-matte.png"))) && ok;
    }
    {
        AboutBox about;
        ok = Shoot(about, QDir(out).filePath(QStringLiteral("about-box.png"))) && ok;
    }
    ok = ShootControlsPanel(out) && ok;

    // The preset box, over factory presets in the temporary product data folder.
    const QString factoryRoot = home.FilePath(QStringLiteral("share"));
    ok = QDir().mkpath(factoryRoot) && ok;
    // Points the product at the folder that is passed on to ShootPresetBox, so the presets written
    // there are found as factory presets. It is also the folder behind the "AppData" search path
    // set above.
    qputenv("TOLVAN_SHARE_DIR", QFile::encodeName(factoryRoot));
    ok = ShootPresetBox(out, factoryRoot) && ok;

    // The parts below create their own filter and reach it through the same global gGeneralFilter,
    // so this one has to be gone first.
    DestroyGeneralFilter(generalFilter);

    try {
        // Each of the three parts has a try block of its own, so an exception in one, such as a
        // photograph that cannot be loaded, is reported and the next part still runs.
        ok = ShootPreview(out) && ok;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "the preview's screenshots failed: %s\n", error.what());
        ok = false;
    }
    try {
        ok = ShootStripAndNavigator(out) && ok;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "the batch strip's and navigator's screenshots failed: %s\n", error.what());
        ok = false;
    }
    try {
        ok = ShootFilterWindow(out, home.Path()) && ok;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "the filter window's screenshots failed: %s\n", error.what());
        ok = false;
    }
    UnregisterProductResources();
    return ok ? 0 : 1;
}
