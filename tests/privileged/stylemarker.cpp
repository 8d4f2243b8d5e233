// A style plugin named "marker" that only says it was loaded.
#include "markerloaded.h"

#include <QObject>

class StyleMarker : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "org.qt-project.Qt.QStyleFactoryInterface" FILE "marker.json")
};

#include "stylemarker.moc"
