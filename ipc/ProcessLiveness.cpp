// Reading and judging a process's status from the process table.
#include "ipc/ProcessLiveness.h"

#include <cerrno>
#include <sstream>

#include <fcntl.h>
#include <unistd.h>

// Decides whether a recorded peer is still the same live process. The stat file is read whole into
// text, the text is parsed into a state and a start time, and these are judged against the start
// time recorded earlier. A failed open, read or parse yields an empty status, which the final test
// counts as not running.
ProcessFileRead ReadOpenedProcessFile(int descriptor, std::string& text)
{
    text.clear();
    char block[16384];
    for (;;) {
        const ssize_t count = read(descriptor, block, sizeof block);
        if (count > 0) {
            text.append(block, static_cast<std::size_t>(count));
        } else if (count == 0) {
            return ProcessFileRead::Read;
        } else if (const int error = errno; error != EINTR) {
            // Blocks read earlier are dropped too, so a failed read never passes off partial text
            // as the file.
            text.clear();
            return error == ESRCH ? ProcessFileRead::Absent : ProcessFileRead::Failed;
        }
    }
}

ProcessFileRead ReadProcessFile(const std::string& path, std::string& text)
{
    text.clear();
    // O_CLOEXEC keeps the descriptor out of programs this process executes meanwhile.
    const int descriptor = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (descriptor < 0)
        return ProcessFileRead::Absent;
    const ProcessFileRead result = ReadOpenedProcessFile(descriptor, text);
    close(descriptor);
    return result;
}

std::optional<ProcessStatus> ParseProcessStat(const std::string& text)
{
    // For "7 (a) b) S 1" the last parenthesis leaves " S 1", so S is field 3; the first would
    // leave "b)" there.
    const std::size_t nameEnd = text.rfind(')');
    if (nameEnd == std::string::npos)
        return std::nullopt;
    std::istringstream fields(text.substr(nameEnd + 1));
    std::string field;
    ProcessStatus status;
    // Field 3 is the first after the name; field 22 is the 20th.
    for (int number = 3; number <= 22; ++number) {
        if (!(fields >> field))
            return std::nullopt;
        if (number == 3) {
            if (field.size() != 1)
                return std::nullopt;
            status.state = field[0];
        } else if (number == 22) {
            // stoull would accept a sign or trailing letters, hence the digit test. Nineteen
            // digits always fit in 64 bits, so the conversion cannot throw.
            if (field.empty() || field.find_first_not_of("0123456789") != std::string::npos
                || field.size() > 19)
                return std::nullopt;
            status.startTime = std::stoull(field);
        }
    }
    return status;
}

std::optional<ProcessStatus> ReadProcessStatus(const std::string& procRoot, int pid)
{
    if (pid <= 0)
        return std::nullopt;
    std::string text;
    if (ReadProcessFile(procRoot + "/" + std::to_string(pid) + "/stat", text) != ProcessFileRead::Read)
        return std::nullopt;
    return ParseProcessStat(text);
}

bool IsSameProcessRunning(const std::optional<ProcessStatus>& status, std::uint64_t recordedStartTime)
{
    // The emptiness test comes first because the later operands dereference the optional.
    return status && status->state != 'Z' && status->state != 'X' && status->startTime == recordedStartTime;
}
