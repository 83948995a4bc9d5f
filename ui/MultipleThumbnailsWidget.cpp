// The batch strip: thumbnails, the render queue, selection and the drag, fling and jump scrolling.
#include "ui/MultipleThumbnailsWidget.h"

#include "app/ProductIdentity.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPen>
#include <QPropertyAnimation>
#include <QResizeEvent>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QWheelEvent>

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <new>

namespace {

// A drag starts once the pointer has left the press by more than this many pixels.
constexpr int kDragThreshold = 10;
// Closer than this to either edge, a jump with a selection change centres the item.
constexpr int kEdgeDistance = 50;

const char* const kItemStyleSheet
    = "QListView::item {border: 0px none #000000;selection-color: black;selection-background-color: black;}";

// Image ids are kept in the item's UserRole data. A null item gives 0, the value filesRemoved also
// sends for "no image".
int ImageIdOf(const QListWidgetItem* item)
{
    return item ? item->data(Qt::UserRole).toInt() : 0;
}

} // namespace

MultipleThumbnailsWidget::MultipleThumbnailsWidget(QWidget* parent, int baseSize, int flowValue)
    : QListWidget(parent)
    , flow(flowValue)
{
    setFrameStyle(QFrame::StyledPanel | QFrame::Plain);
    // Thumbnails are made at twice the base size or more: a baseSize of 100 gives at least 200,
    // even while the widget is still low.
    renderSize = std::max(height(), 2 * baseSize);
    scrollBar = horizontalScrollBar();
    connect(scrollBar, &QScrollBar::rangeChanged, this, &MultipleThumbnailsWidget::OnRangeChanged);
    // Called once by hand to take over the range the bar already has, since no signal announces
    // it. The animation does not exist yet, which is why OnRangeChanged tests the pointer.
    OnRangeChanged(scrollBar->minimum(), scrollBar->maximum());

    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setViewMode(QListView::IconMode);
    // The icon mode turns wrapping on and lets items be moved; the strip is one fixed row.
    setWrapping(false);
    setMovement(QListView::Static);
    setFlow(QListView::LeftToRight);
    setUniformItemSizes(true);
    setResizeMode(QListView::Adjust);
    setSpacing(0);
    setWordWrap(false);
    setTextElideMode(Qt::ElideMiddle);
    setSelectionBehavior(QAbstractItemView::SelectItems);

    dragClock.Start();
    scrollAnimation = std::make_shared<QPropertyAnimation>(scrollBar, "value");
    connect(scrollAnimation.get(), &QPropertyAnimation::finished, this,
        &MultipleThumbnailsWidget::OnScrollAnimationFinished);

    // Has to run before images are added: MakeThumbnailIcon dereferences both backdrops.
    SetBaseImages();
    SetItemStyleSheet(QString());

    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

MultipleThumbnailsWidget::~MultipleThumbnailsWidget()
{
    // The animation writes to the scroll bar, which belongs to the base class; it is halted before
    // either is torn down.
    scrollAnimation->stop();
}

void MultipleThumbnailsWidget::SetBaseImages()
{
    normalBackdrop = std::make_shared<QImage>(QStringLiteral(":/icons/BatchThumbnailBase_Normal.png"));
    selectedBackdrop = std::make_shared<QImage>(QStringLiteral(":/icons/BatchThumbnailBase_Selected.png"));
}

void MultipleThumbnailsWidget::SetItemStyleSheet(const QString& extra)
{
    setStyleSheet(QLatin1String(kItemStyleSheet) + extra);
}

// Searches row by row and returns the first item with the id, or null.
QListWidgetItem* MultipleThumbnailsWidget::FindItem(int id) const
{
    for (int row = 0; row < count(); ++row) {
        QListWidgetItem* candidate = item(row);
        if (ImageIdOf(candidate) == id)
            return candidate;
    }
    return nullptr;
}

QList<int> MultipleThumbnailsWidget::PendingImageIDs() const
{
    QList<int> ids;
    for (const QListWidgetItem* queued : pending)
        ids.append(ImageIdOf(queued));
    return ids;
}

// The item is added and queued for rendering even when no icon can be made from the source; it
// then starts without a picture.
void MultipleThumbnailsWidget::AddImage(
    int id, const Image<unsigned char>& source, const QString& name, const QString& toolTip)
{
    auto* added = new QListWidgetItem();
    added->setData(Qt::UserRole, id);
    if (const std::shared_ptr<QIcon> icon = MakeThumbnailIcon(source, QSize(renderSize, renderSize)))
        added->setIcon(*icon);
    added->setToolTip(toolTip.isEmpty() ? name : toolTip);
    addItem(added);
    // The queue holds plain pointers to items the list owns, so an item must leave it before being
    // deleted, as in filesRemoved.
    pending.append(added);
}

// An unknown id is ignored, and a source that yields no icon leaves the old picture. The render
// queue is not touched: TakeNextDirtyThumbnail has removed the entry when it handed out the id.
void MultipleThumbnailsWidget::SetThumbnail(int id, const Image<unsigned char>& source, bool relayout)
{
    QListWidgetItem* target = FindItem(id);
    if (!target)
        return;
    if (const std::shared_ptr<QIcon> icon = MakeThumbnailIcon(source, QSize(renderSize, renderSize)))
        target->setIcon(*icon);
    if (relayout)
        UpdateIconAndGridSize(size());
}

void MultipleThumbnailsWidget::MarkThumbnailDirty(int id)
{
    QListWidgetItem* target = FindItem(id);
    // An item waits in the queue once at most, so marking it twice does not render it twice.
    if (target && !pending.contains(target))
        pending.append(target);
}

void MultipleThumbnailsWidget::MarkAllThumbnailsDirty()
{
    pending.clear();
    for (int row = 0; row < count(); ++row)
        pending.append(item(row));
}

// Replaces the contents of ids with the ids of the selection. Selected items that are already
// queued keep their place but are still reported.
void MultipleThumbnailsWidget::CollectSelectedForUpdate(std::vector<int>& ids)
{
    ids.clear();
    for (QListWidgetItem* selected : selectedItems()) {
        if (!pending.contains(selected))
            pending.append(selected);
        ids.push_back(ImageIdOf(selected));
    }
}

// Hands out the next image to render and removes it from the queue; -1 means nothing was chosen.
// The choice depends on the current row at the time of the call, so moving through the strip
// changes what is rendered next.
int MultipleThumbnailsWidget::TakeNextDirtyThumbnail()
{
    std::vector<int> rows;
    rows.reserve(static_cast<size_t>(pending.size()));
    for (QListWidgetItem* queued : pending)
        rows.push_back(row(queued));
    // rows runs parallel to pending, so the result indexes the queue and not the list: for queued
    // rows 7, 2, 5 an entry of 1 takes the item in row 2.
    const int entry = NearestQueuedEntry(rows, currentRow());
    if (entry < 0)
        return -1;
    QListWidgetItem* next = pending.takeAt(entry);
    return ImageIdOf(next);
}

QList<int> MultipleThumbnailsWidget::GetSelectedImageIDs() const
{
    QList<int> ids;
    for (const QListWidgetItem* selected : selectedItems())
        ids.append(ImageIdOf(selected));
    return ids;
}

void MultipleThumbnailsWidget::ApplySelection(
    const QItemSelection& selection, QItemSelectionModel::SelectionFlags flags)
{
    {
        // One change of the whole selection, reported once below instead of once per item.
        const QSignalBlocker blocker(selectionModel());
        selectionModel()->select(selection, flags);
    }
    // The blocked selection model told the view nothing, so the repaint and the signal are both
    // made by hand.
    viewport()->update();
    emit itemSelectionChanged();
}

// Gives an empty selection for an empty list or reversed rows. SelectAll relies on this: with no
// items it asks for rows 0 to -1.
QItemSelection MultipleThumbnailsWidget::RowsSelection(int firstRow, int lastRow) const
{
    QItemSelection selection;
    if (count() > 0 && firstRow <= lastRow)
        selection.select(model()->index(firstRow, 0), model()->index(lastRow, 0));
    return selection;
}

void MultipleThumbnailsWidget::SelectAll(bool select)
{
    ApplySelection(RowsSelection(0, count() - 1),
        select ? QItemSelectionModel::ClearAndSelect : QItemSelectionModel::Clear);
}

// Clears and then selects in two steps, so listeners get itemSelectionChanged twice and see an
// empty selection in between.
void MultipleThumbnailsWidget::SelectOnlyCurrent()
{
    ApplySelection(QItemSelection(), QItemSelectionModel::Clear);
    const int current = currentRow();
    if (current >= 0 && current < count())
        ApplySelection(RowsSelection(current, current), QItemSelectionModel::Select);
    else
        emit itemSelectionChanged();
}

// Makes a row current, scrolls it into view and optionally reports and animates the move. The row
// already current is only scrolled to, unless force is set. A row outside the list does nothing,
// so callers may pass currentRow() when it is -1.
void MultipleThumbnailsWidget::SelectImage(
    int row, QItemSelectionModel::SelectionFlags flags, bool notify, bool animate, bool force)
{
    if (row < 0 || row >= count())
        return;
    // Taken before setCurrentRow, which can scroll by itself, so that the animation starts from
    // where the strip stood.
    const int oldValue = scrollBar->value();

    if (row != currentRow() || force) {
        const int oldRow = currentRow();
        setCurrentRow(row, flags);
        // Nothing is reported when there was no current row before. With force, both ids can be
        // the same.
        if (oldRow >= 0 && oldRow < count() && notify) {
            QListWidgetItem* oldItem = item(oldRow);
            QListWidgetItem* newItem = item(row);
            if (oldItem && newItem)
                emit CurrentItemChangedSignal(ImageIdOf(oldItem), ImageIdOf(newItem));
        }
    }

    if (QListWidgetItem* current = currentItem()) {
        const QRect itemRect = visualItemRect(current);
        // The gap to the nearer edge. In a strip 800 wide, an item at 30..129 has 30 on the left
        // and 670 on the right; 30 is within kEdgeDistance, so the item is centred. With NoUpdate,
        // as on a resize, it is only made visible.
        const int distance = std::min(itemRect.left(), width() - 1 - itemRect.right());
        QAbstractItemView::ScrollHint hint = QAbstractItemView::EnsureVisible;
        if (distance <= kEdgeDistance && flags != QItemSelectionModel::NoUpdate)
            hint = QAbstractItemView::PositionAtCenter;
        scrollToItem(current, hint);
    }

    // The bar's own range is opened to all ints and stops nothing, so the real limits are applied
    // here. std::max keeps the bounds in order, which std::clamp requires.
    const int newValue
        = std::clamp(scrollBar->value(), scrollMinimum, std::max(scrollMinimum, scrollMaximum));
    // scrollToItem has already moved the bar to its target, which is how the end value is known;
    // the animation goes back to oldValue and runs from there. A hidden strip is set directly.
    if (newValue != oldValue && isVisible() && animate)
        AnimateScroll(oldValue, newValue, animationDuration, QEasingCurve::OutCubic);
    else
        scrollBar->setValue(newValue);
}

void MultipleThumbnailsWidget::AnimateScroll(int from, int to, int duration, QEasingCurve::Type easing)
{
    // One animation serves jumps and flings alike, so a new move cuts off the one still running.
    scrollAnimation->stop();
    scrollAnimation->setStartValue(from);
    scrollAnimation->setEndValue(to);
    scrollAnimation->setDuration(duration);
    scrollAnimation->setEasingCurve(easing);
    scrollAnimation->start();
}

void MultipleThumbnailsWidget::ClampScrollValue()
{
    const int value = scrollBar->value();
    const int clamped = std::clamp(value, scrollMinimum, std::max(scrollMinimum, scrollMaximum));
    if (clamped != value)
        scrollBar->setValue(clamped);
}

// Takes the range the list's layout computes, widens it by the centring margin and keeps it as the
// strip's own limits, then opens the bar completely so a drag can pull beyond the ends. With a
// margin of 20, a range of 0..900 becomes -20..920. Code that moves the bar must respect these two
// fields itself.
void MultipleThumbnailsWidget::OnRangeChanged(int minRange, int maxRange)
{
    // The whole-int range is the one the strip opens itself.
    if (minRange == std::numeric_limits<int>::min())
        return;
    if (scrollAnimation && scrollAnimation->state() == QAbstractAnimation::Running) {
        // The animation was planned for the old range: the strip goes straight to its end value,
        // and the clamp below fits that to the new limits.
        scrollAnimation->stop();
        scrollBar->setValue(scrollAnimation->endValue().toInt());
    }
    scrollMinimum = minRange - centringMargin;
    scrollMaximum = maxRange + centringMargin;
    // This emits rangeChanged again; the test at the top ends that second call before it
    // overwrites the limits.
    scrollBar->setRange(std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    ClampScrollValue();
}

void MultipleThumbnailsWidget::OnScrollAnimationFinished() { }

void MultipleThumbnailsWidget::GotoNextImage()
{
    if (count() == 0)
        return;
    // With no current row (-1) this gives row 0. On the last row it equals the current one, so
    // nothing is selected or reported again.
    const int next = std::min(currentRow() + 1, count() - 1);
    if (next != currentRow())
        SelectImage(next, QItemSelectionModel::ClearAndSelect, true, true, false);
}

void MultipleThumbnailsWidget::GotoPreviousImage()
{
    if (count() == 0)
        return;
    const int previous = std::max(currentRow() - 1, 0);
    if (previous != currentRow())
        SelectImage(previous, QItemSelectionModel::ClearAndSelect, true, true, false);
}

// Removes the items with these ids, then makes the row before the first removed one current: after
// removing rows 3 and 4 that is row 2, and after removing row 0 it is the new row 0.
void MultipleThumbnailsWidget::filesRemoved(QList<int> ids)
{
    int firstRemoved = -1;
    for (int row = 0; row < count();) {
        QListWidgetItem* candidate = item(row);
        if (!ids.contains(ImageIdOf(candidate))) {
            // The row advances only past items that stay, as a removal moves the next item into
            // the same row.
            ++row;
            continue;
        }
        if (firstRemoved < 0)
            firstRemoved = row;
        // Taken out of the queue first, since takeItem passes ownership to this code and the item
        // is deleted at once.
        pending.removeAll(candidate);
        delete takeItem(row);
    }
    // Ids that no item carries change nothing, the current image included.
    if (firstRemoved < 0)
        return;
    // Forced, because the list may already have moved its current row there by itself while items
    // were removed.
    SelectImage(std::max(firstRemoved - 1, 0), QItemSelectionModel::ClearAndSelect, true, true, true);
    // SelectImage returns early on an empty list, so the loss of the last image is reported here.
    if (count() == 0)
        emit CurrentItemChangedSignal(0, 0);
}

// Hidden items keep their row number and their place in the render queue.
void MultipleThumbnailsWidget::HideImages(const QList<int>& ids)
{
    for (int row = 0; row < count(); ++row) {
        if (ids.contains(ImageIdOf(item(row))))
            setRowHidden(row, true);
    }
}

void MultipleThumbnailsWidget::UpdateIconAndGridSize(const QSize& viewSize)
{
    if (viewSize.width() < 1 || viewSize.height() < 1)
        return;
    // Square cells as high as the strip less 2 pixels: a height of 102 gives 100. Grid and icon
    // size are equal, so neighbouring cells touch.
    const int side = std::max(viewSize.height() - 2, 0);
    setIconSize(QSize(side, side));
    setGridSize(QSize(side, side));
}

void MultipleThumbnailsWidget::ScaleIconsToRenderSize()
{
    const QSize target(renderSize, renderSize);
    for (int row = 0; row < count(); ++row) {
        QListWidgetItem* each = item(row);
        const QIcon old = each->icon();
        const QList<QSize> sizes = old.availableSizes(QIcon::Normal, QIcon::Off);
        // An item that has no picture yet offers nothing to scale.
        if (old.isNull() || sizes.isEmpty())
            continue;
        const QSize made = sizes.first();
        QIcon scaled;
        // The new icon holds only what is added to it, so both the normal and the selected picture
        // are carried over; otherwise the selected backdrop would be lost.
        scaled.addPixmap(old.pixmap(made, QIcon::Normal, QIcon::Off)
                             .scaled(target, Qt::IgnoreAspectRatio, Qt::FastTransformation),
            QIcon::Normal, QIcon::Off);
        scaled.addPixmap(old.pixmap(made, QIcon::Selected, QIcon::Off)
                             .scaled(target, Qt::IgnoreAspectRatio, Qt::FastTransformation),
            QIcon::Selected, QIcon::Off);
        each->setIcon(scaled);
    }
}

void MultipleThumbnailsWidget::resizeEvent(QResizeEvent*)
{
    // The viewport's resizes arrive here too, with its own (smaller) size: the icons follow the
    // strip's height either way.
    UpdateIconAndGridSize(size());
    // Read after UpdateIconAndGridSize, so it is the side that fits the new height.
    const int iconSide = iconSize().width();
    const int next = NextRenderSize(iconSide, renderSize);
    if (next != renderSize) {
        const bool grew = next > renderSize;
        renderSize = next;
        // Until the window renders them again, the old pictures stand in at the new size.
        if (grew)
            ScaleIconsToRenderSize();
        emit MaximumItemSizeChanged(renderSize);
    }
    // Keeps the current item in view at its new size without changing the selection, reporting or
    // animating.
    SelectImage(currentRow(), QItemSelectionModel::NoUpdate, false, false, false);
}

// The base class is not called, so a press selects nothing yet: the release decides between a
// click and the end of a drag. Pressing also stops a strip that is still gliding.
void MultipleThumbnailsWidget::mousePressEvent(QMouseEvent* event)
{
    dragging = false;
    pressX = qRound(event->localPos().x());
    pressY = qRound(event->localPos().y());
    pressScrollValue = scrollBar->value();
    scrollAnimation->stop();
    dragClock.Restart();
    dragSamples.clear();
    // The first sample gives the speed measurement its start; each drag move adds one.
    dragSamples.push_back({ pressX, dragClock.Elapsed() });
    event->accept();
}

void MultipleThumbnailsWidget::mouseMoveEvent(QMouseEvent* event)
{
    // Hover moves (no button held) are no drag.
    if (event->buttons() == Qt::NoButton)
        return;
    const int x = qRound(event->localPos().x());
    const int dx = x - pressX;
    // A move of 10 pixels is still a click and 11 starts a drag. Once started, the drag goes on
    // even if the pointer returns to where it was pressed.
    if (!dragging && std::abs(dx) <= kDragThreshold)
        return;
    dragging = true;
    dragSamples.push_back({ x, dragClock.Elapsed() });
    // The row follows the pointer: pressed at x 300 with the bar at 100, a move to 260 gives dx
    // -40 and a target of 140. 64 bits are used because the bar may stand anywhere in the int
    // range and the difference could overflow.
    const std::int64_t target = static_cast<std::int64_t>(pressScrollValue) - dx;
    const int clampedTarget = static_cast<int>(
        std::clamp<std::int64_t>(target, std::numeric_limits<int>::min(), std::numeric_limits<int>::max()));
    scrollBar->setValue(ResistBeyondRange(clampedTarget, scrollMinimum, scrollMaximum));
    event->accept();
}

void MultipleThumbnailsWidget::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    if (dragging) {
        dragging = false;
        // The release speed and the strip's limits decide where the glide ends. A drag leaves the
        // selection alone.
        const double velocity = ReleaseVelocity(dragSamples, dragClock.Elapsed());
        const FlingPlan plan
            = PlanFling(scrollBar->value(), velocity, scrollMinimum, scrollMaximum, animationDuration);
        AnimateScroll(plan.startValue, plan.endValue, plan.duration, plan.easing);
        return;
    }
    ClickAt(QPoint(qRound(event->localPos().x()), qRound(event->localPos().y())), event->modifiers());
}

// Applies a click to the selection. Shift and Ctrl clicks leave the current row where it is, so it
// stays the fixed end for later Shift clicks; a plain click moves it. Clicks beside the items do
// nothing.
void MultipleThumbnailsWidget::ClickAt(const QPoint& position, Qt::KeyboardModifiers modifiers)
{
    QListWidgetItem* clicked = itemAt(position);
    if (!clicked)
        return;
    const int clickedRow = row(clicked);
    const int current = currentRow();
    if (modifiers & Qt::ShiftModifier) {
        // The range runs from the current row in either direction: current 5 and clicked 2 select
        // rows 2 to 5.
        ApplySelection(RowsSelection(std::min(current, clickedRow), std::max(current, clickedRow)),
            QItemSelectionModel::ClearAndSelect);
        return;
    }
    if (modifiers & Qt::ControlModifier) {
        // The current row is not toggled, so a Ctrl click on it leaves its selection as it was.
        if (clickedRow != current)
            ApplySelection(RowsSelection(clickedRow, clickedRow), QItemSelectionModel::Toggle);
        return;
    }
    // Keypad and group-switch flags come with some keyboards and mean nothing here.
    if (modifiers & ~(Qt::KeypadModifier | Qt::GroupSwitchModifier))
        return;
    // Clicking the only selected image again changes nothing. If others are selected too, the
    // forced call below reduces the selection to the clicked one.
    if (selectedItems().size() == 1 && clickedRow == current)
        return;
    SelectImage(clickedRow, QItemSelectionModel::ClearAndSelect, true, true, true);
}

void MultipleThumbnailsWidget::wheelEvent(QWheelEvent* event)
{
    const QPoint angle = event->angleDelta();
    // The vertical angle decides the direction; the horizontal one counts only when there is no
    // vertical movement.
    const int delta = angle.y() != 0 ? angle.y() : angle.x();
    const int value = scrollBar->value();
    // A positive step scrolls toward the start of the row.
    if ((delta > 0 && value <= scrollMinimum) || (delta < 0 && value >= scrollMaximum)) {
        // At the end of the row the event is left unhandled, so a parent can scroll with it.
        event->ignore();
        return;
    }
    if (std::abs(angle.y()) > std::abs(angle.x())) {
        // The list passes an upright wheel to its vertical bar, which has nothing to scroll in a
        // single row: the row takes it as a sideways one, as a wrapped list would.
        const QPoint pixels = event->pixelDelta();
        QWheelEvent sideways(event->position(), event->globalPosition(), QPoint(pixels.y(), pixels.x()),
            QPoint(angle.y(), angle.x()), event->buttons(), event->modifiers(), event->phase(),
            event->inverted(), event->source());
        QApplication::sendEvent(scrollBar, &sideways);
        // The sender learns from the original event whether the wheel was used, so the copy's
        // answer is carried back.
        event->setAccepted(sideways.isAccepted());
    } else {
        QListWidget::wheelEvent(event);
    }
    // The bar itself would run on past the ends, as its range is all ints.
    ClampScrollValue();
}

void MultipleThumbnailsWidget::keyPressEvent(QKeyEvent* event)
{
    // Holding a key down moves by one image, not through the whole strip.
    if (event->isAutoRepeat()) {
        event->ignore();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Right:
    case Qt::Key_Down:
        event->accept();
        GotoNextImage();
        return;
    case Qt::Key_Left:
    case Qt::Key_Up:
        event->accept();
        GotoPreviousImage();
        return;
    default:
        // Left to the window (its shortcuts); the list's own keys would move the current item
        // without telling it.
        event->ignore();
        return;
    }
}

// A new QPixmap has undefined contents, hence the transparent fill. A null pixmap is returned as
// it is, and ComposeThumbnail turns it into bad_alloc.
QPixmap MultipleThumbnailsWidget::NewPixmap(const QSize& size) const
{
    QPixmap pixmap(size);
    if (!pixmap.isNull())
        pixmap.fill(Qt::transparent);
    return pixmap;
}

void MultipleThumbnailsWidget::DrawThumbnailFrame(
    QPainter& painter, const QRect& pixmapRect, const QRect& imageRect) const
{
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setBrush(Qt::NoBrush);
    // The free space on both sides together: an image 182 wide centred in 200 has 9 + 9 = 18.
    const int horizontalMargin
        = (imageRect.left() - pixmapRect.left()) + (pixmapRect.right() - imageRect.right());
    const int verticalMargin
        = (imageRect.top() - pixmapRect.top()) + (pixmapRect.bottom() - imageRect.bottom());
    const int margin = std::min(horizontalMargin, verticalMargin);
    // The smaller margin decides, so the white line appears only where there is room on all sides:
    // 18 draws it 1 wide, 30 draws it 2 wide, and an image that fills the width gets the black
    // line alone.
    if (margin > 15) {
        QPen white(Qt::white);
        white.setCosmetic(true);
        white.setJoinStyle(Qt::RoundJoin);
        white.setWidth(margin >= 20 ? 2 : 1);
        painter.setPen(white);
        painter.drawRect(imageRect.adjusted(-2, -2, 2, 2));
    }
    QPen black(Qt::black);
    black.setCosmetic(true);
    black.setWidth(1);
    black.setJoinStyle(Qt::RoundJoin);
    painter.setPen(black);
    // drawRect puts its right and bottom lines one pixel beyond the QRect's own corner, so only
    // the top left is shifted to get a line just outside the image on all four sides.
    painter.drawRect(QRect(QPoint(imageRect.left() - 1, imageRect.top() - 1), imageRect.bottomRight()));
}

// Layers backdrop, frame and image, the image last. It is centred and not scaled: 160 by 100 in a
// 200 square goes to 20, 50.
QPixmap MultipleThumbnailsWidget::ComposeThumbnail(
    const QImage& image, const QImage& backdrop, QSize size) const
{
    QPixmap pixmap = NewPixmap(size);
    if (pixmap.isNull())
        throw std::bad_alloc();
    QPainter painter(&pixmap);
    if (!backdrop.isNull())
        painter.drawImage(QRect(QPoint(0, 0), size), backdrop);
    const int dx = (size.width() - image.width()) / 2;
    const int dy = (size.height() - image.height()) / 2;
    DrawThumbnailFrame(painter, pixmap.rect(),
        QRect(QPoint(dx, dy), QPoint(dx + image.width() - 1, dy + image.height() - 1)));
    painter.drawImage(dx, dy, image);
    // Painting must end before the pixmap is handed out, while the painter still refers to it.
    painter.end();
    return pixmap;
}

// Builds an icon with one picture per backdrop, normal and selected, so the view can switch them
// with the selection. Returns null for a source that is empty, larger than size or in an
// unsupported pixel format, and on failure; the callers then keep the picture they have.
std::shared_ptr<QIcon> MultipleThumbnailsWidget::MakeThumbnailIcon(
    const Image<unsigned char>& source, QSize size)
{
    if (source.IsEmpty() || !source.Bounds().EnclosedBy(IntRect(0, 0, size.width(), size.height())))
        return nullptr;
    // The samples are in red, green, blue (, alpha) order, as QImage's byte-ordered formats hold them.
    const PixelOrganization& format = source.format;
    QImage::Format imageFormat = QImage::Format_Invalid;
    if (format.colorSpace == ColorSpace::RGB && format.colorChannels == 3 && !format.hasAlpha)
        imageFormat = QImage::Format_RGB888;
    else if (format.colorSpace == ColorSpace::RGB && format.colorChannels == 3 && format.hasAlpha
        && format.alphaLast)
        imageFormat = format.straightAlpha ? QImage::Format_RGBA8888 : QImage::Format_RGBA8888_Premultiplied;
    if (imageFormat == QImage::Format_Invalid)
        return nullptr;

    try {
        // This QImage uses the source's memory without copying it, with rowBytes as the distance
        // between rows. It must not outlive the source, so it is drawn into pixmaps right here.
        const QImage image(source.Data(), source.Width(), source.Height(),
            static_cast<int>(source.buffer.rowBytes), imageFormat);
        // A null image is treated like exhausted memory and ends in the message below.
        if (image.isNull())
            throw std::bad_alloc();
        const QPixmap normal = ComposeThumbnail(image, *normalBackdrop, size);
        const QPixmap selected = ComposeThumbnail(image, *selectedBackdrop, size);
        auto icon = std::make_shared<QIcon>();
        icon->addPixmap(normal, QIcon::Normal, QIcon::Off);
        icon->addPixmap(selected, QIcon::Selected, QIcon::Off);
        return icon;
    } catch (const std::bad_alloc&) {
        QMessageBox::critical(QApplication::focusWidget(), GetProductName(),
            tr("The filter ran out of available memory while rendering the preview image."), QMessageBox::Ok);
        return nullptr;
    } catch (...) {
        // Other failures only cost the picture; no exception leaves this method from the drawing
        // above.
        return nullptr;
    }
}
