// Exceptions that carry a render step's failure or a user abort to the task wrapper.
#pragma once

#include <exception>

// A render step that failed. Carries no data; what() is std::exception's.
class RenderException : public std::exception {
public:
    RenderException() = default;
};

// A user abort, raised by AbortTester::ThrowIfAborted.
class RenderAbortException : public RenderException {
public:
    RenderAbortException() = default;
};
