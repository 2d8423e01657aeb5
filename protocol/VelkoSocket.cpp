#include "VelkoSocket.h"

#include "UniqueFd.h"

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

// In a lock file: the folder was made by a device that lost the race for the path.
constexpr char FolderMark = 'd';

void setError(std::string *error, const std::string &text)
{
    if (error)
        *error = text;
}

bool fillAddress(const std::string &path, sockaddr_un *addr, std::string *error)
{
    std::memset(addr, 0, sizeof *addr);
    addr->sun_family = AF_UNIX;
    if (!checkSocketPath(path, error))
        return false;
    std::memcpy(addr->sun_path, path.c_str(), path.size());
    return true;
}

bool isPrivate(const std::string &dir, const struct stat &st, std::string *error)
{
    if (!S_ISDIR(st.st_mode)) {
        setError(error, dir + " não é uma pasta");
        return false;
    }
    if (st.st_uid != geteuid() || (st.st_mode & 077) != 0) {
        setError(error, dir + " deve pertencer a este usuário, com modo 0700");
        return false;
    }
    return true;
}

// Whether something accepts connections at the address: a connection made, or a full
// backlog, says so; only a refusal (or no file) says the socket is dead. Anything else is taken
// as alive, so that nothing is removed on a guess.
bool isListening(const sockaddr_un &addr)
{
    const UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd)
        return true;
    return connect(fd.get(), reinterpret_cast<const sockaddr *>(&addr), sizeof addr) == 0 ||
           (errno != ECONNREFUSED && errno != ENOENT);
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
        setError(error, "não foi possível examinar " + dir + ": " + std::strerror(errno));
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
    // A runtime folder others may write in is no private place: another user could make our
    // folder there first.
    const char *runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && *runtime == '/' && stat(runtime, &st) == 0 && S_ISDIR(st.st_mode) &&
        st.st_uid == geteuid() && (st.st_mode & 022) == 0)
        return std::string(runtime) + "/tstvelkowin/velkopad.sock";
    dir = "/tmp/tstvelkowin-" + std::to_string(geteuid());
    // The shared folder's name taken by another user (a folder or a link of theirs): the way
    // out is a folder in the user's home, which no other user can take, rather than waiting for
    // root to clean up.
    const char *home = std::getenv("HOME");
    if (lstat(dir.c_str(), &st) == 0 && (!S_ISDIR(st.st_mode) || st.st_uid != geteuid()) && home &&
        *home == '/' && stat(home, &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid())
        dir = std::string(home) + "/.tstvelkowin";
    return dir + "/velkopad.sock";
}

bool ensurePrivateDir(const std::string &dir, std::string *error, bool *made)
{
    const bool created = mkdir(dir.c_str(), 0700) == 0;
    if (!created && errno != EEXIST) {
        setError(error, "não foi possível criar " + dir + ": " + std::strerror(errno));
        return false;
    }
    if (made)
        *made = created;
    struct stat st;
    if (lstat(dir.c_str(), &st) != 0) {
        setError(error, dir + " não é uma pasta");
        return false;
    }
    return isPrivate(dir, st, error);
}

bool checkSocketPath(const std::string &path, std::string *error)
{
    constexpr std::size_t longest = sizeof(sockaddr_un::sun_path) - 1; // room for the NUL
    if (path.empty()) {
        setError(error, "o caminho do socket está vazio");
        return false;
    }
    if (path.size() > longest) {
        setError(error, "o caminho do socket é mais longo do que o sistema permite (" +
                            std::to_string(path.size()) + " bytes, no máximo " +
                            std::to_string(longest) + ")");
        return false;
    }
    return true;
}

bool peerIsUser(int fd, uid_t uid)
{
    struct ucred cred;
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return false;
    return cred.uid == uid;
}

int peerPid(int fd)
{
    struct ucred cred;
    socklen_t len = sizeof cred;
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof cred)
        return -1;
    return cred.pid;
}

int connectSocket(const std::string &path, std::string *error, ConnectFailure *failure)
{
    const auto fail = [&](ConnectFailure why) {
        if (failure)
            *failure = why;
        return -1;
    };
    sockaddr_un addr;
    if (!fillAddress(path, &addr, error))
        return fail(ConnectFailure::BadPath);
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) {
        setError(error, std::strerror(errno));
        return fail(ConnectFailure::Unreachable);
    }
    // A local connect completes or fails at once; EAGAIN (a full backlog) counts as failure.
    if (connect(fd.get(), reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0) {
        const int why = errno;
        setError(error, std::strerror(why));
        return fail(why == EACCES || why == EPERM ? ConnectFailure::NotAllowed
                                                  : ConnectFailure::Unreachable);
    }
    if (!peerIsUser(fd.get(), geteuid())) {
        setError(error, "o aparelho roda como outro usuário");
        return fail(ConnectFailure::AnotherUser);
    }
    if (failure)
        *failure = ConnectFailure::None;
    return fd.release(); // the caller's from here on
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
    // A folder missing as this device starts is a device's to remove, whichever device of a
    // race made it: the one left serving removes it at its end.
    struct stat before;
    bool madeFolder = lstat(folder.c_str(), &before) != 0 && errno == ENOENT;
    UniqueFd lock;
    struct stat lockSt;
    for (int attempt = 0; !lock; ++attempt) {
        bool made = false;
        if (!ensurePrivateDir(folder, error, &made))
            return -1;
        madeFolder = madeFolder || made;
        lock.reset(open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (!lock) {
            if (errno == ENOENT && attempt < 8)
                continue;
            setError(error, "não foi possível abrir " + lockPath + ": " + std::strerror(errno));
            return -1;
        }
        if (flock(lock.get(), LOCK_EX | LOCK_NB) != 0) {
            // A folder this device made while another won the race is marked in the lock file
            // (its only content), so the device serving removes it at its end.
            if (madeFolder) {
                const char mark = FolderMark;
                [[maybe_unused]] const auto n = pwrite(lock.get(), &mark, 1, 0);
            }
            setError(error, "outro VELKOPAD virtual já atende em " + path);
            return -1;
        }
        struct stat atPath;
        if (fstat(lock.get(), &lockSt) != 0 || lstat(lockPath.c_str(), &atPath) != 0 ||
            atPath.st_dev != lockSt.st_dev || atPath.st_ino != lockSt.st_ino) {
            lock.reset();
            if (attempt >= 8) {
                setError(error, "o arquivo de trava " + lockPath + " muda a cada tentativa");
                return -1;
            }
        }
    }
    // Refused from here on, the device leaves nothing of its own behind: the lock file it holds
    // (while it still holds it) and a folder it made, when nothing else is in it.
    const auto giveUp = [&] {
        struct stat at;
        if (lstat(lockPath.c_str(), &at) == 0 && at.st_dev == lockSt.st_dev &&
            at.st_ino == lockSt.st_ino)
            unlink(lockPath.c_str());
        lock.reset();
        if (madeFolder)
            rmdir(folder.c_str());
        return -1;
    };
    // We hold the lock, so a socket left at the path is a dead device's, unless something
    // still listens on it: a program that does not take the lock (an older device, a tool of
    // someone's own) is never unlinked from under its clients. Nothing else is ours to remove
    // either: a file the user put there by mistake stays as it is.
    struct stat st;
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISSOCK(st.st_mode)) {
            setError(error, path + " existe e não é um socket; foi deixado como está");
            return giveUp();
        }
        if (isListening(addr)) {
            setError(error, "um programa que não detém " + lockPath + " escuta em " + path +
                                "; foi deixado como está");
            return giveUp();
        }
        if (unlink(path.c_str()) != 0) {
            setError(error, "não foi possível substituir o socket antigo " + path + ": " +
                                std::strerror(errno));
            return giveUp();
        }
    } else if (errno != ENOENT) {
        setError(error, "não foi possível examinar " + path + ": " + std::strerror(errno));
        return giveUp();
    }
    UniqueFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) {
        setError(error, std::strerror(errno));
        return giveUp();
    }
    // A socket takes 0777 less the umask: 0600, read and write for its user alone.
    const mode_t old = umask(0177);
    const int bound = bind(fd.get(), reinterpret_cast<sockaddr *>(&addr), sizeof addr);
    umask(old);
    if (bound != 0 || listen(fd.get(), 16) != 0) {
        setError(error, "não foi possível escutar em " + path + ": " + std::strerror(errno));
        return giveUp();
    }
    // The socket's own descriptor knows nothing of the file it was bound to: look at the path
    // while the lock keeps other devices away.
    if (lstat(path.c_str(), &st) != 0 || !S_ISSOCK(st.st_mode)) {
        setError(error, "o socket em " + path + " sumiu logo ao ser criado");
        return giveUp();
    }
    if (made)
        *made = SocketFile{st.st_dev, st.st_ino, lockSt.st_dev, lockSt.st_ino, madeFolder};
    // Both are the caller's from here on: the lock until it hands it to releaseSocket.
    *lockFd = lock.release();
    return fd.release();
}

bool removeSocket(const std::string &path, const SocketFile &made, std::string *error)
{
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) {
        if (errno == ENOENT)
            return true;
        setError(error, "não foi possível examinar " + path + ": " + std::strerror(errno));
        return false;
    }
    if (!S_ISSOCK(st.st_mode) || st.st_dev != made.device || st.st_ino != made.inode) {
        setError(error, path + " não é mais o socket deste aparelho; foi deixado como está");
        return false;
    }
    if (unlink(path.c_str()) != 0 && errno != ENOENT) {
        setError(error, "não foi possível remover " + path + ": " + std::strerror(errno));
        return false;
    }
    return true;
}

bool releaseSocket(const std::string &path, const SocketFile &made, int lockFd, std::string *error)
{
    // Handed over by the caller: closed, and so released, on the way out.
    UniqueFd lock(lockFd);
    const bool removed = removeSocket(path, made, error);
    // The lock file goes while it is still held, and only if it is still the one held: a
    // device starting meanwhile then either waits on this lock and tries again (its file is
    // gone), or makes a new one.
    const std::string lockPath = path + ".lock";
    struct stat st;
    char mark = 0;
    const bool madeByLoser = lock && pread(lock.get(), &mark, 1, 0) == 1 && mark == FolderMark;
    if (lock && lstat(lockPath.c_str(), &st) == 0 && st.st_dev == made.lockDevice &&
        st.st_ino == made.lockInode)
        unlink(lockPath.c_str());
    lock.reset();
    // The folder made for the socket (by this device, or by one that lost the race to it) goes
    // when nothing else is in it; one that was there before (a test's, the user's) stays.
    if (made.madeFolder || madeByLoser)
        rmdir(parentFolder(path).c_str());
    return removed;
}

std::size_t sendSome(int fd, std::string_view data, std::chrono::steady_clock::time_point deadline,
                     bool *gone)
{
    using Clock = std::chrono::steady_clock;
    const auto fail = [gone] {
        if (gone)
            *gone = true;
    };
    std::size_t written = 0;
    while (written < data.size()) {
        const ssize_t n =
            send(fd, data.data() + written, data.size() - written, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
            written += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count();
            if (left <= 0)
                break;
            pollfd p{fd, POLLOUT, 0};
            if (poll(&p, 1, static_cast<int>(left)) < 0 && errno != EINTR) {
                fail();
                break;
            }
            continue;
        }
        fail();
        break;
    }
    return written;
}

bool sendAll(int fd, std::string_view data, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    return sendSome(fd, data, deadline) == data.size();
}

} // namespace velko
