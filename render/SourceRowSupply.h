// The source's rows for a render whose source is read as its tasks come to them.
#pragma once

#include "base/IntRect.h"

// Rows are those of the source image the stages' inputs view (the input images' own rows). A
// reader holds the rows it reads for as long as it reads them: Hold reads those not yet there
// (and may throw what the read throws), Let lets them go, and a row no reader holds may give its
// memory back until it is held again. Thread-safe: tasks hold and let rows on their own threads.
class SourceRowSupply {
public:
    virtual ~SourceRowSupply() = default;
    virtual void Hold(int top, int bottom) = 0;
    virtual void Let(int top, int bottom) = 0;
};

// The rows [top, bottom) held from construction to destruction; nothing without a supply or rows.
class HeldSourceRows {
public:
    HeldSourceRows() = default;
    HeldSourceRows(SourceRowSupply* supply_, int top_, int bottom_)
    {
        if (supply_ && top_ < bottom_) {
            supply_->Hold(top_, bottom_);
            supply = supply_;
            top = top_;
            bottom = bottom_;
        }
    }
    HeldSourceRows(SourceRowSupply* supply_, const IntRect& rows)
        : HeldSourceRows(supply_, rows.top, rows.IsEmpty() ? rows.top : rows.bottom)
    {
    }
    HeldSourceRows(HeldSourceRows&& other) noexcept
        : supply(other.supply)
        , top(other.top)
        , bottom(other.bottom)
    {
        other.supply = nullptr;
    }
    HeldSourceRows& operator=(HeldSourceRows&& other) noexcept
    {
        if (this != &other) {
            Reset();
            supply = other.supply;
            top = other.top;
            bottom = other.bottom;
            other.supply = nullptr;
        }
        return *this;
    }
    HeldSourceRows(const HeldSourceRows&) = delete;
    HeldSourceRows& operator=(const HeldSourceRows&) = delete;
    ~HeldSourceRows() { Reset(); }

    void Reset() noexcept
    {
        if (supply) {
            supply->Let(top, bottom);
            supply = nullptr;
        }
    }

private:
    SourceRowSupply* supply = nullptr;
    int top = 0;
    int bottom = 0;
};
