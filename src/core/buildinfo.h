#pragma once
// What build of the tool this is, for records a technician may be asked about
// later: the project's version and the git commit it was built from
// ("unknown" when built outside a git checkout).

#include <QString>

QString toolVersion();
QString toolCommit();
