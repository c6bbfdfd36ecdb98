/*
 * Table-driven tests of the Extension helpers, each calling one static function and checking its
 * result: hex colour parsing, email checks, turning a day and an hour into a time in a given zone,
 * corner masks and dashed borders on a plain widget, and PDF export into a documents folder. The
 * export test points that folder at a temporary directory first and clears it again at its end, so
 * its files never reach the real folder.
 */
#include "app/Extension.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QWidget>
#include <gtest/gtest.h>

namespace {

// One input string with the colour channels expected from it, compared channel by channel so a
// failure names both the channel and the input.
struct HexCase
{
    const char *text;
    int r, g, b, a;
};

TEST(Extension, ColorFromHex)
{
    // Surrounding spaces and the leading hash are both accepted. Three digits double each one, so
    // "abc" gives aa, bb, cc, that is 170, 187, 204. Eight digits put alpha first, so "80FF0000"
    // is red at alpha 128. The five-digit and empty inputs give opaque black, six "z"s opaque
    // black and eight "z"s transparent black.
    const HexCase cases[] = {
        {"#0185F9", 1, 133, 249, 255},
        {"  #0185F9  ", 1, 133, 249, 255},
        {"0185F9", 1, 133, 249, 255},
        {"abc", 170, 187, 204, 255},
        {"80FF0000", 255, 0, 0, 128},
        {"12345", 0, 0, 0, 255},
        {"", 0, 0, 0, 255},
        {"zzzzzz", 0, 0, 0, 255},
        {"zzzzzzzz", 0, 0, 0, 0},
        {"12G456", 0, 0, 18, 255},
        {"3688D2", 0x36, 0x88, 0xD2, 255},
    };
    for (const HexCase &c : cases) {
        const QColor color = Extension::colorFromHex(QString::fromLatin1(c.text));
        EXPECT_EQ(color.red(), c.r) << c.text;
        EXPECT_EQ(color.green(), c.g) << c.text;
        EXPECT_EQ(color.blue(), c.b) << c.text;
        EXPECT_EQ(color.alpha(), c.a) << c.text;
    }
}

TEST(Extension, IsValidEmail)
{
    // A domain label of 63 characters passes and one of 64 fails, so these two cases pin the label
    // length limit.
    const QString label63(63, QLatin1Char('a'));
    const QString label64(64, QLatin1Char('a'));
    // Dots in the local part pass wherever they stand. The domain may not start or end a label
    // with a hyphen, hold an empty label or end in a dot. Any space, a second @, a trailing
    // newline or an empty local part fails.
    const struct
    {
        QString text;
        bool valid;
    } cases[] = {
        {"reception@clinic", true},       {"a.b@clinic.example", true},
        {"a..b@clinic.example", true},    {".ab.@clinic.example", true},
        {"Front.Desk@Clinic.COM", true},  {"x@" + label63 + ".com", true},
        {"x@" + label64 + ".com", false}, {"x@-clinic.com", false},
        {"x@clinic-.com", false},         {"x@clinic..com", false},
        {"x@clinic.com.", false},         {"x y@clinic.com", false},
        {"x@clinic.com ", false},         {"x@y@clinic.com", false},
        {"x@clinic.com\n", false},        {"", false},
        {"@clinic.com", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Extension::isValidEmail(c.text), c.valid) << c.text.toStdString();
}

TEST(Extension, DateAtHour)
{
    // Berlin changes its offset for daylight saving and Kolkata keeps one fixed offset, so the
    // cases cover both kinds of zone.
    const QTimeZone berlin("Europe/Berlin");
    const QTimeZone kolkata("Asia/Kolkata");
    const struct
    {
        QDateTime date;
        int hour;
        QTimeZone zone;
        QDateTime expected;
    } cases[] = {
        // hour 24 on a month's last day is the next month's first midnight
        {QDateTime(QDate(2026, 1, 31), QTime(15, 42, 10, 500), berlin), 24, berlin,
         QDateTime(QDate(2026, 2, 1), QTime(0, 0), berlin)},
        {QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59), kolkata), 24, kolkata,
         QDateTime(QDate(2027, 1, 1), QTime(0, 0), kolkata)},
        // fractions of a second are dropped
        {QDateTime(QDate(2026, 6, 10), QTime(15, 42, 10, 999), kolkata), 9, kolkata,
         QDateTime(QDate(2026, 6, 10), QTime(9, 0), kolkata)},
        {QDateTime(QDate(2026, 6, 10), QTime(0, 0), kolkata), 0, kolkata,
         QDateTime(QDate(2026, 6, 10), QTime(0, 0), kolkata)},
        // the day is the local day of the zone asked for, not of UTC
        {QDateTime(QDate(2026, 6, 10), QTime(20, 0), QTimeZone::utc()), 0, kolkata,
         QDateTime(QDate(2026, 6, 11), QTime(0, 0), kolkata)},
        // the day of a daylight-saving change is 23 hours long
        {QDateTime(QDate(2026, 3, 29), QTime(12, 0), berlin), 24, berlin,
         QDateTime(QDate(2026, 3, 30), QTime(0, 0), berlin)},
    };
    for (const auto &c : cases) {
        const QDateTime got = Extension::dateAt(c.date, c.hour, c.zone);
        EXPECT_EQ(got.toMSecsSinceEpoch(), c.expected.toMSecsSinceEpoch())
            << c.date.toString(Qt::ISODateWithMs).toStdString() << " hour " << c.hour;
    }
    // Midnight to midnight on the Berlin changeover day, 29 March 2026, is 23 * 3600 = 82800
    // seconds. So hour 24 is the next day's midnight and not 24 hours after this day's midnight.
    const QDateTime dstDay(QDate(2026, 3, 29), QTime(12, 0), berlin);
    EXPECT_EQ(Extension::dateAt(dstDay, 0, berlin).secsTo(Extension::dateAt(dstDay, 24, berlin)),
              23 * 3600);
}

TEST(Extension, RoundCornersMasksOnlyTheChosenCornersAtTheSizeOfTheCall)
{
    QWidget view;
    view.resize(200, 100);
    // Only the two named corners are cut. The points one pixel in from them fall outside the mask,
    // while the other two corners and the centre stay inside.
    Extension::roundCorners(&view, Extension::TopLeft | Extension::BottomRight, 20);
    const QRegion mask = view.mask();
    EXPECT_FALSE(mask.contains(QPoint(1, 1)));    // rounded
    EXPECT_TRUE(mask.contains(QPoint(198, 1)));   // square
    EXPECT_TRUE(mask.contains(QPoint(1, 98)));    // square
    EXPECT_FALSE(mask.contains(QPoint(198, 98))); // rounded
    EXPECT_TRUE(mask.contains(QPoint(100, 50)));

    // The mask is built once, at 200x100, so a point beyond that area stays outside it after the
    // resize.
    view.resize(400, 300); // the mask keeps its old size
    EXPECT_FALSE(view.mask().contains(QPoint(300, 200)));
}

TEST(Extension, EveryDashedBorderCallAddsOneMore)
{
    QWidget view;
    view.resize(120, 80);
    // Two calls leave two child borders, so the second call adds to the first instead of replacing
    // it. The first border spans the whole 120x80 view and lets mouse events through to the view
    // beneath.
    Extension::addDashedBorder(&view, 4, Qt::gray);
    Extension::addDashedBorder(&view, 4, Qt::gray);
    const QList<QWidget *> borders = view.findChildren<QWidget *>();
    ASSERT_EQ(borders.size(), 2);
    EXPECT_EQ(borders.first()->geometry(), QRect(0, 0, 120, 80));
    EXPECT_TRUE(borders.first()->testAttribute(Qt::WA_TransparentForMouseEvents));
}

TEST(Extension, ExportAsPdfWritesOnePageOfTheViewSize)
{
    QTemporaryDir dir;
    // Exports go to this folder while it is set, and by the end of the test the folder holds
    // exactly the two exported files.
    Extension::setDocumentsFolderForTesting(dir.path());
    QLabel view(QStringLiteral("Billing report"));
    view.resize(400, 300);

    const QString first = Extension::exportAsPdf(&view);
    ASSERT_EQ(first, dir.filePath(QStringLiteral("viewPdf.pdf")));
    const QByteArray firstBytes = [&] {
        QFile f(first);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    // A later export takes the next free name; the earlier one stays as it was.
    view.setText(QStringLiteral("Second"));
    // The first file is read back byte for byte after this export, so the new file must not
    // overwrite it.
    const QString second = Extension::exportAsPdf(&view);
    ASSERT_EQ(second, dir.filePath(QStringLiteral("viewPdf (2).pdf")));
    QFile kept(first);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), firstBytes);

    QFile file(second);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray pdf = file.readAll();
    EXPECT_TRUE(pdf.startsWith("%PDF"));
    // Matching "/Type /Page" followed by a newline, a return or a space keeps "/Type /Pages" out
    // of the count, so exactly one page object must be present.
    EXPECT_EQ(pdf.count("/Type /Page\n") + pdf.count("/Type /Page\r") + pdf.count("/Type /Page "),
              1);
    // The media box is measured in PDF points and must equal the 400x300 widget size, one point
    // per pixel.
    const auto box = QRegularExpression(QStringLiteral(R"(/MediaBox \[0 0 ([0-9.]+) ([0-9.]+)\])"))
                         .match(QString::fromLatin1(pdf));
    ASSERT_TRUE(box.hasMatch());
    EXPECT_DOUBLE_EQ(box.captured(1).toDouble(), 400.0);
    EXPECT_DOUBLE_EQ(box.captured(2).toDouble(), 300.0);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files),
              (QStringList{QStringLiteral("viewPdf (2).pdf"), QStringLiteral("viewPdf.pdf")}));

    // An unusable folder together with a zero-sized view makes the export return an empty path
    // instead of a file name.
    Extension::setDocumentsFolderForTesting(dir.filePath(QStringLiteral("missing/\0bad")));
    QWidget empty;
    empty.resize(0, 0);
    EXPECT_TRUE(Extension::exportAsPdf(&empty).isEmpty());
    // Clears the folder before the test ends, because the temporary directory is removed when dir
    // goes out of scope.
    Extension::setDocumentsFolderForTesting({});
}

} // namespace
