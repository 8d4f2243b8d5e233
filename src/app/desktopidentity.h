#pragma once
// How the desktop knows the program: the name of its installed desktop entry
// (vodrik2.desktop; task bars match windows to it) and the icon of its
// windows, the installed theme icon where there is one, else the one built in.

#include <QString>

namespace DesktopIdentity {

QString desktopFileName();
QString iconName();
// Sets both on the running application; call once its object exists.
void apply();

} // namespace DesktopIdentity
