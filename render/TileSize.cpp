// Tile side from physical memory, the cgroup memory limit and the speed preference.
#include "render/TileSize.h"

#include "base/PreferenceKeys.h"
#include "render/PreferenceReader.h"

#include <QSettings>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <fstream>
#include <mutex>
#include <sstream>

namespace {

// Turns the memory available to the process into the side of a square tile. GetPhysicalMemoryBytes
// takes the smaller of the machine's memory and the lowest cgroup limit, found by listing
// candidate files from the text of /proc/self/cgroup and parsing each one. ComputeTileEdgeLength
// multiplies a pixel density by a share of that memory and takes the root. The speed preference is
// read separately through a replaceable reader, and the caller turns it into t.
constexpr int kMinimumTileSide = 512;
constexpr int kTileSideStep = 16;

const char* const kUnifiedRoot = "/sys/fs/cgroup";
const char* const kMemoryControllerRoot = "/sys/fs/cgroup/memory";

// The function-local static is built on first use, so it is ready even for a caller that runs
// during static initialisation.
PreferenceReader<int>& FavorSpeedFactorPreference()
{
    static PreferenceReader<int> preference([] {
        QSettings settings;
        return ReadClampedIntPreference(settings, PreferenceKeys::kFavorSpeedFactor,
            PreferenceKeys::kDefaultFavorSpeedFactor, PreferenceKeys::kMinimumFavorSpeedFactor,
            PreferenceKeys::kMaximumFavorSpeedFactor);
    });
    return preference;
}

// root + path, then each ancestor of path up to root itself.
void AppendWithAncestors(std::vector<std::string>& files, const std::string& root, std::string path,
    const std::string& fileName)
{
    // The loop below relies on a leading slash: without one, rfind would end up finding nothing
    // and erase would throw.
    if (path.empty() || path[0] != '/')
        return;
    // Turns the root cgroup "/" into an empty path, so that the root's file is listed once and
    // without a double slash.
    while (!path.empty() && path.back() == '/')
        path.pop_back();
    for (;;) {
        // For "/a/b" this lists the file under root/a/b, then root/a, then root itself.
        files.push_back(root + path + "/" + fileName);
        if (path.empty())
            break;
        path.erase(path.rfind('/'));
    }
}

std::optional<std::int64_t> ReadLimitFile(const std::string& file)
{
    std::ifstream stream(file);
    if (!stream)
        return std::nullopt;
    std::string text;
    std::getline(stream, text);
    return ParseCgroupMemoryLimit(text);
}

std::optional<std::int64_t> CgroupMemoryLimit()
{
    std::ifstream stream("/proc/self/cgroup");
    if (!stream)
        return std::nullopt;
    std::stringstream text;
    text << stream.rdbuf();
    std::optional<std::int64_t> lowest;
    for (const std::string& file : CgroupMemoryLimitFiles(text.str())) {
        // A file that is absent or states no limit is skipped. The lowest value wins because an
        // ancestor's limit also binds the cgroups below it.
        const std::optional<std::int64_t> limit = ReadLimitFile(file);
        if (limit && (!lowest || *limit < *lowest))
            lowest = limit;
    }
    return lowest;
}

} // namespace

std::optional<std::int64_t> ParseCgroupMemoryLimit(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        return std::nullopt;
    const auto last = text.find_last_not_of(" \t\r\n");
    const std::string word = text.substr(first, last - first + 1);
    if (word.size() > 19 || word.find_first_not_of("0123456789") != std::string::npos)
        return std::nullopt; // "max", garbage, or more digits than any int64
    // At most 19 digits get here, and even 9999999999999999999 fits 64 unsigned bits, so stoull
    // cannot throw.
    const unsigned long long value = std::stoull(word);
    if (value == 0 || value > static_cast<unsigned long long>(INT64_MAX))
        return std::nullopt;
    return static_cast<std::int64_t>(value);
}

std::vector<std::string> CgroupMemoryLimitFiles(const std::string& procSelfCgroup)
{
    std::vector<std::string> files;
    std::istringstream lines(procSelfCgroup);
    std::string line;
    while (std::getline(lines, line)) {
        // hierarchy-id:controller-list:path
        const auto firstColon = line.find(':');
        // A missing first colon is carried over as npos, so the one test below covers both colons.
        const auto secondColon = firstColon == std::string::npos ? firstColon : line.find(':', firstColon + 1);
        if (secondColon == std::string::npos)
            continue;
        const std::string hierarchy = line.substr(0, firstColon);
        const std::string controllers = line.substr(firstColon + 1, secondColon - firstColon - 1);
        const std::string path = line.substr(secondColon + 1);
        // The unified hierarchy's line has the form "0::/path", with no controllers named.
        if (hierarchy == "0" && controllers.empty()) {
            AppendWithAncestors(files, kUnifiedRoot, path, "memory.max");
            continue;
        }
        // A v1 line may name several controllers, as in "5:cpu,memory:/path", so each name is
        // compared whole.
        std::istringstream controllerList(controllers);
        std::string controller;
        while (std::getline(controllerList, controller, ',')) {
            if (controller == "memory")
                AppendWithAncestors(files, kMemoryControllerRoot, path, "memory.limit_in_bytes");
        }
    }
    return files;
}

std::int64_t GetPhysicalMemoryBytes()
{
    const long pages = sysconf(_SC_PHYS_PAGES);
    const long pageSize = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || pageSize <= 0)
        return 0;
    std::int64_t bytes = INT64_MAX;
    // Dividing first tests for overflow without causing it; a product too large stays at
    // INT64_MAX.
    if (static_cast<std::int64_t>(pages) <= INT64_MAX / pageSize)
        bytes = static_cast<std::int64_t>(pages) * pageSize;
    // Under cgroup v1 "no limit" reads as a huge number, which min discards.
    if (const std::optional<std::int64_t> limit = CgroupMemoryLimit())
        bytes = std::min(bytes, *limit);
    // Counted in whole MiB, as the tile formula's table is.
    return (bytes >> 20) << 20;
}

int ComputeTileEdgeLength(int a, int b, float t, float lo, float hi)
{
    return ComputeTileEdgeLength(a, b, t, lo, hi, GetPhysicalMemoryBytes());
}

int ComputeTileEdgeLength(int a, int b, float t, float lo, float hi, std::int64_t physicalMemoryBytes)
{
    // Bytes in b MiB, so q is pixels per byte. With a = 2000, b = 360, t = 0.5, lo = 0.05, hi =
    // 0.75 and 8 GiB, the share is 0.4 and the root about 6033.98, which is cut to 6033 and raised
    // to 6048.
    const float d = static_cast<float>(b) * 1024.0f * 1024.0f;
    // a * a in 64 bits: the same value for every a the caller uses, and no overflow for large ones.
    const float q = static_cast<float>(static_cast<std::int64_t>(a) * a) / d;
    const float memory = static_cast<float>(physicalMemoryBytes);
    const float share = lo + (hi - lo) * t;
    const float side = std::sqrt(q * (share * memory));
    // A negative share (no real root), a failed query or a zero b must not reach the float-to-int
    // conversion as NaN or infinity; the largest side stays a multiple of 16 within int.
    constexpr int kLargestSide = INT_MAX / kTileSideStep * kTileSideStep;
    int edge = 0;
    // NaN fails both comparisons and leaves edge at 0, which ends as the minimum side.
    if (side >= static_cast<float>(kLargestSide))
        edge = kLargestSide;
    else if (side > 0.0f)
        edge = static_cast<int>(side);
    // A float below the limit is at most 2147483520, itself a multiple of 16, so stepping up
    // cannot overflow.
    if (edge % kTileSideStep != 0)
        edge += kTileSideStep - edge % kTileSideStep;
    return std::max(edge, kMinimumTileSide);
}

int ReadFavorSpeedFactor()
{
    return FavorSpeedFactorPreference().Read();
}

// Swaps the reader inside the same static object that ReadFavorSpeedFactor uses, so the change
// holds for the whole process until another call.
FavorSpeedFactorReader SetFavorSpeedFactorReader(FavorSpeedFactorReader reader)
{
    return FavorSpeedFactorPreference().Replace(std::move(reader));
}
