// The licence page's texts: the built-in licence and the page's title and step label.
#pragma once

#include "installer/StepModel.h"

class LicenseModel : public StepModel {
    Q_OBJECT
public:
    explicit LicenseModel(QObject* parent = nullptr);

    // A null string when the licence resource cannot be read.
    QString licenseText() const { return license; }
    QString mainLabelText() const override { return mainLabel; }
    QString stepIndicatorLabelText() const override { return stepIndicatorLabel; }
    QString informativeText() const override { return QString(QLatin1String("")); }

private:
    QString license;
    QString mainLabel;
    QString stepIndicatorLabel;
};
