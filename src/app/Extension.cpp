/*
 * Small helpers for the app's screens, with no shared state except the documents-folder override.
 * A dashed frame is a mouse-transparent child widget that paints over its parent. Hex colours are
 * trimmed, parsed and read by length. A zone's day plus an hour gives a time, and a widget can be
 * masked to rounded corners. A widget can also be rendered into a one-page PDF and saved under a
 * new name in the documents folder, which is the override when it is set and the system Documents
 * location otherwise.
 */
#include "Extension.h"
#include "FolderOverrides.h"
#include "platform/Printing.h"

#include <QBuffer>
#include <QDir>
#include <QPainter>
#include <QPainterPath>
#include <QPdfWriter>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace {

// A child that paints one dashed rectangle and lets every touch through.
class DashedBorder : public QWidget
{
public:
    DashedBorder(QWidget *parent, qreal pattern, const QColor &color)
        : QWidget(parent), m_pattern(pattern), m_color(color)
    {
        // Clicks pass through the frame to the widgets under it.
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        // Sized once to the parent's rectangle when it is made.
        setGeometry(parent->rect());
        show();
        raise();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        QPen pen(m_color, 1);
        // A pattern of zero or less draws a solid line. Dash lengths are in pen widths; with width
        // 1, a pattern of 4 gives 4-pixel dashes and gaps.
        if (m_pattern > 0)
            pen.setDashPattern({m_pattern, m_pattern});
        p.setPen(pen);
        // The half-pixel inset puts the 1-pixel line on pixels inside the widget, so all four
        // edges show.
        p.drawRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }

private:
    qreal m_pattern;
    QColor m_color;
};

int hexDigit(QChar c)
{
    const char16_t u = c.unicode();
    if (u >= u'0' && u <= u'9')
        return u - u'0';
    if (u >= u'a' && u <= u'f')
        return u - u'a' + 10;
    if (u >= u'A' && u <= u'F')
        return u - u'A' + 10;
    // Anything that is not a hex digit gives -1, which ends the parse.
    return -1;
}

} // namespace

QColor Extension::colorFromHex(const QString &hexString)
{
    int begin = 0;
    int end = int(hexString.size());
    // Trims anything that is not a letter or digit from both ends, so "#3688D2;" becomes "3688D2".
    while (begin < end && !hexString.at(begin).isLetterOrNumber())
        ++begin;
    while (end > begin && !hexString.at(end - 1).isLetterOrNumber())
        --end;
    const QString hex = hexString.mid(begin, end - begin);

    int i = 0;
    if (hex.size() >= 2 && hex.at(0) == QLatin1Char('0') &&
        (hex.at(1) == QLatin1Char('x') || hex.at(1) == QLatin1Char('X')))
        i = 2;
    quint64 value = 0;
    for (; i < hex.size(); ++i) {
        const int digit = hexDigit(hex.at(i));
        if (digit < 0)
            break;
        // Clamped to 32 bits, so an overlong string cannot overflow the value.
        value = std::min<quint64>((value << 4) | quint64(digit), 0xFFFFFFFFull);
    }
    const quint32 v = quint32(value);

    int r = 0, g = 0, b = 0, a = 255;
    // Chosen by length. With 3 digits, each digit times 17 gives its channel, so "F80" becomes
    // 255, 136, 0. With 6 digits the value is RRGGBB, and with 8 it is AARRGGBB. Any other length
    // gives opaque black.
    switch (hex.size()) {
    case 3:
        r = int((v >> 8) * 17) & 0xFF;
        g = int(((v >> 4) & 0xF) * 17);
        b = int((v & 0xF) * 17);
        break;
    case 6:
        r = int((v >> 16) & 0xFF);
        g = int((v >> 8) & 0xFF);
        b = int(v & 0xFF);
        break;
    case 8:
        a = int(v >> 24);
        r = int((v >> 16) & 0xFF);
        g = int((v >> 8) & 0xFF);
        b = int(v & 0xFF);
        break;
    default:
        break;
    }
    return QColor(r, g, b, a);
}

bool Extension::isValidEmail(const QString &text)
{
    // Static, so the pattern is compiled only once.
    static const QRegularExpression pattern(
        QRegularExpression::anchoredPattern(QStringLiteral(
            R"(^[a-zA-Z0-9.!#$%&'*+/=?^_`{|}~-]+@[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?)"
            R"((?:\.[a-zA-Z0-9](?:[a-zA-Z0-9-]{0,61}[a-zA-Z0-9])?)*$)")),
        QRegularExpression::CaseInsensitiveOption);
    return pattern.match(text).hasMatch();
}

QDateTime Extension::dateAt(const QDateTime &date, int hour, const QTimeZone &zone)
{
    const QDate day = date.toTimeZone(zone).date();
    // floor, so hours outside 0 to 23 move to other days: 30 gives the next day at 6, and -2 gives
    // the day before at 22.
    const int days = int(std::floor(hour / 24.0));
    const int h = hour - days * 24;
    return QDateTime(day.addDays(days), QTime(h, 0, 0), zone);
}

void Extension::addDashedBorder(QWidget *view, qreal pattern, const QColor &color)
{
    if (view)
        new DashedBorder(view, pattern, color); // owned by `view`
}

void Extension::roundCorners(QWidget *view, int corners, qreal radius)
{
    if (!view)
        return;
    const QRectF r = view->rect();
    QPainterPath path;
    // arcTo takes the bounding box of the whole circle, so each corner uses twice the radius.
    const qreal d = 2 * radius;
    // When the top-left corner is rounded, the path starts where that corner's arc ends on the top
    // edge.
    path.moveTo(r.left() + ((corners & TopLeft) ? radius : 0), r.top());
    if (corners & TopRight)
        path.arcTo(r.right() - d, r.top(), d, d, 90, -90);
    else
        path.lineTo(r.topRight());
    if (corners & BottomRight)
        path.arcTo(r.right() - d, r.bottom() - d, d, d, 0, -90);
    else
        path.lineTo(r.bottomRight());
    if (corners & BottomLeft)
        path.arcTo(r.left(), r.bottom() - d, d, d, 270, -90);
    else
        path.lineTo(r.bottomLeft());
    if (corners & TopLeft)
        path.arcTo(r.left(), r.top(), d, d, 180, -90);
    else
        path.lineTo(r.topLeft());
    path.closeSubpath();
    // The mask is computed from the widget's size at this moment.
    view->setMask(QRegion(path.toFillPolygon().toPolygon()));
}

QString Extension::documentsFolder()
{
    if (!appinternal::documentsFolder().isEmpty())
        return appinternal::documentsFolder();
    return QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
}

QString Extension::exportAsPdf(QWidget *view, QString *error)
{
    auto fail = [error](const QString &why) {
        if (error)
            *error = why;
        return QString();
    };
    if (!view || view->width() <= 0 || view->height() <= 0)
        return fail(QStringLiteral("There is nothing to draw."));
    QByteArray data;
    {
        // The block ends the painter, the writer and the buffer before `data` is saved, so the PDF
        // is complete.
        QBuffer buffer(&data);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(72); // one view pixel is one PDF point
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        // The page is the view's size in points: a 600 by 800 view gives a 600 by 800 point page.
        writer.setPageSize(QPageSize(QSizeF(view->size()), QPageSize::Point));
        QPainter painter;
        if (!painter.begin(&writer))
            return fail(QStringLiteral("The page cannot be drawn."));
        view->render(&painter);
        painter.end();
    }
    const QString folder = documentsFolder();
    // Checked after drawing, so an export with no folder fails with its own reason.
    if (folder.isEmpty())
        return fail(QStringLiteral("There is no documents folder."));
    // An earlier export stays: the next one is "viewPdf (2).pdf", and so on. A folder made for
    // it goes again if it cannot be written.
    QString why;
    const QString path = platform::saveNewFile(QDir(folder).filePath(QStringLiteral("viewPdf.pdf")),
                                               data, &why, platform::MissingFolder::Make);
    // An empty path means the save failed, and saveNewFile's reason is passed on.
    return path.isEmpty() ? fail(why) : path;
}

QString &appinternal::documentsFolder()
{
    // Empty until set through the returned reference; documentsFolder uses it whenever it is not
    // empty.
    static QString path;
    return path;
}
