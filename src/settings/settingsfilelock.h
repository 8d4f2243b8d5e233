#pragma once
// The lock every writer of a settings file holds from its read to its rename
// (docs/settings-file.md has the protocol for programs of their own):
//
// 1. "<file>.lock" beside the file (created when missing, never removed),
//    flock(LOCK_EX). A directory that takes no new file goes without it.
// 2. The file itself, when it exists, flock(LOCK_EX) on a descriptor open for
//    reading; if the name stands for another file once the lock is held (a
//    writer renamed a new one over it meanwhile), again on that one.
//
// The first lock keeps two writers from both creating the file; the second
// covers writers that cannot create the lock file (a read-only directory
// whose file is writable, rewritten in place). Both are released when the
// object goes, also when the process dies.
//
// Waiting is bounded: a writer holds the lock for one write, so a lock held
// beyond maxWait() is taken to be stuck and the write fails.
//
// The settings directory is shared by a group, and a member may swap the file
// for a link while a writer waits for the lock. So the name is resolved again
// (settingsFileTarget, with its rule on whose links are followed) once the
// lock is held, and from then on the file is reached only through the
// directory's open descriptor and never through a link: the write goes to
// the file the lock is on or nowhere. The lock file is opened without waiting
// and without following a link; anything but a regular file there is refused
// and named on standard error.

#include "settings/fileidentity.h"

#include <QString>

#include <chrono>

class SettingsFileLock {
public:
    enum class State { Locked, NotRegular, LockNotRegular, TimedOut, Failed };

    // fileName: the settings file's name as the caller has it.
    explicit SettingsFileLock(const QString &fileName, std::chrono::milliseconds maxWait = defaultMaxWait());
    ~SettingsFileLock();
    SettingsFileLock(const SettingsFileLock &) = delete;
    SettingsFileLock &operator=(const SettingsFileLock &) = delete;

    State state() const { return m_state; }
    // The locked file, open for reading; -1 when there is none yet.
    int fileHandle() const { return m_file; }
    // Of the locked file; "nothing" when there is none yet.
    const FileIdentity &identity() const { return m_identity; }
    // The file the name stood for once the lock was held, and its directory
    // open, through which alone it is to be written; its name there.
    const QString &target() const { return m_target; }
    int directoryHandle() const { return m_directory; }
    const QByteArray &entryName() const { return m_entry; }

    static QString lockFileName(const QString &target) { return target + QStringLiteral(".lock"); }
    static constexpr std::chrono::milliseconds defaultMaxWait() { return std::chrono::seconds(5); }

private:
    State lockAll(const QString &fileName, std::chrono::steady_clock::time_point deadline);
    State lockFile(std::chrono::steady_clock::time_point deadline);

    State m_state = State::Failed;
    QString m_target;
    QByteArray m_entry;
    int m_directory = -1;
    int m_lockFile = -1;
    int m_file = -1;
    FileIdentity m_identity;
};
