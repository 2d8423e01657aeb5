#include "NewFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

namespace ctl {

NewFile::NewFile(std::string path, mode_t mode) : m_path(std::move(path))
{
    std::string temporary = m_path + ".XXXXXX";
    // Made 0600 by mkostemp: nobody else reads it before its own mode is set.
    m_fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (m_fd < 0) {
        m_error = errno;
        return;
    }
    m_temporary = temporary;
    if (::fchmod(m_fd, mode & 0777) != 0)
        failed();
}

NewFile::~NewFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
    if (!m_placed && !m_temporary.empty())
        ::unlink(m_temporary.c_str());
}

bool NewFile::failed()
{
    m_error = errno;
    if (m_fd >= 0)
        ::close(m_fd);
    m_fd = -1;
    return false;
}

bool NewFile::write(std::string_view text)
{
    if (m_fd < 0)
        return false;
    for (std::size_t at = 0; at < text.size();) {
        const ssize_t n = ::write(m_fd, text.data() + at, text.size() - at);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            if (n == 0)
                errno = EIO;
            return failed();
        }
        at += std::size_t(n);
    }
    return true;
}

bool NewFile::place()
{
    if (m_fd < 0)
        return false;
    if (!m_placed && ::rename(m_temporary.c_str(), m_path.c_str()) != 0)
        return failed();
    m_placed = true;
    return true;
}

bool NewFile::finish()
{
    if (m_fd < 0)
        return false;
    if (::fsync(m_fd) != 0)
        return failed();
    if (!place())
        return false;
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0) {
        m_error = errno;
        return false;
    }
    return true;
}

mode_t defaultFileMode()
{
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

mode_t modeOfTarget(const std::string &path, mode_t fallback)
{
    struct stat info
    {
    };
    if (::lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid())
        return info.st_mode & 0777;
    return fallback;
}

} // namespace ctl
