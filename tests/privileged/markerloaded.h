#pragma once
// What every marker plugin does when the dynamic loader maps it: it leaves an
// empty file "loaded" two levels above itself (beside the plugin directory
// it was found in), so a test sees the program took it without any help
// from the program.

#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>

namespace {
__attribute__((constructor)) void leaveLoadedMark()
{
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void *>(&leaveLoadedMark), &info) == 0 || info.dli_fname == nullptr)
        return;
    std::string path(info.dli_fname);
    path.erase(path.rfind('/'));
    path.erase(path.rfind('/') + 1);
    path += "loaded";
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0)
        ::close(fd);
}
} // namespace
