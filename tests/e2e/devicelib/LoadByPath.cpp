// A program that loads the device library by the name it is given (a relative path, or a bare
// name that LD_LIBRARY_PATH finds), then moves to another folder and opens the device, as a
// program may move about after loading it: velkowin_load_probe LIBRARY FOLDER. Exit code 0
// when OpenVelko succeeded, 1 when it failed, 2 when the library could not be used.
#include <cstdint>
#include <cstdio>
#include <dlfcn.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    if (argc != 3)
        return 2;
    void *library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 2;
    }
    using Call = int32_t (*)();
    const auto openVelko = reinterpret_cast<Call>(dlsym(library, "OpenVelko"));
    const auto closeVelko = reinterpret_cast<Call>(dlsym(library, "CloseVelko"));
    if (!openVelko || !closeVelko || chdir(argv[2]) != 0)
        return 2;
    const int32_t result = openVelko();
    closeVelko();
    return result == 0 ? 0 : 1;
}
