// A parameter control that also draws into the preview scene.
#pragma once

#include "ui/ParameterControl.h"

#include <QGraphicsItem>

// The filter window adds the graphics-item part to the preview scene and shows it only while the
// control's in-preview tool is active. The concrete subclass supplies boundingRect and paint.
class InPreviewParameterControl : public ParameterControl, public QGraphicsItem {
    Q_OBJECT
    Q_INTERFACES(QGraphicsItem)

public:
    explicit InPreviewParameterControl(QWidget* parent = nullptr);
    ~InPreviewParameterControl() override;
};
