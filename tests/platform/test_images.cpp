/*
 * Checks the bundled image lookup in two ways. First, every name the screens use must give a
 * non-null 64x64 pixmap with visible drawing and a non-null icon. Second, lookups must match names
 * exactly, ignore an extension, and scale to a requested size. An unknown name must warn just
 * once, whether it comes through `named` or `icon`.
 */
#include "platform/Images.h"

#include <QtGlobal>

#include <gtest/gtest.h>

using platform::Images;

namespace {

// Warnings gathered by `collect` while it is the installed handler; the test clears this before it
// starts capturing.
QStringList g_warnings;

// Message handler that keeps only warning-level messages, so debug or info output from the lookups
// cannot change the count.
void collect(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    if (type == QtWarningMsg)
        g_warnings << message;
}

TEST(Images, EveryNameTheScreensUseIsBundled)
{
    const char *names[] = {// row status and flag
                           "booked", "confirmed", "checkedin", "consulting", "checkedout",
                           "no_show", "flag0", "flag1", "default_user", "notes", "call",
                           // swipe actions
                           "consentform", "viewcasesheet", "paymentIcon", "Reschedule",
                           "confirm_tick", "noshow", "checkin", "engage", "checkout", "reinstate",
                           "letters", "cancelappointment", "editcategory",
                           // controls
                           "select", "unselect", "active", "inactive", "down_arrow", "filter",
                           "add", "eye_open", "eye_closed", "tick", "untick", "checkbox_enable",
                           "checkbox_disable", "oval",
                           // tabs, sign-in, catalogue, billing
                           "tab_dayboard", "tab_calendar", "tab_settings", "logo", "region_default",
                           "placeholder", "therapy", "consultation", "temperorySignature"};
    for (const char *name : names) {
        // Tags any failure in this loop with the image name, since one loop covers all of them.
        SCOPED_TRACE(name);
        const QPixmap pixmap = Images::named(QLatin1String(name));
        ASSERT_FALSE(pixmap.isNull());
        // Compared in device-independent pixels, so a high-DPI pixmap with a larger pixel size
        // still counts as 64x64.
        EXPECT_EQ(pixmap.deviceIndependentSize().toSize(), QSize(64, 64));
        // Not blank: something is drawn.
        const QImage image = pixmap.toImage();
        // Counts every second pixel in each direction whose alpha is above 128. At pixel ratio 1 a
        // 64x64 image gives 32x32 = 1024 samples, and more than 20 opaque ones counts as drawn
        // rather than blank.
        int opaque = 0;
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2)
                opaque += qAlpha(image.pixel(x, y)) > 128;
        EXPECT_GT(opaque, 20);
        EXPECT_FALSE(Images::icon(QLatin1String(name)).isNull());
    }
}

TEST(Images, NamesAreExactAndUnknownOnesWarnOnce)
{
    // "placeholder.png" must resolve like "placeholder", since the lookup drops the extension.
    EXPECT_FALSE(Images::named("placeholder.png").isNull()) << "the extension is ignored";
    EXPECT_EQ(Images::named("flag1", QSize(24, 24)).deviceIndependentSize().toSize(),
              QSize(24, 24));
    EXPECT_TRUE(Images::exists("Reschedule"));

    g_warnings.clear();
    // The handler is installed only around the lookups expected to warn, and the previous one is
    // restored before the assertions, so gtest's own output is never captured.
    const QtMessageHandler previous = qInstallMessageHandler(collect);
    const QPixmap unknown = Images::named("no_such_image");
    const QPixmap again = Images::named("no_such_image");
    const QIcon icon = Images::icon("no_such_image");
    const QPixmap wrongCase = Images::named("reschedule");
    const QPixmap escape = Images::named("../images/booked");
    qInstallMessageHandler(previous);

    EXPECT_TRUE(unknown.isNull());
    EXPECT_TRUE(again.isNull());
    EXPECT_TRUE(icon.isNull());
    EXPECT_TRUE(wrongCase.isNull());
    EXPECT_TRUE(escape.isNull());
    // Three warnings in all. "no_such_image" warns once across two `named` calls and one `icon`
    // call, and the wrong-case name and the relative path warn once each.
    EXPECT_EQ(g_warnings.size(), 3) << g_warnings.join('\n').toStdString();
}

} // namespace
