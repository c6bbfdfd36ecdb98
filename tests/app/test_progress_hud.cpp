// The progress banner keeps to the middle of its parent at 1/2.3 of its width, also after the
// parent is resized, and shows its text as written.

#include "app/ProgressHUD.h"

#include <QLabel>
#include <gtest/gtest.h>

TEST(ProgressHUD, StaysCentredAtItsShareOfTheParent)
{
    QWidget parent;
    parent.resize(1366, 1024);
    ProgressHUD hud(QStringLiteral("<b>Saving</b>"), &parent);
    parent.show();
    const struct
    {
        QSize parent;
        QRect frame;
    } cases[] = {{{1366, 1024}, {386, 487, 593, 50}}, {{1024, 768}, {289, 359, 445, 50}}};
    for (const auto &c : cases) {
        parent.resize(c.parent);
        EXPECT_EQ(hud.geometry(), c.frame) << c.parent.width();
    }
    EXPECT_EQ(hud.text(), QStringLiteral("<b>Saving</b>"));
    EXPECT_EQ(hud.findChild<QLabel *>()->textFormat(), Qt::PlainText);
}
