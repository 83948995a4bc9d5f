// Sizes and rectangles of the filter record, read and written in 32 bits when the host offers it.
#pragma once

#include "plugin/hostabi/HostInterface.h"

// Each function uses the record's 32-bit copies when bigDocumentData is present and
// PluginUsing32BitCoordinates is non-zero, else the 16-bit fields (a write to them keeps the low
// 16 bits of each edge). The record must not be null.
namespace BigDocument {

bool Using32BitCoordinates(const FilterRecord* record);

VPoint GetImageSize(const FilterRecord* record);
VPoint GetFloatCoord(const FilterRecord* record);
VPoint GetWholeSize(const FilterRecord* record);
VRect GetFilterRect(const FilterRecord* record);
VRect GetInRect(const FilterRecord* record);
VRect GetOutRect(const FilterRecord* record);
VRect GetMaskRect(const FilterRecord* record);

void SetInRect(FilterRecord* record, const VRect& rect);
void SetOutRect(FilterRecord* record, const VRect& rect);
void SetMaskRect(FilterRecord* record, const VRect& rect);

} // namespace BigDocument
