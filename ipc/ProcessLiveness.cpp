// Reading and judging a process's status from the process table.
#include "ipc/ProcessLiveness.h"

#include <fstream>
#include <iterator>
#include <sstream>

std::optional<ProcessStatus> ParseProcessStat(const std::string& text)
{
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
    std::ifstream file(procRoot + "/" + std::to_string(pid) + "/stat");
    if (!file)
        return std::nullopt;
    const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    return ParseProcessStat(text);
}

bool IsSameProcessRunning(const std::optional<ProcessStatus>& status, std::uint64_t recordedStartTime)
{
    return status && status->state != 'Z' && status->state != 'X' && status->startTime == recordedStartTime;
}
