// The running-host page's texts: which application must be quit, or that the installation can go on.
#pragma once

#include "installer/StepModel.h"

class RunningHostViewModel : public StepModel {
    Q_OBJECT
public:
    explicit RunningHostViewModel(QObject* parent = nullptr);

    // The running title and text while a host runs, else the thank-you title and the go-on text.
    QString mainLabelText() const override;
    QString stepIndicatorLabelText() const override { return stepIndicatorLabel; }
    QString informativeText() const override;

    // Rebuilds both texts: "%HOSTNAME%" becomes name, "%PRODUCTNAME%" the product name. A
    // format without its placeholder is shown as it is.
    void setHostName(const QString& name);
    void setHostIsRunning(bool running);
    bool hostIsRunning() const { return host_running; }

private:
    bool host_running = false;
    QString runningTitle;
    QString stepIndicatorLabel;
    QString runningText;
    QString notRunningText;
    QString runningFormatString;
    QString notRunningFormatString;
    QString thank_you;
};
