// The complaint list row: its two outlets by name, the name showing store text as characters.

#include "app/complaintTableViewCell.h"

#include <QLabel>
#include <gtest/gtest.h>

namespace {

TEST(ComplaintCell, NameAndSelectionImage)
{
    complaintTableViewCell cell;
    auto *name = cell.findChild<QLabel *>(QStringLiteral("name"));
    ASSERT_EQ(name, cell.name);
    EXPECT_EQ(cell.findChild<QLabel *>(QStringLiteral("image_select")), cell.image_select);
    cell.name->setText(QStringLiteral("<img src=\"/dev/zero\">Neck"));
    EXPECT_EQ(cell.name->textFormat(), Qt::PlainText);
    EXPECT_FALSE(cell.image_select->isHidden());
}

} // namespace
