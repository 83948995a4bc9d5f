// Developer tool: writes a PNG of each state of the widgets layer's windows into the folder given,
// over settings made up in a temporary folder. Run under a virtual X server by
// scripts/screenshots.sh; not a product feature and not part of the tests.
#include "app/ImageIO.h"
#include "app/StandaloneHostAdapter.h"
#include "base/TolvanParameterKeys.h"
#include "imaging/ResampleImage.h"
#include "settings/GeneralFilter.h"
#include "settings/SettingsUpgrade.h"
#include "ui/Preview.h"
#include "ui/PreviewView.h"
#include "ui/SettingsUpgradeReportDialog.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTextStream>
#include <QThread>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

namespace {

// A setting of the previous version, named on its <setting> element.
QByteArray PreviousSetting(const char* name, const char* category)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<setting name=\"") + name
        + "\" category=\"" + category
        + "\">\n    <parameters>\n        <param keyid=\"1397975137\">12</param>\n    </parameters>\n"
        + "</setting>\n";
}

bool WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool Shoot(QWidget& window, const QString& path)
{
    window.show();
    for (int i = 0; i < 10; ++i)
        QApplication::processEvents();
    const bool saved = window.grab().save(path);
    std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
    window.hide();
    return saved;
}

// Turns the event loop until done() holds or a minute has passed.
bool WaitFor(const std::function<bool()>& done)
{
    QElapsedTimer deadline;
    deadline.start();
    while (!done() && deadline.elapsed() < 60000) {
        QApplication::processEvents(QEventLoop::AllEvents, 10);
        QThread::msleep(2);
    }
    return done();
}

// The stand-alone adapter serving one picture from memory instead of a file: the transparent
// fixture, which the image files read here (RGB only) cannot hold.
class MemoryPictureAdapter : public StandaloneHostAdapter {
public:
    explicit MemoryPictureAdapter(std::shared_ptr<Image<uint8_t>> shown)
        : picture(std::move(shown))
    {
    }
    int GetBytesPerChannel() override { return 1; }
    IntRect GetDocumentRect() override { return picture->Bounds(); }
    IntRect GetLayerRect() override { return picture->Bounds(); }
    IntRect GetSelectionRect() override { return picture->Bounds(); }
    QString GetDocumentName() override { return QStringLiteral("transparent.tif"); }
    PixelOrganization GetPixelFormat(std::shared_ptr<QVImageBuffer>) override { return picture->format; }
    int GetImageCount() override { return 1; }
    int GetCurrentImageID() override { return 0; }
    int ReadScaledInputPixels(QVImageBuffer& dst, const Vector2<int>& size) override
    {
        Image<uint8_t> target = Image<uint8_t>::View(dst, picture->format);
        return ReadPreviewInputPixels(target, size, false);
    }
    int ReadPreviewInputPixels(Image<uint8_t>& dst, const Vector2<int>& size, bool) override
    {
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
    const int height = width * input->bounds.Height() / input->bounds.Width();
    const Image<uint8_t> source = Image<uint8_t>::View(*input, PixelOrganization::MakeRGB());
    Image<uint8_t> reduced(IntRect(0, 0, width, height), PixelOrganization::MakeRGB());
    ResampleImage(reduced, source, source.Bounds(), reduced.Bounds(), kResampleTriangle);
    auto picture = Image<uint8_t>::Create(reduced.Bounds(), PixelOrganization::MakeRGB(true));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const double dx = (x + 0.5) / width * 2 - 1;
            const double dy = (y + 0.5) / height * 2 - 1;
            const double r = std::sqrt(dx * dx + dy * dy);
            const double opacity = std::clamp((1.15 - r) / 0.4, 0.0, 1.0);
            for (int s = 0; s < 3; ++s)
                picture->At(x, y, s) = reduced.At(x, y, s);
            picture->At(x, y, 3) = static_cast<uint8_t>(std::lround(255 * opacity));
        }
    }
    return picture;
}

// A bare window holding the preview of adapter's current image. As the filter window does, it
// runs the redraw step again shortly after the visible geometry changed or a pass asked for it.
class PreviewWindow {
public:
    explicit PreviewWindow(IHostAdapter& adapter)
        : scene(nullptr, &adapter)
        , view(&adapter, &scene, &window)
    {
        window.setWindowTitle(QStringLiteral("Preview"));
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(&view);
        window.resize(900, 640);
        rerun.setSingleShot(true);
        rerun.setInterval(10);
        QObject::connect(&rerun, &QTimer::timeout, &scene, &Preview::RunFilterStep1);
        QObject::connect(&view, &PreviewView::geometryChanged, [this] {
            passDone = false;
            rerun.start();
        });
        QObject::connect(&scene, &Preview::forcePipelineRerun, [this] { rerun.start(); });
        QObject::connect(&scene, &Preview::PreviewProcessingDone, [this] { passDone = true; });
        window.show();
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
        WaitFor([this] { return scene.Zoom() > 0; });
        view.useHandDrag();
    }

    // Renders the current state to the end and writes the window's picture.
    bool Shoot(const QString& path)
    {
        passDone = false;
        rerun.start();
        WaitFor([this] { return passDone && !rerun.isActive() && !scene.Renderer().IsBusy(); });
        // The progress bar stays for half a second after the pass.
        QElapsedTimer settle;
        settle.start();
        while (settle.elapsed() < 700) {
            QApplication::processEvents();
            QThread::msleep(10);
        }
        const bool saved = passDone && window.grab().save(path);
        std::printf("%s %s\n", saved ? "wrote" : "could not write", qPrintable(path));
        return saved;
    }

    QWidget window;
    Preview scene;
    PreviewView view;
    QTimer rerun;
    bool passDone = false;
};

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
        SetParameter(parameters, kWidth, 4000);
        SetParameter(parameters, kHeight, 2250);
        adapter.AddImageFiles({ photograph });
        bool pyramid = false;
        QObject::connect(&adapter, &IHostAdapter::ImagePyramidDone, [&pyramid] { pyramid = true; });
        ok = adapter.SetCurrentImage(adapter.GetImageIDs().value(0, -1), true) && ok;
        WaitFor([&pyramid] { return pyramid; });
        {
            PreviewWindow preview(adapter);
            ok = preview.Shoot(QDir(out).filePath(QStringLiteral("preview-fit.png"))) && ok;
            preview.view.ZoomOneToOne();
            preview.view.recenterView(0.42, 0.55);
            ok = preview.Shoot(QDir(out).filePath(QStringLiteral("preview-1to1.png"))) && ok;
            // The split views at 1:1, where the enlargement and the original differ.
            for (int mode = 1; mode <= 4; ++mode) {
                preview.scene.setSplitMode(static_cast<SPLITMODE>(mode));
                ok = preview.Shoot(QDir(out).filePath(QStringLiteral("preview-split-%1.png").arg(mode)))
                    && ok;
            }
        }
        DestroyGeneralFilter(generalFilter);
    }
    {
        MemoryPictureAdapter adapter(TransparentFixture(photograph, 640));
        IGeneralFilter* const generalFilter = CreateGeneralFilter(&adapter, 0);
        if (!generalFilter)
            return false;
        {
            PreviewWindow preview(adapter);
            ok = preview.Shoot(QDir(out).filePath(QStringLiteral("preview-transparent-checkerboard.png")))
                && ok;
        }
        DestroyGeneralFilter(generalFilter);
    }
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT_FOLDER\n", argv[0]);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    QTemporaryDir home;
    if (!home.isValid() || !QDir().mkpath(out))
        return 1;
    qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath(QStringLiteral("data"))));
    QSettings::setPath(
        QSettings::NativeFormat, QSettings::UserScope, home.filePath(QStringLiteral("config")));
    QCoreApplication::setOrganizationName(QStringLiteral("Quorvane"));
    QCoreApplication::setApplicationName(QStringLiteral("tolvan3"));

    IGeneralFilter* const generalFilter = CreateGeneralFilter(nullptr, 0);
    if (!generalFilter)
        return 1;
    bool ok = true;

    // The settings upgrade: an automatic run over two good documents and a broken one, then a run
    // from the button that finds nothing new.
    const QString previous = gGeneralFilter->GetFilter()->LegacySettingsFolder(QStringLiteral("Tolvan"));
    ok = QDir().mkpath(previous) && ok;
    ok = WriteFile(previous + QStringLiteral("Soft portraits.f1s"), PreviousSetting("Soft", "Portraits"))
        && ok;
    ok = WriteFile(previous + QStringLiteral("Large prints.f1s"), PreviousSetting("Large", "Prints")) && ok;
    ok = WriteFile(previous + QStringLiteral("Damaged.f1s"), PreviousSetting("Damaged", "").left(90)) && ok;
    for (const char* state :
        { "settings-upgrade-report-automatic.png", "settings-upgrade-report-nothing-new.png" }) {
        QString report;
        UpgradeSettingsFolders(report);
        SettingsUpgradeReportDialog dialog(report);
        ok = Shoot(dialog, QDir(out).filePath(QString::fromLatin1(state))) && ok;
    }

    DestroyGeneralFilter(generalFilter);

    try {
        ok = ShootPreview(out) && ok;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "the preview's screenshots failed: %s\n", error.what());
        ok = false;
    }
    return ok ? 0 : 1;
}
