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

// What reading one file of the process table found.
enum class ProcessFileRead {
    Read, // text holds the whole file
    Absent, // it could not be opened, or its process ended while it was being read
    Failed, // reading it broke off for another reason; text holds nothing
};

// Reads the whole of a file of the process table (procRoot/<pid>/<name>) into text. Such a file is
// read from the live process: once the process has been reaped, a read of a file opened before
// fails (ESRCH), which counts as Absent like a process that was never there. No failure of the
// reading throws.
ProcessFileRead ReadProcessFile(const std::string& path, std::string& text);
// The same for a file already open, read from where it stands to its end; the descriptor stays open.
ProcessFileRead ReadOpenedProcessFile(int descriptor, std::string& text);

// Reads <procRoot>/<pid>/stat; nothing when the process does not exist (or pid ≤ 0), has just
// ended, or its status cannot be read.
std::optional<ProcessStatus> ReadProcessStatus(const std::string& procRoot, int pid);

// A process runs when its stat exists, its state is neither Z (zombie) nor X (dead), and its start
// time equals the one recorded when the connection was made (else the pid has been reused).
bool IsSameProcessRunning(const std::optional<ProcessStatus>& status, std::uint64_t recordedStartTime);
