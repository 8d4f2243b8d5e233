#pragma once
// Writing a whole file so that it is on disk when the call returns, and only
// over the file that was read: if the name no longer stands for the file
// expected (another program wrote it meanwhile), nothing is written and the
// caller reads again.
//
// The new text goes to a temporary file beside the old one, is flushed to
// disk and then renamed over it, so a crash leaves the old file or the new
// one, never half of one. A directory that refuses the temporary file (read
// only, while the file itself is writable) gets the file rewritten in place
// instead, flushed the same way.

#include "settings/fileidentity.h"

#include <QByteArray>
#include <QString>

#include <functional>

enum class WriteOutcome { Written, ChangedMeanwhile, Failed };

struct WriteResult {
    WriteOutcome outcome = WriteOutcome::Failed;
    FileIdentity written; // of the file as written, when Written
};

// beforeReplace runs once the new text is ready, just before the check that
// the file is still the one expected.
WriteResult writeDurably(const QString &fileName, const QByteArray &data, const FileIdentity &expected,
                         const std::function<void()> &beforeReplace);

// Waits until what the file holds is on disk, provided it is still the file
// expected. Free when the file is as this process last wrote (or flushed) it.
WriteOutcome syncToDisk(const QString &fileName, const FileIdentity &expected);
