#include "ReaderThread.h"

#include <sys/mman.h>
#include <unistd.h>

namespace velkowin {

namespace {

// Room for the thread's calls into Qt and the C library many times over, and its thread-local
// storage, which the C library keeps at the top of a stack it is given.
constexpr std::size_t ReaderStackSize = 512 * 1024;

} // namespace

ReaderThread::~ReaderThread()
{
    releaseStack();
}

bool ReaderThread::start(void (*body)(void *), void *context)
{
    if (!allocateStack(ReaderStackSize))
        return false;
    pthread_attr_t attr;
    if (pthread_attr_init(&attr) != 0)
        return false;
    m_body = body;
    m_context = context;
    const bool ok = pthread_attr_setstack(&attr, m_base + m_page, m_length - m_page) == 0 &&
                    pthread_create(
                        &m_thread, &attr,
                        [](void *self) -> void * {
                            auto *thread = static_cast<ReaderThread *>(self);
                            thread->m_body(thread->m_context);
                            return nullptr;
                        },
                        this) == 0;
    pthread_attr_destroy(&attr);
    if (!ok)
        releaseStack();
    m_running = ok;
    return ok;
}

void ReaderThread::join()
{
    if (!m_running)
        return;
    pthread_join(m_thread, nullptr);
    m_running = false;
    releaseStack();
}

bool ReaderThread::allocateStack(std::size_t size)
{
    releaseStack();
    const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    void *base = mmap(nullptr, size + page, PROT_READ | PROT_WRITE,
                      MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (base == MAP_FAILED)
        return false;
    // The stack grows down: the guard page is the lowest.
    mprotect(base, page, PROT_NONE);
    madvise(base, size + page, MADV_DONTDUMP);
    m_base = static_cast<char *>(base);
    m_length = size + page;
    m_page = page;
    return true;
}

void ReaderThread::releaseStack()
{
    if (m_base)
        munmap(m_base, m_length);
    m_base = nullptr;
    m_length = 0;
}

} // namespace velkowin
