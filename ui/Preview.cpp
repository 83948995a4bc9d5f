// The preview scene: painting, redraw steps, zoom limits and failure reports.
#include "ui/Preview.h"

#include "app/IHostAdapter.h"
#include "app/PreviewZoom.h"
#include "app/ProductIdentity.h"
#include "base/ConsoleWriter.h"
#include "base/PreferenceKeys.h"
#include "base/RenderException.h"
#include "imaging/QVColor.h"
#include "render/ProcessTask.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGraphicsView>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QSettings>

#include <algorithm>
#include <cmath>
#include <new>

namespace {

// The greys of the shadow's rings, from the one touching the image outwards.
constexpr int kShadowGreys[14] = { 144, 151, 157, 163, 168, 173, 177, 180, 183, 185, 187, 188, 189, 190 };
// Fills the viewport around the image. The outermost shadow ring is grey 190, one step below this
// 191, so the shadow runs out without a visible edge.
const QColor kViewportColour(191, 191, 191);

// Saves the painter and draws in viewport pixels until it goes out of scope.
class ViewportPainting {
public:
    explicit ViewportPainting(QPainter& p)
        : painter(p)
    {
        // A scene's painter comes with the view's zoom and scroll applied; without the reset,
        // pixel positions such as imageOrigin would be scaled a second time. The destructor undoes
        // it even when drawing throws.
        painter.save();
        painter.resetTransform();
    }
    ~ViewportPainting() { painter.restore(); }
    ViewportPainting(const ViewportPainting&) = delete;
    ViewportPainting& operator=(const ViewportPainting&) = delete;

private:
    QPainter& painter;
};

QColor ColourPreference(const QSettings& settings, const QString& key, const char* fallback)
{
    QVColor colour;
    colour.FromString(QString::fromLatin1(fallback));
    colour.FromString(settings.value(key, QString::fromLatin1(fallback)).toString());
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;
    colour.GetRGB(red, green, blue);
    return QColor(red, green, blue);
}

} // namespace

Preview::Preview(QObject* parentWindow, const FilterContext& context)
    : QGraphicsScene(parentWindow)
    , filterContext(context)
    , tileRenderer(context)
{
    RegisterProductResources();
    setBackgroundBrush(QBrush(Qt::gray, Qt::SolidPattern));
    ResetForCurrentImage();
    connect(&tileRenderer, &TileRenderer::newPixmapAvailable, this, [this] { update(); });
    connect(&tileRenderer, &TileRenderer::renderingError, this, &Preview::showError);
    connect(&tileRenderer, &TileRenderer::FullResCompleted, this, &Preview::allDone);
    connect(&tileRenderer, &TileRenderer::forcePipelineRerun, this, &Preview::forwardRerunRequest);
    stepClock.Start();
    cornerBottomRight
        = QImage(QStringLiteral(":/corner.png")).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // mirrored takes horizontal, then vertical: both turn the bottom right corner into the top
    // left one, vertical alone gives top right, horizontal alone bottom left.
    cornerTopLeft = cornerBottomRight.mirrored(true, true);
    cornerTopRight = cornerBottomRight.mirrored(false, true);
    cornerBottomLeft = cornerBottomRight.mirrored(true, false);
    // Set up but not started: drawForeground starts the timer when the progress bar appears and
    // stops it when the bar goes.
    progressTimer.setInterval(100);
    connect(&progressTimer, &QTimer::timeout, this, &Preview::updateProgress);
    nextProgressRepaint = MonotonicClock::NowMilliseconds();
}

Preview::~Preview()
{
    // No events are processed here; the tiles wait for their tasks as they are destroyed.
    tileRenderer.Abort();
    UnregisterProductResources();
}

QGraphicsView* Preview::FirstView() const
{
    const QList<QGraphicsView*> all = views();
    return all.isEmpty() ? nullptr : all.first();
}

Vector2<int> Preview::OutputSize() const
{
    return filterContext.OutputSizeOfCurrentImage();
}

bool Preview::HasImage() const
{
    if (!filterContext.host || filterContext.host->GetImageCount() == 0
        || filterContext.host->GetCurrentImageID() == -1)
        return false;
    // A size the filter refuses comes out below 1 pixel; there is nothing to show then either.
    const Vector2<int> size = OutputSize();
    return size.x >= 1 && size.y >= 1;
}

void Preview::ResetForCurrentImage()
{
    const Vector2<int> size = OutputSize();
    setSceneRect(0, 0, std::max(0, size.x), std::max(0, size.y));
    geometryChanged = true;
    // Holds back the filter steps until the next paint has given the tile renderer its view, which
    // drawBackground does because geometryChanged is set.
    ready = false;
    errorState = false;
    nameFont = QFont(font().family(), 10);
    documentName = filterContext.host ? filterContext.host->GetDocumentName() : QString();
    nameSize = documentName.isEmpty() ? QSize(0, 0)
                                      : QFontMetrics(nameFont).size(Qt::TextSingleLine, documentName);
    tileRenderer.InvalidateSources();
    update();
}

bool Preview::SetZoom(double requested)
{
    // A NaN compares unequal to everything, so it could pass the equality test below and be stored
    // as the zoom.
    if (!std::isfinite(requested))
        return false;
    const QRectF scene = sceneRect();
    // Compared after the limits, so that a request that ends where the zoom already is changes
    // nothing and emits nothing.
    const bool withImage = HasImage();
    const double adjusted = PreviewZoomForRequest(requested, withImage ? static_cast<int>(scene.width()) : 0,
        withImage ? static_cast<int>(scene.height()) : 0);
    if (adjusted == zoom)
        return false;
    zoom = adjusted;
    geometryChanged = true;
    emit CurrentZoomChanged(zoom);
    return true;
}

bool Preview::AbortAndWait()
{
    tileRenderer.AbortAndWait();
    return true;
}

void Preview::LastPassTimes(int& low, int& full) const
{
    tileRenderer.LastPassTimes(low, full);
}

void Preview::GeometryHasChanged()
{
    geometryChanged = true;
}

template <class Work> void Preview::RunStep(Work&& work)
{
    // Run from the window's timer: nothing may unwind through the event loop.
    try {
        work();
        return;
    } catch (const PreviewErrorException& error) {
        // errorState makes drawBackground skip painting until the geometry or the parameters
        // change, and a pending geometryChanged would lift that at once, so it is cleared. Both
        // are set before showError, whose message box runs an event loop in which paints arrive.
        errorState = true;
        geometryChanged = false;
        showError(error);
    } catch (const std::bad_alloc&) {
        errorState = true;
        geometryChanged = false;
        showError(PreviewErrorException(-108));
    } catch (const RenderAbortException&) {
        // The host stopped the read; the next step tries again.
    } catch (const RenderException&) {
        errorState = true;
        geometryChanged = false;
        showError(PreviewErrorException::Failure(tr("the render could not be started")));
    } catch (...) {
        const std::string cause = CurrentExceptionText();
        errorState = true;
        geometryChanged = false;
        showError(cause.empty() ? PreviewErrorException(-1)
                                : PreviewErrorException::Failure(QString::fromStdString(cause)));
    }
}

void Preview::RunFilterStep1()
{
    if (!HasImage())
        return;
    // drawBackground sets ready, so this asks for a paint and tries again after 1 ms until one has
    // happened. The timer has this object as its context and lapses if the preview is destroyed.
    if (!ready) {
        update();
        QTimer::singleShot(1, this, &Preview::RunFilterStep1);
        return;
    }
    RunStep([this] {
        progress = 0;
        stepClock.Restart();
        QTimer::singleShot(100, this, [this] { update(); });
        tileRenderer.Step1();
    });
}

void Preview::RunFilterStep2()
{
    if (!HasImage())
        return;
    if (!ready) {
        update();
        // Goes back to the first step, not to this one: a preview that lost its geometry starts
        // over, and RunFilterStep1 does not queue the second step itself.
        QTimer::singleShot(1, this, &Preview::RunFilterStep1);
        return;
    }
    RunStep([this] {
        stepClock.Restart();
        tileRenderer.Step2();
        QTimer::singleShot(100, this, [this] { update(); });
    });
}

void Preview::abortRendering()
{
    tileRenderer.Abort();
}

void Preview::setSplitMode(SPLITMODE newMode)
{
    splitMode = newMode;
    update();
}

void Preview::showError(PreviewErrorException error)
{
    // The message box runs its own event loop, in which more errors can arrive; while one is on
    // show, others are dropped without a box or a console line.
    if (errorGuard)
        return;
    errorGuard = true;
    QV_WriteToConsole(GetProductName() + QStringLiteral(": ") + error.Message());
    // The preview may be destroyed while the box is open, and then its members must not be touched
    // afterwards.
    QPointer<Preview> self(this);
    QMessageBox::critical(QApplication::focusWidget(), GetProductName(), error.Message(), QMessageBox::Ok);
    if (self)
        errorGuard = false;
}

void Preview::setShowOriginal(bool original)
{
    showOriginal = original;
    update();
}

void Preview::allDone()
{
    progress = 1.0;
    emit PreviewProcessingDone();
}

void Preview::forwardRerunRequest()
{
    emit forcePipelineRerun();
}

void Preview::updateProgress()
{
    // drawForeground moves this time on. If it paints a busy bar at 1000 ms, the mark is 1200:
    // ticks at 1100 and 1200 do nothing and the one at 1300 repaints.
    if (MonotonicClock::NowMilliseconds() > nextProgressRepaint)
        update();
}

bool Preview::BackgroundBrush(QBrush& brush) const
{
    QSettings settings;
    settings.beginGroup(QLatin1String(PreferenceKeys::kFilterDialogGroup));
    switch (settings.value(QStringLiteral("Preview Matte"), 0).toInt()) {
    case 0: {
        // A preference is outside input: a side that is not positive or absurdly large is held.
        const int side
            = std::clamp(settings.value(QStringLiteral("Preview Checkerboard Size"), 8).toInt(), 1, 512);
        const QColor first
            = ColourPreference(settings, QStringLiteral("Preview Checkerboard Color 1"), "RGB: 204 204 204 ");
        const QColor second
            = ColourPreference(settings, QStringLiteral("Preview Checkerboard Color 2"), "RGB: 255 255 255 ");
        // One period of the pattern, which the brush repeats. With the default side of 8 the tile
        // is 16 by 16: the second colour goes to columns 8 to 15 of rows 0 to 7 and columns 0 to 7
        // of rows 8 to 15.
        QImage tile(2 * side, 2 * side, QImage::Format_RGB32);
        tile.fill(first);
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x) {
                tile.setPixelColor(side + x, y, second);
                tile.setPixelColor(x, side + y, second);
            }
        }
        brush = QBrush(tile);
        break;
    }
    case 1:
        brush = QBrush(Qt::black);
        break;
    case 2:
        brush = QBrush(Qt::gray);
        break;
    case 3:
        brush = QBrush(Qt::white);
        break;
    case 4:
        brush = QBrush(ColourPreference(settings, QStringLiteral("Custom Matte Color"), "RGB: 0 255 255 "));
        break;
    default:
        brush = QBrush(Qt::gray);
        break;
    }
    return true;
}

void Preview::drawBackground(QPainter* painter, const QRectF& rect)
{
    // Turns away a paint that arrives while this one is still running, for instance from a slot of
    // CurrentRectangleChanged.
    if (drawing)
        return;
    // Without an image the view is white at any zoom, also before the first fit (which an empty
    // view never gets).
    if (!HasImage()) {
        geometryChanged = false;
        ready = true;
        painter->fillRect(rect, Qt::white);
        return;
    }
    QGraphicsView* view = FirstView();
    if (zoom == 0 || !view || !filterContext.parameters)
        return;
    const FilterParameters& current = *filterContext.parameters;
    if (errorState) {
        // Repeating a failed draw with the same geometry and parameters could bring the same error
        // box again, so painting waits until one of them changes.
        if (!geometryChanged && current == lastDrawnParameters)
            return;
        errorState = false;
    }
    drawing = true;
    lastDrawnParameters = current;
    try {
        const int viewportWidth = view->viewport()->width();
        const int viewportHeight = view->viewport()->height();
        if (geometryChanged) {
            const Vector2<int> size = OutputSize();
            // The scene takes the new size first because SetView is given sceneRect(). The origin
            // it returns is in viewport pixels and serves the paints that follow until the
            // geometry changes again.
            setSceneRect(0, 0, size.x, size.y);
            imageOrigin = tileRenderer.SetView(zoom, rect, sceneRect(), viewportWidth, viewportHeight);
            ready = true;
        }
        const QRectF visible = rect.intersected(sceneRect());
        {
            ViewportPainting viewportPainting(*painter);
            DrawImage(*painter, visible, viewportWidth, viewportHeight);
        }
        if (geometryChanged) {
            const IntRect layer = filterContext.host->GetLayerRect();
            const double w = sceneRect().width();
            const double h = sceneRect().height();
            // Converts scene to layer units: with a scene 500 wide over a layer 1000 wide, a
            // visible x of 100 and width of 200 become 200 and 400. HasImage has ruled out a width
            // or height below 1, so the divisions are defined.
            emit CurrentRectangleChanged(
                QRectF(visible.x() * layer.Width() / w, visible.y() * layer.Height() / h,
                    visible.width() * layer.Width() / w, visible.height() * layer.Height() / h));
            geometryChanged = false;
        }
    } catch (const PreviewErrorException& error) {
        // Shown once the paint is over: a message box must not run inside a paint event.
        QMetaObject::invokeMethod(
            this, [this, error] { showError(error); }, Qt::QueuedConnection);
    } catch (const std::bad_alloc&) {
        errorState = true;
        QMetaObject::invokeMethod(
            this, [this] { showError(PreviewErrorException(-108)); }, Qt::QueuedConnection);
    } catch (...) {
    }
    // Reached after the handlers too, as none of them leaves the function; left set, the flag
    // would stop painting for good.
    drawing = false;
}

void Preview::DrawImage(QPainter& painter, const QRectF& visible, int viewportWidth, int viewportHeight)
{
    painter.fillRect(QRect(0, 0, viewportWidth, viewportHeight), kViewportColour);

    QBrush underImage;
    const bool withBackground
        = filterContext.host->GetPixelFormat(nullptr).hasAlpha && BackgroundBrush(underImage);

    QGraphicsView* view = FirstView();
    QPixmap* pixmap = showOriginal ? tileRenderer.OriginalPixmap(imageOrigin)
                                   : tileRenderer.ResultPixmap(view->viewport()->mapToGlobal(imageOrigin));
    int imageBottom = imageOrigin.y();
    if (pixmap) {
        if (withBackground) {
            painter.setBrushOrigin(
                static_cast<int>(visible.x() * zoom), static_cast<int>(visible.y() * zoom));
            painter.fillRect(QRect(imageOrigin, pixmap->size()), underImage);
        }
        painter.drawPixmap(imageOrigin, *pixmap);
        DrawShadow(painter, imageOrigin.x(), imageOrigin.y(), pixmap->width(), pixmap->height());
        imageBottom += pixmap->height();
    }

    if (splitMode != kSplitNone) {
        if (QPixmap* original = tileRenderer.SplitOriginalPixmap(imageOrigin))
            DrawSplit(painter, *original);
    }

    // The name is drawn if it fits under the image. In a viewport 600 high with a name 16 high,
    // the image has to end above 584, and the text box runs from 583 to the bottom.
    if (imageBottom < viewportHeight - nameSize.height() && !documentName.isEmpty()) {
        painter.setPen(Qt::black);
        painter.setFont(nameFont);
        const int top = viewportHeight - 1 - nameSize.height();
        painter.drawText(QRect(0, top, viewportWidth, viewportHeight - top),
            Qt::AlignHCenter | Qt::AlignVCenter, documentName);
    }
}

void Preview::DrawShadow(QPainter& painter, int x, int y, int w, int h)
{
    const int smaller = std::min(w, h);
    // Fades the shadow for small images: a smaller side of 28 or less gives opacity 0, 114 gives
    // 86 / 172 = 0.5 and 199 gives about 0.99, so the step to full opacity from 200 on does not
    // show.
    if (smaller <= 199)
        painter.setOpacity(std::clamp((smaller - 28) / 172.0, 0.0, 1.0));

    // Ring 0 touches the image, ring 13 is the farthest out. For an image at (0, 0) of 200 by 200
    // the top lines lie at y -1 to -14 and the bottom ones at 200 to 213, all from x 15 to 185.
    for (int i = 0; i < 14; ++i) {
        const int grey = kShadowGreys[i];
        painter.setPen(QPen(QColor(grey, grey, grey), 1));
        painter.drawLine(x + 15, y - 1 - i, x + w - 15, y - 1 - i);
        painter.drawLine(x - 1 - i, y + 15, x - 1 - i, y + h - 15);
        painter.drawLine(x + w + i, y + 15, x + w + i, y + h - 15);
        painter.drawLine(x + 15, y + h + i, x + w - 15, y + h + i);
    }

    // Each corner twice, clipped to the two strips outside the image at that corner (inclusive
    // pixel ranges), so that it never covers the image. The straight rings run from 15 pixels
    // after the image's first column or row to 15 pixels before its end, so on the left and top
    // sides the strips reach one pixel further in than a mirror of the right and bottom ones,
    // leaving no gap between a corner and its rings.
    struct Corner {
        const QImage& image;
        QPoint at;
        QRect strips[2];
    };
    // With x and y 0 and w and h 200, the bottom right corner image is placed at (185, 185) and
    // shows in the strips (200, 186) to (214, 215) and (186, 200) to (215, 214).
    const Corner corners[4] = {
        { cornerBottomRight, QPoint(x + w - 15, y + h - 15),
            { QRect(QPoint(x + w, y + h - 14), QPoint(x + w + 14, y + h + 15)),
                QRect(QPoint(x + w - 14, y + h), QPoint(x + w + 15, y + h + 14)) } },
        { cornerBottomLeft, QPoint(x - 15, y + h - 15),
            { QRect(QPoint(x - 15, y + h - 14), QPoint(x - 1, y + h + 15)),
                QRect(QPoint(x - 16, y + h), QPoint(x + 14, y + h + 14)) } },
        { cornerTopLeft, QPoint(x - 15, y - 15),
            { QRect(QPoint(x - 15, y - 16), QPoint(x - 1, y + 14)),
                QRect(QPoint(x - 16, y - 15), QPoint(x + 14, y - 1)) } },
        { cornerTopRight, QPoint(x + w - 15, y - 15),
            { QRect(QPoint(x + w, y - 16), QPoint(x + w + 14, y + 14)),
                QRect(QPoint(x + w - 14, y - 15), QPoint(x + w + 15, y - 1)) } },
    };
    for (const Corner& corner : corners) {
        for (const QRect& strip : corner.strips) {
            painter.setClipRect(strip);
            painter.drawImage(corner.at, corner.image);
        }
    }
    // DrawImage goes on to draw the split and the document name with the same painter, which would
    // otherwise be clipped and faded.
    painter.setClipping(false);
    painter.setOpacity(1.0);
}

void Preview::DrawSplit(QPainter& painter, const QPixmap& original)
{
    const int x = imageOrigin.x();
    const int y = imageOrigin.y();
    const int w = original.width();
    const int h = original.height();
    // Integer halves, so an odd pixel goes to the bottom or right part: a width of 101 splits into
    // 50 on the left and 51 on the right. The original is painted over the result already drawn,
    // which stays visible in the other half.
    const int halfWidth = w / 2;
    const int halfHeight = h / 2;
    painter.setPen(QPen(Qt::gray, 1));
    switch (splitMode) {
    case kSplitTopOriginal:
        painter.drawPixmap(QPoint(x, y), original, QRect(0, 0, w, halfHeight));
        painter.drawLine(x, y + halfHeight, x + w - 1, y + halfHeight);
        break;
    case kSplitLeftOriginal:
        painter.drawPixmap(QPoint(x, y), original, QRect(0, 0, halfWidth, h));
        painter.drawLine(x + halfWidth, y, x + halfWidth, y + h - 1);
        break;
    case kSplitBottomOriginal:
        painter.drawPixmap(QPoint(x, y + halfHeight), original, QRect(0, halfHeight, w, h - halfHeight));
        painter.drawLine(x, y + halfHeight, x + w - 1, y + halfHeight);
        break;
    case kSplitRightOriginal:
        painter.drawPixmap(QPoint(x + halfWidth, y), original, QRect(halfWidth, 0, w - halfWidth, h));
        painter.drawLine(x + halfWidth, y, x + halfWidth, y + h - 1);
        break;
    default:
        break;
    }
}

void Preview::drawForeground(QPainter* painter, const QRectF&)
{
    if (zoom == 0 || !HasImage())
        return;
    QGraphicsView* view = FirstView();
    if (!view)
        return;
    const bool busy = tileRenderer.IsBusy();
    // While the renderer is busy the clock restarts with each paint, so the bar stays up for about
    // half a second after the work ends or a step begins, and short gaps do not make it flicker.
    if (busy || stepClock.Elapsed() <= 499) {
        const std::int64_t now = MonotonicClock::NowMilliseconds();
        if (!progressTimer.isActive())
            progressTimer.start();
        if (busy) {
            stepClock.Restart();
            progress = std::max(0.1, tileRenderer.Progress());
            nextProgressRepaint = now + 200;
        } else {
            // With no work left, the next timed repaint is put off until the half second is over;
            // that paint takes the branch below and ends the bar.
            nextProgressRepaint = now + 500;
        }
        const int viewWidth = view->viewport()->width();
        const int viewHeight = view->viewport()->height();
        // A viewport of 1000 by 800 gives a bar at (400, 720), 200 wide and 16 high, with radius
        // 5. At progress 0.5 the fill is (200 - 10) * 0.5 = 95 wide and starts at x 405.
        const int left = static_cast<int>(0.4 * viewWidth);
        const int top = static_cast<int>(0.9 * viewHeight);
        const int width = static_cast<int>(0.2 * viewWidth);
        int height = static_cast<int>(0.02 * viewHeight);
        if (height <= 1)
            height = 2;
        const int radius = static_cast<int>(0.33 * height);

        ViewportPainting viewportPainting(*painter);
        painter->setRenderHint(QPainter::Antialiasing, true);
        painter->setPen(QPen(Qt::black));
        painter->setBrush(Qt::black);
        painter->drawRoundedRect(QRect(left, top, width, height), radius, radius);
        painter->setRenderHint(QPainter::Antialiasing, false);
        const int filled = static_cast<int>((width - 2 * radius) * progress);
        if (filled > 0) {
            painter->fillRect(QRect(QPoint(left + radius, top + radius),
                                  QPoint(left + radius + filled - 1, top + height - 1 - radius)),
                Qt::gray);
        }
    } else if (progressTimer.isActive()) {
        // Asks for one more paint without the bar, then stops the timer. In that paint the timer
        // is inactive, so neither branch runs and the repaints end.
        update();
        progressTimer.stop();
    }
}
