// The crop control drawn over the preview: a frame with handles over a darkened surround,
// optionally a rule-of-thirds grid, moved and resized with the mouse.
#pragma once

#include "product/CropDragGeometry.h"
#include "ui/InPreviewParameterControl.h"

#include <QPen>
#include <QPointF>
#include <QRectF>

class CropRectangleOwner;

// Edits the crop keys 'Sscl', 'Ssct', 'Sscr', 'Sscb' (normalised to the scene's width and height).
// The item sits at the scene origin over a scene of the output's size in pixels. A drag changes
// only the item; on release it emits the keys of the dragged zone through ValueChanged, then
// CropRectangleSizeChanged for a resize, then AddUndoStep. Resizing keeps the aspect of the
// rectangle at the press. Double-clicking the rectangle toggles the grid ("Show Grid Mode" in
// "FilterDialog"/<short name>). A press is not taken while the space bar holds the hand tool or
// while the scene has no area, so the view may pan. Whoever changes the preview's zoom or output
// size calls SceneGeometryChanged. GUI thread only.
class InPreviewCropRectangle : public InPreviewParameterControl {
    Q_OBJECT

public:
    // The owner outlives the control.
    explicit InPreviewCropRectangle(CropRectangleOwner* owner, QWidget* parent = nullptr);
    ~InPreviewCropRectangle() override;

    QList<int> ParameterKeys() const override;

    // Places the crop for a target of that many pixels around centre (normalised) in the current
    // document and emits the four keys; a side below 1 does nothing.
    void FitToAspect(int targetWidth, int targetHeight, const QPointF& centre);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

    // The zone under p (scene units).
    int HitTest(const QPointF& p) const;
    // The cursor and tooltip of a zone.
    void UpdateCursorForZone(int zone);

    // The crop, normalised (x, y, width, height).
    QRectF Rectangle() const { return rectangle; }
    int GridMode() const { return gridMode; }
    bool IsDragging() const { return dragging; }
    int HoverZone() const { return hoverZone; }

public slots:
    // Shows a crop edge held to 0..1 (NaN as 0); the width or height never becomes negative.
    // Emits and repaints nothing.
    void SetValueWithKey(int in_key, QVariant val) override;
    // The zoom or the output size changed: the bounds follow.
    void SceneGeometryChanged();

signals:
    void AddUndoStep();
    void CropRectangleSizeChanged();

protected:
    void mouseDoubleClickEvent(QGraphicsSceneMouseEvent* event) override;
    void mousePressEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseReleaseEvent(QGraphicsSceneMouseEvent* event) override;
    void mouseMoveEvent(QGraphicsSceneMouseEvent* event) override;
    void hoverMoveEvent(QGraphicsSceneHoverEvent* event) override;

    // The widget's handlers of the same names are not used.
    using QWidget::mouseDoubleClickEvent;
    using QWidget::mouseMoveEvent;
    using QWidget::mousePressEvent;
    using QWidget::mouseReleaseEvent;

private:
    // The crop in scene units for a scene of width × height.
    QRectF CropInScene(double width, double height) const;
    double Zoom() const;
    bool Hovered() const { return hoverZone >= kCropInside && hoverZone <= kCropBottomEdge; }
    void EmitEdges(std::initializer_list<int> keys);

    CropRectangleOwner* owner;
    QList<int> keys;
    QRectF rectangle { 0, 0, 1, 1 };
    QPen pens[7];
    int gridMode = 1;
    bool dragging = false;
    bool keepAspect = false;
    QPointF pressPosition;
    QRectF startRectangle;
    int hoverZone = kCropOutside;
    int dragZone = kCropOutside;
};
