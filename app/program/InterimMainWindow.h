// The main window the application shows until the filter window exists: the current image with
// OK and Cancel, keeping the contract the application relies on.
#pragma once

#include <QMainWindow>

class QLabel;
class QPushButton;

// The contract: Initialize right after construction; the cancelled flag (1 until OK, 0 accepted);
// mainWindowClosed emitted from the close handling; OK hands the process-wide filter object's
// current parameter map to the host adapter as the parameters of every image (the window shows
// the current one and has no settings per image). Closing the
// window by its title bar, pressing Escape, and the platform's quit command (a close event sent to
// the application) all count as Cancel. GUI thread only.
class InterimMainWindow : public QMainWindow {
    Q_OBJECT

public:
    // Takes the application's main-window flags; builds no widgets yet.
    explicit InterimMainWindow(QWidget* parent = nullptr);
    ~InterimMainWindow() override;

    // Builds the window. When the host has images and none is current, selects the first one.
    void Initialize();

    // 1 cancelled, 0 accepted.
    int CancelledFlag() const { return cancelled; }

    QPushButton* OkButton() const { return okButton; }
    QPushButton* CancelButton() const { return cancelButton; }

signals:
    void mainWindowClosed();

public slots:
    // Hands the current map to every image, sets the flag to 0 and closes.
    void OnOk();
    void OnCancel();
    // Sets the flag to 1 and closes.
    virtual void reject();

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void ShowCurrentImage();

    int cancelled = 1;
    QLabel* imageLabel = nullptr;
    QLabel* descriptionLabel = nullptr;
    QPushButton* okButton = nullptr;
    QPushButton* cancelButton = nullptr;
};
