// Refusal of an image whose rows or total size cannot be addressed.
#pragma once

#include "base/RenderException.h"

#include <string>

// A failed render step (result code -1) that names the refused size.
class ImageSizeException : public RenderException {
public:
    explicit ImageSizeException(std::string text)
        : message(std::move(text))
    {
    }
    const char* what() const noexcept override { return message.c_str(); }

private:
    std::string message;
};
