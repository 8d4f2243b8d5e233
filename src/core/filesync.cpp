/*
 * Each sync call asks one replaceable function object first and goes to the system's own call
 * while that object is empty.
 */
#include "core/filesync.h"

#include <unistd.h>

namespace {

std::function<int(int, bool)> &fileSyncCall()
{
    static std::function<int(int, bool)> call;
    return call;
}

} // namespace

int syncFile(int fd) { return fileSyncCall() ? fileSyncCall()(fd, false) : ::fsync(fd); }

int syncFileData(int fd) { return fileSyncCall() ? fileSyncCall()(fd, true) : ::fdatasync(fd); }

void setFileSyncCall(std::function<int(int fd, bool dataOnly)> call) { fileSyncCall() = std::move(call); }
