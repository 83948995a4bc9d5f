// Points, sizes and directions in the plane, and the 16.16 fixed-point number they may hold.
#pragma once

#include <cstdint>

// Signed 32-bit fixed-point number with 16 fraction bits: the value v is stored as v × 65536.
struct fixdec {
    int32_t raw = 0;

    static constexpr int32_t kOne = 65536;

    constexpr fixdec() = default;
    static constexpr fixdec FromRaw(int32_t value)
    {
        fixdec f;
        f.raw = value;
        return f;
    }
    // Exact for |value| < 32768.
    static constexpr fixdec FromInt(int32_t value)
    {
        return FromRaw(static_cast<int32_t>(static_cast<int64_t>(value) * kOne));
    }
    // Rounds to the nearest representable value; the caller keeps |value| < 32768.
    static fixdec FromDouble(double value);
    constexpr double ToDouble() const { return raw / static_cast<double>(kOne); }
    // Floor of the value (arithmetic shift of the raw value).
    constexpr int32_t Floor() const
    {
        return raw >= 0 ? raw / kOne : -static_cast<int32_t>((-static_cast<int64_t>(raw) + kOne - 1) / kOne);
    }

    constexpr fixdec operator+(fixdec o) const
    {
        return FromRaw(static_cast<int32_t>(static_cast<int64_t>(raw) + o.raw));
    }
    constexpr fixdec operator-(fixdec o) const
    {
        return FromRaw(static_cast<int32_t>(static_cast<int64_t>(raw) - o.raw));
    }
    constexpr fixdec operator-() const { return FromRaw(static_cast<int32_t>(-static_cast<int64_t>(raw))); }
    constexpr bool operator==(fixdec o) const { return raw == o.raw; }
    constexpr bool operator!=(fixdec o) const { return raw != o.raw; }
    constexpr bool operator<(fixdec o) const { return raw < o.raw; }
    constexpr bool operator<=(fixdec o) const { return raw <= o.raw; }
    constexpr bool operator>(fixdec o) const { return raw > o.raw; }
    constexpr bool operator>=(fixdec o) const { return raw >= o.raw; }
};

inline fixdec fixdec::FromDouble(double value)
{
    double scaled = value * kOne;
    return FromRaw(static_cast<int32_t>(scaled < 0 ? scaled - 0.5 : scaled + 0.5));
}

// Two components x, y of type T (int, float, double or fixdec).
template <typename T> struct Vector2 {
    T x {};
    T y {};

    constexpr Vector2() = default;
    constexpr Vector2(T xValue, T yValue)
        : x(xValue)
        , y(yValue)
    {
    }
    template <typename U>
    constexpr explicit Vector2(const Vector2<U>& other)
        : x(static_cast<T>(other.x))
        , y(static_cast<T>(other.y))
    {
    }

    constexpr Vector2 operator+(const Vector2& o) const { return Vector2(x + o.x, y + o.y); }
    constexpr Vector2 operator-(const Vector2& o) const { return Vector2(x - o.x, y - o.y); }
    constexpr Vector2 operator-() const { return Vector2(-x, -y); }
    Vector2& operator+=(const Vector2& o)
    {
        x = x + o.x;
        y = y + o.y;
        return *this;
    }
    Vector2& operator-=(const Vector2& o)
    {
        x = x - o.x;
        y = y - o.y;
        return *this;
    }
    constexpr Vector2 operator*(T s) const { return Vector2(x * s, y * s); }
    Vector2& operator*=(T s)
    {
        x = x * s;
        y = y * s;
        return *this;
    }
    // Each quotient is computed in double and converted back to T (float rounds once).
    Vector2& operator/=(double divisor)
    {
        x = static_cast<T>(static_cast<double>(x) / divisor);
        y = static_cast<T>(static_cast<double>(y) / divisor);
        return *this;
    }
    Vector2 operator/(double divisor) const
    {
        Vector2 result(*this);
        result /= divisor;
        return result;
    }
    constexpr bool operator==(const Vector2& o) const { return x == o.x && y == o.y; }
    constexpr bool operator!=(const Vector2& o) const { return !(*this == o); }

    constexpr T Dot(const Vector2& o) const { return x * o.x + y * o.y; }
    constexpr T LengthSquared() const { return x * x + y * y; }
};

// Fixed-point vectors support addition, subtraction and comparison only.
template <> struct Vector2<fixdec> {
    fixdec x {};
    fixdec y {};

    constexpr Vector2() = default;
    constexpr Vector2(fixdec xValue, fixdec yValue)
        : x(xValue)
        , y(yValue)
    {
    }
    constexpr Vector2 operator+(const Vector2& o) const { return Vector2(x + o.x, y + o.y); }
    constexpr Vector2 operator-(const Vector2& o) const { return Vector2(x - o.x, y - o.y); }
    constexpr bool operator==(const Vector2& o) const { return x == o.x && y == o.y; }
    constexpr bool operator!=(const Vector2& o) const { return !(*this == o); }
};

using Vector2i = Vector2<int>;
using Vector2f = Vector2<float>;
using Vector2d = Vector2<double>;
