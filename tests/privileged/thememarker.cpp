// A theme plugin named "marker" that only says it was loaded.
#include "markerloaded.h"

#include <QObject>

class ThemeMarker : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QPA.QPlatformThemeFactoryInterface.5.1" FILE "marker.json")
};

#include "thememarker.moc"
