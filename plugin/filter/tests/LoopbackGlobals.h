// Test fixture: a run object whose two channels are queues of this process, so that a test can
// act as the render server: post requests, then take the answers and the one-way messages.
#pragma once

#include "ipc/MessageQueue.h"
#include "ipc/ProxyChannel.h"
#include "ipc/ProxyQueue.h"
#include "plugin/filter/FilterGlobals.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

class LoopbackGlobals : public FilterGlobals {
public:
    // The channel names must be fresh shared object names; both channels are owned, so both are
    // removed with the object.
    LoopbackGlobals(
        const std::string& ownName, const std::string& peerName, const ConnectionSettings& settings)
        : FilterGlobals(settings)
    {
        outgoing = std::make_shared<ProxyChannel>(ownName + "r", ownName + "s", true, settings.lockTimeoutMs);
        incoming
            = std::make_shared<ProxyChannel>(peerName + "r", peerName + "s", true, settings.lockTimeoutMs);
    }

    // Posts a request of the server (or any bytes) on the queue the run object serves.
    template <typename Record> void Post(const Record& record) { PostBytes(&record, sizeof record); }
    void PostBytes(const void* bytes, unsigned long length)
    {
        ASSERT_TRUE(incomingChannel()->timedSendRequest(bytes, length, 1000));
    }
    // Posts a request and serves exactly it.
    template <typename Record> void Serve(const Record& record)
    {
        Post(record);
        ASSERT_TRUE(CheckAndServeOneCallback());
    }

    // The next answer on the server's response queue, or on this end's one-way queue.
    std::optional<std::vector<unsigned char>> TakeResponse()
    {
        return Take(incomingChannel()->responseQueue());
    }
    std::optional<std::vector<unsigned char>> TakeMessage()
    {
        return Take(outgoingChannel()->requestQueue());
    }

    template <typename Record> static Record As(const std::vector<unsigned char>& slot)
    {
        Record record;
        std::memcpy(static_cast<void*>(&record), slot.data(), sizeof record);
        return record;
    }
    static int32_t SelectorOf(const std::vector<unsigned char>& slot) { return As<msgBase>(slot).selector; }

private:
    static std::optional<std::vector<unsigned char>> Take(ProxyQueue& queue)
    {
        std::vector<unsigned char> slot(kMessageSlotSize);
        unsigned long size = 0;
        unsigned int priority = 0;
        if (!queue.queue().try_receive(slot.data(), slot.size(), size, priority))
            return std::nullopt;
        return slot;
    }
};

// Plays the server for one call of a run: takes what the run posts on its channel until the
// request of that selector comes (within three seconds), then answers it. A run drops answers that
// are already waiting when it asks, so the answer can only follow the request. Joined on
// destruction, before the run goes.
class AnswerOnRequest {
public:
    template <typename Answer>
    AnswerOnRequest(ProxyChannel& runChannel, int32_t requestSelector, const Answer& answer)
        : thread([&runChannel, requestSelector, answer] {
            const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
            MessageSlot slot;
            unsigned long size = 0;
            while (std::chrono::steady_clock::now() < deadline) {
                if (!runChannel.timedReceiveRequest(slot.bytes, sizeof slot.bytes, size, 100)
                    || slot.base.selector != requestSelector)
                    continue;
                runChannel.timedSendResponse(&answer, sizeof answer, 1000);
                return;
            }
            ADD_FAILURE() << "the run did not ask with selector " << requestSelector;
        })
    {
    }
    ~AnswerOnRequest() { thread.join(); }
    AnswerOnRequest(const AnswerOnRequest&) = delete;
    AnswerOnRequest& operator=(const AnswerOnRequest&) = delete;

private:
    std::thread thread;
};
