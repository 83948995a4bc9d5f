// The exception of a shared-memory failure: one fixed failure text, and what it concerns.
#pragma once

#include <cstring>
#include <exception>
#include <string>

// Thrown when a shared file cannot be created, opened, sized or mapped, and when a queue's
// shared header is found corrupt. text() is the fixed failure text; what() adds, where known, the
// file it concerns and the system's reason: "IPC cannot initialize file contents:
// /run/user/1000/com.quorvane.tolvan3/OutData1230 (File too large)".
class InterProcessException : public std::exception {
public:
    explicit InterProcessException(std::string failureText)
        : failure(std::move(failureText))
        , message(failure)
    {
    }
    // errorNumber is the errno of the failed call, read where it failed; 0 names no reason.
    InterProcessException(std::string failureText, const std::string& file, int errorNumber)
        : InterProcessException(
            std::move(failureText), file, errorNumber != 0 ? std::strerror(errorNumber) : "")
    {
    }
    InterProcessException(std::string failureText, const std::string& file, const std::string& reason)
        : failure(std::move(failureText))
        , message(failure + ": " + file + (reason.empty() ? std::string() : " (" + reason + ")"))
    {
    }

    const char* what() const noexcept override { return message.c_str(); }
    const std::string& text() const noexcept { return failure; }

private:
    std::string failure;
    std::string message;
};
