#pragma once
// Writing a whole settings file so that it is on disk when the call returns,
// and only over the file that was read: if the name no longer stands for the
// file expected (a program that takes no lock wrote it meanwhile), nothing is
// written and the caller reads again. The caller holds the file's lock
// (SettingsFileLock) and passes the resolved name (settingsFileTarget).
//
// The new text goes to a temporary file beside the old one, is flushed to
// disk and then renamed over it, so a crash leaves the old file or the new
// one, never half of one; the directory is flushed after the rename. The
// temporary file and the rename are made relative to the directory the lock
// holds open, by name in it, and never through a link, so the file written
// is the one locked. A directory that refuses the temporary file (read only,
// while the file itself is writable) or the rename (sticky, the file another
// user's: the shared settings directory) gets the file rewritten in place
// instead: the space for the new text is taken first, so a full disk leaves
// the old file as it was, and a write that fails half way puts the old text
// back.

#include "settings/fileidentity.h"

#include <QByteArray>
#include <QString>

#include <functional>

enum class WriteOutcome { Written, ChangedMeanwhile, Failed };

struct WriteResult {
    WriteOutcome outcome = WriteOutcome::Failed;
    FileIdentity written; // of the file as written, when Written
};

// old: what the file held when read (for the in-place rewrite to fall back
// on). beforeReplace runs once the new text is ready, just before the check
// that the file is still the one expected.
// directory and entry: where the file lies, as SettingsFileLock holds it;
// target: its full name, for the record of what this process wrote.
WriteResult writeDurably(int directory, const QByteArray &entry, const QString &target, const QByteArray &data,
                         const QByteArray &old, const FileIdentity &expected,
                         const std::function<void()> &beforeReplace);

// Waits until what the file (open as handle, holding contents) holds is on
// disk. Free when it is as this process last wrote or flushed it: the same
// identity and the same contents, so an edit that kept size and time (file
// systems with one-second times) is not taken for ours.
WriteOutcome syncToDisk(const QString &target, int handle, const FileIdentity &identity, const QByteArray &contents);

// Tests watch which directory a rename is made durable in.
void setDirectorySyncObserver(std::function<void(const QString &directory)> observer);
