// A platform plugin named "marker" that only says it was loaded.
#include "markerloaded.h"

#include <QObject>

class PlatformMarker : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QPA.QPlatformIntegrationFactoryInterface.5.3" FILE "marker.json")
};

#include "platformmarker.moc"
