// The result page's texts and image: success, or the failure message with the error image.
#pragma once

#include "installer/StepModel.h"

class ResultPageModel : public StepModel {
    Q_OBJECT
public:
    explicit ResultPageModel(QObject* parent = nullptr);

    QString mainLabelText() const override { return mainLabel; }
    QString stepIndicatorLabelText() const override { return stepIndicatorLabel; }
    QString informativeText() const override { return informative; }

    void useFailText();
    void useSuccessText();
    bool indicateFailure() const { return failure; }
    // "Installer_Error" after a failure, else "checkmark".
    QString backgroundImage() const;
    QString failMessage() const { return failureText; }

private:
    QString mainLabel;
    QString stepIndicatorLabel;
    QString informative;
    QString successText;
    QString failureText;
    bool failure = false;
};
