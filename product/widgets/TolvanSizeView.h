// The document size control: width, height and resolution in the user's units.
#pragma once

#include "product/ImageResizeModes.h"
#include "product/ImageSize.h"
#include "product/TolvanSizeModel.h"
#include "product/ValueUpdateTrigger.h"
#include "ui/ParameterControl.h"

#include "app/MonotonicClock.h"

#include <QIcon>
#include <QStringList>
#include <QTimer>

class ComboBox;
class QLabel;
class QPushButton;
class QVBoxLayout;
class SizeLineEdit;
class TolvanComboNoWheel;
class TolvanResizeReportView;

// Width and height fields with a unit menu, a resolution field with a menu of common resolutions
// and a resolution-unit menu, the chain that shows the Resize mode's linked sides, swap and reset,
// and the resize report below. The embedded TolvanSizeModel does the arithmetic.
//
// The view edits the size keys ('SSrw', 'SSrh', 'SSrr', 'SSru', 'SSwl', 'SSa8', 'SSph', 'SSpw')
// and also writes 'SSoh', 'SSow' and 'SEmo'. Unlike the other controls it does not follow the map
// key by key (SetValueWithKey does nothing): it reloads every size key at once through its update
// slots whenever a setting, a preset, an image, an undo or a redo changes the map. Typing, a unit
// change and a resolution change each make one undo step; swap, reset and the resolution unit
// make none, and the resolution unit is a view setting that writes nothing.
//
// Field text is read with the C locale; text that is not a finite number counts as 0, which the
// model raises to its minimum. A resolution field that is empty or holds a lone "." is not applied
// until it reads as a number again. GUI thread only; every connection is direct.
//
// A field's text is applied once the entry is finished, not at every keystroke: on Return or
// Enter, when the field loses the keyboard focus, before an undo or redo key typed in it reaches
// the window, or once the field has been left unchanged for kEntryIdleMilliseconds. Each applied
// entry is one undo step and one set of ValueChanged, so the preview restarts once per entry and
// no value half typed ever reaches the map. Finishing by Return or the focus writes the field again
// in its unit's format (an empty field shows the current value again).
class TolvanSizeView : public ParameterControl {
    Q_OBJECT

public:
    // host and currentParameters: not owned, may be null, outlive the view. The view reads the map
    // (its model and report do too) and stores the originals in the host's current image.
    TolvanSizeView(IHostAdapter* host, const FilterParameters* currentParameters, QWidget* parent = nullptr);
    ~TolvanSizeView() override;

    // How long a field must stay unchanged before its entry counts as finished: the time the
    // window's preview waits after an edit before its full render.
    static constexpr int kEntryIdleMilliseconds = 500;

    QList<int> ParameterKeys() const override;
    // Applies the entry being typed now, if there is one (the window is about to be accepted).
    void FinishEntry();

    TolvanResizeReportView* ResizeReportView() const { return report; }
    const TolvanSizeModel& Model() const { return model; }

    // For tests.
    SizeLineEdit* WidthField() const { return widthField; }
    SizeLineEdit* HeightField() const { return heightField; }
    SizeLineEdit* ResolutionField() const { return resolutionField; }
    ComboBox* UnitMenu() const { return unitMenu; }
    ComboBox* ResolutionUnitMenu() const { return resolutionUnitMenu; }
    TolvanComboNoWheel* ResolutionMenu() const { return resolutionMenu; }
    QPushButton* SwapButton() const { return swapButton; }
    QPushButton* ResetButton() const { return resetButton; }
    QLabel* ChainLabel() const { return chainLabel; }

signals:
    // The user is about to change the size (an entry, a unit, a resolution from the menu, swap or
    // reset): nothing has been written yet.
    void AboutToEdit();
    // One undoable edit is complete.
    void AddUndoStep();
    void PixelWidthChangedInUI(const ImageSize& width, ValueUpdateTrigger::source_type source);
    void PixelHeightChangedInUI(const ImageSize& height, ValueUpdateTrigger::source_type source);
    // A reload from the map ended in a mode other than Resize: the size preset the dialog shows
    // still describes the size.
    void ValueChangedWasInconsequential();

public slots:
    void SetValueWithKey(int key, QVariant value) override;
    // A factory setting keeps the user's resolution (and the physical size in physical units);
    // a user setting brings its own.
    void UpdateFromNewFactorySetting();
    void UpdateFromNewUserSetting();
    void UpdateForNewImageSelected();
    void UpdateForNewImageLoaded();
    void InitialImageLoaded();
    void UpdateForUndo();
    void UpdateForRedo();
    // The user chose a mode on the mode switch.
    void UpdateMode(ImageResizeModes::mode_type newMode);
    // A size preset was loaded into the map; the view keeps its mode.
    void PresetDidLoad(int key, bool userSetting);
    // Applies the entry being typed when its field has stayed unchanged long enough. Run by the
    // view's own timer while an entry is pending (the clock is MonotonicClock).
    void CheckPendingEntry();

private slots:
    void UpdateHeightFromModel(const ImageSize& height, ValueUpdateTrigger::source_type reason);
    void UpdateWidthFromModel(const ImageSize& width, ValueUpdateTrigger::source_type reason);
    void SetHeightFromUI(const QString& text);
    void SetWidthFromUI(const QString& text);
    void SetResolutionFromUI(const QString& text);
    void SetUnitsFromUI(int index);
    void SetResolutionUnitsFromUI(int index);
    void ResolutionPresetChosen(int index);
    void Reset();
    void Swap();
    void FieldEdited(SizeLineEdit* field);
    void FieldFinished(SizeLineEdit* field);

private:
    // The constructor's steps: the controls made and laid out; what they show first (the model's
    // sides, units and resolution, and its mode); the signals wired.
    void BuildControls();
    void ShowFirstState();
    void ConnectControls();
    void UpdateFromParameters(bool modeFromMap, bool keepCurrentResolution);
    // Shows the model without writing any parameter.
    void RefreshFields();
    // The chain and the swap button of a mode.
    void ShowMode(ImageResizeModes::mode_type mode);
    void ReplaceFieldValidators();
    void StoreOriginalsInCurrentImage();
    void EmitPixelSizes(ValueUpdateTrigger::source_type source);
    bool PhysicalUnitShown() const;
    // Applies the pending entry, if any, and forgets it.
    void ApplyPendingEntry();
    // The field's value as the model holds it, in the field's format.
    QString FormattedText(const SizeLineEdit* field) const;

    IHostAdapter* const host;
    const FilterParameters* const currentParameters;
    TolvanSizeModel model;
    QLabel* heightLabel = nullptr;
    QLabel* widthLabel = nullptr;
    QLabel* resolutionLabel = nullptr;
    SizeLineEdit* heightField = nullptr;
    SizeLineEdit* widthField = nullptr;
    SizeLineEdit* resolutionField = nullptr;
    ComboBox* unitMenu = nullptr;
    ComboBox* resolutionUnitMenu = nullptr;
    TolvanComboNoWheel* resolutionMenu = nullptr;
    QPushButton* swapButton = nullptr;
    QPushButton* resetButton = nullptr;
    QLabel* chainLabel = nullptr;
    QIcon chainIcon;
    QPixmap chainPicture;
    TolvanResizeReportView* report = nullptr;
    QStringList inchPresets;
    QStringList centimetrePresets;
    // The field whose typed text has not been applied yet (null: none), and since when it has
    // been unchanged.
    SizeLineEdit* pendingField = nullptr;
    ElapsedClock pendingSince;
    QTimer entryTimer;
};
