// The box that lists what went wrong in a batch of renders, and the presenter that shows it.
#pragma once

#include "app/ErrorLogPresenter.h"

#include <QDialog>

class QPlainTextEdit;
class QPushButton;

// A modal box titled with the product name: an "OK" button at the top right, below it the
// whole log in a read-only text box at least 450 pixels wide.
class RenderErrorsDialog : public QDialog {
    Q_OBJECT

public:
    explicit RenderErrorsDialog(const QString& log, QWidget* parent = nullptr);

    QPushButton* OkButton() const { return okButton; }
    QPlainTextEdit* LogView() const { return logView; }

private:
    QPushButton* okButton = nullptr;
    QPlainTextEdit* logView = nullptr;
};

// Runs a RenderErrorsDialog over the application's active window. Without a GUI application,
// or off its thread, it writes the log to stderr instead.
class DialogErrorLogPresenter : public ErrorLogPresenter {
public:
    void ShowErrorLog(const QString& log) override;

    // Installs a DialogErrorLogPresenter as the process's error log presenter.
    static void Install();

private:
    ConsoleErrorLogPresenter console;
};
