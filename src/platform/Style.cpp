/*
 * Sets the application-wide font, then the palette, then the stylesheet from the resource file.
 * The font and palette are already applied before the stylesheet is opened, so a false return
 * still leaves them in place and only the stylesheet is left unset.
 */
#include "Style.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QPalette>

namespace platform {

bool applyStyle(QApplication &app)
{
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(16);
    app.setFont(font);

    // Starts from the application's current palette, so roles not set here keep their values.
    QPalette palette = app.palette();
    palette.setColor(QPalette::Window, QColor(0xEE, 0xF3, 0xF8));
    palette.setColor(QPalette::WindowText, QColor(0x1F, 0x2A, 0x37));
    palette.setColor(QPalette::Base, Qt::white);
    palette.setColor(QPalette::Text, QColor(0x1F, 0x2A, 0x37));
    palette.setColor(QPalette::Button, Qt::white);
    palette.setColor(QPalette::ButtonText, QColor(0x1F, 0x2A, 0x37));
    palette.setColor(QPalette::Highlight, QColor(0x36, 0x88, 0xD2));
    palette.setColor(QPalette::HighlightedText, Qt::white);
    // What cannot be chosen (a calendar's days out of range, a disabled field) looks it.
    const QColor disabled(0x9A, 0xA8, 0xB6);
    // Only the Disabled group of these three text roles gets the muted colour; the Active and
    // Inactive groups keep the colours set above.
    for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        palette.setColor(QPalette::Disabled, role, disabled);
    app.setPalette(palette);

    QFile file(QStringLiteral(":/style/app.qss"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qWarning("Stylesheet :/style/app.qss could not be read: %s",
                 qUtf8Printable(file.errorString()));
        return false;
    }
    // The whole resource is read and decoded as UTF-8.
    app.setStyleSheet(QString::fromUtf8(file.readAll()));
    return true;
}

} // namespace platform
