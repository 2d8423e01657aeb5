// The line protocol's parser and the socket helpers' checks: what is accepted, what is
// dropped, and that the stream goes on after a dropped line.
#include "UniqueFd.h"
#include "VelkoProtocol.h"
#include "VelkoSocket.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace velko;

namespace {

TEST(Protocol, GoodMessages)
{
    struct Case
    {
        const char *line;
        Verb verb;
        std::vector<std::string> args;
    };
    const Case cases[] = {
        {"RESET", Verb::Reset, {}},
        {"ECHO 1 0", Verb::Echo, {"1", "0"}},
        {"GOTO -2147483648 2147483647", Verb::GoTo, {"-2147483648", "2147483647"}},
        {"STR Maria%20Tinha%0D%25%ff", Verb::Str, {"Maria Tinha\r%\xff"}},
        {"STR ", Verb::Str, {""}},
        {"MCR %25B41^X? ", Verb::Mcr, {"%B41^X?", ""}},
        {"KEY 13 13", Verb::Key, {"13", "13"}},
        {"HELLO 1 HOST", Verb::Hello, {"1", "HOST"}},
        {"STATE a=1 b=%20", Verb::State, {"a=1", "b= "}},
    };
    for (const auto &c : cases) {
        const auto m = parseMessage(c.line);
        ASSERT_TRUE(m) << c.line;
        EXPECT_EQ(m->verb, c.verb) << c.line;
        EXPECT_EQ(m->args, c.args) << c.line;
    }
    EXPECT_EQ(parseMessage("GOTO 2 10")->intArg(1), 10);
}

TEST(Protocol, MalformedMessagesAreRejected)
{
    const std::string tooLongText = "STR " + std::string(MaxDisplayText + 1, 'a');
    const std::string tooLongCard = "MCR " + std::string(MaxCardText + 1, 'a') + " x";
    const char *const cases[] = {
        "",           "reset",        "RESET ",
        "RESET x",    "NOSUCH",       "BEEP",
        "BEEP 2",     "BEEP -1",      "BEEP 1 1",
        "BEEP +1",    "BEEP 01x",     "CH 256",
        "CH -1",      "GOTO 1",       "GOTO 2147483648 1",
        "GOTO 1 1e3", "STR a b",      "STR %",
        "STR %4",     "STR %G0",      "STR \x01",
        "STR \xe7",   "STR a\tb",     " RESET",
        "KEY 1",      "HELLO x HOST", "WIDTH 41",
        "STR a\r",    "MCR a  b",     "BEEP 01",
        "BEEP 00",    "CH 007",       "GOTO -0 1",
        "GOTO 1 -01",
    };
    for (const char *line : cases)
        EXPECT_FALSE(parseMessage(line)) << line;
    EXPECT_FALSE(parseMessage(tooLongText));
    EXPECT_FALSE(parseMessage(tooLongCard));
    EXPECT_TRUE(parseMessage("STR " + std::string(MaxDisplayText, 'a')));
    EXPECT_TRUE(parseMessage("GOTO 0 -10"));
    // Every track of a swipe, the last included, is held to the longest track's limit.
    const std::string track(MaxTrackData, '1');
    EXPECT_TRUE(parseMessage("SWIPE " + track + " " + track + " " + track));
    EXPECT_FALSE(parseMessage("SWIPE " + track + "  " + track + "1"));
    EXPECT_TRUE(parseMessage(std::string("STR a\0b", 7)) == std::nullopt);
}

TEST(Protocol, EscapingRoundTripsEveryByte)
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    const std::string line = formatMessage("STR", {all});
    EXPECT_EQ(line.back(), '\n');
    EXPECT_EQ(line.find_first_of(std::string("\0 \r\x7f", 4), 4), std::string::npos);
    const auto m = parseMessage(std::string_view(line).substr(0, line.size() - 1));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->args.front(), all);
    EXPECT_EQ(unescapeField("%e7%C3"), std::string("\xe7\xc3"));
}

TEST(LineBuffer, SplitsJoinsAndDropsOversizeLines)
{
    LineBuffer buffer;
    EXPECT_TRUE(buffer.feed("RES").empty());
    EXPECT_EQ(buffer.feed("ET\r\nFF\nL"), (std::vector<std::string>{"RESET", "FF"}));
    // A line one byte too long, fed in pieces, is dropped up to its newline; the next line
    // arrives whole.
    const std::string big(MaxLineLength, 'x');
    EXPECT_TRUE(buffer.feed(big.substr(0, 3000)).empty());
    EXPECT_TRUE(buffer.feed(big.substr(3000)).empty());
    EXPECT_EQ(buffer.feed("yy\nCR\n"), (std::vector<std::string>{"CR"}));
    EXPECT_EQ(buffer.droppedLines(), 1u);
    // The longest line that fits.
    const std::string fits(MaxLineLength - 1, 'z');
    EXPECT_EQ(buffer.feed(fits + "\n"), (std::vector<std::string>{fits}));
    // Binary noise with newlines only ever yields lines the parser then refuses.
    std::string noise;
    for (int i = 0; i < 2000; ++i)
        noise.push_back(static_cast<char>((i * 37 + 11) % 256));
    for (const auto &line : buffer.feed(noise)) {
        EXPECT_LT(line.size(), MaxLineLength);
        EXPECT_FALSE(parseMessage(line)) << line;
    }
}

TEST(UniqueFd, ClosesWhatItOwnsExactlyOnce)
{
    const auto isOpen = [](int fd) { return fcntl(fd, F_GETFD) != -1; };
    int pipeFds[2];
    ASSERT_EQ(pipe(pipeFds), 0);
    const int a = pipeFds[0], b = pipeFds[1];
    {
        velko::UniqueFd first(a);
        velko::UniqueFd moved(std::move(first));
        EXPECT_FALSE(first.valid());
        EXPECT_EQ(moved.get(), a);
        velko::UniqueFd other(b);
        other = std::move(moved); // closes b, takes a
        EXPECT_FALSE(isOpen(b));
        EXPECT_TRUE(isOpen(a));
        const int kept = other.release(); // handed on: not closed when other goes
        EXPECT_FALSE(other.valid());
        other.reset(kept);
    }
    EXPECT_FALSE(isOpen(a));
}

TEST(Socket, PeerCheckRefusesAnotherUser)
{
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_TRUE(peerIsUser(pair[0], geteuid()));
    EXPECT_FALSE(peerIsUser(pair[0], geteuid() + 1));
    EXPECT_FALSE(peerIsUser(-1, geteuid()));
    close(pair[0]);
    close(pair[1]);
}

TEST(Socket, PrivateFolderOnly)
{
    char tmpl[] = "/tmp/velkotest-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    const std::string root = tmpl;
    std::string error;
    EXPECT_TRUE(ensurePrivateDir(root + "/new", &error)) << error;
    struct stat st;
    ASSERT_EQ(stat((root + "/new").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    ASSERT_EQ(mkdir((root + "/open").c_str(), 0755), 0);
    chmod((root + "/open").c_str(), 0755);
    EXPECT_FALSE(ensurePrivateDir(root + "/open", &error));
    ASSERT_EQ(symlink((root + "/new").c_str(), (root + "/link").c_str()), 0);
    EXPECT_FALSE(ensurePrivateDir(root + "/link", &error));

    // Nothing listens: connecting fails at once; a too long path is refused.
    EXPECT_EQ(connectSocket(root + "/new/none.sock"), -1);
    EXPECT_EQ(connectSocket(root + "/" + std::string(200, 'p')), -1);

    // A second device on the same path is refused while the first holds it.
    int lock1 = -1, lock2 = -1;
    const int fd = listenSocket(root + "/new/dev.sock", &lock1, &error);
    ASSERT_GE(fd, 0) << error;
    ASSERT_EQ(stat((root + "/new/dev.sock").c_str(), &st), 0);
    EXPECT_TRUE(S_ISSOCK(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(listenSocket(root + "/new/dev.sock", &lock2, &error), -1);
    const int client = connectSocket(root + "/new/dev.sock");
    EXPECT_GE(client, 0);
    close(client);
    close(fd);
    close(lock1);
    std::system(("rm -rf " + root).c_str());
}

// A caller acts on why no connection was made (the library starts a device unless another
// user's listens), and shows the reason to a person.
TEST(Socket, ConnectFailureSaysWhy)
{
    char tmpl[] = "/tmp/velkotest-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    const std::string root = tmpl;
    const std::size_t longest = sizeof(sockaddr_un::sun_path) - 1;
    const auto bound = [&](const std::string &name, bool listening) {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string path = root + "/" + name;
        std::memcpy(addr.sun_path, path.c_str(), path.size());
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        EXPECT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        if (listening) {
            EXPECT_EQ(listen(fd, 4), 0);
            return fd;
        }
        close(fd); // a dead device's socket file stays behind
        return -1;
    };
    const int listener = bound("live.sock", true);
    bound("dead.sock", false);

    struct Case
    {
        const char *what;
        std::string path;
        ConnectFailure failure;
        std::string told; // in the error, when it fails
    };
    const Case cases[] = {
        {"an empty path", "", ConnectFailure::BadPath, "o caminho do socket está vazio"},
        {"one byte too long", "/" + std::string(longest, 'p'), ConnectFailure::BadPath,
         "mais longo do que o sistema permite (" + std::to_string(longest + 1) +
             " bytes, no máximo " + std::to_string(longest) + ")"},
        {"no file", root + "/none.sock", ConnectFailure::Unreachable, ""},
        {"a dead socket", root + "/dead.sock", ConnectFailure::Unreachable, ""},
        {"a listening socket", root + "/live.sock", ConnectFailure::None, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string error;
        auto failure = ConnectFailure::AnotherUser; // overwritten either way
        const int fd = connectSocket(c.path, &error, &failure);
        EXPECT_EQ(failure, c.failure);
        if (c.failure == ConnectFailure::None) {
            EXPECT_GE(fd, 0) << error;
            close(fd);
            continue;
        }
        EXPECT_EQ(fd, -1);
        EXPECT_FALSE(error.empty());
        EXPECT_NE(error.find(c.told), std::string::npos) << error;
    }
    // The longest path a socket's address holds is not refused for its length.
    std::string error;
    EXPECT_TRUE(checkSocketPath(std::string(longest, 'p'), &error)) << error;
    EXPECT_FALSE(checkSocketPath(std::string(longest + 1, 'p'), &error));
    close(listener);
    std::system(("rm -rf " + root).c_str());
}

// The one writer under both the device library's calls and sendAll: it writes what fits before
// its deadline and tells a slow peer (nothing lost, the rest to write later) from a gone one.
TEST(Socket, SendSomeStopsAtItsDeadlineAndTellsAGonePeer)
{
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, pair), 0);
    // Far more than the socket's buffers hold, with nobody reading.
    const std::string data(8 * 1024 * 1024, 'x');
    const auto soon = [] {
        return std::chrono::steady_clock::now() + std::chrono::milliseconds(50);
    };
    bool gone = false;
    const std::size_t written = sendSome(pair[0], data, soon(), &gone);
    EXPECT_GT(written, 0u);
    EXPECT_LT(written, data.size());
    EXPECT_FALSE(gone);
    // Every byte written arrives, in order.
    std::size_t arrived = 0;
    char buffer[65536];
    for (ssize_t n; (n = read(pair[1], buffer, sizeof buffer)) > 0; arrived += std::size_t(n))
        ASSERT_EQ(std::string(buffer, std::size_t(n)), std::string(std::size_t(n), 'x'));
    EXPECT_EQ(arrived, written);
    EXPECT_FALSE(sendAll(pair[0], data, 50)); // too slow a peer
    EXPECT_TRUE(sendAll(pair[0], "", 0));

    close(pair[1]);
    EXPECT_EQ(sendSome(pair[0], "HELLO 1 HOST\n", soon(), &gone), 0u);
    EXPECT_TRUE(gone);
    EXPECT_FALSE(sendAll(pair[0], "RESET\n", 1000)); // and no SIGPIPE
    close(pair[0]);
}

// A device that ends takes its socket and lock file with it, and the folder it made for them
// when nothing else is in it.
TEST(Socket, ReleasedSocketLeavesOnlyWhatWasThereBefore)
{
    char tmpl[] = "/tmp/velkotest-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    const std::string root = tmpl;
    const std::string path = root + "/fresh/dev.sock";
    std::string error;
    struct stat st;
    for (const bool otherFile : {false, true}) {
        SCOPED_TRACE(otherFile ? "another file in the folder" : "the folder holds only the socket");
        int lock = -1;
        SocketFile made;
        const int fd = listenSocket(path, &lock, &error, &made);
        ASSERT_GE(fd, 0) << error;
        EXPECT_TRUE(made.madeFolder);
        if (otherFile)
            close(open((root + "/fresh/notes.txt").c_str(), O_CREAT | O_WRONLY, 0600));
        close(fd);
        EXPECT_TRUE(releaseSocket(path, made, lock, &error)) << error;
        EXPECT_NE(lstat(path.c_str(), &st), 0);
        EXPECT_NE(lstat((path + ".lock").c_str(), &st), 0);
        EXPECT_EQ(lstat((root + "/fresh").c_str(), &st) == 0, otherFile);
        // The lock is free again: another device can serve the path.
        int again = -1;
        SocketFile next;
        const int fd2 = listenSocket(path, &again, &error, &next);
        ASSERT_GE(fd2, 0) << error;
        EXPECT_EQ(next.madeFolder, !otherFile);
        close(fd2);
        EXPECT_TRUE(releaseSocket(path, next, again, &error)) << error;
        std::system(("rm -rf " + root + "/fresh").c_str());
    }
    // A folder that was there before stays, emptied of the device's files.
    ASSERT_TRUE(ensurePrivateDir(root + "/kept", &error));
    int lock = -1;
    SocketFile made;
    const int fd = listenSocket(root + "/kept/dev.sock", &lock, &error, &made);
    ASSERT_GE(fd, 0) << error;
    EXPECT_FALSE(made.madeFolder);
    close(fd);
    EXPECT_TRUE(releaseSocket(root + "/kept/dev.sock", made, lock, &error)) << error;
    EXPECT_EQ(lstat((root + "/kept").c_str(), &st), 0);
    EXPECT_NE(lstat((root + "/kept/dev.sock.lock").c_str(), &st), 0);
    std::system(("rm -rf " + root).c_str());
}

// Devices that race for one path in a folder none of them finds, each a process of its own as
// devices are: one serves, and once it ends nothing of the race is left, whichever of them made
// the folder.
TEST(Socket, ARaceForOnePathLeavesNoFolderBehind)
{
    char tmpl[] = "/tmp/velkotest-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    const std::string root = tmpl;
    constexpr int Devices = 8;
    int left = 0;
    for (int round = 0; round < 30; ++round) {
        const std::string folder = root + "/r" + std::to_string(round);
        const std::string path = folder + "/dev.sock";
        int results[2], release[2];
        ASSERT_EQ(pipe(results), 0);
        ASSERT_EQ(pipe(release), 0);
        const auto start = std::chrono::steady_clock::now() + std::chrono::milliseconds(30);
        std::vector<pid_t> devices;
        for (int i = 0; i < Devices; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                close(results[0]);
                close(release[1]);
                while (std::chrono::steady_clock::now() < start) {
                }
                int lock = -1;
                std::string error;
                SocketFile made;
                const int fd = listenSocket(path, &lock, &error, &made);
                const char said = fd >= 0 ? 'W' : 'L';
                [[maybe_unused]] auto n = write(results[1], &said, 1);
                if (fd >= 0) {
                    char byte;
                    n = read(release[0], &byte, 1); // until the test lets it end
                    close(fd);
                    releaseSocket(path, made, lock, &error);
                }
                _exit(0);
            }
            ASSERT_GT(pid, 0);
            devices.push_back(pid);
        }
        close(results[1]);
        close(release[0]);
        // One answer from each (the one serving holds its end of the pipe until released).
        int serving = 0;
        char said;
        for (int i = 0; i < Devices && read(results[0], &said, 1) == 1; ++i)
            serving += said == 'W';
        close(results[0]);
        close(release[1]); // the device serving ends
        for (const pid_t pid : devices)
            waitpid(pid, nullptr, 0);
        EXPECT_EQ(serving, 1);
        struct stat st;
        left += lstat(folder.c_str(), &st) == 0;
    }
    EXPECT_EQ(left, 0) << "rounds that left their folder";
    std::system(("rm -rf " + root).c_str());
}

} // namespace

// What the device finds at its socket path when it starts, and at exit after someone else
// changed the path: only a socket is replaced, only its own socket removed.
TEST(Socket, OnlyTheDevicesOwnSocketIsReplacedOrRemoved)
{
    char tmpl[] = "/tmp/velkotest-XXXXXX";
    ASSERT_TRUE(mkdtemp(tmpl));
    const std::string dir = tmpl;
    const std::string path = dir + "/dev.sock";
    const auto leaveSocket = [&] {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, path.c_str(), path.size());
        const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_EQ(bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        close(fd); // a dead device's socket file stays behind
    };
    // Something else listening there, that never took the lock.
    int stranger = -1;
    const auto listenWithoutLock = [&] {
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::memcpy(addr.sun_path, path.c_str(), path.size());
        stranger = socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_EQ(bind(stranger, reinterpret_cast<sockaddr *>(&addr), sizeof addr), 0);
        ASSERT_EQ(listen(stranger, 4), 0);
    };
    const auto leaveFile = [&] {
        FILE *f = std::fopen(path.c_str(), "w");
        ASSERT_TRUE(f);
        std::fputs("dados do usuario", f);
        std::fclose(f);
    };
    const auto fileKept = [&] {
        char text[64] = {};
        FILE *f = std::fopen(path.c_str(), "r");
        if (!f)
            return false;
        const bool same =
            std::fgets(text, sizeof text, f) && std::strcmp(text, "dados do usuario") == 0;
        std::fclose(f);
        return same;
    };
    const auto kind = [&] {
        struct stat st;
        return lstat(path.c_str(), &st) == 0 ? st.st_mode & S_IFMT : 0;
    };
    const auto clear = [&] { std::system(("rm -rf " + path + " " + path + ".lock").c_str()); };

    struct Case
    {
        const char *what;
        std::function<void()> put;
        bool listens;
    };
    const Case atStart[] = {
        {"nothing", [] {}, true},
        {"a dead device's socket", leaveSocket, true},
        {"a regular file", leaveFile, false},
        {"a folder", [&] { mkdir(path.c_str(), 0700); }, false},
        {"a fifo", [&] { mkfifo(path.c_str(), 0600); }, false},
        {"a link to a socket",
         [&] { ASSERT_EQ(symlink((dir + "/elsewhere.sock").c_str(), path.c_str()), 0); }, false},
        {"a live socket of a program without the lock", listenWithoutLock, false},
    };
    for (const Case &c : atStart) {
        SCOPED_TRACE(c.what);
        clear();
        c.put();
        const mode_t before = kind();
        int lock = -1;
        std::string error;
        SocketFile made;
        const int fd = listenSocket(path, &lock, &error, &made);
        if (c.listens) {
            ASSERT_GE(fd, 0) << error;
            struct stat st;
            ASSERT_EQ(lstat(path.c_str(), &st), 0);
            EXPECT_TRUE(S_ISSOCK(st.st_mode));
            EXPECT_EQ(st.st_ino, made.inode);
            EXPECT_EQ(st.st_dev, made.device);
            close(fd);
            close(lock);
        } else {
            EXPECT_EQ(fd, -1);
            EXPECT_NE(error.find(path), std::string::npos) << error;
            EXPECT_EQ(kind(), before);
            EXPECT_TRUE(before != S_IFREG || fileKept());
            // A device refused leaves no lock file of its own behind.
            struct stat lockSt;
            EXPECT_NE(lstat((path + ".lock").c_str(), &lockSt), 0);
        }
        if (stranger >= 0) {
            // Still reachable: the program was not cut off from its clients.
            const int client = connectSocket(path);
            EXPECT_GE(client, 0);
            EXPECT_NE(error.find("escuta em"), std::string::npos) << error;
            close(client);
            close(stranger);
            stranger = -1;
        }
    }

    // At exit, after the path was changed behind the device's back.
    const Case atExit[] = {
        {"untouched", [] {}, true},
        {"already gone", clear, true},
        {"replaced by a regular file", [&] { clear(), leaveFile(); }, false},
        {"replaced by another socket", [&] { clear(), leaveSocket(); }, false},
    };
    for (const Case &c : atExit) {
        SCOPED_TRACE(c.what);
        clear();
        int lock = -1;
        std::string error;
        SocketFile made;
        const int fd = listenSocket(path, &lock, &error, &made);
        ASSERT_GE(fd, 0) << error;
        c.put();
        const mode_t before = kind();
        close(fd);
        error.clear();
        EXPECT_EQ(removeSocket(path, made, &error), c.listens);
        if (c.listens) {
            EXPECT_EQ(kind(), 0u);
        } else {
            EXPECT_NE(error.find(path), std::string::npos) << error;
            EXPECT_EQ(kind(), before);
            EXPECT_TRUE(before != S_IFREG || fileKept());
        }
        close(lock);
    }
    std::system(("rm -rf " + dir).c_str());
}
