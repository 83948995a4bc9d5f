// The size fields' number validator.
#include "product/widgets/TolvanDoubleValidator.h"

// Limits what can be typed into a size field: the constructor fixes notation and locale, and
// validate narrows the base class's answer on each edit.
QLocale SizeFieldLocale()
{
    QLocale locale = QLocale::c();
    locale.setNumberOptions(QLocale::OmitGroupSeparator | QLocale::RejectGroupSeparator);
    return locale;
}

TolvanDoubleValidator::TolvanDoubleValidator(double bottom, double top, int decimals, QObject* parent)
    : QDoubleValidator(bottom, top, decimals, parent)
{
    setNotation(QDoubleValidator::StandardNotation);
    setLocale(SizeFieldLocale());
}

TolvanDoubleValidator::~TolvanDoubleValidator() = default;

QValidator::State TolvanDoubleValidator::validate(QString& text, int& position) const
{
    if (text.isEmpty() || text == QLatin1String("."))
        return Intermediate;
    // The base's Intermediate becomes Invalid: for 0 to 100 it would let 999 stand.
    return QDoubleValidator::validate(text, position) == Acceptable ? Acceptable : Invalid;
}
