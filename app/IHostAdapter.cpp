// The host adapter interface's shared colour picking.
#include "app/IHostAdapter.h"

#include "app/ColorPicker.h"

#include <QColor>

#include <algorithm>

namespace {

int ColourComponent(unsigned short value)
{
    // QColor is invalid with a component outside 0..255, so larger ones are capped: 300 becomes
    // 255, 200 stays.
    return std::min<int>(value, 255);
}

} // namespace

int IHostAdapter::PickColor(int* status, unsigned short colour[4])
{
    QColor chosen(ColourComponent(colour[0]), ColourComponent(colour[1]), ColourComponent(colour[2]));
    // An invalid colour counts as a cancel even if the picker accepted it.
    if (!CurrentColorPicker()->PickColor(chosen) || !chosen.isValid())
        return 1;
    if (status)
        *status = 0;
    // The fourth component keeps the caller's value.
    colour[0] = static_cast<unsigned short>(chosen.red());
    colour[1] = static_cast<unsigned short>(chosen.green());
    colour[2] = static_cast<unsigned short>(chosen.blue());
    return 0;
}
