#include <QApplication>
#include <QLabel>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    QLabel label(QStringLiteral("VelmoraDesk"));
    label.resize(1366, 1024);
    label.show();
    return app.exec();
}
