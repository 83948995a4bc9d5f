// The resize mode switch: Crop & Resize, Resize or Stretch.
#pragma once

#include "product/ImageResizeModes.h"
#include "ui/ParameterControl.h"

#include <QIcon>

class QButtonGroup;
class QHBoxLayout;
class QPushButton;

// Three checkable buttons acting as one switch over 'SSrm'; their group ids are the mode codes.
// The chosen mode's button shows the green dot, the others the grey one. A click (also on the
// button already checked) reports the mode to the size view and the report (ModeChanged), writes
// 'SSrm' and makes one undo step. A mode pushed from the map is only shown: it reaches the size
// view through that view's own reload.
class TolvanModeSwitchView : public ParameterControl {
    Q_OBJECT

public:
    explicit TolvanModeSwitchView(QWidget* parent = nullptr);
    ~TolvanModeSwitchView() override;

    QList<int> ParameterKeys() const override;
    QSize sizeHint() const override;

    // For tests: the button of a mode code, null for another code.
    QPushButton* Button(ImageResizeModes::mode_type mode) const;
    // The mode of the checked button.
    ImageResizeModes::mode_type CheckedMode() const;
    // The two dots, for tests that look at which one a button shows.
    const QIcon& ChosenIcon() const { return greenDot; }
    const QIcon& OtherIcon() const { return greyDot; }

signals:
    // The answer to ModeRequested.
    void ModeReport(ImageResizeModes::mode_type newMode);
    // The user chose a mode.
    void ModeChanged(ImageResizeModes::mode_type newMode);
    void AddUndoStep();

public slots:
    void ChangeModeFromUI(int id);
    void ModeRequested();
    // 'SSrm' only; a value that is none of the three codes is ignored. Emits nothing.
    void SetValueWithKey(int key, QVariant value) override;

private:
    void ShowChosen(QPushButton* chosen);

    QButtonGroup* buttons = nullptr;
    QHBoxLayout* row = nullptr;
    QPushButton* cropAndResizeButton = nullptr;
    QIcon greenDot;
    QIcon greyDot;
};
