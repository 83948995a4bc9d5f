// The batch strip: one row of square thumbnails, one per image of the host, with the current image
// and a multiple selection, scrolled by drag and fling and by animated jumps.
#pragma once

#include "app/MonotonicClock.h"
#include "base/Image.h"
#include "ui/BatchStripRules.h"

#include <QIcon>
#include <QImage>
#include <QItemSelection>
#include <QItemSelectionModel>
#include <QList>
#include <QListWidget>
#include <QPixmap>
#include <QString>

#include <cstdint>
#include <memory>
#include <vector>

class QPainter;
class QPropertyAnimation;
class QScrollBar;

// Each item carries its image id under Qt::UserRole, its thumbnail as the decoration and a tool
// tip; rows are in the order the images were added. The strip renders nothing: the filter window
// feeds it thumbnail images and takes the queued ids back with TakeNextDirtyThumbnail, nearest to
// the current image first. Thumbnails are made at the render size, which follows the icon size
// (the strip's height) with some slack, so a small resize does not render them all again.
//
// The horizontal scroll bar's range is held open to the whole int range so that a drag can pull
// the row beyond its ends; the real range is kept apart (ScrollMinimum, ScrollMaximum). Gesture
// timing reads MonotonicClock. GUI thread only.
class MultipleThumbnailsWidget : public QListWidget {
    Q_OBJECT

public:
    // The flow of the strip: one horizontal row, the only flow built.
    static constexpr int kHorizontalFlow = 1;

    // baseSize: half the smallest render size (the window passes 50).
    explicit MultipleThumbnailsWidget(
        QWidget* parent = nullptr, int baseSize = 50, int flow = kHorizontalFlow);
    ~MultipleThumbnailsWidget() override;

    // Appends an item for image id with a thumbnail made from source (none when it cannot be
    // made), the tool tip (name when toolTip is empty), and queues it for rendering.
    void AddImage(int id, const Image<unsigned char>& source, const QString& name, const QString& toolTip);
    // Replaces the thumbnail of the first item of image id when one can be made from source;
    // relayout also fits the icons to the strip's present size.
    void SetThumbnail(int id, const Image<unsigned char>& source, bool relayout);
    // Queues the item of image id unless it is queued already.
    void MarkThumbnailDirty(int id);
    // Queues every item, in row order.
    void MarkAllThumbnailsDirty();
    // ids = the selected items' ids, in the order the list reports them; each is queued.
    void CollectSelectedForUpdate(std::vector<int>& ids);
    // The id of the queued item nearest to the current row, taken off the queue; -1 when none.
    int TakeNextDirtyThumbnail();
    QList<int> GetSelectedImageIDs() const;
    // Selects or deselects every item, then emits itemSelectionChanged once.
    void SelectAll(bool select);
    // Leaves only the current item selected (itemSelectionChanged after the clearing and again
    // after the selecting).
    void SelectOnlyCurrent();
    // Makes row current with the given selection flags (force: even when it is current already),
    // reporting the change when notify is set, and scrolls it into view, animated when asked and
    // shown. Nothing for a row outside the strip.
    void SelectImage(
        int row, QItemSelectionModel::SelectionFlags flags, bool notify, bool animate, bool force);
    // The item style sheet followed by extra.
    void SetItemStyleSheet(const QString& extra);

    // The thumbnail of source at size: the source centred on the backdrop in a frame, once over
    // the normal and once over the selected backdrop. Empty when source does not fit into size or
    // has another format than RGB or RGB with alpha last; out of memory is also reported in a box.
    std::shared_ptr<QIcon> MakeThumbnailIcon(const Image<unsigned char>& source, QSize size);

    int RenderSize() const { return renderSize; }
    int Flow() const { return flow; }
    int ScrollMinimum() const { return scrollMinimum; }
    int ScrollMaximum() const { return scrollMaximum; }
    // The animation of the scroll value (started by jumps and flings).
    const QPropertyAnimation& ScrollAnimation() const { return *scrollAnimation; }
    bool IsDragging() const { return dragging; }
    // The image ids of the queue, in queue order.
    QList<int> PendingImageIDs() const;

signals:
    // The current image changed: the ids of the old and the new current item; (0, 0) when the
    // strip became empty.
    void CurrentItemChangedSignal(int p_OldIndex, int p_NewIndex);
    // The render size changed; thumbnails should be rendered again at the new size.
    void MaximumItemSizeChanged(int p_NewMaximumItemSize);

public slots:
    // Removes the items of these image ids and makes the item before the first of them current.
    void filesRemoved(QList<int> ids);
    // Hides the items of these image ids at once, changing nothing else; filesRemoved takes them
    // out later.
    void HideImages(const QList<int>& ids);
    void GotoNextImage();
    void GotoPreviousImage();
    // Takes over the scroll bar's real range and opens the scroll bar to the whole int range.
    void OnRangeChanged(int minRange, int maxRange);
    void OnScrollAnimationFinished();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

    // A transparent pixmap of size; a null one when it cannot be allocated. Tests replace it.
    virtual QPixmap NewPixmap(const QSize& size) const;

private:
    void SetBaseImages();
    void UpdateIconAndGridSize(const QSize& viewSize);
    QPixmap ComposeThumbnail(const QImage& image, const QImage& backdrop, QSize size) const;
    void DrawThumbnailFrame(QPainter& painter, const QRect& pixmapRect, const QRect& imageRect) const;
    // The items' icons replaced by their pixmaps scaled to the render size.
    void ScaleIconsToRenderSize();
    QListWidgetItem* FindItem(int id) const;
    void AnimateScroll(int from, int to, int duration, QEasingCurve::Type easing);
    void ClampScrollValue();
    void ClickAt(const QPoint& position, Qt::KeyboardModifiers modifiers);
    // Changes the selection in one step and emits itemSelectionChanged once, changed or not.
    void ApplySelection(const QItemSelection& selection, QItemSelectionModel::SelectionFlags flags);
    QItemSelection RowsSelection(int firstRow, int lastRow) const;

    int renderSize = 0;
    int flow = kHorizontalFlow;
    QList<QListWidgetItem*> pending;
    std::shared_ptr<QImage> normalBackdrop;
    std::shared_ptr<QImage> selectedBackdrop;
    bool dragging = false;
    int pressX = 0;
    int pressY = 0;
    int pressScrollValue = 0;
    QScrollBar* scrollBar = nullptr;
    std::shared_ptr<QPropertyAnimation> scrollAnimation;
    ElapsedClock dragClock;
    int scrollMinimum = 0;
    int scrollMaximum = 0;
    int centringMargin = 0;
    int animationDuration = 500;
    std::vector<DragSample> dragSamples;
};
