// The installer's window: step column, title, text, page area and buttons over a SetupController.
#pragma once

#include "installer/SetupController.h"

#include <QMainWindow>

#include <map>

class QAction;
class QCheckBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;
class QStackedWidget;
class StepIndicator;

// A thin view: every control shows a value of the controller and every gesture calls it.
// The steps must be added to the controller before the window is made; the controller is
// started after. Step 0 shows the licence view unless another view is given for it.
class SetupWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit SetupWindow(SetupController& controller, QWidget* parent = nullptr);

    // The page shown while step is current; the window takes it. Steps without one show an empty page.
    void setPageView(int step, QWidget* view);
    QWidget* pageView(int step) const;
    StepIndicator* indicatorForStep(int step) const;

    QPushButton* forwardButton() const { return forward; }
    QPushButton* backButton() const { return back; }
    QPushButton* customInstallButton() const { return customInstall; }
    QPlainTextEdit* licenseView() const { return license; }
    QLabel* titleLabel() const { return title; }
    QLabel* informativeLabel() const { return informative; }
    QWidget* stepColumn() const { return column; }
    QAction* customInstallAction() const { return customInstallMenuAction; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildMenu();
    void buildStepColumn();
    void refresh(SetupProperty property);
    void refreshAll();
    void showCurrentPage();

    SetupController& controller;
    QWidget* column = nullptr;
    QLabel* title = nullptr;
    QLabel* informative = nullptr;
    QStackedWidget* pages = nullptr;
    QPlainTextEdit* license = nullptr;
    QPushButton* forward = nullptr;
    QPushButton* back = nullptr;
    QPushButton* customInstall = nullptr;
    QCheckBox* externalEditors = nullptr;
    QCheckBox* launchHelp = nullptr;
    QAction* aboutAction = nullptr;
    QAction* hideAction = nullptr;
    QAction* quitAction = nullptr;
    QAction* customInstallMenuAction = nullptr;
    std::map<int, QWidget*> views;
    std::map<int, StepIndicator*> indicators;
    QWidget* emptyPage = nullptr;
};
