#include "Report.h"

#include <cstdio>

namespace velkowin {

std::string printable(std::string text)
{
    for (char &c : text) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            c = '?';
    }
    return text;
}

void reportFailure(const std::string &path, const std::string &why)
{
    std::fprintf(stderr, "libVelkoWin: nenhum aparelho em %s: %s\n", printable(path).c_str(),
                 printable(why).c_str());
}

} // namespace velkowin
