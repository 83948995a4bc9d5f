// Typed parameter values from document text.
#include "base/ParameterValueText.h"

#include <climits>
#include <cmath>

// Converts settings text to a QVariant of the requested type, assigning value only on the paths
// that return true, so a default the caller has put there survives a failed conversion.
bool ParameterValueFromText(int type, const QString& text, BooleanText booleans, QVariant& value)
{
    switch (type) {
    case QMetaType::Bool:
        // "True" with a capital reads as false under ExactlyTrue but as true under the Qt rule.
        if (booleans == BooleanText::ExactlyTrue)
            value = text == QLatin1String("true");
        else
            value = !(text.isEmpty() || text == QLatin1String("0")
                || text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0);
        return true;
    case QMetaType::Int: {
        bool ok = false;
        // Truncation comes before the range test, so "2147483647.5" still converts, to 2147483647,
        // and "-12.7" becomes -12.
        const double number = std::trunc(text.toDouble(&ok));
        // Only a finite number inside the int range reaches the conversion.
        if (!ok || !std::isfinite(number) || number < static_cast<double>(INT_MIN)
            || number > static_cast<double>(INT_MAX))
            return false;
        value = static_cast<int>(number);
        return true;
    }
    case QMetaType::Double: {
        bool ok = false;
        const double number = text.toDouble(&ok);
        if (!ok || !std::isfinite(number))
            return false;
        value = number;
        return true;
    }
    case QMetaType::QString:
        value = text;
        return true;
    default:
        return false;
    }
}
