// Store text as labels show it, and which stored addresses may be loaded at all.

#include "platform/StoreText.h"

#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

TEST(StoreTextTest, LabelsShowStoreTextAsThePlainCharacters)
{
    struct Case
    {
        const char *name;
        QString stored;
        QString shown;
    };
    const QString longText(5000, QLatin1Char('x'));
    const std::vector<Case> cases = {
        {"markup", "<b>Bold</b><img src=x>", "<b>Bold</b><img src=x>"},
        {"image of a device", "<img src=\"/dev/zero\">", "<img src=\"/dev/zero\">"},
        {"NUL dropped", QStringLiteral("A") + QChar(0) + QStringLiteral("B"), "AB"},
        {"cut with an ellipsis", longText,
         longText.left(platform::kMaxStoreTextLength - 1) + QChar(0x2026)},
        {"empty", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QLabel label;
        label.setTextFormat(Qt::RichText); // whatever the label was set to before
        platform::setStoreText(&label, c.stored);
        EXPECT_EQ(label.textFormat(), Qt::PlainText);
        EXPECT_EQ(label.text(), c.shown);
    }
    platform::setStoreText(static_cast<QLabel *>(nullptr), QStringLiteral("nothing happens"));

    // A button title: "&" is shown, not taken as a keyboard shortcut.
    QPushButton button;
    platform::setStoreText(&button, QStringLiteral("R&D <b>x</b>") + QChar(0));
    EXPECT_EQ(button.text(), QStringLiteral("R&&D <b>x</b>"));
}

TEST(StoreTextTest, IsolatedNamesStayOneRunAndLeaveRoomForWhatFollows)
{
    const QString rtl = QStringLiteral("\u0645\u0631\u064A\u0645");
    EXPECT_EQ(platform::isolated(rtl) + QStringLiteral(" (F)"),
              QChar(0x2068) + rtl + QChar(0x2069) + QStringLiteral(" (F)"));
    const QString huge = platform::isolated(QString(100000, QLatin1Char('W')) + QChar(0));
    EXPECT_EQ(huge.size(), platform::kMaxIsolatedLength + 2);
    EXPECT_TRUE(huge.endsWith(QStringLiteral("\u2026\u2069")));
    QLabel label;
    platform::setStoreText(&label, huge + QStringLiteral(" (F)"));
    EXPECT_TRUE(label.text().endsWith(QStringLiteral(" (F)")));
}

TEST(StoreTextTest, OnlyObjectStorageAndHttpAddressesAreLoadable)
{
    struct Case
    {
        const char *address;
        bool loadable;
    };
    const Case cases[] = {
        {"velmora-object:///patients/p1.jpg?token=abc", true},
        {"https://clinic.example.org/p1.jpg", true},
        {"http://10.0.0.5/p1.jpg", true},
        {"  https://clinic.example.org/p1.jpg  ", true},
        {"velmora-object://patients/p1.jpg?token=abc", false}, // path in the host part
        {"file:///dev/zero", false},
        {"file:///etc/passwd", false},
        {"/etc/passwd", false},
        {"qrc:/images/flag1.svg", false},
        {":/images/flag1.svg", false},
        {"data:image/png;base64,iVBORw0KGgo=", false},
        {"javascript:alert(1)", false},
        {"ftp://example.org/a.png", false},
        {"http:///no-host", false},
        {"<img src=\"/dev/zero\">", false},
        {"", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(!platform::loadableStoreAddress(QString::fromUtf8(c.address)).isEmpty(),
                  c.loadable);
    }
}

} // namespace
