// The layout of a preset group box: a header row over controls that fold away.
#pragma once

#include <QList>
#include <QPointer>
#include <QVBoxLayout>

class QHBoxLayout;
class QToolButton;
class QWidget;

// A header row (the caller's row, then the disclosure button) above the controls layout. Closing
// the disclosure hides the controls not marked always visible; opening shows every control. The
// open state is a preference ("FilterDialog"/"Disclosure Control (<key in decimal>)", default
// closed), so layouts with one disclosure key share it; every change of the state is stored.
// The controls are not owned: they belong to the widget the layout is installed on.
class DisclosureLayout : public QVBoxLayout {
    Q_OBJECT

public:
    // Builds the controls layout and the button, then applies the stored state.
    explicit DisclosureLayout(int disclosureKey);
    ~DisclosureLayout() override;

    // Puts the header row (row, then the disclosure button) and the controls layout into this
    // layout. Call once, right after construction.
    void AddHeaderLayout(QLayout* row);
    // Appends a control; it is hidden at once when the disclosure is closed, unless always visible.
    void AddControl(QWidget* widget, bool alwaysVisible);
    // Opens or closes the disclosure, swaps the button's picture and stores the state.
    void SetOpen(bool open);
    bool IsOpen() const { return open; }
    QToolButton* DisclosureButton() const { return disclosureButton; }
    // Hides the disclosure button for good; the controls then lose the indent that lines them up
    // under it, which a narrow pane needs for its widest rows.
    void HideDisclosureButton();

    // The preference key of a disclosure key.
    static QString PreferenceKey(int disclosureKey);

signals:
    // The user opened (true) or closed (false) the disclosure.
    void disclosureClicked(bool open);

public slots:
    void OpenControlsButtonClicked();

private:
    const int disclosureKey;
    QToolButton* disclosureButton = nullptr;
    QHBoxLayout* headerRow = nullptr;
    QVBoxLayout* controlsLayout = nullptr;
    bool open = false;
    QList<QPointer<QWidget>> widgets;
    QList<bool> alwaysVisible;
    const int controlsTopMargin = 5;
};
