// The time-outs and the process-table location of one connection, in one record.
#pragma once

#include <string>

// Defaults are the system's; tests replace them per connection. All times in milliseconds.
struct ConnectionSettings {
    int messagePostMs = 10000; // posting a one-way message
    int requestPostMs = 10000; // posting a request
    int responsePostMs = 10000; // posting a response
    int responseWaitMs = 60000; // silence of a live peer before it is reported, while waiting for a response
    int livenessCheckMs = 1000; // how often a wait for an answer or for room checks the peer's liveness
    int serveTickMs = 0; // the application's serving of one request per timer tick
    int acknowledgementServeMs = 1000; // the application's serving while a tile awaits its acknowledgement
    int postOrDropMs = 0; // progress and abort messages (postOrDrop): the wait for room in a full queue
    int pluginReceiveMs = 250; // the plug-in's serving receives
    int pluginLivenessMs = 2000; // the plug-in checks its peer after this long without a request
    int lockTimeoutMs = 10000; // every wait for a queue's lock
    std::string procRoot = "/proc"; // where the liveness check reads process status
};
