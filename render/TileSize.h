// Side of the square render tiles, from the machine's memory and the "Favor Speed Factor" preference.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

// Physical memory in bytes, in whole MiB, capped by the process's cgroup memory limit when one
// is set; 0 when the query fails.
std::int64_t GetPhysicalMemoryBytes();

// Tile side in pixels: a tile of side s stands for the share f = lo + (hi - lo) * t of the memory,
// at a * a pixels per b MiB: s = sqrt(a² / (b MiB) * f * memory), raised to a multiple of 16 and
// to at least 512. t is not clamped; a share without a real square root gives 512.
int ComputeTileEdgeLength(int a, int b, float t, float lo, float hi);
// The same for a given memory size in bytes.
int ComputeTileEdgeLength(int a, int b, float t, float lo, float hi, std::int64_t physicalMemoryBytes);

// The preference "Favor Speed Factor" (root group of the settings store, default 50, held to
// 0..100), read through the installed reader.
int ReadFavorSpeedFactor();
using FavorSpeedFactorReader = std::function<int()>;
// Replaces the reader (an empty one restores the settings-store reader) and returns the previous
// one, so tests never touch the user's settings.
FavorSpeedFactorReader SetFavorSpeedFactorReader(FavorSpeedFactorReader reader);

// The memory limit written in a cgroup limit file ("max" or a byte count); nothing when unlimited
// or unreadable.
std::optional<std::int64_t> ParseCgroupMemoryLimit(const std::string& text);
// The limit files that may apply to a process, from the text of /proc/self/cgroup: the process's
// own cgroup and its ancestors, for the unified (v2) and the memory controller (v1) hierarchies.
std::vector<std::string> CgroupMemoryLimitFiles(const std::string& procSelfCgroup);
