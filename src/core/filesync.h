#pragma once
// The calls that put a file's contents on the disk. The writers of the
// settings file and of the run record go through these, so a test can see
// which file was flushed and when (before its rename, never after), or make
// the flush fail as a failing disk would.

#include <functional>

// fsync(2) and fdatasync(2) on fd: 0, or -1 with errno set.
int syncFile(int fd);
int syncFileData(int fd);

// Tests only: every sync goes to call instead (dataOnly: fdatasync was
// asked for); an empty function puts the system's calls back.
void setFileSyncCall(std::function<int(int fd, bool dataOnly)> call);
