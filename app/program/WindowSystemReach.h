// Whether the window system the toolkit would start on can be reached, judged before the toolkit
// starts: the toolkit ends the process (abort, "Reinstalling the application may fix this
// problem") when its platform cannot connect.
#pragma once

#include <QByteArray>
#include <QString>

// What the judgement reads: the platform asked for and the displays of the environment.
struct WindowSystemEnvironment {
    // The "-platform" argument, else QT_QPA_PLATFORM: a list of platform names separated by ';',
    // each perhaps followed by ':' and its options; empty for the toolkit's default.
    QByteArray platform;
    QByteArray display; // DISPLAY
    QByteArray waylandDisplay; // WAYLAND_DISPLAY
    QByteArray runtimeFolder; // XDG_RUNTIME_DIR, where a relative Wayland display's socket lies
    // Where a local X server's sockets lie ("X<n>"; on Linux also the abstract socket of that name).
    QByteArray x11SocketFolder = "/tmp/.X11-unix";

    // The process's own: its command line and environment.
    static WindowSystemEnvironment OfProcess(int argc, char** argv);
};

enum class WindowSystemState {
    Reachable, // a display of the platform asked for answers
    OtherPlatform, // a platform of its own (offscreen, a frame buffer): the user's choice, not judged
    NoneSet, // no display of the platform asked for is set
    Unreachable, // the displays that are set do not answer (see unreachable)
};

struct WindowSystemJudgement {
    WindowSystemState state = WindowSystemState::NoneSet;
    // The displays that could not be opened with the system's reason, for Unreachable:
    // "DISPLAY=:59 could not be opened (No such file or directory)"; several joined by " and ".
    QString unreachable;
};

// The judgement: the platform's names in turn, "xcb" judged by DISPLAY and "wayland..." by
// WAYLAND_DISPLAY (relative to the runtime folder unless absolute), any other name a platform of
// its own. The toolkit's default (no platform) is judged by either display, since the toolkit
// picks X or Wayland by the session. A display is reached by connecting to its socket (a local
// X display's, abstract or in the socket folder; a remote one's TCP port 6000 + n, within 2 s),
// and the connection closed at once; no protocol is spoken, so a display that answers but
// refuses the program's authorisation is left to the toolkit.
WindowSystemJudgement JudgeWindowSystem(const WindowSystemEnvironment& environment);
