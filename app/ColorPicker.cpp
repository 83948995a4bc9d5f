// The colour picker slot and the cancelling picker.
#include "app/ColorPicker.h"

// One shared slot hands out the current picker and is never empty, so callers need no null check.
ColorPicker::~ColorPicker() = default;

bool CancellingColorPicker::PickColor(QColor&)
{
    return false;
}

namespace {

std::shared_ptr<ColorPicker>& PickerSlot()
{
    static std::shared_ptr<ColorPicker> picker = std::make_shared<CancellingColorPicker>();
    return picker;
}

} // namespace

void SetColorPicker(std::shared_ptr<ColorPicker> picker)
{
    // A caller still holding the old picker keeps it alive after the swap.
    PickerSlot() = picker ? std::move(picker) : std::make_shared<CancellingColorPicker>();
}

std::shared_ptr<ColorPicker> CurrentColorPicker()
{
    return PickerSlot();
}
