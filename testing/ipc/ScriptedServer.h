// The application's end of a connection for tests: records every plug-in message and answers the
// plug-in's requests from a few settable values.
#pragma once

#include "base/FilterParameters.h"
#include "ipc/ClientProxy.h"

#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace ipctest {

struct ReceivedRecord {
    int32_t selector = 0;
    std::vector<unsigned char> slot; // the whole 768-byte slot as received
};

// Answers: 0 (ping) by the proxy; 9 decodes the named buffer into parameters (status 1 for a bad
// or missing buffer); 13 the length of parameters' blob; 11 writes the blob into the named buffer
// (never past it; status 1 for a bad name); 27 from the names below; 26 takes over the plug-in's
// channel. Every other plug-in selector (2, 3, 6, 7, 8, 20, 22, 24, 33) is only recorded.
// onRecord runs after a record was recorded and answered.
class ScriptedServer {
public:
    ScriptedServer(const std::string& serverName, int clientPid,
        const ConnectionSettings& settings = ConnectionSettings());

    ClientProxy& proxy() { return *clientProxy; }
    const std::vector<ReceivedRecord>& received() const { return records; }
    std::vector<int32_t> ReceivedSelectors() const;
    int Count(int32_t selector) const;
    // The last record of that selector; fails the test when there is none.
    const ReceivedRecord& Last(int32_t selector) const;

    // Serves with waitMs receives until done() answers true; false when the plug-in process has
    // gone (or after a minute without progress) first. Handler exceptions propagate.
    bool ServeUntil(const std::function<bool()>& done, int waitMs = 20);
    // Serves until a record of the selector has arrived (count of them above before).
    bool ServeUntilReceived(int32_t selector);

    FilterParameters parameters;
    QString productName = "Tolvan";
    QString fullName = "Tolvan Enlarge";
    QString layerName = "Tolvan";
    int newLayerMode = 4;
    std::function<void(const ReceivedRecord&)> onRecord;

private:
    void Record(int32_t selector, msgBase* record);

    std::unique_ptr<ClientProxy> clientProxy;
    std::vector<ReceivedRecord> records;
};

} // namespace ipctest
