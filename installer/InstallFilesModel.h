// The install page's texts: its title, step label, and the status texts of the running install.
#pragma once

#include "installer/StepModel.h"

class InstallFilesModel : public StepModel {
    Q_OBJECT
public:
    explicit InstallFilesModel(QObject* parent = nullptr);

    QString mainLabelText() const override { return mainLabel; }
    QString stepIndicatorLabelText() const override { return stepIndicatorLabel; }
    QString informativeText() const override { return informative; }
    void setInformativeText(const QString& text);

private:
    QString mainLabel;
    QString stepIndicatorLabel;
    QString informative;
};
