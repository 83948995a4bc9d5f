// The hosts page's two screens: the found hosts with a tick each, and the custom folder screen.
#pragma once

#include <QWidget>

// Declares a view that puts two screens in one stack and shows the one the HostsController asks
// for. It keeps references to both controllers, which must outlive it, and reads their state again
// when they signal a change.
class HostsController;
class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QListWidgetItem;
class QPushButton;
class QStackedWidget;
class SetupController;

class HostsPageView : public QWidget {
    Q_OBJECT
public:
    HostsPageView(SetupController& mainController, HostsController& controller, QWidget* parent = nullptr);

    // The accessors lend out widgets that stay owned by the view through their Qt parents; callers
    // must not delete them.
    QListWidget* hostList() const { return list; }
    QWidget* customScreen() const { return custom; }
    QLineEdit* pathField() const { return path; }
    QPushButton* browseButton() const { return browse; }
    QCheckBox* plugInBox() const { return plugIn; }
    QCheckBox* scriptsAndPanelsBox() const { return scriptsAndPanels; }
    bool showsCustomScreen() const;

private:
    void rebuildList();
    void refreshCustomScreen();
    void showScreen();
    void hostTicked(QListWidgetItem* item);

    // Source of the found hosts, whose order the list rows follow.
    SetupController& mainController;
    HostsController& controller;
    QStackedWidget* screens = nullptr;
    QListWidget* list = nullptr;
    QWidget* custom = nullptr;
    QLabel* pathLabel = nullptr;
    QLineEdit* path = nullptr;
    QPushButton* browse = nullptr;
    QCheckBox* plugIn = nullptr;
    QCheckBox* scriptsAndPanels = nullptr;
    QLabel* explanation = nullptr;
};
