// The product editor's image bookkeeping in the window: the size presets' name and the size view
// follow image switches, setting loads, pastes and size edits; the crop follows the target size.
// The rules for the maps themselves are the session policy's (TolvanSessionPolicy).
#include "product/widgets/TolvanDialog.h"

#include "app/IHostAdapter.h"
#include "base/ParameterKeys.h"
#include "base/TolvanParameterKeys.h"
#include "product/ImageSize.h"
#include "product/TolvanSizeModel.h"
#include "product/widgets/InPreviewCropRectangle.h"
#include "product/widgets/TolvanSessionPolicy.h"
#include "product/widgets/TolvanSizeView.h"
#include "ui/PresetGroupbox.h"

namespace {

using namespace TolvanParameterKeys;

} // namespace

void TolvanDialog::ClearSizeParameters(FilterParameters& map)
{
    TolvanSessionPolicy::ClearSizeParameters(map);
}

void TolvanDialog::ResetToOriginalSize()
{
    if (Session().HasFilter())
        TolvanSessionPolicy::ResetToOriginalSize(CurrentParameters());
}

const QMap<int, QPair<int, int>>& TolvanDialog::OriginalSizeCache() const
{
    return policy->OriginalSizeCache();
}

QString TolvanDialog::SizePresetsDisplayName()
{
    return sizePresets ? sizePresets->CurrentPresetState().FilledDisplayName() : QString();
}

bool TolvanDialog::UpdateForNewImageSelected(int old_index, int new_index)
{
    if (!FilterWindow::UpdateForNewImageSelected(old_index, new_index))
        return false;
    if (!Host())
        return true;

    // The image's map is named (and stored) before the size view hears of the image, so that what
    // the view writes into the image (its original size) is not overwritten by an older copy.
    const TolvanSessionPolicy::ShownImageName shown = policy->NameShownImage(Session(), old_index, new_index);
    if (shown.switched) {
        if (sizePresets) {
            if (shown.modified)
                sizePresets->MakeModeCustomWithName(shown.name);
            else
                sizePresets->MakeModeNotCustomWithName(shown.name);
        }
    } else {
        emit initialImageLoad();
        if (sizePresets)
            sizePresets->MakeModeNotCustomWithName(shown.name);
    }
    emit currentImageChanged();
    return true;
}

void TolvanDialog::BatchPasteOperation(FilterParameters p_PasteParameters)
{
    FilterWindow::BatchPasteOperation(p_PasteParameters);
    if (sizeView)
        sizeView->UpdateFromNewUserSetting();
}

void TolvanDialog::ShowLastSettings()
{
    if (sizeView)
        sizeView->UpdateFromNewUserSetting();
    if (sizePresets)
        sizePresets->MakeModeNotCustomWithName(tr("Original Size"));
}

void TolvanDialog::ShowNeutralSettings()
{
    if (sizeView)
        sizeView->UpdateFromNewFactorySetting();
    if (sizePresets)
        sizePresets->MakeModeNotCustomWithName(tr("Original Size"));
}

void TolvanDialog::ParametersFromHostLoaded()
{
    if (sizePresets)
        sizePresets->MakeModeNotCustomWithName(tr("Original Size"));
}

void TolvanDialog::UserSettingLoaded()
{
    if (sizeView)
        sizeView->UpdateFromNewUserSetting();
    if (Session().HasFilter())
        FixUpCropRectangle(CurrentParameters());
}

void TolvanDialog::ResetModifiedFlags()
{
    // After an undo or a redo the state brought back says itself whether it was modified.
    if (sizeViewFollowingHistory)
        return;
    // Only a custom mark is taken back: a selection that is not custom keeps its name, which may
    // be newer than the one the mark would restore ("Original Size" after a switch).
    if (sizePresets && sizePresets->CurrentPresetState().IsCustom())
        sizePresets->MakeModeNotCustom();
    IHostAdapter* const host = Host();
    if (!host)
        return;
    const int id = host->GetCurrentImageID();
    FilterParameters parameters = host->GetImageParameters(id);
    SetParameter(parameters, ParameterKeys::kSettingModified, false);
    host->SetImageParameters(id, parameters);
}

void TolvanDialog::WidthUIChanged(ImageSize p_Size, ValueUpdateTrigger::source_type reason)
{
    const int height = sizeView ? static_cast<int>(sizeView->Model().HeightPixels()) : 0;
    SizeChangedInUI(static_cast<int>(p_Size.Pixels()), height, reason);
}

void TolvanDialog::HeightUIChanged(ImageSize p_Size, ValueUpdateTrigger::source_type reason)
{
    const int width = sizeView ? static_cast<int>(sizeView->Model().WidthPixels()) : 0;
    SizeChangedInUI(width, static_cast<int>(p_Size.Pixels()), reason);
}

void TolvanDialog::SizeChangedInUI(int width, int height, ValueUpdateTrigger::source_type reason)
{
    IHostAdapter* const host = Host();
    if (ShouldCropReset(reason) && cropRectangle && host && Session().HasFilter()) {
        const QPointF centre = ComputeSmartCropCenter(host->GetCurrentImageID(), CurrentParameters());
        cropRectangle->FitToAspect(width, height, centre);
    }
    FitSceneToOutputSize();
    if (!sizePresets)
        return;
    if (reason == ValueUpdateTrigger::kUserEdit)
        sizePresets->MakeModeCustom();
    else if (reason == ValueUpdateTrigger::kResolutionFollowed)
        sizePresets->MakeModeCustomWithName(SizePresetsDisplayName());
}

void TolvanDialog::PresetGroupboxFinishedLoading(int key, bool)
{
    if (key != kDocumentSizePreset)
        return;
    IHostAdapter* const host = Host();
    if (!host || !Session().HasFilter())
        return;
    const int current = host->GetCurrentImageID();
    if (cropRectangle && sizeView) {
        const QPointF centre = ComputeSmartCropCenter(current, CurrentParameters());
        cropRectangle->FitToAspect(static_cast<int>(sizeView->Model().WidthPixels()),
            static_cast<int>(sizeView->Model().HeightPixels()), centre);
    }
    FitSceneToOutputSize();
    FilterParameters parameters = host->GetImageParameters(current);
    SetParameter(parameters, ParameterKeys::kSettingName, SizePresetsDisplayName());
    SetParameter(parameters, ParameterKeys::kSettingModified, false);
    host->SetImageParameters(current, parameters);
}
