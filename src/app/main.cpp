#include "app/programdirectory.h"
#include "app/qtoperatorui.h"
#include "app/ttestform.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vodrik2"));
    QtOperatorUi ui;
    TTestForm form(ui, programDirectory());
    form.show();
    return QApplication::exec();
}
