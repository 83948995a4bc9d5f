// The small table under the size controls: original (or crop) size, resized size and their ratio.
#pragma once

#include "base/FilterParameters.h"
#include "product/ImageResizeModes.h"
#include "product/ImageSize.h"
#include "product/ValueUpdateTrigger.h"

#include <QWidget>

#include <cstdint>
#include <functional>

class QLabel;

// Three rows: the header ("Original" or "Crop", then "Resized"), the width row and the height
// row, each with the original or crop length, the resized length and the percentage.
//
// The size slots show one side as the size models and views announce it. UpdateMode re-reads the
// current parameter map it was given: the originals in the
// Resize and Stretch modes, the crop rectangle's size in the Crop & Resize mode. Every repaint asks
// for the mode (NeedMode), so the product dialog's answer refreshes the table from the map. A
// length or percentage that is not known (not above 0) leaves the shown one as it was.
//
// Under the table a line says when the resized size is one this computer cannot hold, or one the
// format of the file the result goes to cannot (a JPEG side beyond 65500 pixels): the first of
// RenderMemoryShortfalls for the resized pixels, judged again whenever a side is shown; it is
// hidden otherwise, and while no pixel size of the result is known. GUI thread.
class TolvanResizeReportView : public QWidget {
    Q_OBJECT

public:
    // currentParameters: not owned, outlives the view; null reads as an empty map.
    explicit TolvanResizeReportView(const FilterParameters* currentParameters, QWidget* parent = nullptr);
    ~TolvanResizeReportView() override;

    // The bytes a pixel of the result takes, asked at each judgement; 0 or less (and no source,
    // the default) judges nothing.
    void SetResultPixelBytes(std::function<int()> source);
    // The memory the result is judged against: negative (the default) for this computer's.
    void SetMemoryBytes(std::int64_t bytes);
    // The file the result is written to, asked at each judgement: its format's own limit on the
    // result's size is judged too. Empty (and no source, the default) judges no format.
    void SetResultPath(std::function<QString()> source);
    // The sentence the line shows; empty while the resized size can be held and written.
    const QString& MemoryShortfall() const { return shortfall; }
    QLabel* MemoryWarningLabel() const { return memoryWarning; }

    // For tests: the column header and the six value labels.
    QLabel* HeaderLabel() const { return header; }
    QLabel* OriginalWidthLabel() const { return originalWidth; }
    QLabel* OriginalHeightLabel() const { return originalHeight; }
    QLabel* ResizedWidthLabel() const { return resizedWidth; }
    QLabel* ResizedHeightLabel() const { return resizedHeight; }
    QLabel* WidthPercentageLabel() const { return widthPercentage; }
    QLabel* HeightPercentageLabel() const { return heightPercentage; }

signals:
    void NeedMode();

public slots:
    void UpdateMode(ImageResizeModes::mode_type newMode);
    // Connected by the size view to its model's and its own size signals; the reason is not used.
    void UpdateHeightFromModel(const ImageSize& height, ValueUpdateTrigger::source_type reason);
    void UpdateWidthFromModel(const ImageSize& width, ValueUpdateTrigger::source_type reason);
    void UpdateHeightFromUI(const ImageSize height, ValueUpdateTrigger::source_type reason);
    void UpdateWidthFromUI(const ImageSize width, ValueUpdateTrigger::source_type reason);
    // Shows the crop rectangle's size in pixels of the original, whatever the mode.
    void UpdateAfterCropRectangleSizeChanged();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // One side's row: resized length, percentage and, when known, the original.
    void ShowSide(const ImageSize& side, QLabel* original, QLabel* resized, QLabel* percentage);
    // Originals (or crop lengths) and, when the target size is known, the percentages.
    void ShowReference(int referenceWidth, int referenceHeight);
    FilterParameters CurrentParameters() const;
    // Judges the resized sides last shown and shows or hides the line.
    void JudgeMemory();

    const FilterParameters* currentParameters;
    std::function<int()> resultPixelBytes;
    std::function<QString()> resultPath;
    std::int64_t memoryBytes = -1;
    double shownWidth = 0;
    double shownHeight = 0;
    QString shortfall;
    QLabel* memoryWarning = nullptr;
    QLabel* header = nullptr;
    QLabel* originalWidth = nullptr;
    QLabel* originalHeight = nullptr;
    QLabel* resizedWidth = nullptr;
    QLabel* resizedHeight = nullptr;
    QLabel* widthPercentage = nullptr;
    QLabel* heightPercentage = nullptr;
};
