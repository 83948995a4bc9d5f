// 32-bit aware access to the filter record's sizes and rectangles.
#include "plugin/filter/BigDocument.h"

namespace {

// The result is filled by position, so the order here must match the member order of VPoint: v
// first, then h.
VPoint Widen(const Point& p)
{
    return VPoint { p.v, p.h };
}

VRect Widen(const Rect& r)
{
    return VRect { r.top, r.left, r.bottom, r.right };
}

// Each edge is cut on its own, with no clamping. A right edge of 40000 becomes 40000 - 65536 =
// -25536, so a rectangle beyond the 16-bit range can come out with its edges in the wrong order.
Rect Narrow(const VRect& r)
{
    return Rect { static_cast<int16_t>(r.top), static_cast<int16_t>(r.left), static_cast<int16_t>(r.bottom),
        static_cast<int16_t>(r.right) };
}

} // namespace

namespace BigDocument {

bool Using32BitCoordinates(const FilterRecord* record)
{
    // The null test must stay first, because the flag lives in the structure it guards. The answer
    // is worked out afresh on each call, so it follows the record if the host changes it.
    return record->bigDocumentData != nullptr && record->bigDocumentData->PluginUsing32BitCoordinates != 0;
}

VPoint GetImageSize(const FilterRecord* record)
{
    return Using32BitCoordinates(record) ? record->bigDocumentData->imageSize32 : Widen(record->imageSize);
}

VPoint GetFloatCoord(const FilterRecord* record)
{
    return Using32BitCoordinates(record) ? record->bigDocumentData->floatCoord32 : Widen(record->floatCoord);
}

VPoint GetWholeSize(const FilterRecord* record)
{
    return Using32BitCoordinates(record) ? record->bigDocumentData->wholeSize32 : Widen(record->wholeSize);
}

VRect GetFilterRect(const FilterRecord* record)
{
    return Using32BitCoordinates(record) ? record->bigDocumentData->filterRect32 : Widen(record->filterRect);
}

VRect GetInRect(const FilterRecord* record)
{
    return Using32BitCoordinates(record) ? record->bigDocumentData->inRect32 : Widen(record->inRect);
}

VRect GetOutRect(const FilterRecord* record)
{
    return Using32BitCoordinates(record) ? record->bigDocumentData->outRect32 : Widen(record->outRect);
}

VRect GetMaskRect(const FilterRecord* record)
{
    return Using32BitCoordinates(record) ? record->bigDocumentData->maskRect32 : Widen(record->maskRect);
}

// Just one of the two copies is written and the other keeps its old value. Read the rectangle back
// through GetInRect, which makes the same choice.
void SetInRect(FilterRecord* record, const VRect& rect)
{
    if (Using32BitCoordinates(record))
        record->bigDocumentData->inRect32 = rect;
    else
        record->inRect = Narrow(rect);
}

void SetOutRect(FilterRecord* record, const VRect& rect)
{
    if (Using32BitCoordinates(record))
        record->bigDocumentData->outRect32 = rect;
    else
        record->outRect = Narrow(rect);
}

void SetMaskRect(FilterRecord* record, const VRect& rect)
{
    if (Using32BitCoordinates(record))
        record->bigDocumentData->maskRect32 = rect;
    else
        record->maskRect = Narrow(rect);
}

} // namespace BigDocument
