// The local socket both ends of the protocol use: where it lives, how it is made private to
// its user, and the peer check. POSIX only; every call returns within its stated bound.
//
// The reasons given in error are for a person, printed by the device, velkopad-ctl and the
// device library next to their own Portuguese lines, so they are Portuguese too and name the
// path concerned; the system's own account of an error (strerror) follows as the system gives
// it.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace velko {

// The socket path: $VELKO_SOCKET when set, else velkopad.sock in a private folder:
// $XDG_RUNTIME_DIR/tstvelkowin when the runtime folder is the user's and closed to others'
// writes; otherwise /tmp/tstvelkowin-<uid>, unless another user holds that name first (a
// folder or a link of theirs), when it is $HOME/.tstvelkowin, a folder no other user can take.
std::string socketPath();

// The folder a socket path lies in.
std::string parentFolder(const std::string &path);

// True when dir is missing (the device makes it) or is a real folder owned by the effective
// user and closed to group and others; otherwise false with the reason in error.
bool checkPrivateDir(const std::string &dir, std::string *error);

// Makes the folder (one level) with mode 0700 when missing, then insists that it is a real
// folder owned by the effective user and closed to group and others. made, when given, says
// whether this call made it.
bool ensurePrivateDir(const std::string &dir, std::string *error, bool *made = nullptr);

// True when path fits a local socket's address; otherwise false with the reason in error.
bool checkSocketPath(const std::string &path, std::string *error);

// True when the peer of a connected local socket runs as uid.
bool peerIsUser(int fd, uid_t uid);
// The process at the other end of a connected local socket; -1 when unknown.
int peerPid(int fd);

// Why connectSocket made no connection, for a caller that acts on it.
enum class ConnectFailure {
    None,
    BadPath,     // empty, or too long for a socket's address
    Unreachable, // nothing accepts there (no file, a dead socket, a full backlog), or no socket
    AnotherUser, // something listens, but it runs as another user
    NotAllowed,  // this user may not open the socket or search its folder
};

// A non-blocking, close-on-exec connection to the socket, its peer checked against our own
// user; -1 when nothing listens, the path is bad or the peer is another user's, with the
// reason in error and failure when given.
int connectSocket(const std::string &path, std::string *error = nullptr,
                  ConnectFailure *failure = nullptr);

// The files a device made for its socket, so that it removes only its own: the socket, its
// lock file, and whether the folder was made for them.
struct SocketFile
{
    dev_t device = 0;
    ino_t inode = 0;
    dev_t lockDevice = 0;
    ino_t lockInode = 0;
    bool madeFolder = false;
};

// Listens at path for the virtual device. Takes the path's lock file first so that two
// devices never share a socket; lockFd receives the held lock. A socket left at the path (a
// dead device's) is replaced; a socket something still listens on, and anything else there,
// is an error naming the path, and is left as it is. made, when given, receives the socket file's
// identity. -1 with error set on failure.
int listenSocket(const std::string &path, int *lockFd, std::string *error,
                 SocketFile *made = nullptr);

// Removes the socket at path if it is still the one made (a missing one is no error). false,
// with error naming the path, when something else has taken its place: that is left as it is.
bool removeSocket(const std::string &path, const SocketFile &made, std::string *error);

// What a device does as it ends: removes its socket as removeSocket does (and returns its
// answer), then its lock file while still holding it, releases the lock (closing lockFd), and
// removes the folder if it was made for the socket and nothing else is in it. Nothing is left
// behind, and nothing that is not the device's own is touched.
bool releaseSocket(const std::string &path, const SocketFile &made, int lockFd, std::string *error);

// Writes what fits of data on a non-blocking socket, waiting for room but never past deadline;
// the bytes written. gone, when given, is set (never cleared) when the peer is gone or the
// socket failed, so no later write can succeed. Never raises SIGPIPE.
std::size_t sendSome(int fd, std::string_view data, std::chrono::steady_clock::time_point deadline,
                     bool *gone = nullptr);

// Writes all of data, waiting at most timeoutMs for room; false when the peer is gone or
// too slow. Never raises SIGPIPE.
bool sendAll(int fd, std::string_view data, int timeoutMs);

} // namespace velko
