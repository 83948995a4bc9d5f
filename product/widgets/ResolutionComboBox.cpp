// The resolution menu's type.
#include "product/widgets/ResolutionComboBox.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QFontMetrics>
#include <QLineEdit>
#include <QStyle>
#include <QStyleOptionComboBox>

#include <algorithm>

namespace {

// What a line edit keeps on each side between its contents rectangle and its text, and the
// cursor's width beside the text.
constexpr int kLineEditTextMargin = 2;
constexpr int kCursorWidth = 1;

} // namespace

ResolutionComboBox::ResolutionComboBox(QWidget* parent)
    : ComboBox(parent)
{
}

ResolutionComboBox::~ResolutionComboBox() = default;

void ResolutionComboBox::showPopup()
{
    ComboBox::showPopup();
    if (!lineEdit())
        return;
    bool shownIsNumber = false;
    const double shown = lineEdit()->text().toDouble(&shownIsNumber);
    if (!shownIsNumber)
        return;
    for (int row = 0; row < count(); ++row) {
        bool entryIsNumber = false;
        const double entry = itemText(row).toDouble(&entryIsNumber);
        if (entryIsNumber && entry == shown) {
            view()->setCurrentIndex(model()->index(row, modelColumn(), rootModelIndex()));
            return;
        }
    }
}

void ResolutionComboBox::SetWidestText(const QString& text)
{
    widestText = text;
    FitToWidestText();
}

void ResolutionComboBox::FitToWidestText()
{
    const QLineEdit* const field = lineEdit();
    if (widestText.isEmpty() || !field)
        return;
    // The field sits frameless in the menu's edit area, which must hold the text, the cursor and
    // the field's own margins. The field's font and the menu's are set apart (a pane sets each
    // widget's): the wider of the two counts, whichever of them was set first.
    const QFontMetrics metrics(field->font());
    // A blank's width of air keeps the first digit off the left border.
    const QString aired = QLatin1Char(' ') + widestText;
    const int advance = std::max(metrics.horizontalAdvance(aired), QFontMetrics(font()).horizontalAdvance(aired));
    const QMargins margins = field->textMargins();
    const int needed = advance + kCursorWidth + 2 * kLineEditTextMargin + margins.left() + margins.right();
    QStyleOptionComboBox option;
    initStyleOption(&option);
    int width = style()->sizeFromContents(QStyle::CT_ComboBox, &option, QSize(needed, metrics.height()), this).width();
    // The style's edit area may be narrower than the contents it was asked to fit: grow by that.
    option.rect = QRect(0, 0, width, height());
    const int area = style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, this).width();
    if (area < needed)
        width += needed - area;
    setFixedWidth(width);
}

void ResolutionComboBox::changeEvent(QEvent* event)
{
    ComboBox::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange)
        FitToWidestText();
}
