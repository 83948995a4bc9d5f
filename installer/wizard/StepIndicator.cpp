// The step column's entries.
#include "installer/wizard/StepIndicator.h"

#include "installer/wizard/InstallerImages.h"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>

namespace {

// Lays out one fixed-height row of dot and label, whose look is set in setCurrentStep alone; the
// constructor calls it once, so a new entry starts grey. widthForLabel measures the bold form in
// either state, so a width taken from it still holds when the step becomes current.
constexpr int kHeight = 30;
constexpr int kDotSize = 14;

} // namespace

StepIndicator::StepIndicator(QWidget* parent)
    : QWidget(parent)
    , indicator(new QLabel(this))
    , label(new QLabel(this))
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 0, 8, 0);
    layout->setSpacing(8);
    indicator->setFixedSize(kDotSize, kDotSize);
    layout->addWidget(indicator);
    layout->addWidget(label, 1);
    setFixedHeight(kHeight);
    setCurrentStep(false);
}

int StepIndicator::indicatorHeight()
{
    return kHeight;
}

void StepIndicator::placeInParentView(QWidget* parent, const QPoint& origin)
{
    setParent(parent);
    setGeometry(origin.x(), origin.y(), parent->width(), kHeight);
    // setParent hides the widget, so it has to be shown again after the move.
    show();
}

void StepIndicator::setText(const QString& text)
{
    // Null is not the same as empty: an empty, non-null text does clear the label.
    if (!text.isNull())
        label->setText(text);
}

QString StepIndicator::text() const
{
    return label->text();
}

int StepIndicator::widthForLabel() const
{
    QFont bold = label->font();
    bold.setBold(true);
    const QMargins margins = layout()->contentsMargins();
    // With the constructor's layout this is 12 + 14 + 8 + text + 8 + 2, so 44 pixels more than the
    // bold text.
    return margins.left() + kDotSize + layout()->spacing()
        + QFontMetrics(bold).horizontalAdvance(label->text()) + margins.right() + 2;
}

bool StepIndicator::labelFits() const
{
    return label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width();
}

void StepIndicator::setCurrentStep(bool isCurrent)
{
    current = isCurrent;
    indicator->setPixmap(
        InstallerImage(isCurrent ? QStringLiteral("DotBlue") : QStringLiteral("DotGray"), kDotSize));
    QFont font = label->font();
    font.setBold(isCurrent);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, isCurrent ? Qt::black : Qt::gray);
    label->setPalette(palette);
}
