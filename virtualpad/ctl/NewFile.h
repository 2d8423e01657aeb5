// The files velkopad-ctl writes (recordings, snapshots, reports): each made new beside its
// target under a name of its own (O_EXCL: nothing planted at that name is opened or followed),
// its mode set before a byte is written, then renamed over the target. A reader that had the
// old file open never reads what the new one holds, and a link at the target is replaced, not
// followed.
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>

namespace ctl {

class NewFile
{
public:
    // Made beside path with these permission bits; valid() says whether it could be, and
    // error() why not.
    NewFile(std::string path, mode_t mode);
    ~NewFile(); // unless placed, the new file is removed
    NewFile(const NewFile &) = delete;
    NewFile &operator=(const NewFile &) = delete;

    bool valid() const { return m_fd >= 0; }
    int error() const { return m_error; }

    bool write(std::string_view text);
    // Renames the new file over the target; what is written after it reaches the target too.
    bool place();
    // Flushed to the disk, closed and, if not yet, placed.
    bool finish();

private:
    bool failed();

    std::string m_path;
    std::string m_temporary;
    int m_fd = -1;
    int m_error = 0;
    bool m_placed = false;
};

// The mode a new file gets: the user's default (0666 less the umask).
mode_t defaultFileMode();
// The permission bits of the regular file at path (not followed through a link), or fallback
// when there is none: a file written again keeps who may read it.
mode_t modeOfTarget(const std::string &path, mode_t fallback);

} // namespace ctl
