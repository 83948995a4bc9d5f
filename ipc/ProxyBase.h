// One end of a connection between the application and the filter plug-in.
#pragma once

#include "ipc/ConnectionSettings.h"
#include "ipc/MessageRecords.h"
#include "ipc/Mutex.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>

class ProxyChannel;

// Each process owns one channel named after itself ("qvipcreq" / "qvipcrsp" + server name +
// process id, no separator): it sends its requests and one-way messages on its own request queue
// and reads their responses from its own response queue; it reads the peer's requests from the
// peer's request queue and answers on the peer's response queue.
//
// Failures are std::runtime_error with fixed texts. A failed post of a message or a request (a
// queue that stays full, a lock that times out, a corrupt queue) and a peer found gone while
// waiting for a response mark the connection broken; every later sendMessage or
// callRemoteFunction then fails at once. Responses do not consult the flag.
//
// Every record leaves through one path (post), one post at a time per queue: the threads of one
// end never race each other for a slot of the same queue, while a post that waits for room in
// this end's request queue never holds up a response to the peer, nor the other way round. A post
// on the request queue fills its whole slot and marks it as a call or a one-way record, with the
// record's length (SlotTrailer), so that a peer without a handler for it answers a call and leaves
// a one-way record unanswered, and every handler sees how long the record was. A post that waits
// for room in this end's request queue waits on the peer: it takes the peer's requests as a call's
// wait does (below), and looks at the peer's process as a wait for an answer does: a peer found
// gone ends it.
//
// A call never waits on a peer that waits on it. One thread of this end serves the peer's
// requests: the thread that last served (receiveAndRouteRequest), and before any serving the one
// that made the end. While that thread waits on the peer (for an answer or for room) nobody else
// serves, so its wait takes the peer's requests: a call of the peer is refused at once as busy
// (the refusal of an unhandled call: RefusalSelector, -1), a one-way record is kept in order and
// served by the next serving before anything newer, and a farewell record of the peer
// (setFarewellSelectors: the peer answers nothing more) ends the wait. The waits of every other
// thread (a render's or a preview's calls) leave the peer's requests to the serving thread, which
// may well be free to answer them; they end on a farewell that thread has served.
class ProxyBase {
public:
    using Handler = std::function<void(msgBase* record)>;

    explicit ProxyBase(const ConnectionSettings& settings = ConnectionSettings());
    virtual ~ProxyBase();
    ProxyBase(const ProxyBase&) = delete;
    ProxyBase& operator=(const ProxyBase&) = delete;

    // "qvipcreq" / "qvipcrsp" + the server name + the decimal pid.
    std::string requestQueueName(int pid) const;
    std::string responseQueueName(int pid) const;

    // Posts a one-way record on this end's request queue, waiting at most messagePostMs for room
    // and checking the peer's liveness after every livenessCheckMs of it. Throws "Coms are broken
    // in sendMessage." when broken; a failed post writes and throws "Unable to send message on
    // outgoing channel.", a peer found gone meanwhile "The remote process is not running.", and
    // both mark the connection broken. After the peer's farewell (peerHasLeft), or when one comes
    // while the post waits, throws "The remote process has ended the exchange." instead.
    template <typename T> void sendMessage(const T& record);

    // Posts a request (as sendMessage posts, with requestPostMs) and waits for its answer: the
    // first response of Response's selector, of Response's length (or, when Response's selector is
    // the refusal's, of the refusal's 8 bytes: the peer's refusal is then the answer, with the
    // failure code in its second field). The peer's liveness is checked after every
    // livenessCheckMs without a response (a peer found gone breaks the connection with "The remote
    // process is not running."); a running peer is logged as "The remote process is running but
    // is not responding." after every responseWaitMs of silence and waited for again. While it
    // waits, the peer's requests are taken as the class comment says; a farewell record ends the
    // wait with "The remote process has ended the exchange." (the connection stays usable, the
    // record is served later), and so does a call made after one (peerHasLeft). Every other
    // response answers nothing of this exchange (the late answer of a call that failed, a refusal
    // the peer sent for a record of a third process) and is dropped and logged, whether it waited
    // before the request was posted or lands while this call waits. Throws "Coms are broken" when
    // broken, "Unable to post message on outgoing channel." (logged, breaks) when the post fails,
    // "Unexpected selector received." for the peer's refusal of this call when its selector is not
    // Response's, and "Unexpected response length received." for an answer of Response's selector
    // and another length (the connection stays usable after both). Exchanges of different threads
    // of this process are serialised.
    template <typename Request, typename Response>
    std::shared_ptr<Response> callRemoteFunction(const Request& record);

    // Posts a one-way record on this end's request queue, or drops it: false (nothing posted) when
    // the queue stays full for postOrDropMs (0 by default: a full queue drops it at once) or another
    // post on that queue is under way. Never marks the connection broken; queue failures (a lock
    // time-out, a corrupt queue) propagate.
    template <typename T> bool postOrDrop(const T& record)
    {
        static_assert(kIsMessageRecord<T> && kFitsBeforeTrailer<T>, "not a message record, or too large");
        const MessageSlot slot = SlotToPost(&record, sizeof(T), false);
        return post(outgoing.get(), Queue::Requests, slot.bytes, sizeof slot.bytes,
                   connectionSettings.postOrDropMs, PostWait::Never)
            == Posted::Yes;
    }

    // Answers a request of the peer on the peer's response queue, waiting at most responsePostMs
    // for room (less when the peer is found gone meanwhile); a failed post throws "Unable to send
    // response" and leaves the broken flag alone.
    void sendResponse(const void* record, unsigned long length);
    template <typename T> void sendResponse(const T& record)
    {
        static_assert(kIsMessageRecord<T>, "not a message record");
        sendResponse(&record, sizeof(T));
    }

    // Calls the handler of the record's selector; record points at a whole slot copy whose
    // record has its type's length. Without a handler throws "Unknown selector in
    // handleRequest.". Handler exceptions propagate.
    void routeIncomingRequest(msgBase* record);
    // Registers the handler of a selector, replacing an earlier one. It is given only records of
    // the length the selector table gives the selector (RecordLengthOfSelector); a selector
    // outside the table takes records of any length.
    void mapSelectorToFunction(int selector, Handler handler);

    // This process's id.
    int processId() const;
    // True for a remote id of 0 (none known); otherwise whether the same peer process still runs
    // (ProcessLiveness.h). An end that started its peer reaps it here when it has ended.
    bool isRemoteProcessRunning();
    static void SleepFor(int ms);

    // The most refusals held for room in the peer's full response queue (receiveAndRouteRequest).
    static constexpr std::size_t kMostHeldRefusals = 64;

    bool isBroken() const { return broken; }
    // True from a farewell record of the peer (setFarewellSelectors; taken from its queue, whether
    // served at once or kept by a wait) until the peer's next record this end takes (a
    // re-attaching plug-in's ping, say). Calls and posts fail at once meanwhile.
    bool peerHasLeft() const { return peerLeft; }
    int remoteProcessId() const { return remoteId; }
    const std::string& serverName() const { return name; }
    const ConnectionSettings& settings() const { return connectionSettings; }
    // This end's own channel, and the peer's; null before they are made.
    ProxyChannel* outgoingChannel() const { return outgoing.get(); }
    ProxyChannel* incomingChannel() const { return incoming.get(); }

protected:
    // Names the peer and records its start time for the liveness check; spawnedByThisEnd makes the
    // check reap it.
    void setRemoteProcess(int pid, bool spawnedByThisEnd);
    void setServerName(const std::string& serverName) { name = serverName; }
    // The peer was found gone outside a response wait: the connection is broken from now on.
    void markPeerGone() { broken = true; }
    // The one-way records after which the peer answers nothing more (it quits, or leaves this end
    // waiting for a later run): one of them ends the wait of a call or a post under way, and later
    // ones fail at once (peerHasLeft).
    void setFarewellSelectors(std::set<int32_t> selectors) { farewells = std::move(selectors); }
    // Serves one request of the peer: the oldest a call's wait kept, else one that waits now or,
    // with ms above 0, one that comes within ms, and routes it to its handler. True when a request
    // came. The calling thread is this end's serving thread from now on (the class comment). The
    // one rule of every end:
    // - a queue lock that stays taken while receiving (a peer that died inside it, or a slow one)
    //   is logged and counts as no request, so that the caller's liveness rule judges the peer;
    // - a corrupt queue throws std::runtime_error with the queue's text: nothing can be served
    //   from it any more;
    // - a record that is a call (its slot marks it as one, or the selector table makes it one) is
    //   answered even when it is not routed: a record of a selector without a handler, or one whose
    //   length is not its type's, is logged and, when it is a call, answered with the refusal
    //   (RefusalSelector, the failure code -1);
    // - a refusal waits for room in the peer's response queue as long as an answer does
    //   (responsePostMs), without holding up the serving: one that finds no room is held (logged)
    //   and posted, oldest first, by a later turn of the serving thread (a serving, or a turn of
    //   its wait) once the peer has read its queue, and dropped (logged) when that time has passed
    //   first. At most kMostHeldRefusals are held; a refusal past them is dropped (logged), so
    //   that a flood of calls nobody waits for can neither grow the held ones without end nor hold
    //   up the serving;
    // - handler exceptions propagate.
    bool receiveAndRouteRequest(int ms);
    // Where serving reports what it took as no request or refused: the console by default.
    virtual void logServing(const std::string& line);

    std::shared_ptr<ProxyChannel> outgoing;
    std::shared_ptr<ProxyChannel> incoming;

private:
    enum class Queue { Requests, Responses };
    enum class PostWait { ForTheLock, Never };
    enum class Posted { Yes, NoRoom, PeerGone, PeerLeft };
    // A request of the peer as taken from its queue: the whole slot and the length posted.
    struct TakenRequest {
        MessageSlot slot;
        unsigned long size = 0;
    };
    // The one way out: posts on channel's queue under that queue's post lock, which it waits for
    // unless wait is Never (then a busy lock answers NoRoom). NoRoom without a channel or when the
    // queue stays full for ms; PeerGone when the peer's process was found gone while waiting for
    // room (it is looked at after every livenessCheckMs of the wait). A post on the request queue
    // takes the peer's requests while it waits, as a call's wait does: PeerLeft for a farewell.
    Posted post(ProxyChannel* channel, Queue queue, const void* record, unsigned long length, int ms,
        PostWait wait = PostWait::ForTheLock);
    void postOutgoing(const void* record, unsigned long length, bool call, int ms, const char* failureText);
    void dropStaleResponses();
    void dropResponse(int32_t selector);
    // The next response; size is its length.
    void waitForResponse(MessageSlot& slot, unsigned long& size);
    // Takes at most one request of the peer while a call or a post waits, by the rule of the class
    // comment; true when it was a farewell.
    bool takeRequestWhileWaiting();
    // Called with takeLock held for every request taken from the peer's queue, in the order the
    // peer posted them: a farewell sets peerLeft, any other record this end takes clears it. True
    // for a farewell.
    bool notePeerRecord(const TakenRequest& taken);
    // Routes a taken request by the one rule (receiveAndRouteRequest).
    void routeTaken(TakenRequest& taken);
    // Answers a call that is not routed with the refusal, or holds the refusal while the peer's
    // response queue has no room; logs why.
    void refuse(const MessageSlot& slot, bool call, const std::string& why);
    // Posts the held refusals, oldest first, while the peer's response queue has room. Called
    // with refusalLock held.
    void postHeldRefusals();
    // Posts one refusal without waiting for room or for another post; true when it went out.
    bool postRefusal(int32_t selector);
    // Whether this thread is the one that serves the peer's requests.
    bool servesOnThisThread() const { return servingThread.load() == std::this_thread::get_id(); }
    bool isCall(const MessageSlot& slot, const SlotRecord& record) const;

    struct Route {
        Handler handler;
        std::size_t length = 0; // 0: any
    };

    std::atomic<int> remoteId { 0 };
    std::string name;
    std::map<int32_t, Route> handlers;
    std::set<int32_t> farewells;
    // Held while a request is taken from the peer's queue or from the kept ones, so that the
    // records of the peer are served in the order it posted them.
    std::mutex takeLock;
    // One-way records a call's wait took, oldest first, for the next serving.
    std::deque<TakenRequest> kept;
    // The thread whose waits take the peer's requests (the class comment).
    std::atomic<std::thread::id> servingThread;
    // The refusals that found no room, oldest first, and their lock.
    struct HeldRefusal {
        int32_t selector = 0;
        std::chrono::steady_clock::time_point until; // held no longer than an answer waits for room
    };
    std::mutex refusalLock;
    std::deque<HeldRefusal> heldRefusals;
    std::shared_ptr<Mutex> sendLock;
    // Each held for the length of one post on its queue (never across a response wait): this end's
    // request queue (messages and requests) and the peer's response queue (responses).
    std::mutex requestPostLock;
    std::mutex responsePostLock;
    std::atomic<bool> broken { false };
    std::atomic<bool> peerLeft { false };
    ConnectionSettings connectionSettings;
    // The liveness check's record of the peer, read and written by every thread that waits on it.
    std::mutex livenessLock;
    std::optional<std::uint64_t> remoteStartTime;
    bool reapsRemote = false;
    bool remoteReaped = false;
};

// True for the server names a connection accepts: 0 to 10 decimal digits.
bool IsValidServerName(const std::string& serverName);

template <typename T> void ProxyBase::sendMessage(const T& record)
{
    static_assert(kIsMessageRecord<T> && kFitsBeforeTrailer<T>, "not a message record, or too large");
    if (broken)
        throw std::runtime_error("Coms are broken in sendMessage.");
    postOutgoing(&record, sizeof(T), false, connectionSettings.messagePostMs,
        "Unable to send message on outgoing channel.");
}

template <typename Request, typename Response>
std::shared_ptr<Response> ProxyBase::callRemoteFunction(const Request& record)
{
    static_assert(
        kIsMessageRecord<Request> && kFitsBeforeTrailer<Request>, "not a message record, or too large");
    static_assert(kIsMessageRecord<Response>, "not a message record, or larger than a queue slot");
    if (broken)
        throw std::runtime_error("Coms are broken");
    if (peerLeft)
        throw std::runtime_error("The remote process has ended the exchange.");
    std::lock_guard<Mutex> exchange(*sendLock);
    dropStaleResponses();
    postOutgoing(&record, sizeof(Request), true, connectionSettings.requestPostMs,
        "Unable to post message on outgoing channel.");
    constexpr bool refusalIsAnswer = Response::kSelector == RefusalSelector(Request::kSelector);
    constexpr unsigned long kRefusalLength = 8;
    MessageSlot slot;
    for (;;) {
        unsigned long size = 0;
        waitForResponse(slot, size);
        if (slot.base.selector == Response::kSelector) {
            if (size == sizeof(Response) || (refusalIsAnswer && size == kRefusalLength))
                break;
            throw std::runtime_error("Unexpected response length received.");
        }
        if (slot.base.selector == RefusalSelector(Request::kSelector))
            throw std::runtime_error("Unexpected selector received.");
        dropResponse(slot.base.selector);
    }
    // The slot holds zeros past the answer's length.
    auto response = std::make_shared<Response>();
    std::memcpy(static_cast<void*>(response.get()), slot.bytes, sizeof(Response));
    return response;
}
