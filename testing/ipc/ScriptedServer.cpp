// A recording, answering application end for the messaging tests.
#include "testing/ipc/ScriptedServer.h"

#include "base/ParameterBlob.h"
#include "ipc/IPCMemoryBuffer.h"
#include "ipc/InterProcessException.h"
#include "ipc/MessageFields.h"
#include "ipc/ProxyChannel.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

namespace ipctest {

namespace {

    // The named buffer of a record, opened; null for a bad name or a missing buffer.
    std::unique_ptr<IPCMemoryBuffer> OpenNamed(const char (&field)[32])
    {
        const auto name = ReadBufferName(field);
        if (!name)
            return nullptr;
        auto buffer = std::make_unique<IPCMemoryBuffer>(false);
        buffer->SetName(*name);
        try {
            buffer->newBuffer();
        } catch (const InterProcessException&) {
            return nullptr;
        }
        return buffer;
    }

} // namespace

// The handlers capture this, so the object must stay at one address while messages are served.
// Each answering handler sends its response before calling Record, so onRecord runs with the
// answer already sent.
ScriptedServer::ScriptedServer(
    const std::string& serverName, int clientPid, const ConnectionSettings& settings)
    : clientProxy(std::make_unique<ClientProxy>(serverName, clientPid, settings))
{
    for (int32_t selector : { 2, 3, 6, 7, 8, 20, 22, 24, 33 })
        clientProxy->mapSelectorToFunction(
            selector, [this, selector](msgBase* record) { Record(selector, record); });

    clientProxy->mapSelectorToFunction(msgSetParameters::kSelector, [this](msgBase* record) {
        const auto request = ReadRecord<msgSetParameters>(record);
        msgSetParametersResponse response;
        response.value = 1;
        // The buffer lives only inside this if, so it is destroyed before the response goes out. A
        // failed open leaves parameters as they were and the status at 1.
        if (const auto buffer = OpenNamed(request.bufferName)) {
            parameters = DecodeParameterMap(static_cast<const uint8_t*>(buffer->GetAddress()),
                static_cast<std::size_t>(buffer->GetSize()));
            response.value = 0;
        }
        clientProxy->sendResponse(response);
        Record(msgSetParameters::kSelector, record);
    });
    clientProxy->mapSelectorToFunction(msgGetParametersSize::kSelector, [this](msgBase* record) {
        msgGetParametersSizeResponse response;
        // The blob is encoded afresh here and again for selector 11, so parameters must not grow
        // between the two requests if a buffer of this size is to hold it.
        response.value = static_cast<int32_t>(EncodeParameterMap(parameters).size());
        clientProxy->sendResponse(response);
        Record(msgGetParametersSize::kSelector, record);
    });
    clientProxy->mapSelectorToFunction(msgGetParameters::kSelector, [this](msgBase* record) {
        const auto request = ReadRecord<msgGetParameters>(record);
        msgGetParametersResponse response;
        response.value = 1;
        if (const auto buffer = OpenNamed(request.bufferName)) {
            // With a blob of 100 bytes and a buffer of 80, the first 80 are copied and the status
            // is still 0.
            const ParameterBlob blob = EncodeParameterMap(parameters);
            std::memcpy(
                buffer->GetAddress(), blob.data(), std::min<std::size_t>(blob.size(), buffer->GetSize()));
            response.value = 0;
        }
        clientProxy->sendResponse(response);
        Record(msgGetParameters::kSelector, record);
    });
    clientProxy->mapSelectorToFunction(msgGetNewLayerParameters::kSelector, [this](msgBase* record) {
        msgGetNewLayerParametersResponse response;
        WriteUtf8Field(response.productName, productName);
        WriteUtf8Field(response.fullName, fullName);
        response.newLayerMode3 = newLayerMode == 3 ? 1 : 0;
        response.newLayerMode4 = newLayerMode == 4 ? 1 : 0;
        WriteLayerName(response.layerName, layerName);
        clientProxy->sendResponse(response);
        Record(msgGetNewLayerParameters::kSelector, record);
    });
    clientProxy->mapSelectorToFunction(msgDetaching::kSelector, [this](msgBase* record) {
        clientProxy->incomingChannel()->setOwnership(true);
        Record(msgDetaching::kSelector, record);
    });
}

// The record must point at a whole slot, because kMessageSlotSize bytes are copied whatever the
// selector. The callback gets a reference into records, which another push_back may invalidate, so
// it must not serve further messages while using it.
void ScriptedServer::Record(int32_t selector, msgBase* record)
{
    ReceivedRecord received;
    received.selector = selector;
    const auto* bytes = reinterpret_cast<const unsigned char*>(record);
    received.slot.assign(bytes, bytes + kMessageSlotSize);
    records.push_back(received);
    if (onRecord)
        onRecord(records.back());
}

std::vector<int32_t> ScriptedServer::ReceivedSelectors() const
{
    std::vector<int32_t> selectors;
    for (const ReceivedRecord& record : records)
        selectors.push_back(record.selector);
    return selectors;
}

int ScriptedServer::Count(int32_t selector) const
{
    return static_cast<int>(std::count_if(records.begin(), records.end(),
        [selector](const ReceivedRecord& r) { return r.selector == selector; }));
}

// Searches from the newest record back. The reference points into records and may dangle once
// another message is recorded, so copy what must outlast further serving.
const ReceivedRecord& ScriptedServer::Last(int32_t selector) const
{
    for (auto it = records.rbegin(); it != records.rend(); ++it)
        if (it->selector == selector)
            return *it;
    // ADD_FAILURE doesn't leave the function, so a static empty record is returned; its slot has
    // no bytes to index.
    ADD_FAILURE() << "no record of selector " << selector;
    static const ReceivedRecord none;
    return none;
}

bool ScriptedServer::ServeUntil(const std::function<bool()>& done, int waitMs)
{
    int idle = 0;
    // Limits the empty receives in a row: waitMs 20 allows 60000 / 20 = 3000 of them, about a
    // minute. The max keeps a wait of 0 from dividing by zero.
    const int idleLimit = 60000 / std::max(waitMs, 1);
    while (!done()) {
        if (clientProxy->CheckAndServeOneRequest(waitMs)) {
            idle = 0;
            continue;
        }
        // The process is checked only after an empty receive, so messages it left behind are
        // served first. The answer of done() may have changed meanwhile, so it is asked again.
        if (!clientProxy->isRemoteProcessRunning() || ++idle > idleLimit)
            return done();
    }
    return true;
}

bool ScriptedServer::ServeUntilReceived(int32_t selector)
{
    // Earlier records don't count: with two already there, this waits for the third.
    const int before = Count(selector);
    return ServeUntil([&] { return Count(selector) > before; });
}

} // namespace ipctest
