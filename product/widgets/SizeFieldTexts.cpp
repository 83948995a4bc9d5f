// Number texts of the size fields.
#include "product/widgets/SizeFieldTexts.h"

#include "product/ImageSize.h"

#include <cmath>

int LengthDecimals(int dimensionUnit)
{
    switch (dimensionUnit) {
    case DimensionUnits::kPixels:
        return 0;
    case DimensionUnits::kPercent:
    case DimensionUnits::kMillimetres:
    case DimensionUnits::kPoints:
        return 1;
    default:
        return 2;
    }
}

QString LengthText(double value, int dimensionUnit)
{
    return QString::number(value, 'f', LengthDecimals(dimensionUnit));
}

QString ResolutionText(double value)
{
    QString text = QString::number(value, 'f', 1);
    if (text.endsWith(QLatin1String(".0")))
        text.chop(2);
    return text;
}

double FieldNumber(const QString& text)
{
    // QString reads with the C locale and refuses group separators; it also accepts "nan" and
    // "inf", which the finiteness test turns away.
    bool ok = false;
    const double value = text.toDouble(&ok);
    return ok && std::isfinite(value) ? value : 0.0;
}

bool IsUnfinishedNumber(const QString& text)
{
    return text.isEmpty() || text == QLatin1String(".");
}
