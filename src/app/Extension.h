#pragma once

// Small operations shared by every screen: colours from hex text, the e-mail check, a date at a
// whole hour of its local day, view decorations and the one-page PDF export.

#include <QColor>
#include <QDateTime>
#include <QString>
#include <QTimeZone>

class QWidget;

namespace Extension {

// "RGB", "RRGGBB" or "AARRGGBB", with or without "#" and surrounding spaces; any other length
// gives opaque black. Scanning stops at the first non-hex character, as a hex scanner does.
QColor colorFromHex(const QString &hexString);

// The HTML standard's valid e-mail address grammar, matched against the whole text.
bool isValidEmail(const QString &text);

// Local hour:00:00 of the date's day in `zone`; hour 24 is the midnight that begins the next day.
QDateTime dateAt(const QDateTime &date, int hour, const QTimeZone &zone);
QDateTime dateAt(const QDateTime &date, int hour); // the desk's current zone

// Adds one dashed rectangle of the widget's current bounds (dash and gap `pattern` px).
void addDashedBorder(QWidget *view, qreal pattern, const QColor &color);

enum RectCorner {
    TopLeft = 1,
    TopRight = 2,
    BottomLeft = 4,
    BottomRight = 8,
    AllCorners = 15,
};

// Masks the widget to its current bounds with the given corners (RectCorner bits) rounded; the
// mask keeps those bounds when the widget is resized later.
void roundCorners(QWidget *view, int corners, qreal radius);

// Renders the widget onto one PDF page of its size and writes it whole as "viewPdf.pdf" in the
// documents folder, or as "viewPdf (2).pdf"... when that name is taken: an earlier export is
// never replaced. Returns the file's path, or an empty text when nothing was written (`*error`,
// when given, then says why).
QString exportAsPdf(QWidget *view, QString *error = nullptr);

// Where exports go; tests point it at a temporary folder (the setter is in the test support
// library only).
QString documentsFolder();
void setDocumentsFolderForTesting(const QString &path);

} // namespace Extension
