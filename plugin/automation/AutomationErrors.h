// How failures travel inside the automation plug-in, and the plug-in's own result codes.
#pragma once

#include "plugin/hostabi/AutomationInterface.h"

#include <cstdint>
#include <exception>

// The plug-in's results besides the host's error numbers.
constexpr int32_t kResultNoMemory = static_cast<int32_t>(FourCC("!MEM"));
constexpr int32_t kResultBadParameter = static_cast<int32_t>(FourCC("PARM"));
// A suite was needed and the host gave no basic suite to acquire it with.
constexpr int32_t kResultNoBasicSuite = static_cast<int32_t>(FourCC("Parm"));
constexpr int32_t kResultUnknownMessage = static_cast<int32_t>(FourCC("!MSG"));
constexpr int32_t kResultBadColorMode = static_cast<int32_t>(FourCC("!TVM"));
constexpr int32_t kResultCanvasNotResized = static_cast<int32_t>(FourCC("!IMP"));

// A host call failed: the host's error (16-bit, widened with its sign), or -1 for a step that
// cannot go on. A step ends with it; the code becomes the result of the run that called it.
class HostCallError : public std::exception {
public:
    explicit HostCallError(int32_t code)
        : code(code)
    {
    }
    int32_t Code() const { return code; }
    const char* what() const noexcept override { return "host call failed"; }

private:
    int32_t code;
};

// A result for the host that passes the entry point unchanged: a suite that could not be
// acquired (the host's code, or kResultNoBasicSuite), or one of the plug-in's own codes.
class AutomationResult : public std::exception {
public:
    explicit AutomationResult(uint32_t code)
        : code(code)
    {
    }
    uint32_t Code() const { return code; }
    const char* what() const noexcept override { return "automation result"; }

private:
    uint32_t code;
};
