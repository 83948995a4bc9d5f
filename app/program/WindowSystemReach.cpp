// The window system's reachability, by a connection to its socket.
#include "app/program/WindowSystemReach.h"

#include <QList>
#include <QStringList>

#include <cerrno>
#include <cstddef>
#include <cstring>

#include <fcntl.h>
#include <netdb.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// A TCP display that neither answers nor refuses within this is taken as gone.
constexpr int kConnectLimitMs = 2000;

// Empty when a connection to the socket could be made, else the system's reason.
QString ConnectUnix(const QByteArray& path, bool abstract)
{
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // An abstract name starts with a zero byte, which the zeroed address already holds, so the
    // path is copied one place further on.
    const int offset = abstract ? 1 : 0;
    // Keeps one byte of sun_path free, so a file system path stays zero-terminated after the copy.
    if (path.isEmpty() || size_t(path.size() + offset) > sizeof address.sun_path - 1)
        return QString::fromLocal8Bit(std::strerror(ENAMETOOLONG));
    std::memcpy(address.sun_path + offset, path.constData(), size_t(path.size()));
    // The length marks where an abstract name ends, since zero bytes count as part of it; passing
    // sizeof address would name another socket. With a 17-byte path, the length is the offset of
    // sun_path plus 18 for an abstract name, plus 17 otherwise.
    const socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(offset + path.size()));
    const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (descriptor < 0)
        return QString::fromLocal8Bit(std::strerror(errno));
    const int connected = ::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), length);
    // Saved before close, which may overwrite errno.
    const int error = errno;
    ::close(descriptor);
    return connected == 0 ? QString() : QString::fromLocal8Bit(std::strerror(error));
}

// The same for a TCP port of a host, each of its addresses tried within the limit.
QString ConnectTcp(const QByteArray& host, int port)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* addresses = nullptr;
    const int looked = ::getaddrinfo(host.constData(), QByteArray::number(port).constData(), &hints, &addresses);
    if (looked != 0)
        return QString::fromLocal8Bit(::gai_strerror(looked));
    // Reported when no address gets as far as a socket; otherwise the last address tried supplies
    // the reason.
    QString reason = QString::fromLocal8Bit(std::strerror(ECONNREFUSED));
    for (const addrinfo* address = addresses; address; address = address->ai_next) {
        // Non-blocking, so that connect returns at once with EINPROGRESS and poll sets the waiting
        // time instead of the system's much longer one.
        const int descriptor = ::socket(address->ai_family, address->ai_socktype | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
        if (descriptor < 0)
            continue;
        int error = 0;
        if (::connect(descriptor, address->ai_addr, address->ai_addrlen) != 0) {
            error = errno;
            if (error == EINPROGRESS) {
                pollfd waiting { descriptor, POLLOUT, 0 };
                // The limit holds for each address: a host with three silent addresses takes about
                // six seconds.
                const int ready = ::poll(&waiting, 1, kConnectLimitMs);
                socklen_t size = sizeof error;
                // Writable only means that the attempt has ended. SO_ERROR tells how: it
                // overwrites EINPROGRESS with 0 on success or with the connection's error. A
                // failed poll counts as a timeout too.
                if (ready <= 0)
                    error = ETIMEDOUT;
                else if (::getsockopt(descriptor, SOL_SOCKET, SO_ERROR, &error, &size) != 0)
                    error = errno;
            }
        }
        ::close(descriptor);
        if (error == 0) {
            reason.clear();
            break;
        }
        reason = QString::fromLocal8Bit(std::strerror(error));
    }
    ::freeaddrinfo(addresses);
    return reason;
}

// Empty when the X display answers, else why not. Names as the X client library reads them:
// "[protocol/][host]:number[.screen]", or the path of a socket.
QString ReachX(const QByteArray& display, const QByteArray& socketFolder)
{
    if (display.startsWith('/')) {
        // A socket's path, perhaps followed by ":number[.screen]".
        QString reason = ConnectUnix(display, false);
        // The whole string is tried first because a socket's own name may contain a colon. For
        // "/run/x:0" the second attempt goes to "/run/x", and its reason replaces the first one.
        const int colon = display.lastIndexOf(':');
        if (!reason.isEmpty() && colon > 0)
            reason = ConnectUnix(display.left(colon), false);
        return reason;
    }
    // Splits at the last colon, as the host may contain colons itself. "tcp/box:10.0" gives the
    // host part "tcp/box" and the number text "10", the screen being dropped; the slash then parts
    // protocol "tcp" from host "box", and the port becomes 6010.
    const int colon = display.lastIndexOf(':');
    QByteArray host = colon >= 0 ? display.left(colon) : QByteArray();
    const QByteArray numberText = colon >= 0 ? display.mid(colon + 1).split('.').value(0) : QByteArray();
    bool numbered = false;
    const int number = numberText.toInt(&numbered);
    if (colon < 0 || !numbered || number < 0)
        return QStringLiteral("not a display name");
    // DECnet ("host::0") is the client library's business.
    if (host.endsWith(':'))
        return QString();
    QByteArray protocol;
    if (const int slash = host.indexOf('/'); slash >= 0) {
        protocol = host.left(slash);
        host = host.mid(slash + 1);
    }
    // No host, or "unix", means a local socket unless the protocol asks for TCP; "tcp/:0"
    // therefore goes to localhost, port 6000.
    if ((host.isEmpty() || host == "unix") && protocol != "tcp" && protocol != "inet" && protocol != "inet6") {
        const QByteArray path = socketFolder + "/X" + QByteArray::number(number);
        // Linux servers listen on an abstract socket of the same name as well.
        if (ConnectUnix(path, true).isEmpty())
            return QString();
        return ConnectUnix(path, false);
    }
    return ConnectTcp(host.isEmpty() ? QByteArray("localhost") : host, 6000 + number);
}

// Empty when the Wayland display answers, else why not.
QString ReachWayland(const QByteArray& display, const QByteArray& runtimeFolder)
{
    if (display.startsWith('/'))
        return ConnectUnix(display, false);
    // A relative Wayland name is resolved against the runtime folder, so without one there is no
    // path to try.
    if (runtimeFolder.isEmpty())
        return QStringLiteral("XDG_RUNTIME_DIR is not set");
    return ConnectUnix(runtimeFolder + '/' + display, false);
}

} // namespace

WindowSystemEnvironment WindowSystemEnvironment::OfProcess(int argc, char** argv)
{
    WindowSystemEnvironment environment;
    environment.platform = qgetenv("QT_QPA_PLATFORM");
    // A -platform argument replaces the environment's value, and the last one wins. The bound i +
    // 1 < argc ensures that a value follows.
    for (int i = 1; i + 1 < argc; ++i)
        if (argv[i] && argv[i + 1] && std::strcmp(argv[i], "-platform") == 0)
            environment.platform = argv[i + 1];
    environment.display = qgetenv("DISPLAY");
    environment.waylandDisplay = qgetenv("WAYLAND_DISPLAY");
    environment.runtimeFolder = qgetenv("XDG_RUNTIME_DIR");
    return environment;
}

// Decides which window systems the platform list allows, then tries X before Wayland and stops at
// the first that answers. Each attempt makes a real connection, so the call can block for the TCP
// limit.
WindowSystemJudgement JudgeWindowSystem(const WindowSystemEnvironment& environment)
{
    bool judgesX = false;
    bool judgesWayland = false;
    bool otherPlatform = false;
    // With no platform named, both window systems are candidates; the loop below then finds only
    // blank entries and adds nothing.
    if (environment.platform.trimmed().isEmpty()) {
        judgesX = true;
        judgesWayland = true;
    }
    for (const QByteArray& entry : environment.platform.split(';')) {
        // Options after a colon are cut off, so "wayland;xcb:opt" allows both systems and sets no
        // other platform.
        const QByteArray name = entry.split(':').value(0).trimmed();
        if (name.isEmpty())
            continue;
        if (name.startsWith("xcb"))
            judgesX = true;
        else if (name.startsWith("wayland"))
            judgesWayland = true;
        else
            otherPlatform = true;
    }

    QStringList unreachable;
    bool anySet = false;
    // True only when the display answered. A variable that is empty or not judged leaves anySet
    // alone, which keeps "none set" apart from "set but unreachable".
    const auto judge = [&](bool judged, const char* variable, const QByteArray& display, const QString& reason) {
        if (!judged || display.isEmpty())
            return false;
        anySet = true;
        if (reason.isEmpty())
            return true;
        unreachable.append(QStringLiteral("%1=%2 could not be opened (%3)").arg(QLatin1String(variable), QString::fromLocal8Bit(display), reason));
        return false;
    };
    // Arguments are evaluated before judge runs, so its condition is repeated here; otherwise
    // ReachX would try to connect for a display that is not to be judged.
    const bool xReached = judge(judgesX, "DISPLAY", environment.display,
        judgesX && !environment.display.isEmpty() ? ReachX(environment.display, environment.x11SocketFolder) : QString());
    if (xReached)
        return { WindowSystemState::Reachable, QString() };
    const bool waylandReached = judge(judgesWayland, "WAYLAND_DISPLAY", environment.waylandDisplay,
        judgesWayland && !environment.waylandDisplay.isEmpty()
            ? ReachWayland(environment.waylandDisplay, environment.runtimeFolder)
            : QString());
    if (waylandReached)
        return { WindowSystemState::Reachable, QString() };
    // The toolkit goes on to a platform of its own where the window systems fail.
    if (otherPlatform)
        return { WindowSystemState::OtherPlatform, QString() };
    // Only judged variables count: with platform "xcb" and just WAYLAND_DISPLAY set, the result is
    // NoneSet.
    if (!anySet)
        return { WindowSystemState::NoneSet, QString() };
    // At least one reason is present here, as a display that was set and did not answer has added
    // its own; two are joined as "... and ...".
    return { WindowSystemState::Unreachable, unreachable.join(QStringLiteral(" and ")) };
}
