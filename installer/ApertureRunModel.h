// The texts of the page that starts the installed stand-alone application once. The frame never
// adds this page to its steps.
#pragma once

#include "installer/StepModel.h"

class ApertureRunModel : public StepModel {
    Q_OBJECT
public:
    explicit ApertureRunModel(QObject* parent = nullptr);

    QString mainLabelText() const override { return mainLabel; }
    QString stepIndicatorLabelText() const override { return stepIndicatorLabel; }
    QString informativeText() const override { return informative; }
    // The application whose icon the page shows.
    QString backgroundImage() const;

private:
    QString mainLabel;
    QString stepIndicatorLabel;
    QString informative;
};
