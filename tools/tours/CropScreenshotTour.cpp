// Screenshots of the crop rectangle over the preview of the sample photograph, for a person to
// look at: at 1:1 and at a quarter, with the grid on and off, and hovered.
#include "TourSupport.h"
#include "app/ProductIdentity.h"
#include "app/StandaloneHostAdapter.h"
#include "base/ParameterKeys.h"
#include "base/TolvanParameterKeys.h"
#include "render/TolvanGeometry.h"
#include "product/widgets/InPreviewCropRectangle.h"
#include "product/widgets/PreviewCropRectangleOwner.h"
#include "settings/GeneralFilter.h"
#include "TourPreviewWindow.h"
#include "ui/Preview.h"
#include "ui/PreviewView.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QMouseEvent>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>
#include <functional>

using tour::Settle;
using tour::WaitFor;

namespace {

// A bare window with the preview of the current image and the crop rectangle over it. As the
// filter window does, it runs the redraw step again shortly after the visible geometry changed.
class CropPreviewWindow {
public:
    explicit CropPreviewWindow(IHostAdapter& adapter)
        : preview(adapter, gGeneralFilter->Context(), QStringLiteral("Crop rectangle"))
        , scene(preview.scene)
        , view(preview.view)
        , owner(&scene, &adapter)
        , crop(&owner)
    {
        scene.addItem(&crop);
        QObject::connect(
            &scene, &Preview::CurrentZoomChanged, &crop, &InPreviewCropRectangle::SceneGeometryChanged);
        view.useInPreviewTool();
    }

    ~CropPreviewWindow() { scene.removeItem(&crop); }

    bool Shoot(const QString& path) { return preview.Shoot(path); }

    // Double-clicks inside the crop, as a person toggles the grid: press, release, the second
    // press that is the double click, release (QTest's double click alone leaves the button down).
    void ToggleGrid()
    {
        const QRectF r = crop.Rectangle();
        const QRectF s = scene.sceneRect();
        const QPoint inside = view.mapFromScene(
            QPointF((r.x() + r.width() / 2) * s.width() + 8, (r.y() + r.height() / 2) * s.height() + 8));
        QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, inside);
        QTest::mouseDClick(view.viewport(), Qt::LeftButton, {}, inside);
        QTest::mouseRelease(view.viewport(), Qt::LeftButton, {}, inside);
    }

    // Moves the pointer (no button) to a point given in fractions of the scene.
    void HoverAt(const QPointF& fraction)
    {
        const QRectF s = scene.sceneRect();
        const QPoint at = view.mapFromScene(QPointF(fraction.x() * s.width(), fraction.y() * s.height()));
        QMouseEvent move(QEvent::MouseMove, at, view.viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
            Qt::NoModifier);
        QApplication::sendEvent(view.viewport(), &move);
    }

    tour::PreviewWindow preview;
    Preview& scene;
    PreviewView& view;
    PreviewCropRectangleOwner owner;
    InPreviewCropRectangle crop;
};

bool ShootCropRectangle(const QString& out)
{
    const QString photograph = QStringLiteral(TOLVAN_SAMPLES_DIR "/seeding.jpg");
    bool ok = true;
    StandaloneHostAdapter adapter;
    IGeneralFilter* const generalFilter = CreateGeneralFilter(&adapter, 0);
    if (!generalFilter)
        return false;
    {
        // A square print from the 2000 × 1125 photograph, crop and resize.
        using namespace TolvanParameterKeys;
        FilterParameters& parameters = gGeneralFilter->CurrentParameters();
        SetParameter(parameters, kRetargetMethod, kCropAndResize);
        SetParameter(parameters, kWidth, 1200);
        SetParameter(parameters, kHeight, 1200);
        ok = tour::OpenPhotographs(adapter, { photograph }) && ok;

        CropPreviewWindow preview(adapter);
        // Where the dialog places it for a new target: around a point right of the middle.
        preview.crop.FitToAspect(1200, 1200, QPointF(0.62, 0.5));
        const QRectF crop = preview.crop.Rectangle();
        SetParameter(parameters, ParameterKeys::kCropLeft, crop.left());
        SetParameter(parameters, ParameterKeys::kCropTop, crop.top());
        SetParameter(parameters, ParameterKeys::kCropRight, crop.right());
        SetParameter(parameters, ParameterKeys::kCropBottom, crop.bottom());

        const QPointF inside = crop.center() + QPointF(0.05, 0.05);
        const QPointF outside(0.02, 0.9);

        preview.view.ZoomOneToOne();
        preview.view.recenterView(crop.left() + 0.02, 0.4);
        preview.HoverAt(outside);
        ok = preview.Shoot(QDir(out).filePath(QStringLiteral("crop-rectangle-1to1-grid.png"))) && ok;
        preview.HoverAt(QPointF(crop.left() + 0.1, 0.3));
        ok = preview.Shoot(QDir(out).filePath(QStringLiteral("crop-rectangle-1to1-grid-hovered.png"))) && ok;

        preview.view.setZoomLevel(0.25);
        preview.view.recenterView(0.5, 0.5);
        preview.HoverAt(outside);
        ok = preview.Shoot(QDir(out).filePath(QStringLiteral("crop-rectangle-quarter-grid.png"))) && ok;
        preview.ToggleGrid();
        preview.HoverAt(outside);
        ok = preview.Shoot(QDir(out).filePath(QStringLiteral("crop-rectangle-quarter-no-grid.png"))) && ok;
        // Hovered inside: the frame and handles turn white.
        preview.HoverAt(inside);
        ok = preview.Shoot(QDir(out).filePath(QStringLiteral("crop-rectangle-quarter-no-grid-hovered.png")))
            && ok;
    }
    DestroyGeneralFilter(generalFilter);
    return ok;
}

} // namespace

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    QString out;
    if (const int status = tour::ReadOutputFolder(argc, argv, out))
        return status;
    tour::Home home;
    if (!home.Valid())
        return 1;
    RegisterProductResources();
    QDir::setSearchPaths(QStringLiteral("AppData"), { home.FilePath(QStringLiteral("share")) });

    bool ok = false;
    try {
        ok = ShootCropRectangle(out);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "the crop rectangle's screenshots failed: %s\n", error.what());
    }
    UnregisterProductResources();
    return ok ? 0 : 1;
}
