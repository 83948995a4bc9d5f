// A scripted application end for the filter plug-in's tests, staged as the server package that
// the plug-in launches: "PROGRAM -server:S -clientpid:P". It answers as ScriptedServer does,
// replays the script of its product folder and logs what it gets.
//
// The product folder is $TOLVAN_SHARE_DIR (the launch passes the host's environment). The script
// is <folder>/server-script.txt, one command a line ('#' starts a comment):
//   size N                     answer 13 with N instead of the blob's length
//   status N                   answer 12 with status N (the blob is written only for 0)
//   param KEY i|d|b|s VALUE    a parameter the server holds (s: the rest of the line)
//   on SEL send SEL [N...]     after a record SEL, send a one-way record: 4, 5, 7 (bare),
//                              23 RESULT, 33 DONE TOTAL, 19 LEFT TOP RIGHT BOTTOM (a tile of
//                              zeros at the depth and planes of the last image described)
// The log is <folder>/server-<pid>.log, one line per event:
//   args ARG...                the command line
//   stdin PATH                 what standard input is
//   fds N...                   the open descriptors
//   recv SEL HEX               a record, its bytes in hexadecimal
//   params KEY=VALUE;...       the map after a 9
//   end | error TEXT
#include "base/ParameterBlob.h"
#include "ipc/IPCMemoryBuffer.h"
#include "ipc/MessageFields.h"
#include "ipc/MessageRecords.h"
#include "testing/ipc/ScriptedServer.h"

#include <QVariant>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <exception>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

// Runs as the server process of a connection: it logs its start-up state, reads the script and
// serves messages until the quit record comes, the plug-in is gone or a minute passes idle.
// ScriptedServer does the answering, except where the script sets a size or a failing status. Its
// onRecord callback drives the rest: it logs the record, keeps the last image described and sends
// the actions tied to that selector. The log path is shared by all Log calls and must be set
// before the first.
std::string gLogPath;

// Opens and closes the file for each line, so what was logged stays there if the process dies, and
// the log's own descriptor isn't open when the fds line is gathered.
void Log(const std::string& text)
{
    std::ofstream log(gLogPath, std::ios::app);
    log << text << "\n";
}

// Two digits a byte, high half first: 0xa7 splits into 10 and 7 and gives "a7".
std::string Hex(const unsigned char* bytes, std::size_t count)
{
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 15];
    }
    return text;
}

// Limits the log to the record itself, leaving out the rest of the slot. A selector missing from
// the table logs only 4 bytes, so a record whose further fields matter needs an entry here.
std::size_t RecordSize(int32_t selector)
{
    static const std::map<int32_t, std::size_t> sizes = { { 2, sizeof(msgSendEnvironment) },
        { 3, sizeof(msgSendOneImage) }, { 9, sizeof(msgSetParameters) }, { 11, sizeof(msgGetParameters) },
        { 20, sizeof(msgWriteOutputPixelsResponse) }, { 26, sizeof(msgDetaching) },
        { 33, sizeof(msgProgressAndAbort) } };
    const auto found = sizes.find(selector);
    return found != sizes.end() ? found->second : 4;
}

std::string OpenDescriptors()
{
    std::vector<int> descriptors;
    DIR* folder = opendir("/proc/self/fd");
    if (folder == nullptr)
        return "?";
    // opendir itself opens a descriptor that shows up in the listing, so that one is left out.
    const int own = dirfd(folder);
    while (const dirent* entry = readdir(folder)) {
        if (entry->d_name[0] == '.')
            continue;
        const int descriptor = std::atoi(entry->d_name);
        if (descriptor != own)
            descriptors.push_back(descriptor);
    }
    closedir(folder);
    std::sort(descriptors.begin(), descriptors.end());
    std::string text;
    for (int descriptor : descriptors)
        text += (text.empty() ? "" : " ") + std::to_string(descriptor);
    return text;
}

std::string StandardInput()
{
    char target[512] = {};
    // readlink adds no terminating zero, so the string is built from the returned length; a
    // failure returns -1 and gives "none".
    const ssize_t length = readlink("/proc/self/fd/0", target, sizeof target - 1);
    return length > 0 ? std::string(target, static_cast<std::size_t>(length)) : "none";
}

std::string ParametersText(const FilterParameters& parameters)
{
    std::string text;
    for (auto it = parameters.constBegin(); it != parameters.constEnd(); ++it) {
        if (it.value().userType() == QMetaType::QVariantMap)
            continue;
        text += (text.empty() ? "" : ";") + FourCharCodeText(it.key()).toStdString() + "="
            + it.value().toString().toStdString();
    }
    return text;
}

struct Action {
    int32_t selector = 0;
    std::vector<int32_t> values;
};

// The size is optional so that a scripted 0 differs from no line at all, while a status of 0 acts
// like none. The multimap keeps equal triggers in insertion order, so several actions on one
// selector are sent in script order.
struct Script {
    std::optional<int32_t> size;
    std::optional<int32_t> status;
    FilterParameters parameters;
    std::multimap<int32_t, Action> actions;
};

// Cuts or zero-pads to four characters: "abcdef" becomes "abcd", and "ab" is followed by zeros.
// The fifth char stays zero to end the string.
ParameterKey KeyOf(const std::string& code)
{
    char text[5] = {};
    std::copy_n(code.begin(), std::min<std::size_t>(code.size(), 4), text);
    return FourCharCode(text);
}

// A file that can't be opened yields no lines and so an empty script, which leaves
// ScriptedServer's answers in place. Unknown commands and param types are passed over silently. A
// repeated size or status overrides the earlier one.
Script ReadScript(const std::string& path)
{
    Script script;
    std::ifstream file(path);
    std::string line;
    while (std::getline(file, line)) {
        std::istringstream words(line);
        std::string command;
        if (!(words >> command) || command[0] == '#')
            continue;
        if (command == "size") {
            int32_t value = 0;
            words >> value;
            script.size = value;
        } else if (command == "status") {
            int32_t value = 0;
            words >> value;
            script.status = value;
        } else if (command == "param") {
            std::string key, type;
            words >> key >> type;
            if (type == "s") {
                std::string rest;
                // std::ws drops the blanks before the value; getline then keeps those inside it,
                // so "two words" stays whole.
                std::getline(words >> std::ws, rest);
                script.parameters.insert(KeyOf(key), QString::fromStdString(rest));
            } else if (type == "i") {
                int value = 0;
                words >> value;
                script.parameters.insert(KeyOf(key), value);
            } else if (type == "d") {
                double value = 0;
                words >> value;
                script.parameters.insert(KeyOf(key), value);
            } else if (type == "b") {
                int value = 0;
                words >> value;
                script.parameters.insert(KeyOf(key), value != 0);
            }
        } else if (command == "on") {
            int32_t trigger = 0;
            std::string verb;
            Action action;
            // For "on 3 send 33 5 10" this reads trigger 3 and selector 33, and the loop collects
            // 5 and 10. The verb is read only to step over it.
            words >> trigger >> verb >> action.selector;
            int32_t value = 0;
            while (words >> value)
                action.values.push_back(value);
            script.actions.emplace(trigger, action);
        }
    }
    return script;
}

// What a tile of the script needs: the image last described and the buffer the tiles go through.
struct TileSource {
    std::string serverName;
    std::optional<msgSendOneImage> image;
    std::unique_ptr<IPCMemoryBuffer> buffer;
};

// Numbers missing from the action count as 0. An exception thrown here passes through onRecord and
// the serving loop to main, which logs it and returns 1.
void Send(ClientProxy& proxy, const Action& action, TileSource& tiles)
{
    const auto value = [&action](std::size_t i) { return i < action.values.size() ? action.values[i] : 0; };
    switch (action.selector) {
    case msgWriteOutputPixels::kSelector: {
        if (!tiles.image)
            throw std::runtime_error("the script sends a tile before an image was described");
        msgWriteOutputPixels tile;
        // The script gives left, top, right, bottom, but the braces take left, right, top, bottom:
        // "0 0 64 32" becomes { 0, 64, 0, 32 }.
        tile.rect = WireRect { value(0), value(2), value(1), value(3) };
        tile.bytesPerSample = tiles.image->bytesPerChannel;
        tile.channels = tiles.image->colorChannels + tiles.image->hasAlpha;
        tile.colorModel = tiles.image->colorModel;
        tile.colorChannels = tiles.image->colorChannels;
        tile.hasAlpha = tiles.image->hasAlpha;
        // A 64 by 32 tile of 1-byte samples in 4 channels has 64 * 1 * 4 = 256 bytes a row and
        // 8192 in all. The max below gives an empty tile a buffer of 1 byte.
        tile.rowBytes = (value(2) - value(0)) * tile.bytesPerSample * tile.channels;
        const int size = std::max(tile.rowBytes * (value(3) - value(1)), 1);
        // The buffer is stored in tiles so that it outlives this call, as the message carries only
        // its name. The next tile replaces it, hence recreated is set every time.
        tiles.buffer = std::make_unique<IPCMemoryBuffer>("OutData", tiles.serverName, size, true);
        std::memset(tiles.buffer->GetAddress(), 0, static_cast<std::size_t>(size));
        WriteBufferName(tile.bufferName, tiles.buffer->GetName());
        tile.recreated = 1;
        proxy.sendMessage(tile);
        break;
    }
    case msgOnOK::kSelector:
        proxy.sendMessage(msgOnOK());
        break;
    case msgOnCancel::kSelector:
        proxy.sendMessage(msgOnCancel());
        break;
    case msgFinishedRenderingImage::kSelector: {
        msgFinishedRenderingImage finished;
        finished.imageId = 1;
        finished.result = value(0);
        proxy.sendMessage(finished);
        break;
    }
    case msgProgressAndAbort::kSelector: {
        msgProgressAndAbort progress;
        progress.done = value(0);
        progress.total = value(1);
        proxy.sendMessage(progress);
        break;
    }
    default:
        throw std::runtime_error("the script sends an unknown record " + std::to_string(action.selector));
    }
}

} // namespace

int main(int argc, char** argv)
{
    // Without an absolute folder there is nowhere to log, so exit code 2 is the only sign.
    const char* folder = std::getenv("TOLVAN_SHARE_DIR");
    if (folder == nullptr || folder[0] != '/')
        return 2;
    gLogPath = std::string(folder) + "/server-" + std::to_string(getpid()) + ".log";

    std::string arguments;
    std::string serverName;
    int clientPid = 0;
    for (int i = 0; i < argc; ++i) {
        const std::string argument = argv[i];
        arguments += (i == 0 ? "" : " ") + argument;
        // rfind at position 0 tests for a prefix; 8 and 11 are the lengths of the two prefixes.
        if (argument.rfind("-server:", 0) == 0)
            serverName = argument.substr(8);
        else if (argument.rfind("-clientpid:", 0) == 0)
            clientPid = std::atoi(argument.c_str() + 11);
    }
    // Logged before the script and the connection are touched, so a failed start still shows how
    // the program was launched.
    Log("args " + arguments);
    Log("stdin " + StandardInput());
    Log("fds " + OpenDescriptors());

    try {
        const Script script = ReadScript(std::string(folder) + "/server-script.txt");
        bool quit = false;
        {
            // The handlers refer to script, quit and tiles, so all three are declared before the
            // server and outlive it. The inner block destroys server and tiles before the closing
            // log line is written.
            TileSource tiles { serverName, std::nullopt, nullptr };
            ipctest::ScriptedServer server(serverName, clientPid);
            ClientProxy& proxy = server.proxy();
            server.parameters = script.parameters;
            if (script.size) {
                // This handler doesn't call Record, so neither onRecord nor scripted actions run
                // for 13, and it writes the recv line itself.
                proxy.mapSelectorToFunction(msgGetParametersSize::kSelector, [&](msgBase* record) {
                    msgGetParametersSizeResponse response;
                    response.value = *script.size;
                    proxy.sendResponse(response);
                    Log("recv 13 " + Hex(reinterpret_cast<const unsigned char*>(record), 4));
                });
            }
            // Status 0 keeps ScriptedServer's handler, which writes the blob. Any other status is
            // answered without touching the buffer and, as above, bypasses Record.
            if (script.status && *script.status != 0) {
                proxy.mapSelectorToFunction(msgGetParameters::kSelector, [&](msgBase* record) {
                    msgGetParametersResponse response;
                    response.value = *script.status;
                    proxy.sendResponse(response);
                    Log("recv 11 "
                        + Hex(reinterpret_cast<const unsigned char*>(record), sizeof(msgGetParameters)));
                });
            }
            server.onRecord = [&](const ipctest::ReceivedRecord& record) {
                Log("recv " + std::to_string(record.selector) + " "
                    + Hex(record.slot.data(), RecordSize(record.selector)));
                if (record.selector == msgSetParameters::kSelector)
                    Log("params " + ParametersText(server.parameters));
                if (record.selector == msgQuit::kSelector)
                    quit = true;
                // The image is kept before the actions run, so "on 3 send 19 ..." can already use
                // the image of the record that triggered it.
                if (record.selector == msgSendOneImage::kSelector) {
                    msgSendOneImage image;
                    std::memcpy(&image, record.slot.data(), sizeof image);
                    tiles.image = image;
                }
                const auto actions = script.actions.equal_range(record.selector);
                for (auto it = actions.first; it != actions.second; ++it)
                    Send(proxy, it->second, tiles);
            };
            server.ServeUntil([&] { return quit; }, 20);
        }
        // quit is still false when the plug-in's process ended or a minute passed idle; both are
        // logged alike and return 1.
        Log(quit ? "end" : "end plug-in gone");
        return quit ? 0 : 1;
    } catch (const std::exception& failure) {
        Log(std::string("error ") + failure.what());
        return 1;
    }
}
