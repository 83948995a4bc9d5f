// The resize report.
#include "product/widgets/TolvanResizeReportView.h"

#include "app/PixelMemory.h"
#include "base/FilterParameters.h"
#include "base/ParameterKeys.h"
#include "base/TolvanParameterKeys.h"

#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>
#include <climits>
#include <cmath>

using namespace TolvanParameterKeys;

namespace {

// Fills the table from two directions and judges whether the result fits. Announced sides go
// through ShowSide, which writes one row, remembers the length in shownWidth or shownHeight and
// calls JudgeMemory. Mode and crop changes read the parameter map afresh and go through
// ShowReference, which replaces the reference lengths and percentages but leaves the resized
// lengths and the warning alone. Both paths write the original and percentage labels, so the later
// call wins.
QString PercentText(double value)
{
    return QString::number(value, 'f', 0) + QLatin1Char('%');
}

// floor(value + 0.5) as an int; a value that is not a number, or beyond the int range, is held
// to 0 or the range, so a hand-edited map cannot make the conversion undefined.
int RoundedLength(double value)
{
    if (std::isnan(value))
        return 0;
    // Halves go up: 2.5 gives floor(3.0) = 3, and -2.5 gives floor(-2.0) = -2.
    return static_cast<int>(std::clamp(std::floor(value + 0.5), double(INT_MIN), double(INT_MAX)));
}

QLabel* CentredLabel()
{
    auto* const label = new QLabel;
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

FilterParameters TolvanResizeReportView::CurrentParameters() const
{
    return currentParameters ? *currentParameters : FilterParameters();
}

TolvanResizeReportView::TolvanResizeReportView(const FilterParameters* parameters, QWidget* parent)
    : QWidget(parent)
    , currentParameters(parameters)
{
    header = CentredLabel();
    header->setText(tr("Original"));
    originalWidth = CentredLabel();
    originalHeight = CentredLabel();
    resizedWidth = CentredLabel();
    resizedHeight = CentredLabel();
    widthPercentage = new QLabel;
    heightPercentage = new QLabel;

    auto* const resizedHeader = CentredLabel();
    resizedHeader->setText(tr("Resized"));
    auto* const widthLabel = new QLabel(tr("Width"));
    widthLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* const heightLabel = new QLabel(tr("Height"));
    heightLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    auto* const percentHeader = CentredLabel();

    auto* const table = new QGridLayout;
    table->addWidget(new QLabel, 0, 0);
    table->addWidget(header, 0, 1);
    table->addWidget(resizedHeader, 0, 2);
    table->addWidget(percentHeader, 0, 3);
    table->addWidget(widthLabel, 1, 0);
    table->addWidget(originalWidth, 1, 1);
    table->addWidget(resizedWidth, 1, 2);
    table->addWidget(widthPercentage, 1, 3);
    table->addWidget(heightLabel, 2, 0);
    table->addWidget(originalHeight, 2, 1);
    table->addWidget(resizedHeight, 2, 2);
    table->addWidget(heightPercentage, 2, 3);

    memoryWarning = new QLabel;
    memoryWarning->setWordWrap(true);
    memoryWarning->setStyleSheet(QStringLiteral("color: #c0392b;"));
    memoryWarning->hide();

    auto* const column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    // The labels were created without a parent. Installing the table in this view's layout makes
    // the view their parent, so they are deleted with it.
    column->addLayout(table);
    column->addWidget(memoryWarning);
    setToolTip(tr("Original and new document sizes in pixels and percentage"));
}

void TolvanResizeReportView::SetResultPixelBytes(std::function<int()> source)
{
    resultPixelBytes = std::move(source);
    JudgeMemory();
}

void TolvanResizeReportView::SetResultPath(std::function<QString()> source)
{
    resultPath = std::move(source);
    JudgeMemory();
}

void TolvanResizeReportView::SetMemoryBytes(std::int64_t bytes)
{
    memoryBytes = bytes;
    JudgeMemory();
}

void TolvanResizeReportView::JudgeMemory()
{
    // An empty std::function throws when called, so a missing source is read as 0, which skips the
    // judgement below.
    const int pixelBytes = resultPixelBytes ? resultPixelBytes() : 0;
    const int width = RoundedLength(shownWidth);
    const int height = RoundedLength(shownHeight);
    // The render holds its source and its strips' working memory besides the result.
    RenderMemoryImage image;
    image.parameters = CurrentParameters();
    image.sourceSize = Vector2<int>(std::max(0, GetIntParameter(image.parameters, TolvanParameterKeys::kOriginalWidth)),
        std::max(0, GetIntParameter(image.parameters, TolvanParameterKeys::kOriginalHeight)));
    image.resultSize = Vector2<int>(width, height);
    // Splits the pixel's bytes into sample size and channels: 3 bytes become 3 channels of 1 byte,
    // 6 become 3 channels of 2, and 8 become 4 channels of 2.
    image.bytesPerSample = pixelBytes >= 6 ? 2 : 1;
    image.channels = pixelBytes / image.bytesPerSample;
    if (resultPath)
        image.outputPath = resultPath();
    // Both lengths start at 0, so nothing is judged until a width and a height have each been
    // shown. With no shortfall, value(0) of the empty list is an empty string, which hides the
    // line.
    shortfall = pixelBytes > 0 && width > 0 && height > 0 ? RenderMemoryShortfalls({ image }, memoryBytes).value(0)
                                                          : QString();
    memoryWarning->setText(shortfall);
    memoryWarning->setVisible(!shortfall.isEmpty());
}

TolvanResizeReportView::~TolvanResizeReportView() = default;

// The resized label also tells which remembered length to set, so a caller must pass the three
// labels of one row.
void TolvanResizeReportView::ShowSide(
    const ImageSize& side, QLabel* original, QLabel* resized, QLabel* percentage)
{
    // The negated comparison refuses NaN as well as 0 and negative lengths. Returning here also
    // keeps the last remembered length and the last judgement.
    if (!(side.Pixels() > 0.0))
        return;
    (resized == resizedWidth ? shownWidth : shownHeight) = side.Pixels();
    resized->setNum(RoundedLength(side.Pixels()));
    percentage->setText(PercentText(side.ValueInUnit(DimensionUnits::kPercent)));
    if (side.OriginalPixels() > 0)
        original->setNum(side.OriginalPixels());
    // When both sides change they are announced one after the other, so the first call judges the
    // new side with the old other one and the second call corrects that.
    JudgeMemory();
}

void TolvanResizeReportView::UpdateHeightFromModel(const ImageSize& height, ValueUpdateTrigger::source_type)
{
    ShowSide(height, originalHeight, resizedHeight, heightPercentage);
}

void TolvanResizeReportView::UpdateWidthFromModel(const ImageSize& width, ValueUpdateTrigger::source_type)
{
    ShowSide(width, originalWidth, resizedWidth, widthPercentage);
}

void TolvanResizeReportView::UpdateHeightFromUI(const ImageSize height, ValueUpdateTrigger::source_type)
{
    ShowSide(height, originalHeight, resizedHeight, heightPercentage);
}

void TolvanResizeReportView::UpdateWidthFromUI(const ImageSize width, ValueUpdateTrigger::source_type)
{
    ShowSide(width, originalWidth, resizedWidth, widthPercentage);
}

void TolvanResizeReportView::ShowReference(int referenceWidth, int referenceHeight)
{
    // Both references must be above 0, which the two callers check, because the percentages below
    // divide by them.
    originalWidth->setNum(referenceWidth);
    originalHeight->setNum(referenceHeight);
    // Before a target size is known ('SSrw' and 'SSrh' hold −1), the old percentages stay.
    const FilterParameters parameters = CurrentParameters();
    const double targetHeight = GetDoubleParameter(parameters, kHeight);
    const double targetWidth = GetDoubleParameter(parameters, kWidth);
    if (targetHeight > 0.0 && targetWidth > 0.0) {
        // The target is a double, so the division keeps its fraction: a target of 1500 against a
        // reference of 2000 gives 75%.
        heightPercentage->setText(PercentText(targetHeight / referenceHeight * 100.0));
        widthPercentage->setText(PercentText(targetWidth / referenceWidth * 100.0));
    }
}

void TolvanResizeReportView::UpdateMode(ImageResizeModes::mode_type newMode)
{
    if (newMode == kResize || newMode == kStretch) {
        header->setText(tr("Original"));
        // The originals hold −1 until an image has been measured; a ratio to them means nothing.
        const FilterParameters parameters = CurrentParameters();
        const int originalHeightPixels = GetIntParameter(parameters, kOriginalHeight);
        const int originalWidthPixels = GetIntParameter(parameters, kOriginalWidth);
        if (originalHeightPixels > 0 && originalWidthPixels > 0)
            ShowReference(originalWidthPixels, originalHeightPixels);
    } else if (newMode == kCropAndResize) {
        header->setText(tr("Crop"));
        UpdateAfterCropRectangleSizeChanged();
    }
}

void TolvanResizeReportView::UpdateAfterCropRectangleSizeChanged()
{
    const FilterParameters parameters = CurrentParameters();
    const int originalHeightPixels = GetIntParameter(parameters, kOriginalHeight);
    const int originalWidthPixels = GetIntParameter(parameters, kOriginalWidth);
    const double left = GetDoubleParameter(parameters, ParameterKeys::kCropLeft);
    const double top = GetDoubleParameter(parameters, ParameterKeys::kCropTop);
    const double right = GetDoubleParameter(parameters, ParameterKeys::kCropRight);
    const double bottom = GetDoubleParameter(parameters, ParameterKeys::kCropBottom);
    // Crop edges are fractions of the original: left 0.25 and right 0.75 on 4000 pixels give 2000.
    // With ordered edges an unmeasured original of -1 gives 0 or -1, which the test below rejects,
    // as it does a crop narrower than half a pixel.
    const int cropWidth = RoundedLength((right - left) * originalWidthPixels);
    const int cropHeight = RoundedLength((bottom - top) * originalHeightPixels);
    if (cropWidth <= 0 || cropHeight <= 0)
        return;
    ShowReference(cropWidth, cropHeight);
}

void TolvanResizeReportView::paintEvent(QPaintEvent* event)
{
    // This goes out on every repaint, so whatever answers it should be cheap and settle on the
    // same texts: a label whose text changes asks for another repaint, which can emit the signal
    // again.
    emit NeedMode();
    QWidget::paintEvent(event);
}
