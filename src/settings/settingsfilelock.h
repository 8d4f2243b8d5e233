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

#include "settings/fileidentity.h"

#include <QString>

#include <chrono>

class SettingsFileLock {
public:
    enum class State { Locked, NotRegular, TimedOut, Failed };

    // target: the file as settingsFileTarget() resolved it.
    explicit SettingsFileLock(const QString &target, std::chrono::milliseconds maxWait = defaultMaxWait());
    ~SettingsFileLock();
    SettingsFileLock(const SettingsFileLock &) = delete;
    SettingsFileLock &operator=(const SettingsFileLock &) = delete;

    State state() const { return m_state; }
    // The locked file, open for reading; -1 when there is none yet.
    int fileHandle() const { return m_file; }
    // Of the locked file; "nothing" when there is none yet.
    const FileIdentity &identity() const { return m_identity; }

    static QString lockFileName(const QString &target) { return target + QStringLiteral(".lock"); }
    static constexpr std::chrono::milliseconds defaultMaxWait() { return std::chrono::seconds(5); }

private:
    State lockFile(const QString &target, std::chrono::steady_clock::time_point deadline);

    State m_state = State::Failed;
    int m_lockFile = -1;
    int m_file = -1;
    FileIdentity m_identity;
};
