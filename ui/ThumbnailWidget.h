// The navigator: the whole current image reduced to fit, with an outline around the part the
// preview shows; pressing or dragging in it recentres the preview there.
#pragma once

#include "base/Image.h"
#include "base/IntRect.h"

#include <QFrame>
#include <QImage>
#include <QRect>
#include <QRectF>

#include <memory>
#include <vector>

class IHostAdapter;

// The picture is built once per NewImage at the size of the contents rectangle (from the image
// pyramid when the adapter has one) and only scaled when painted. Until the first image, and while
// the layer or the contents rectangle is empty, nothing is built and no outline is stored. After
// running out of memory it keeps the previous picture and does not retry on its own. GUI thread.
class ThumbnailWidget : public QFrame {
    Q_OBJECT

public:
    // adapter: not owned, outlives the widget.
    explicit ThumbnailWidget(IHostAdapter* adapter, QWidget* parent = nullptr);
    ~ThumbnailWidget() override;

    bool HasImage() const { return hasImage; }
    bool IsOutOfMemory() const { return outOfMemory; }
    // The image inside the display image, as corners (one wider and higher than the image); null
    // until the first image.
    QRect Placement() const { return placement; }
    // The outline in widget coordinates, before it is clamped for painting.
    QRectF VisibleRectangle() const { return visibleRectangle; }
    IntRect LayerRectangle() const { return layerRectangle; }
    // The colour-corrected picture, the size of the contents rectangle; null before the first.
    const QImage* ScreenImage() const { return screenImage.get(); }

public slots:
    // Builds the picture again from the host's current image.
    void NewImage();
    // The preview's visible area in layer pixels, relative to the layer's top-left corner.
    void setCurrentRectangle(QRectF Footprint);

signals:
    // The point, as fractions 0 to 1 of the image's width and height, to centre the preview on.
    void viewRecentered(double RelativeX, double RelativeY);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void Recentre(QMouseEvent* event);
    void RequestRepaint();

    IHostAdapter* hostAdapter = nullptr;
    std::shared_ptr<Image<unsigned char>> displayImage;
    // The display image after colour correction, 4 bytes per pixel; screenImage views it, so it
    // is declared first and released last.
    std::shared_ptr<std::vector<unsigned char>> screenBuffer;
    std::shared_ptr<QImage> screenImage;
    QRectF visibleRectangle;
    QRect placement;
    IntRect layerRectangle;
    bool hasImage = false;
    bool outOfMemory = false;
};
