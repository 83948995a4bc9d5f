// What one run of the plug-in stand-in does, read from its command line.
#pragma once

#include "base/FilterParameters.h"
#include "ipc/ConnectionSettings.h"
#include "testing/ipc/StandInHost.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace ipcstandin {

// Options (all "--name" or "--name=value"):
//   mode      --launch=PATH (start the application program) | --peer=PID (the application runs)
//             --server=DIGITS (else drawn from rand())
//             --server-arg=TEXT (repeatable: appended to the started program's arguments)
//   host      --size=WxH --depth=8|16 --channels=3|4 --mask --selection=L,T,R,B
//             --document-name=TEXT --no-display-correction --param=CODE:TYPE:VALUE (TYPE i, d, b or
//             s; the host's stored parameters, sent with msgSetParameters)
//             --new-layer-available=0|1 --mask-from-transparency --scripted
//   run       --serve (after connecting only serve, until OK, cancel or the render's end)
//             --no-dialog --new-layer (query the new layer and detach) --no-render
//             --attach-again (after a detached run, a second run attaches to the same application)
//             --pick=R,G,B,A | --pick=cancel (the colour picker's answer)
//             --abort-after=N (the host's abort test says stop from its N-th call on)
//   faults    --input-fault=K:CODE (answer CODE to the K-th input block of a fetch; -128 is the
//             user's cancel) --no-mask-pixels (answer "no mask" though the image has one)
//             --ack-fault=K:CODE (acknowledge tile K with CODE) --ack-missing=K (no acknowledgement)
//             --silent-on=SEL --exit-on=SEL --kill-on=SEL --wrong-response-on=SEL (on receiving a
//             request of that selector: wait for a line "go" on standard input first; leave in
//             order; SIGKILL itself; answer with selector 99 first, then as usual)
//             --silent-at=STEP --exit-at=STEP --kill-at=STEP, STEP one of environment, image,
//             parameters, show-ui, get-parameters, new-layer, detach, render-all, read-back, quit
//             --raw=KIND (send a malformed record after connecting: unknown-selector,
//             unknown-request (a call of selector 98, its answer logged as "answer 99 VALUE"),
//             bad-set-name, unterminated-set-name, bad-image)
//   timing    --response-wait=MS --post-wait=MS --lock-timeout=MS --receive=MS --liveness=MS
struct StandInScript {
    std::string launchProgram;
    std::vector<std::string> launchArguments;
    int peerPid = 0;
    std::string serverName;

    HostSpec host;
    FilterParameters parameters;
    bool outputOnNewLayerAvailable = true;
    bool maskFromTransparency = false;
    bool scripted = false;

    bool serveOnly = false;
    bool dialog = true;
    bool newLayer = false;
    bool render = true;
    bool attachAgain = false;
    std::optional<std::array<uint16_t, 4>> pickedColor; // nothing: the start colour comes back
    bool pickCancels = false;
    int abortAfter = 0; // 0: never

    int inputFaultBlock = 0;
    int inputFaultCode = 0;
    bool noMaskPixels = false;
    int ackFaultTile = 0;
    int ackFaultCode = 0;
    int ackMissingTile = 0;
    int silentOn = -1;
    int exitOn = -1;
    int killOn = -1;
    int wrongResponseOn = -1;
    std::string silentAt;
    std::string exitAt;
    std::string killAt;
    std::vector<std::string> raw;

    ConnectionSettings settings;
};

// Throws std::invalid_argument naming the first option it cannot read.
StandInScript ParseStandInScript(const std::vector<std::string>& arguments);

} // namespace ipcstandin
