// Removing the shared objects that runs of servers which ended without cleaning up (killed, say)
// left in this user's shared-memory folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The objects of a run are named after it (SharedObjectNames.h, every kind there): the queues
// "qvipcreq" / "qvipcrsp" + server name + process id (each a file, a file + "cond" and a lock +
// "mutex"), the server's buffers ("OutData", "CCOutBuffer", "CCInBuffer", "In", "MaskBuffer") +
// server name + running number, and the plug-in's parameter buffers ("GetParams", "SetParams") +
// process id + running number. The
// digits run together, so a name alone does not say where the server name ends; an object is
// therefore kept when it could belong to anything alive:
// - a running process was started with "-server:<S>" for a server name S its digits start with
//   (a server that runs, has just been started, or waits to be attached);
// - a process maps the object's file (every end maps the queues and buffers it uses while it
//   lives; the folder is this user's alone, so only this user's processes can);
// - it was changed in the last youngSeconds (a run that is creating its objects right now).
// Everything else named so is removed: the queue's file, condition and lock together, or the
// buffer's file. Other names are never touched. procRoot is where the process table is read.
// Never throws; a failure leaves what it could not judge.
struct LeftoverSweepSettings {
    std::string procRoot = "/proc";
    std::int64_t youngSeconds = 2;
};

// The names of the queues and buffers removed.
std::vector<std::string> RemoveLeftoversOfEndedServers(const LeftoverSweepSettings& settings = {});
