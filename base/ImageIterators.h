// Scan iterators of Image<T>: row-major and column-major walks reporting progress per line.
#pragma once

#include "base/Image.h"
#include "base/ScanWalk.h"

// Interface of the mutable walks. The current pixel is a view whose samples are the image's.
// Typical loop: Start; while Iterating(): use GetPixel(), then it++.
template <typename T> class Image<T>::IteratorInterface {
public:
    virtual ~IteratorInterface() = default;
    // Begins a walk of rect (not clipped: it must lie inside the image). Progress from..to is
    // reported to sink, if any, once per finished line, the last report being exactly to. An
    // empty rect yields no pixel and no report.
    virtual void Start(
        const IntRect& rect, ProgressUpdateSink* sink = nullptr, double from = 0, double to = 1)
        = 0;
    // The same over the image's bounds.
    virtual void Start(ProgressUpdateSink* sink = nullptr, double from = 0, double to = 1) = 0;
    virtual void operator++(int) = 0;
    virtual bool Iterating() const = 0;
    // At the first pixel of a row (row-major) or column (column-major).
    virtual bool AtRowStart() const = 0;

    int32_t X() const { return walk.x; }
    int32_t Y() const { return walk.y; }
    const IntRect& Rect() const { return walk.rect; }
    Pixel<T>& GetPixel() { return pixel; }
    T* Samples() { return pixel.samples; }
    T& operator[](int k) { return pixel.samples[k]; }

protected:
    explicit IteratorInterface(Image<T>& walked)
        : image(&walked)
        , pixel(walked.format, nullptr)
    {
    }

    Image<T>* image;
    Pixel<T> pixel;
    ScanWalk walk;
};

// Interface of the read-only walks.
template <typename T> class Image<T>::ConstIteratorInterface {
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
    const Pixel<T>& GetPixel() const { return pixel; }
    const T* Samples() const { return pixel.samples; }
    const T& operator[](int k) const { return pixel.samples[k]; }

protected:
    explicit ConstIteratorInterface(const Image<T>& walked)
        : image(&walked)
        , pixel(walked.format, nullptr)
    {
    }

    const Image<T>* image;
    // The view's pointer is not const only because Pixel<T> has one pointer type; nothing
    // writes through it.
    Pixel<T> pixel;
    ScanWalk walk;
    bool iterating = false;
};

// Rows top to bottom, each left to right.
template <typename T>
class Image<T>::LeftToRightTopToBottomIterator final : public Image<T>::IteratorInterface {
public:
    explicit LeftToRightTopToBottomIterator(Image<T>& walked)
        : IteratorInterface(walked)
    {
    }
    void Start(
        const IntRect& rect, ProgressUpdateSink* sink = nullptr, double from = 0, double to = 1) override
    {
        if (this->walk.BeginRowMajor(rect, sink, from, to, this->image->pixelStep, this->image->rowStep))
            this->pixel.samples = this->image->PixelAddress(rect.left, rect.top);
    }
    void Start(ProgressUpdateSink* sink = nullptr, double from = 0, double to = 1) override
    {
        Start(this->image->Bounds(), sink, from, to);
    }
    void operator++(int) override { this->pixel.samples += this->walk.AdvanceRowMajor(); }
    bool Iterating() const override { return this->walk.y < this->walk.rect.bottom; }
    bool AtRowStart() const override { return this->walk.x == this->walk.rect.left; }
};

// Read-only rows top to bottom, each left to right.
template <typename T>
class Image<T>::LeftToRightTopToBottomConstIterator final : public Image<T>::ConstIteratorInterface {
public:
    explicit LeftToRightTopToBottomConstIterator(const Image<T>& walked)
        : ConstIteratorInterface(walked)
    {
    }
    void Start(
        const IntRect& rect, ProgressUpdateSink* sink = nullptr, double from = 0, double to = 1) override
    {
        this->iterating
            = this->walk.BeginRowMajor(rect, sink, from, to, this->image->pixelStep, this->image->rowStep);
        if (this->iterating)
            this->pixel.samples = const_cast<T*>(this->image->PixelAddress(rect.left, rect.top));
    }
    void Start(ProgressUpdateSink* sink = nullptr, double from = 0, double to = 1) override
    {
        Start(this->image->Bounds(), sink, from, to);
    }
    void operator++(int) override
    {
        this->pixel.samples += this->walk.AdvanceRowMajor();
        if (this->walk.y >= this->walk.rect.bottom)
            this->iterating = false;
    }
    bool Iterating() const override { return this->iterating; }
    bool AtRowStart() const override { return this->walk.x == this->walk.rect.left; }
};

// Columns left to right, each top to bottom.
template <typename T>
class Image<T>::TopToBottomLeftToRightIterator final : public Image<T>::IteratorInterface {
public:
    explicit TopToBottomLeftToRightIterator(Image<T>& walked)
        : IteratorInterface(walked)
    {
    }
    void Start(
        const IntRect& rect, ProgressUpdateSink* sink = nullptr, double from = 0, double to = 1) override
    {
        if (this->walk.BeginColumnMajor(rect, sink, from, to, this->image->pixelStep, this->image->rowStep))
            this->pixel.samples = this->image->PixelAddress(rect.left, rect.top);
    }
    void Start(ProgressUpdateSink* sink = nullptr, double from = 0, double to = 1) override
    {
        Start(this->image->Bounds(), sink, from, to);
    }
    void operator++(int) override { this->pixel.samples += this->walk.AdvanceColumnMajor(); }
    bool Iterating() const override { return this->walk.x < this->walk.rect.right; }
    bool AtRowStart() const override { return this->walk.y == this->walk.rect.top; }
};
