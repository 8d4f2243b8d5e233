/*
 * Returns the version and commit texts compiled in as macros.
 */
#include "core/buildinfo.h"

#include "vodrik_version.h"

QString toolVersion() { return QStringLiteral(VODRIK_VERSION); }

QString toolCommit() { return QStringLiteral(VODRIK_COMMIT); }
