// The library's background thread, on a stack of its own so that what the thread leaves on it
// goes when it is unmapped. A card's bytes pass through the thread's vector registers (the C
// library's string functions use them), and whatever saves those registers on the stack (the
// lazy binding of a symbol, a signal) leaves copies below the frames that wiped their buffers;
// the same goes for the thread's exit. The stack is left out of core dumps; once the thread is
// joined nothing of it is left in the process.
#pragma once

#include <cstddef>
#include <pthread.h>

namespace velkowin {

class ReaderThread
{
public:
    ReaderThread() = default;
    ReaderThread(const ReaderThread &) = delete;
    ReaderThread &operator=(const ReaderThread &) = delete;
    ~ReaderThread();

    // Runs body(context) on a new thread; false when it could not be started.
    bool start(void (*body)(void *), void *context);
    // Waits for the thread to end, then unmaps its stack, with everything the thread left
    // there (its thread-local storage included).
    void join();
    bool running() const { return m_running; }

private:
    bool allocateStack(std::size_t size);
    void releaseStack();

    pthread_t m_thread{};
    bool m_running = false;
    void (*m_body)(void *) = nullptr;
    void *m_context = nullptr;
    char *m_base = nullptr; // the mapping: a guard page, then the stack
    std::size_t m_length = 0;
    std::size_t m_page = 0;
};

} // namespace velkowin
