// The install page: a busy bar while the copy runs (the status texts are the frame's).
#pragma once

#include <QWidget>

class QProgressBar;
class SetupController;

class InstallPageView : public QWidget {
    Q_OBJECT
public:
    explicit InstallPageView(SetupController& mainController, QWidget* parent = nullptr);

private:
    QProgressBar* busy = nullptr;
};
