#pragma once
// Tests run as root, and root passes any file permission. For the length of
// one scope the process gives up that override, as an ordinary user has none,
// so a read-only directory refuses writes as it would in the field.

#include <QtGlobal>

#ifdef Q_OS_LINUX
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>
#endif

class WithoutDacOverride {
public:
    WithoutDacOverride()
    {
#ifdef Q_OS_LINUX
        if (syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};

