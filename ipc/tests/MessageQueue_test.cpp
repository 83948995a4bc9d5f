// Message queues between two real processes, their file layout and their defence against bad headers.
#include "ipc/IPCMemoryBuffer.h"
#include "ipc/InterProcessException.h"
#include "ipc/MessageQueue.h"
#include "ipc/NamedCondition.h"
#include "ipc/NamedMutex.h"
#include "ipc/ProxyQueue.h"
#include "testing/ipc/ChildProcess.h"
#include "testing/ipc/PrivateRuntimeDir.h"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <vector>

using ipctest::ChildProcess;
using ipctest::PrivateRuntimeDirTest;

namespace {

using Slot = std::array<unsigned char, 768>;

// Turns both outcomes into text, so that one comparison checks that an action failed and why, or
// that it did not. Only exceptions derived from std::exception are caught; others reach the test
// framework.
std::string FailureText(const std::function<void()>& action)
{
    try {
        action();
    } catch (const std::exception& failure) {
        return failure.what();
    }
    return "no failure";
}

// A file that can't be opened gives an empty vector, not an error, so check the size before
// relying on offsets into it.
std::vector<unsigned char> ReadFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Reads four bytes in the machine's own byte order. The caller must make sure that offset + 4 lies
// within bytes, as nothing is checked here.
int32_t WordAt(const std::vector<unsigned char>& bytes, std::size_t offset)
{
    int32_t value = 0;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

bool Exists(const std::string& path)
{
    struct stat info { };
    // lstat looks at the name itself, so a symbolic link counts as existing even when its target
    // is gone.
    return lstat(path.c_str(), &info) == 0;
}

// A record of length bytes: the selector, then fill.
std::vector<unsigned char> Record(int32_t selector, std::size_t length, unsigned char fill = 0)
{
    // At least four bytes are allocated so that the selector can be copied whole; the resize then
    // cuts a shorter record down. Length 769 gives a record one byte too long for a slot.
    std::vector<unsigned char> bytes(std::max<std::size_t>(length, 4), fill);
    std::memcpy(bytes.data(), &selector, 4);
    bytes.resize(length);
    return bytes;
}

// Answers false when the queue is full. A bad length, a corrupt header or a lock that can't be had
// in time throws instead, which is why some tests wrap this call in FailureText.
bool Post(MessageQueue& queue, int32_t selector, std::size_t length = 4)
{
    const std::vector<unsigned char> bytes = Record(selector, length);
    return queue.try_send(bytes.data(), bytes.size(), 0);
}

// The selector of the oldest message, or -1 when the queue is empty; its length in length.
int32_t Take(MessageQueue& queue, Slot* slot = nullptr, unsigned long* length = nullptr)
{
    Slot local {};
    Slot& target = slot ? *slot : local;
    unsigned long received = 0;
    unsigned int priority = 0;
    // The buffer is as large as a slot, so a message is not cut short here. Tests post no negative
    // selectors, because -1 would look like an empty queue.
    if (!queue.try_receive(target.data(), target.size(), received, priority))
        return -1;
    if (length)
        *length = received;
    int32_t selector = 0;
    std::memcpy(&selector, target.data(), 4);
    return selector;
}

class MessageQueueTest : public PrivateRuntimeDirTest {
protected:
    std::unique_ptr<ChildProcess> StartPeer()
    {
        return std::make_unique<ChildProcess>(TOLVAN_IPC_QUEUE_PEER, std::vector<std::string>());
    }
    // Sends a command and answers the peer's reply line.
    static std::string Ask(ChildProcess& peer, const std::string& command)
    {
        // Suits commands with exactly one reply line. For "receive 10" the tests write the command
        // and read each line themselves; a line left unread would be taken for the next answer.
        peer.WriteLine(command);
        return peer.ReadLine().value_or("(no answer)");
    }
    std::string QueueFile(const std::string& name) const { return sharedDir() + "/" + name; }
};

} // namespace

TEST_F(MessageQueueTest, FileLayout)
{
    const std::string name = UniqueName();
    ProxyQueue proxy(name, true);
    MessageQueue& queue = proxy.queue();
    std::vector<unsigned char> file = ReadFile(QueueFile(name));
    // 4 bytes of size word, 12 of header, 10 length words of 4 and 10 slots of 768 make 4 + 12 +
    // 40 + 7680 = 7736; the file has one byte more. The size word counts 12 + 40 + 7680 = 7732,
    // leaving itself out.
    ASSERT_EQ(file.size(), 7737u);
    EXPECT_EQ(WordAt(file, 0), 7732); // the buffer's size word
    EXPECT_EQ(WordAt(file, 4), 10);
    EXPECT_EQ(WordAt(file, 8), 768);
    EXPECT_EQ(WordAt(file, 12), 0); // readIndex
    for (int slot = 0; slot < 10; ++slot)
        EXPECT_EQ(WordAt(file, 16 + 4 * slot), 0); // every slot is empty

    ASSERT_TRUE(Post(queue, 0x01020304, 8));
    file = ReadFile(QueueFile(name));
    EXPECT_EQ(WordAt(file, 16), 8); // slot 0 holds 8 bytes
    EXPECT_EQ(WordAt(file, 56), 0x01020304); // slot 0 starts at file offset 56
    EXPECT_EQ(Take(queue), 0x01020304);
    file = ReadFile(QueueFile(name));
    EXPECT_EQ(WordAt(file, 12), 1);
    // A length of 0 marks a free slot, so a take has to clear the word as well as advance
    // readIndex.
    EXPECT_EQ(WordAt(file, 16), 0);
    EXPECT_TRUE(Exists(SemaphoreFile(name + "mutex")));
    EXPECT_TRUE(Exists(QueueFile(name + "cond")));
}

TEST_F(MessageQueueTest, SlotBoundsOfPostsAndReceives)
{
    ProxyQueue proxy(UniqueName(), true);
    MessageQueue& queue = proxy.queue();
    const std::vector<unsigned char> tooLong = Record(3, 769);
    EXPECT_EQ(FailureText([&] { queue.try_send(tooLong.data(), tooLong.size(), 0); }),
        "IPC message is larger than a queue slot");
    // A posted length of 0 could not be told from a free slot, so it is refused.
    EXPECT_EQ(FailureText([&] { queue.try_send(tooLong.data(), 0, 0); }), "IPC message is empty");
    EXPECT_EQ(Take(queue), -1); // nothing was posted

    const std::vector<unsigned char> full = Record(3, 768, 0x5A);
    // 768 bytes fill a slot exactly and are still accepted.
    ASSERT_TRUE(queue.try_send(full.data(), full.size(), 0));
    unsigned char small[16];
    std::memset(small, 0, sizeof small);
    unsigned char guard[16];
    std::memset(guard, 0xC3, sizeof guard);
    unsigned long received = 0;
    unsigned int priority = 7;
    // Only 12 of the array's 16 bytes are offered. The 768-byte message is cut to 12 and the call
    // still succeeds; small[12] shows that nothing was written past the offered size.
    ASSERT_TRUE(queue.try_receive(small, 12, received, priority));
    EXPECT_EQ(received, 12u);
    EXPECT_EQ(priority, 0u);
    EXPECT_EQ(small[11], 0x5A);
    EXPECT_EQ(small[12], 0);
    EXPECT_EQ(guard[0], 0xC3);
}

TEST_F(MessageQueueTest, FullAndEmptyQueuesAnswerFalse)
{
    ProxyQueue proxy(UniqueName(), true);
    MessageQueue& queue = proxy.queue();
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(Post(queue, i));
    EXPECT_FALSE(Post(queue, 10));
    const std::vector<unsigned char> bytes = Record(11, 4);
    // Nobody takes a message, so the wait of 5 milliseconds runs out and the answer is false, as
    // it is at once for try_send.
    EXPECT_FALSE(queue.timed_send(bytes.data(), bytes.size(), 0, 5));
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(Take(queue), i);
    Slot slot {};
    unsigned long received = 0;
    unsigned int priority = 0;
    EXPECT_FALSE(queue.timed_receive(slot.data(), slot.size(), received, priority, 0));
    EXPECT_FALSE(queue.timed_receive(slot.data(), slot.size(), received, priority, 5));
}

// Two senders on one full queue: the other sender takes the slot a receiver frees before this
// one rescans. The waiting sender must keep waiting for the rest of its limit, not give up at the
// first change it sees. The clock is the poll count, 250 microseconds a poll.
TEST_F(MessageQueueTest, ATimedSendThatLosesASlotToAnotherSenderWaitsOutItsLimit)
{
    struct Case {
        int freedAtPoll; // 0: never freed again
        bool posted;
    };
    // In the first case room comes at poll 40, which is 40 x 250 = 10000 microseconds into a limit
    // of 100000. In the second the limit has to run out.
    for (const Case& c : { Case { 40, true }, Case { 0, false } }) {
        SCOPED_TRACE(c.freedAtPoll);
        const std::string name = UniqueName();
        ProxyQueue proxy(name, true);
        MessageQueue& queue = proxy.queue();
        MessageQueue other(Open_Only(), name.c_str());
        for (int i = 0; i < 10; ++i)
            ASSERT_TRUE(Post(queue, i));

        std::uint64_t now = 0;
        int polls = 0;
        // Time moves only when the sender sleeps, so the test doesn't depend on the machine's
        // speed. The calls on other need the queue's lock, so they also show that the sender
        // doesn't hold it while it waits.
        queue.condition().setPollHooks([&] { return now; }, [&](unsigned microseconds) {
            now += microseconds;
            ++polls;
            if (polls == 1) {
                EXPECT_EQ(Take(other), 0); // a receiver frees a slot ...
                EXPECT_TRUE(Post(other, 50)); // ... and the other sender fills it first
            } else if (polls == c.freedAtPoll) {
                // Nobody refills this slot, so the sender must succeed on its next look, with no
                // further poll.
                EXPECT_EQ(Take(other), 1);
            }
        });
        const std::vector<unsigned char> bytes = Record(60, 4);
        EXPECT_EQ(queue.timed_send(bytes.data(), bytes.size(), 0, 100), c.posted);
        if (c.posted)
            EXPECT_EQ(polls, c.freedAtPoll);
        else
            EXPECT_GE(now, 100000u); // not before the whole limit
        // Allows one millisecond and one poll beyond the limit of 100 milliseconds.
        EXPECT_LE(now, 101000u + NamedCondition::kPollMicroseconds);
        // The hooks refer to now and polls, which go out of scope before the proxy does, so they
        // must be taken out here.
        queue.condition().setPollHooks(nullptr, nullptr);
    }
}

TEST_F(MessageQueueTest, OrderSurvivesTheWrapBetweenProcesses)
{
    const std::string name = UniqueName();
    ProxyQueue proxy(name, true);
    MessageQueue& queue = proxy.queue();
    // Each round leaves the queue empty but moves readIndex on by one, so the ten posts that
    // follow have to run over the end of the slots.
    for (int i = 0; i < 9; ++i) { // readIndex ends at 9
        ASSERT_TRUE(Post(queue, i));
        ASSERT_EQ(Take(queue), i);
    }

    auto peer = StartPeer();
    ASSERT_EQ(Ask(*peer, "open " + name), "ok"); // the opener takes 10 x 768 from the header
    for (int i = 0; i < 10; ++i)
        ASSERT_EQ(Ask(*peer, "post " + std::to_string(100 + i) + " 4 0"), "posted");
    EXPECT_EQ(Ask(*peer, "post 110 4 0"), "full");
    EXPECT_FALSE(Post(queue, 111));

    const std::vector<unsigned char> file = ReadFile(QueueFile(name));
    // Slot 9 starts at 4 + 52 + 9 x 768 = 6968 in the file, the last slot before the wrap.
    EXPECT_EQ(WordAt(file, 4 + 52 + 9 * 768), 100); // the first post went to slot 9
    EXPECT_EQ(WordAt(file, 4 + 52), 101); // the second wrapped to slot 0
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(Take(queue), 100 + i);
    Slot slot {};
    unsigned long received = 0;
    unsigned int priority = 0;
    EXPECT_FALSE(queue.timed_receive(slot.data(), slot.size(), received, priority, 0));
    EXPECT_EQ(Ask(*peer, "close"), "closed");
}

TEST_F(MessageQueueTest, BlockedSendCompletesWhenTheOtherProcessTakes)
{
    const std::string name = UniqueName();
    ProxyQueue proxy(name, true);
    MessageQueue& queue = proxy.queue();
    auto peer = StartPeer();
    ASSERT_EQ(Ask(*peer, "open " + name), "ok");
    for (int i = 0; i < 10; ++i)
        ASSERT_TRUE(Post(queue, 200 + i));

    // The peer takes one message only once this side is waiting inside send. A peer that takes
    // nothing within some 5 s fails the test, and a slot is freed here so that send returns.
    int polls = 0;
    // The clock stays the default one and only the sleep is replaced. Writing the command from the
    // first poll proves that send had found the queue full and begun to wait; sent earlier, the
    // slot might be free before send looks.
    queue.condition().setPollHooks(nullptr, [&](unsigned microseconds) {
        if (++polls == 1)
            peer->WriteLine("receive 1");
        // send has no limit of its own, so without this way out a peer that fails would hang the
        // test.
        if (polls == 20000) {
            ADD_FAILURE() << "the peer took no message within 20000 polls of the sender's wait";
            std::vector<unsigned char> slot(ProxyQueue::kMessageSize);
            unsigned long size = 0;
            unsigned int priority = 0;
            queue.try_receive(slot.data(), slot.size(), size, priority);
        }
        usleep(microseconds);
    });
    const std::vector<unsigned char> blocked = Record(210, 4);
    queue.send(blocked.data(), blocked.size(), 0);
    EXPECT_GE(polls, 1);
    // The hook only wrote the command, so its reply is still unread and must be fetched before the
    // next command.
    EXPECT_EQ(peer->ReadLine(), "message 200 0");

    peer->WriteLine("receive 10");
    // 201 to 209 were queued before, and 210 is the blocked message, which went into the slot that
    // 200 left.
    for (int i = 1; i <= 10; ++i)
        EXPECT_EQ(peer->ReadLine(), "message " + std::to_string(200 + i) + " 0");
    EXPECT_EQ(Ask(*peer, "close"), "closed");
}

// A slot keeps what a longer message left in it; a take hands out the shorter message's own bytes
// and its length only, and clears the rest of the buffer it fills.
TEST_F(MessageQueueTest, AShortRecordInAUsedSlotIsTakenAtItsOwnLength)
{
    const std::string name = UniqueName();
    ProxyQueue proxy(name, true);
    MessageQueue& queue = proxy.queue();
    auto peer = StartPeer();
    ASSERT_EQ(Ask(*peer, "open " + name), "ok");
    ASSERT_EQ(Ask(*peer, "post 3 576 90"), "posted"); // slot 0
    ASSERT_EQ(Take(queue), 3);
    // The first take moved readIndex to 1; nine more rounds bring it to 10, which wraps to slot 0,
    // where the 576-byte record was.
    for (int i = 0; i < 9; ++i) { // slots 1 to 9
        ASSERT_EQ(Ask(*peer, "post 7 4 0"), "posted");
        ASSERT_EQ(Take(queue), 7);
    }
    ASSERT_EQ(Ask(*peer, "post 24 4 0"), "posted"); // slot 0 again
    EXPECT_EQ(ReadFile(QueueFile(name))[56 + 4], 90) << "the longer record's bytes stay in the slot";
    Slot slot;
    // The fill tells the outcomes apart: byte 4 would be 90 if the slot's old content were handed
    // out and 0xEE if the rest of the buffer were left alone. Only clearing gives 0.
    slot.fill(0xEE);
    unsigned long length = 0;
    ASSERT_EQ(Take(queue, &slot, &length), 24);
    EXPECT_EQ(length, 4u);
    EXPECT_EQ(slot[4], 0);
    EXPECT_EQ(slot[575], 0);
    EXPECT_EQ(slot[767], 0);
    EXPECT_EQ(Ask(*peer, "close"), "closed");
}

TEST_F(MessageQueueTest, OpenersSeeTheCreatorsObjectsAndOnlyTheCreatorRemovesThem)
{
    const std::string name = UniqueName();
    const std::string bufferName = UniqueName();
    auto peer = StartPeer();
    ASSERT_EQ(Ask(*peer, "create " + name), "ok");
    ASSERT_EQ(Ask(*peer, "buffer " + bufferName + " 12345"), "ok");
    {
        // An opener passes no size: it sets the name, maps what is there with newBuffer and learns
        // the 12345 bytes from the existing object.
        IPCMemoryBuffer buffer(false);
        buffer.SetName(bufferName);
        buffer.newBuffer();
        EXPECT_EQ(buffer.GetSize(), 12345);
        ProxyQueue opened(name, false);
        EXPECT_EQ(opened.queue().maxMessages(), 10u);
        EXPECT_EQ(opened.queue().messageSize(), 768u);
        EXPECT_FALSE(opened.queue().isOwner());
        ASSERT_TRUE(Post(opened.queue(), 42));
    }
    // The openers are gone; the creator's objects stay and work.
    EXPECT_TRUE(Exists(QueueFile(name)));
    EXPECT_TRUE(Exists(QueueFile(name + "cond")));
    EXPECT_TRUE(Exists(QueueFile(bufferName)));
    EXPECT_TRUE(Exists(SemaphoreFile(name + "mutex")));
    peer->WriteLine("receive 1");
    EXPECT_EQ(peer->ReadLine(), "message 42 0");

    EXPECT_EQ(Ask(*peer, "close"), "closed");
    // Closing the creator takes the queue file, its condition file and the separate buffer; the
    // lock lies elsewhere and is checked on its own.
    EXPECT_EQ(SharedFiles(), std::vector<std::string>());
    EXPECT_FALSE(Exists(SemaphoreFile(name + "mutex")));
    // With everything gone, the opener fails on the lock, so the text names the mutex and not the
    // queue's file.
    EXPECT_EQ(FailureText([&] { ProxyQueue late(name, false); }), "Cannot create NamedMutex");
    EXPECT_EQ(FailureText([&] {
        IPCMemoryBuffer late(false);
        late.SetName(bufferName);
        late.newBuffer();
    }),
        "IPC cannot create file mapping: " + QueueFile(bufferName) + " (No such file or directory)");
}

TEST_F(MessageQueueTest, APeerKilledHoldingTheLockCostsOneTimeOut)
{
    const std::string name = UniqueName();
    ProxyQueue proxy(name, true);
    MessageQueue& queue = proxy.queue();
    auto peer = StartPeer();
    ASSERT_EQ(Ask(*peer, "open " + name), "ok");
    ASSERT_EQ(Ask(*peer, "lock"), "locked");
    // The system doesn't give a named semaphore back when its holder dies, so the lock stays taken
    // for everyone else.
    peer->Kill(SIGKILL);
    peer->Wait();

    queue.mutex().setTimeout(50);
    EXPECT_EQ(FailureText([&] { Post(queue, 1); }), "Timed out waiting for NamedMutex");
    Slot slot {};
    unsigned long received = 0;
    unsigned int priority = 0;
    // The limit of 10 is for a message to arrive. Failing to get the lock is another matter and
    // throws, where an empty queue would answer false.
    EXPECT_EQ(FailureText([&] { queue.timed_receive(slot.data(), slot.size(), received, priority, 10); }),
        "Timed out waiting for NamedMutex");
}

// The peer refuses a command that needs a queue when its last open failed (also after an earlier
// open that succeeded): one line, and it ends with 1, instead of acting on no queue or on the
// queue of before.
TEST_F(MessageQueueTest, ThePeerRefusesAQueueCommandAfterAFailedOpen)
{
    const std::string name = UniqueName();
    ProxyQueue proxy(name, true);
    for (const char* command : { "post 1 4 0", "receive 1", "lock" }) {
        for (const bool openedBefore : { false, true }) {
            SCOPED_TRACE(std::string(command) + (openedBefore ? ", after a good open" : ""));
            auto peer = StartPeer();
            if (openedBefore) {
                ASSERT_EQ(Ask(*peer, "open " + name), "ok");
            }
            // This name was never created, so the open must fail. Only the start of the line is
            // compared, since the rest depends on the cause.
            ASSERT_EQ(Ask(*peer, "open " + UniqueName()).rfind("error ", 0), 0u);
            EXPECT_EQ(Ask(*peer, command), "error no queue");
            peer->CloseInput();
            EXPECT_EQ(peer->ReadLine(), std::nullopt);
            const int status = peer->Wait();
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << "wait status " << status;
        }
    }
    // None of the refused posts reached the queue that the peer had opened before.
    EXPECT_EQ(Take(proxy.queue()), -1);
}

TEST_F(MessageQueueTest, ANewCreatorStartsEmptyAndUnlockedAfterAKilledOne)
{
    const std::string name = UniqueName();
    auto peer = StartPeer();
    ASSERT_EQ(Ask(*peer, "create " + name), "ok");
    ASSERT_EQ(Ask(*peer, "post 5 4 0"), "posted");
    ASSERT_EQ(Ask(*peer, "lock"), "locked");
    peer->Kill(SIGKILL);
    peer->Wait();
    ASSERT_TRUE(Exists(QueueFile(name))); // the stale file and the semaphore at 0 remain
    ASSERT_TRUE(Exists(SemaphoreFile(name + "mutex")));

    // Creating over the leftovers must empty the queue and free the lock. If the lock stayed
    // taken, the calls below would throw after the time-out instead of hanging.
    ProxyQueue proxy(name, true);
    proxy.queue().mutex().setTimeout(2000);
    EXPECT_EQ(Take(proxy.queue()), -1);
    EXPECT_TRUE(Post(proxy.queue(), 6));
    EXPECT_EQ(Take(proxy.queue()), 6);
}

TEST_F(MessageQueueTest, CorruptHeadersAreRefusedAndChangeNothing)
{
    struct Case {
        const char* label;
        // File offsets are 4 higher, because the data starts after the size word: 0 is
        // maxMessages, 4 messageSize, 8 readIndex, and 12 + 4 x n the length of slot n.
        std::size_t offset; // in the buffer's data
        int32_t value;
        bool failsAtOpen;
    };
    // The first three dimensions don't belong to this buffer: 11 slots, for instance, would need
    // 12 + 44 + 8448 = 8504 bytes where there are 7732. The others leave the dimensions whole and
    // damage what changes in use, where readIndex may be 0 to 9 and a length 0 to 768.
    const Case cases[] = {
        { "maxMessages 0", 0, 0, true },
        { "maxMessages 11", 0, 11, true },
        { "messageSize 10000", 4, 10000, true },
        { "readIndex 12", 8, 12, false },
        { "readIndex -1", 8, -1, false },
        { "a length longer than a slot", 12 + 4 * 3, 769, false },
        { "a length of -1", 12 + 4 * 3, -1, false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const std::string name = UniqueName();
        ProxyQueue proxy(name, true);
        proxy.queue().mutex().setTimeout(2000);
        // This message lies in slot 0 and the next would go to slot 1, yet the bad lengths are put
        // in slot 3. A call has to check every slot's length, not just the one it is about to use.
        ASSERT_TRUE(Post(proxy.queue(), 1));
        IPCMemoryBuffer raw(false);
        raw.SetName(name);
        raw.newBuffer();
        // Writes through a second mapping of the same file, past the queue's own checks, so the
        // proxy meets the bad value on its next call.
        std::memcpy(static_cast<unsigned char*>(raw.GetAddress()) + c.offset, &c.value, 4);
        const std::vector<unsigned char> before = ReadFile(QueueFile(name));

        const std::string opened = FailureText([&] { ProxyQueue opener(name, false); });
        if (c.failsAtOpen) {
            EXPECT_EQ(opened, "IPC message queue is corrupt");
            continue;
        }
        // Opening looks at the dimensions only, so these faults come to light when the queue is
        // used.
        EXPECT_EQ(opened, "no failure");
        MessageQueue& queue = proxy.queue();
        Slot slot {};
        unsigned long received = 0;
        unsigned int priority = 0;
        const std::vector<unsigned char> bytes = Record(2, 4);
        EXPECT_EQ(FailureText([&] { queue.try_send(bytes.data(), 4, 0); }), "IPC message queue is corrupt");
        EXPECT_EQ(
            FailureText([&] { queue.timed_send(bytes.data(), 4, 0, 5); }), "IPC message queue is corrupt");
        EXPECT_EQ(FailureText([&] { queue.try_receive(slot.data(), slot.size(), received, priority); }),
            "IPC message queue is corrupt");
        EXPECT_EQ(FailureText([&] { queue.timed_receive(slot.data(), slot.size(), received, priority, 5); }),
            "IPC message queue is corrupt");
        // The snapshot was taken after the damage, so equality means that the refused calls
        // neither repaired the header nor stored or took anything.
        EXPECT_EQ(ReadFile(QueueFile(name)), before);
        // The lock was given back on the way out.
        queue.mutex().setTimeout(0);
        // With no time to wait, this succeeds only if each of the four failed calls released the
        // lock as its exception left.
        EXPECT_EQ(FailureText([&] { queue.mutex().lock(); }), "no failure");
        queue.mutex().unlock();
    }
}

TEST_F(MessageQueueTest, AProxyOpenerRequiresTheSystemsDimensions)
{
    const std::string name = UniqueName();
    MessageQueue small(Create_Only(), name.c_str(), 5, 16);
    // A plain MessageQueue takes its dimensions from the header, so 5 x 16 is fine for it;
    // ProxyQueue accepts only 10 x 768 and calls the same file corrupt.
    EXPECT_EQ(FailureText([&] { MessageQueue opened(Open_Only(), name.c_str()); }), "no failure");
    EXPECT_EQ(FailureText([&] { ProxyQueue opened(name, false); }), "IPC message queue is corrupt");
    // Bad dimensions given by a creator are the caller's mistake and get a text of their own,
    // apart from that for a damaged file.
    EXPECT_EQ(FailureText([&] { MessageQueue bad(Create_Only(), UniqueName().c_str(), 0, 768); }),
        "Invalid message queue dimensions");
}
