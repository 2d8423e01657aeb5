#include "VelkoSocket.h"

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace velko {

namespace {

void setError(std::string *error, const std::string &text)
{
    if (error)
        *error = text;
}

bool fillAddress(const std::string &path, sockaddr_un *addr, std::string *error)
{
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    if (path.empty() || path.size() >= sizeof addr->sun_path) {
        setError(error, path.empty() ? std::string("the socket path is empty")
                                     : "the socket path is longer than the system allows (" +
                                           std::to_string(path.size()) + " bytes, at most " +
                                           std::to_string(sizeof addr->sun_path - 1) + ")");
        return false;
    }
    std::memcpy(addr->sun_path, path.c_str(), path.size());
    return true;
}

bool isPrivate(const std::string &dir, const struct stat &st, std::string *error)
{
    if (!S_ISDIR(st.st_mode)) {
        setError(error, dir + " is not a folder");
        return false;
    }
    if (st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
        setError(error, dir + " must belong to this user with mode 0700");
        return false;
    }
    return true;
}

// Whether something accepts connections at the address: a connection made, or a full
// backlog, says so; only a refusal (or no file) says the socket is dead. Anything else is taken
// as alive, so that nothing is removed on a guess.
bool isListening(const sockaddr_un &addr)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return true;
    const int made = connect(fd, reinterpret_cast<const sockaddr *>(&addr), sizeof addr);
    const int why = errno;
    close(fd);
    return made == 0 || (why != ECONNREFUSED && why != ENOENT);
}

} // namespace

std::string parentFolder(const std::string &path)
{
    const auto slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
}

bool checkPrivateDir(const std::string &dir, std::string *error)
{
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return true;
        setError(error, "cannot examine " + dir + ": " + std::strerror(errno));
        return false;
    }
    return isPrivate(dir, st, error);
}

std::string socketPath()
{
    if (const char *env = std::getenv("VELKO_SOCKET"); env && *env)
        return env;
    std::string dir;
    struct stat st;
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/' && stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) &&
        st.st_uid == geteuid())
        dir = std::string(runtime) + "/tstvelkowin";
    else
        dir = "/tmp/tstvelkowin-" + std::to_string(geteuid());
    return dir + "/velkopad.sock";
}

bool ensurePrivateDir(const std::string &dir, std::string *error, bool *made)
{
    const bool created = mkdir(dir.c_str(), 0700) == 0;
    if (!created && errno != EEXIST) {
        setError(error, "cannot create " + dir + ": " + std::strerror(errno));
        return false;
    }
    if (made)
        *made = created;
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0) {
        setError(error, dir + " is not a folder");
        return false;
    }
    return isPrivate(dir, st, error);
}

bool peerIsUser(int fd, uid_t uid)
{
    struct ucred cred;
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return false;
    return cred.uid == uid;
}

int connectSocket(const std::string &path, std::string *error)
{
    sockaddr_un addr;
    if (!fillAddress(path, &addr, error))
        return -1;
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        setError(error, std::strerror(errno));
        return -1;
    }
    // A local connect completes or fails at once; EAGAIN (a full backlog) counts as failure.
    if (connect(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        setError(error, std::strerror(errno));
        close(fd);
        return -1;
    }
    if (!peerIsUser(fd, geteuid())) {
        setError(error, "the device runs as another user");
        close(fd);
        return -1;
    }
    return fd;
}

int listenSocket(const std::string &path, int *lockFd, std::string *error, SocketFile *made)
{
    sockaddr_un addr;
    if (!fillAddress(path, &addr, error))
        return -1;
    const std::string folder = parentFolder(path);
    const std::string lockPath = path + ".lock";
    // A device that ends removes its lock file and the folder it made, so the lock taken must
    // be on the file that is at its path once held: a file removed between our open and our
    // lock, or a folder removed before our open, means another try.
    bool madeFolder = false;
    int lock = -1;
    struct stat lockSt;
    for (int attempt = 0; lock < 0; ++attempt) {
        bool made = false;
        if (!ensurePrivateDir(folder, error, &made))
            return -1;
        madeFolder = madeFolder || made;
        lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (lock < 0) {
            if (errno == ENOENT && attempt < 8)
                continue;
            setError(error, "cannot open " + lockPath + ": " + std::strerror(errno));
            return -1;
        }
        if (flock(lock, LOCK_EX | LOCK_NB) != 0) {
            setError(error, "another virtual device already serves " + path);
            close(lock);
            return -1;
        }
        struct stat atPath;
        if (fstat(lock, &lockSt) != 0 || lstat(lockPath.c_str(), &atPath) != 0 ||
            atPath.st_dev != lockSt.st_dev || atPath.st_ino != lockSt.st_ino) {
            close(lock);
            lock = -1;
            if (attempt >= 8) {
                setError(error, "the lock file " + lockPath + " keeps changing");
                return -1;
            }
        }
    }
    // We hold the lock, so a socket left at the path is a dead device's, unless something
    // still listens on it: a program that does not take the lock (an older device, a tool of
    // someone's own) is never unlinked from under its clients. Nothing else is ours to remove
    // either: a file the user put there by mistake stays as it is.
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            setError(error, path + " exists and is not a socket; it was left as it is");
            close(lock);
            return -1;
        }
        if (isListening(addr)) {
            setError(error, "a program that does not hold " + lockPath + " listens at " + path +
                                "; it was left as it is");
            close(lock);
            return -1;
        }
        if (unlink(path.c_str()) != 0) {
            setError(error, "cannot replace the old socket " + path + ": " + std::strerror(errno));
            close(lock);
            return -1;
        }
    } else if (errno != ENOENT) {
        setError(error, "cannot examine " + path + ": " + std::strerror(errno));
        close(lock);
        return -1;
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        setError(error, std::strerror(errno));
        close(lock);
        return -1;
    }
    // A socket takes 0777 less the umask: 0600, read and write for its user alone.
    const mode_t old = umask(0177);
    const int bound = bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    umask(old);
    if (bound != 0 || listen(fd, 16) != 0) {
        setError(error, "cannot listen at " + path + ": " + std::strerror(errno));
        close(fd);
        close(lock);
        return -1;
    }
    // The socket's own descriptor knows nothing of the file it was bound to: look at the path
    // while the lock keeps other devices away.
    if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) {
        setError(error, "the socket at " + path + " vanished as it was made");
        close(fd);
        close(lock);
        return -1;
    }
    if (made)
        *made = SocketFile{st.st_dev, st.st_ino, lockSt.st_dev, lockSt.st_ino, madeFolder};
    *lockFd = lock;
    return fd;
}

bool removeSocket(const std::string &path, const SocketFile &made, std::string *error)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return true;
        setError(error, "cannot examine " + path + ": " + std::strerror(errno));
        return false;
    }
    if (!S_ISSOCK(st.st_mode) || st.st_dev != made.device || st.st_ino != made.inode) {
        setError(error, path + " is no longer this device's socket; it was left as it is");
        return false;
    }
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
        setError(error, "cannot remove " + path + ": " + std::strerror(errno));
        return false;
    }
    return true;
}

bool releaseSocket(const std::string &path, const SocketFile &made, int lockFd, std::string *error)
{
    const bool removed = removeSocket(path, made, error);
    // The lock file goes while it is still held, and only if it is still the one held: a
    // device starting meanwhile then either waits on this lock and tries again (its file is
    // gone), or makes a new one.
    const std::string lockPath = path + ".lock";
    struct stat st;
    if (lockFd >= 0 && lstat(lockPath.c_str(), &st) == 0 && st.st_dev == made.lockDevice &&
        st.st_ino == made.lockInode)
        unlink(lockPath.c_str());
    if (lockFd >= 0)
        close(lockFd);
    // The folder made for the socket goes when nothing else is in it; one that was there
    // before (a test's, the user's) stays.
    if (made.madeFolder)
        rmdir(parentFolder(path).c_str());
    return removed;
}

bool sendAll(int fd, std::string_view data, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!data.empty()) {
        const ssize_t n = send(fd, data.data(), data.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            data.remove_prefix(static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count();
            if (left <= 0)
                return false;
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR)
                return false;
            continue;
        }
        return false;
    }
    return true;
}

} // namespace velko
