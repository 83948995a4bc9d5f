// A child program for the queue tests: holds shared objects and acts on one command per input line.
//
// Commands (answers on standard output, one line each):
//   create NAME | open NAME            make or open a queue of ten 768-byte slots   -> ok
//   buffer NAME SIZE                   create a shared buffer NAME of SIZE bytes      -> ok
//   post SELECTOR LENGTH FILL          try_send LENGTH bytes: the int32 selector, then FILL bytes
//                                      -> posted | full
//   receive COUNT                      COUNT blocking receives -> "message SELECTOR BYTE4" each,
//                                      BYTE4 being the slot's byte at offset 4
//   lock                               take the queue's lock and keep it -> locked
//   close                              destroy the queue and buffers -> closed
//   exit                               leave normally (destroying everything)
// A failure answers "error TEXT". post, receive or lock without a queue (none made yet, or the
// last open or create failed) answers "error no queue" and ends the peer with 1.
#include "ipc/IPCMemoryBuffer.h"
#include "ipc/MessageQueue.h"
#include "ipc/NamedMutex.h"
#include "ipc/ProxyQueue.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

void Answer(const std::string& text)
{
    std::cout << text << std::endl;
}

} // namespace

int main()
{
    std::unique_ptr<ProxyQueue> queue;
    std::vector<std::unique_ptr<IPCMemoryBuffer>> buffers;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command;
        words >> command;
        try {
            if ((command == "post" || command == "receive" || command == "lock") && !queue) {
                Answer("error no queue");
                return 1;
            }
            if (command == "create" || command == "open") {
                std::string name;
                words >> name;
                queue.reset();
                queue = std::make_unique<ProxyQueue>(name, command == "create");
                Answer("ok");
            } else if (command == "buffer") {
                std::string name;
                int size = 0;
                words >> name >> size;
                buffers.push_back(std::make_unique<IPCMemoryBuffer>(name, "", size, false));
                Answer("ok");
            } else if (command == "post") {
                int32_t selector = 0;
                unsigned long length = 0;
                int fill = 0;
                words >> selector >> length >> fill;
                std::vector<unsigned char> record(
                    std::max<unsigned long>(length, 4), static_cast<unsigned char>(fill));
                std::memcpy(record.data(), &selector, sizeof selector);
                Answer(queue->queue().try_send(record.data(), length, 0) ? "posted" : "full");
            } else if (command == "receive") {
                int count = 0;
                words >> count;
                for (int i = 0; i < count; ++i) {
                    unsigned char slot[768] = {};
                    unsigned long received = 0;
                    unsigned int priority = 0;
                    queue->queue().receive(slot, sizeof slot, received, priority);
                    int32_t selector = 0;
                    std::memcpy(&selector, slot, sizeof selector);
                    Answer("message " + std::to_string(selector) + " " + std::to_string(slot[4]));
                }
            } else if (command == "lock") {
                queue->queue().mutex().lock();
                Answer("locked");
            } else if (command == "close") {
                queue.reset();
                buffers.clear();
                Answer("closed");
            } else if (command == "exit") {
                break;
            } else {
                Answer("error unknown command");
            }
        } catch (const std::exception& failure) {
            Answer(std::string("error ") + failure.what());
        }
    }
    return 0;
}
