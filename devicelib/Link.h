// The library's connection to the virtual VELKOPAD over its local socket. The calls come from
// the program's user-interface thread; one background thread owns the connection's reading
// side, connects again whenever the device comes back, and turns the device's key and card
// events into keyboard input and the card message. A call never waits longer than its
// deadline, so a missing, stuck or slow device cannot freeze the program. When open has to
// start the device it does not wait for it: the calls made while it comes up are kept and go
// to it, in order, as soon as it answers. A device the library started that ends is said once,
// and started again by the next call, with the switches the program asked for.
//
// The connection belongs to the process that opened it. A child made by fork() while it is
// open (or opening) has none of its thread: there every call returns -1 and writes nothing,
// CloseVelko returns 0, OpenVelko says why it fails, and the child ends normally. A child
// made while the link is closed may open its own.
#pragma once

#include "CardPage.h"
#include "DeadlineWriter.h"
#include "KeyRelay.h"
#include "ReaderThread.h"
#include "RetrySchedule.h"
#include "StartQueue.h"
#include "SwitchMemory.h"
#include "UniqueFd.h"
#include "VelkoProtocol.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace velkowin {

class Link
{
public:
    // How long open waits for a device already listening to answer its hello.
    static constexpr std::chrono::milliseconds HelloTimeout{500};

    Link();
    ~Link();
    Link(const Link &) = delete;
    Link &operator=(const Link &) = delete;

    // The library's results: 0 done, -1 not (the reason on stderr for open).
    int open();
    int close();
    // One command of the program: recorded when it sets a switch, then written.
    int command(velko::Verb verb, const std::vector<std::string> &args = {});
    // Text for the display, in as many STR messages as it takes, all within one deadline.
    int displayText(std::string_view text);
    void copyCard(bool coded, char *buffer);
    // At the process's exit: closes the link, unless this process is a fork's child that
    // inherited it open.
    void atExit();

private:
    using Clock = std::chrono::steady_clock;

    static void forked();
    bool ready();
    void restartDevice();
    void deviceEnded();
    void reapStarters(bool ending);
    void wake();
    bool put(DeadlineWriter::Call &call, const std::string &line);
    void adopt(velko::UniqueFd fd);
    bool drop(int fd);
    static void cardTaken(void *context);
    void announceCard();
    static void announceLink(bool up);
    void run(const std::string &path);
    void drainWake();
    void lifelineReadable();
    void flushUnsent();
    bool accepted(int fd);
    bool acceptedOn(int fd);
    bool current(int fd);
    void refuse(int fd, const std::string &why);
    void handle(int fd, const std::string &line);
    void handle(int fd, const velko::Message &message);

    std::mutex m_apiMutex; // open and close
    std::mutex m_mutex;    // everything below but the reader's own
    std::condition_variable m_cv;
    ReaderThread m_reader; // open and close only
    std::string m_path;    // the socket, for m_reader
    std::atomic<bool> m_stop{false};
    velko::UniqueFd m_fd;
    bool m_ready = false; // the device answered our hello on m_fd
    Clock::time_point m_readySince;
    RetrySchedule m_retry;
    velko::UniqueFd m_wakeRead; // a byte written to m_wakeWrite wakes the reader
    velko::UniqueFd m_wakeWrite;
    DeadlineWriter m_writer;
    StartQueue m_start;                   // calls made while a device we started comes up
    std::vector<pid_t> m_starters;        // the processes startDevice started, until reaped
    velko::UniqueFd m_lifeline;           // ends when the device we started has ended
    bool m_everAnswered = false;          // the device we started last answered once
    bool m_restart = false;               // it has ended: the next call starts it again
    std::atomic<bool> m_inherited{false}; // a fork's child: the link is its parent's
    SwitchMemory m_switches;
    CardPage m_card;
    bool m_cardWaiting = false; // a card not announced yet
    bool m_cardPosted = false;  // a card message waits in the program's queue
    std::string m_refusal;      // why the last peer was refused, until a device is accepted
    bool m_linkLost = false;    // the program was told the link was lost, not yet that it is back
    velko::LineBuffer m_lines;  // the reader thread's only
    KeyRelay m_keys;            // the reader thread's only
};

// The one connection of this process.
Link &link();

} // namespace velkowin
