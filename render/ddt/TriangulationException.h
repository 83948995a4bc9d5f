// Refusal of a strip the triangulation cannot draw, with the reason.
#pragma once

#include "base/RenderException.h"

#include <string>
#include <utility>

// A failed render step (result code -1) that says why the strip was refused.
class TriangulationException : public RenderException {
public:
    explicit TriangulationException(std::string text)
        : message(std::move(text))
    {
    }
    const char* what() const noexcept override { return message.c_str(); }

private:
    std::string message;
};
