// The exception of a shared-memory failure: one fixed failure text.
#pragma once

#include <exception>
#include <string>

// Thrown when a shared file cannot be created, opened, sized or mapped, and when a queue's
// shared header is found corrupt. what() and text() both give the failure text.
class InterProcessException : public std::exception {
public:
    explicit InterProcessException(std::string failureText)
        : message(std::move(failureText))
    {
    }

    const char* what() const noexcept override { return message.c_str(); }
    const std::string& text() const noexcept { return message; }

private:
    std::string message;
};
