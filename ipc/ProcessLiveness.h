// Whether a peer process still runs: its /proc status, read as a pure function of the stat text.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

struct ProcessStatus {
    char state = '?'; // field 3: R, S, D, Z, X, ...
    std::uint64_t startTime = 0; // field 22: clock ticks after boot
};

// Parses the text of /proc/<pid>/stat. The command name (field 2) may hold blanks and
// parentheses, so fields are counted after its last ')'. Nothing for text of another shape.
std::optional<ProcessStatus> ParseProcessStat(const std::string& text);

// Reads <procRoot>/<pid>/stat; nothing when the process does not exist (or pid ≤ 0).
std::optional<ProcessStatus> ReadProcessStatus(const std::string& procRoot, int pid);

// A process runs when its stat exists, its state is neither Z (zombie) nor X (dead), and its start
// time equals the one recorded when the connection was made (else the pid has been reused).
bool IsSameProcessRunning(const std::optional<ProcessStatus>& status, std::uint64_t recordedStartTime);
