// Alert presenter that shows a modal QMessageBox in a GUI application.
#pragma once

#include "base/AlertPresenter.h"

// Shows a QMessageBox when a QApplication exists and the call comes from its thread; otherwise
// (no GUI application, or a worker thread) it falls back to the console presenter.
class MessageBoxAlertPresenter : public AlertPresenter {
public:
    int Present(const AlertRequest& request) override;

    // Installs a MessageBoxAlertPresenter as the process's alert presenter.
    static void Install();

private:
    ConsoleAlertPresenter console;
};
