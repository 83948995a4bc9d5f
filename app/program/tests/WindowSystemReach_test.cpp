// The judgement of the window system before the toolkit starts, over displays the test makes: X
// sockets in a folder of its own (and a TCP port), a Wayland socket in a runtime folder of its own.
#include "app/program/WindowSystemReach.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A listening socket for the test's life; -1 when it could not be made.
class Listening {
public:
    // Binding creates the socket file at the path, so its folder must exist first. If bind or
    // listen fails, the descriptor is closed here and the caller sees Valid() return false.
    static Listening Unix(const QString& path)
    {
        Listening socket;
        socket.descriptor = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(path);
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        // Nothing in the test accepts a connection. Listening is enough, because a client's
        // connect completes once it is queued in the backlog.
        if (::bind(socket.descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0
            || ::listen(socket.descriptor, 4) != 0)
            socket.Close();
        return socket;
    }
    // A loopback port of 6000 + n, the first n from 50 that is free.
    static Listening Tcp(int& number)
    {
        // The number goes back to the caller through the reference, as the display number to put
        // in a name: 50 stands for port 6050, 51 for 6051. When a port is taken, the socket of
        // that round is closed by its destructor before the next number is tried.
        for (number = 50; number < 200; ++number) {
            Listening socket;
            socket.descriptor = ::socket(AF_INET, SOCK_STREAM, 0);
            sockaddr_in address {};
            address.sin_family = AF_INET;
            address.sin_port = htons(uint16_t(6000 + number));
            address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
            if (::bind(socket.descriptor, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0
                && ::listen(socket.descriptor, 4) == 0)
                return socket;
        }
        // Every port from 6050 to 6199 was refused; number is left at 200 and the result is not
        // Valid().
        return Listening();
    }
    Listening() = default;
    // The source is set to -1 so that its destructor closes nothing and the descriptor keeps a
    // single owner. Declaring this move also removes the implicit copy, which would close the same
    // descriptor twice.
    Listening(Listening&& other) noexcept : descriptor(other.descriptor) { other.descriptor = -1; }
    ~Listening() { Close(); }
    bool Valid() const { return descriptor >= 0; }

private:
    // Resetting to -1 makes a second call harmless, as when Unix() closes after a failure and the
    // destructor runs later. Closing does not delete a Unix socket's file; that goes with the
    // temporary folder.
    void Close()
    {
        if (descriptor >= 0)
            ::close(descriptor);
        descriptor = -1;
    }
    int descriptor = -1;
};

TEST(WindowSystemReach, EachPlatformIsJudgedByItsOwnDisplayAndANameThatDoesNotAnswerIsSaid)
{
    // Declared before the sockets, so it is destroyed after them and the folder is removed once
    // they are closed.
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());
    const QByteArray x11 = QFile::encodeName(folder.filePath("x11"));
    const QByteArray runtime = QFile::encodeName(folder.filePath("runtime"));
    ASSERT_TRUE(QDir().mkpath(folder.filePath("x11")) && QDir().mkpath(folder.filePath("runtime")));
    // X5 and wayland-9 are the only sockets made in these folders. The rows that use :6 or
    // wayland-1 therefore find no file and expect the ENOENT text.
    const Listening x5 = Listening::Unix(folder.filePath("x11/X5"));
    const Listening wayland = Listening::Unix(folder.filePath("runtime/wayland-9"));
    int tcpNumber = 0;
    const Listening tcp = Listening::Tcp(tcpNumber);
    ASSERT_TRUE(x5.Valid() && wayland.Valid() && tcp.Valid());
    const QByteArray x5Path = x11 + "/X5";
    const QByteArray tcpDisplay = "localhost:" + QByteArray::number(tcpNumber) + ".0";
    const QByteArray closedTcp = "127.0.0.1:" + QByteArray::number(tcpNumber + 1);
    // Taken from strerror because the wording depends on the system and its locale, and the rows
    // compare the whole message.
    const QString enoent = QString::fromLocal8Bit(std::strerror(ENOENT));

    // One row per case: the variables going in, then the state and the exact message expected. The
    // message is empty unless the state is Unreachable, even where one display failed but another
    // answered or offscreen was left to fall back to. When both fail, DISPLAY comes first, joined
    // by " and ".
    const struct {
        const char* name;
        QByteArray platform;
        QByteArray display;
        QByteArray waylandDisplay;
        QByteArray runtimeFolder;
        WindowSystemState state;
        QString unreachable;
    } cases[] = {
        { "a local X display", "", ":5", "", runtime, WindowSystemState::Reachable, "" },
        { "with its screen, on xcb", "xcb", ":5.0", "", runtime, WindowSystemState::Reachable, "" },
        { "named unix:", "", "unix:5", "", runtime, WindowSystemState::Reachable, "" },
        { "a socket's path", "", x5Path, "", runtime, WindowSystemState::Reachable, "" },
        { "a TCP display", "", tcpDisplay, "", runtime, WindowSystemState::Reachable, "" },
        { "a Wayland display alone", "", "", "wayland-9", runtime, WindowSystemState::Reachable, "" },
        { "an absolute Wayland socket", "wayland", "", runtime + "/wayland-9", "", WindowSystemState::Reachable, "" },
        { "X gone but Wayland there", "", ":6", "wayland-9", runtime, WindowSystemState::Reachable, "" },
        { "a leftover X display", "", ":6", "", runtime, WindowSystemState::Unreachable,
            "DISPLAY=:6 could not be opened (" + enoent + ")" },
        { "a closed TCP port", "", closedTcp, "", runtime, WindowSystemState::Unreachable,
            "DISPLAY=" + QString::fromLatin1(closedTcp) + " could not be opened ("
                + QString::fromLocal8Bit(std::strerror(ECONNREFUSED)) + ")" },
        { "not a display name", "", "nowhere", "", runtime, WindowSystemState::Unreachable,
            "DISPLAY=nowhere could not be opened (not a display name)" },
        { "a Wayland socket that is gone", "", "", "wayland-1", runtime, WindowSystemState::Unreachable,
            "WAYLAND_DISPLAY=wayland-1 could not be opened (" + enoent + ")" },
        { "a Wayland display without a runtime folder", "", "", "wayland-9", "", WindowSystemState::Unreachable,
            "WAYLAND_DISPLAY=wayland-9 could not be opened (XDG_RUNTIME_DIR is not set)" },
        { "both gone", "", ":6", "wayland-1", runtime, WindowSystemState::Unreachable,
            "DISPLAY=:6 could not be opened (" + enoent + ") and WAYLAND_DISPLAY=wayland-1 could not be opened ("
                + enoent + ")" },
        { "nothing set", "", "", "", runtime, WindowSystemState::NoneSet, "" },
        // xcb is judged by DISPLAY alone, whatever else answers.
        { "xcb with Wayland only", "xcb", "", "wayland-9", runtime, WindowSystemState::NoneSet, "" },
        { "xcb with X gone", "xcb:option", ":6", "wayland-9", runtime, WindowSystemState::Unreachable,
            "DISPLAY=:6 could not be opened (" + enoent + ")" },
        // A platform of its own is the user's choice, and the toolkit falls back to it.
        { "offscreen", "offscreen", "", "", runtime, WindowSystemState::OtherPlatform, "" },
        { "Wayland gone, then offscreen", "wayland;offscreen", "", "wayland-1", runtime,
            WindowSystemState::OtherPlatform, "" },
        { "Wayland there, then offscreen", "wayland;offscreen", "", "wayland-9", runtime,
            WindowSystemState::Reachable, "" },
    };
    for (const auto& c : cases) {
        // Names the row in any failure below. The checks are EXPECT, so one failing row does not
        // stop the rest.
        SCOPED_TRACE(c.name);
        WindowSystemEnvironment environment;
        environment.platform = c.platform;
        environment.display = c.display;
        environment.waylandDisplay = c.waylandDisplay;
        environment.runtimeFolder = c.runtimeFolder;
        // Points local X names at the test's folder, so that :5 is looked up as X5 there and not
        // among the machine's own displays.
        environment.x11SocketFolder = x11;
        const WindowSystemJudgement judgement = JudgeWindowSystem(environment);
        // Compared as int so that a failure prints the state's number.
        EXPECT_EQ(int(judgement.state), int(c.state));
        EXPECT_EQ(judgement.unreachable.toStdString(), c.unreachable.toStdString());
    }
}

} // namespace
