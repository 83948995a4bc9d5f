// Scan iterators of SingleChannelImage<T>: row-major walks reporting progress per row.
#pragma once

#include "base/ScanWalk.h"
#include "base/SingleChannelImage.h"

// Interface of the mutable walk; Value() is the current sample.
template <typename T> class SingleChannelImage<T>::IteratorInterface {
public:
    virtual ~IteratorInterface() = default;
    // Begins a walk of rect (not clipped); progress from..to once per finished row, the last
    // report exactly to; an empty rect yields no pixel and no report.
    virtual void Start(
        const IntRect& rect, ProgressUpdateSink* sink = nullptr, double from = 0, double to = 1)
        = 0;
    virtual void Start(ProgressUpdateSink* sink = nullptr, double from = 0, double to = 1) = 0;
    virtual void operator++(int) = 0;
    // Check this before each use of Value(), as in a loop of Start, Iterating and the increment.
    virtual bool Iterating() const = 0;
    virtual bool AtRowStart() const = 0;

    // X() and Y() are image coordinates, not offsets into the rectangle: a walk of a rectangle
    // with left 10 starts at X() 10.
    int32_t X() const { return walk.x; }
    int32_t Y() const { return walk.y; }
    const IntRect& Rect() const { return walk.rect; }
    T& Value() { return *position; }
    // Pixels of a row are adjacent, so at a row start this points to Rect().Width() consecutive
    // samples. The rows themselves may be further apart.
    T* Samples() { return position; }

protected:
    explicit IteratorInterface(SingleChannelImage<T>& walked)
        : image(&walked)
    {
    }

    // Held by plain pointer: the image must outlive the iterator.
    SingleChannelImage<T>* image;
    // Null until a Start with a non-empty rectangle sets it. A later Start with an empty one
    // leaves the old address in place.
    T* position = nullptr;
    // Holds the coordinates, the rectangle and the progress reporting; position must move in step
    // with it.
    ScanWalk walk;
};

// The read-only counterpart of IteratorInterface. It also keeps an explicit flag for the end of
// the walk, where the mutable iterator compares coordinates.
template <typename T> class SingleChannelImage<T>::ConstIteratorInterface {
public:
    virtual ~ConstIteratorInterface() = default;
    virtual void Start(
        const IntRect& rect, ProgressUpdateSink* sink = nullptr, double from = 0, double to = 1)
        = 0;
    virtual void Start(ProgressUpdateSink* sink = nullptr, double from = 0, double to = 1) = 0;
    virtual void operator++(int) = 0;
    virtual bool Iterating() const = 0;
    virtual bool AtRowStart() const = 0;

    int32_t X() const { return walk.x; }
    int32_t Y() const { return walk.y; }
    const IntRect& Rect() const { return walk.rect; }
    const T& Value() const { return *position; }
    const T* Samples() const { return position; }

protected:
    explicit ConstIteratorInterface(const SingleChannelImage<T>& walked)
        : image(&walked)
    {
    }

    const SingleChannelImage<T>* image;
    const T* position = nullptr;
    ScanWalk walk;
    // False before the first Start, so an iterator that was never started reports nothing to
    // visit.
    bool iterating = false;
};

template <typename T>
class SingleChannelImage<T>::LeftToRightTopToBottomIterator final
    : public SingleChannelImage<T>::IteratorInterface {
public:
    explicit LeftToRightTopToBottomIterator(SingleChannelImage<T>& walked)
        : IteratorInterface(walked)
    {
    }
    void Start(
        const IntRect& rect, ProgressUpdateSink* sink = nullptr, double from = 0, double to = 1) override
    {
        // For an empty rectangle BeginRowMajor returns false and no pixel address is formed. The 1
        // is the distance between neighbouring pixels in samples.
        if (this->walk.BeginRowMajor(rect, sink, from, to, 1, this->image->rowStep))
            this->position = this->image->PixelAddress(rect.left, rect.top);
    }
    void Start(ProgressUpdateSink* sink = nullptr, double from = 0, double to = 1) override
    {
        Start(this->image->Bounds(), sink, from, to);
    }
    // The walk returns the distance to the next pixel in samples, since it is added to a T*. With
    // rows 8 samples apart and a rectangle 3 wide, going from the last column to the next row's
    // start takes 8 - 2 = 6.
    void operator++(int) override { this->position += this->walk.AdvanceRowMajor(); }
    bool Iterating() const override { return this->walk.y < this->walk.rect.bottom; }
    bool AtRowStart() const override { return this->walk.x == this->walk.rect.left; }
};

template <typename T>
class SingleChannelImage<T>::LeftToRightTopToBottomConstIterator final
    : public SingleChannelImage<T>::ConstIteratorInterface {
public:
    explicit LeftToRightTopToBottomConstIterator(const SingleChannelImage<T>& walked)
        : ConstIteratorInterface(walked)
    {
    }
    void Start(
        const IntRect& rect, ProgressUpdateSink* sink = nullptr, double from = 0, double to = 1) override
    {
        // The flag is set on every Start, so restarting with an empty rectangle also ends an
        // earlier walk.
        this->iterating = this->walk.BeginRowMajor(rect, sink, from, to, 1, this->image->rowStep);
        if (this->iterating)
            this->position = this->image->PixelAddress(rect.left, rect.top);
    }
    void Start(ProgressUpdateSink* sink = nullptr, double from = 0, double to = 1) override
    {
        Start(this->image->Bounds(), sink, from, to);
    }
    void operator++(int) override
    {
        this->position += this->walk.AdvanceRowMajor();
        // Tested after the advance, which moves y: a rectangle with top 2 and bottom 5 visits rows
        // 2, 3 and 4, and the flag drops when y becomes 5.
        if (this->walk.y >= this->walk.rect.bottom)
            this->iterating = false;
    }
    bool Iterating() const override { return this->iterating; }
    bool AtRowStart() const override { return this->walk.x == this->walk.rect.left; }
};
