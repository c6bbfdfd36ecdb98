// The props screens and the billing search list: stock colours, list contents on odd records,
// the screens each one opens, and the two list screens as tabs of the main tab bar.

#include "support/BillingFixture.h"

#include "billing/BillingDetailVC.h"
#include "billing/BillingReportsViewController.h"
#include "billing/BillingSearchVC.h"
#include "billing/MaterialsScreen.h"
#include "billing/PropsDetailsViewController.h"
#include "billing/PropsViewController.h"
#include "billing/StockColour.h"
#include "billing/inventoryStockViewController.h"
#include "billing/propsDeatilVC.h"

#include "app/SettingsVC.h"
#include "calendar/WeekViewController.h"
#include "platform/TabBarController.h"

#include <QLabel>
#include <QPushButton>

using namespace billing;

// Pins the colour thresholds. A quantity of 40 or less, zero and negatives included, is red; 41 to
// 99 is amber; 100 and up is green. A leading zero or plus sign still parses, so "007" is 7 and
// red and "+150" is green. An absent quantity (nullopt) is red, but an empty string is unknown.
// Text that is not a whole signed 64-bit integer gives kStockUnknown: letters, a leading space, a
// decimal, a lone sign, other-script digits, or one past the 64-bit maximum.
TEST(StockColour, ByQuantityText)
{
    const struct
    {
        std::optional<QString> qty;
        QColor colour;
    } cases[] = {
        {QStringLiteral("0"), kStockRed},
        {QStringLiteral("40"), kStockRed},
        {QStringLiteral("-5"), kStockRed},
        {QStringLiteral("007"), kStockRed},
        {std::nullopt, kStockRed}, // counts as "1"
        {QStringLiteral("41"), kStockAmber},
        {QStringLiteral("99"), kStockAmber},
        {QStringLiteral("100"), kStockGreen},
        {QStringLiteral("101"), kStockGreen},
        {QStringLiteral("+150"), kStockGreen},
        {QStringLiteral("9223372036854775807"), kStockGreen},
        {QStringLiteral("-9223372036854775808"), kStockRed},
        {QStringLiteral("9223372036854775808"), kStockUnknown}, // out of range
        {QStringLiteral("abc"), kStockUnknown},
        {QString(), kStockUnknown},
        {QStringLiteral(" 50"), kStockUnknown},
        {QStringLiteral("12.5"), kStockUnknown},
        {QStringLiteral("+"), kStockUnknown},
        {QStringLiteral("٥٠"), kStockUnknown}, // digits of another script
    };
    for (const auto &c : cases) {
        // Absent quantities are traced as "<absent>" so a failure names them apart from the
        // empty-string case.
        SCOPED_TRACE(c.qty.value_or(QStringLiteral("<absent>")).toStdString());
        // Colours are compared exactly, so a near-miss shade fails as surely as a wrong band.
        EXPECT_EQ(stockColour(c.qty), c.colour);
    }
}

// Checks that a reused table cell takes the colour of its new row and does not keep the one it was
// last given.
TEST_F(BillingFixture, InventoryCellReusedFromGreenToANonInteger)
{
    writeResource(QStringLiteral("propsmaterials"),
                  R"([{"name":"Foam roller","qty":"150","amount":"₹890"},
                      {"name":"Gel pack","qty":"abc","amount":"₹350"},
                      {"name":"Tape"}])");
    auto *vc = open<inventoryStockViewController>(QStringLiteral("inventory"));
    ASSERT_NE(vc, nullptr);
    // The inventory screen is a dimmed overlay: 0.6 × 255 rounds to an alpha of 153.
    EXPECT_EQ(vc->backgroundColor().alpha(), qRound(0.6 * 255));
    platform::TableView *table = vc->tbl_material;
    // At 80 pixels only one row fits, so scrolling to the next row must hand back the same cell
    // object, which the later ASSERT_EQ checks.
    table->setFixedHeight(80); // one row in view: the next row reuses its cell
    platform::testing::drainEvents();
    table->scrollToRow({0, 0}, platform::TableView::ScrollPosition::Top);
    auto *green = qobject_cast<propMaterialTVC *>(table->cellForRowAtIndexPath({0, 0}));
    ASSERT_NE(green, nullptr);
    EXPECT_EQ(green->lbl_qty->property("textColor").value<QColor>(), kStockGreen);
    // This label reads the stock state even though the record carries an amount of ₹890.
    EXPECT_EQ(green->lbl_amount->text(), QStringLiteral("in stock")); // never the amount
    table->scrollToRow({0, 1}, platform::TableView::ScrollPosition::Top);
    auto *reused = qobject_cast<propMaterialTVC *>(table->cellForRowAtIndexPath({0, 1}));
    // Same pointer as the green row, so the unknown colour below proves the cell was recoloured on
    // reuse rather than left green.
    ASSERT_EQ(reused, green);
    EXPECT_EQ(reused->lbl_qty->text(), QStringLiteral("abc"));
    EXPECT_EQ(reused->lbl_qty->property("textColor").value<QColor>(), kStockUnknown);
    table->scrollToRow({0, 2}, platform::TableView::ScrollPosition::Top);
    auto *absent = qobject_cast<propMaterialTVC *>(table->cellForRowAtIndexPath({0, 2}));
    ASSERT_NE(absent, nullptr);
    // The third record has no qty at all. Its text is empty, but its colour is red, as with the
    // nullopt case of stockColour.
    EXPECT_EQ(absent->lbl_qty->text(), QString());
    EXPECT_EQ(absent->lbl_qty->property("textColor").value<QColor>(), kStockRed);
}

// The same cell class on the materials screen behaves differently. The amount is shown, the
// textColor property is never set (invalid, not merely default), and an image name that resolves
// to nothing leaves the pixmap null. Rows are 90 pixels high.
TEST_F(BillingFixture, MaterialsListShowsAmountsUncoloured)
{
    writeResource(QStringLiteral("propsmaterials"),
                  R"([{"name":"Foam roller","qty":"150","amount":"₹890","imageURL":"nothing"}])");
    auto *vc = open<propsDeatilVC>(QStringLiteral("propsDetail"));
    ASSERT_NE(vc, nullptr);
    auto *cell = qobject_cast<propMaterialTVC *>(vc->tbl_material->cellForRowAtIndexPath({0, 0}));
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->lbl_amount->text(), QString::fromUtf8("₹890"));
    EXPECT_FALSE(cell->lbl_qty->property("textColor").isValid());
    EXPECT_TRUE(cell->img_material->pixmap().isNull());
    EXPECT_EQ(vc->tbl_material->rectForRow({0, 0}).height(), 90);
}

// Each case writes one resource, opens the scene that reads it, and counts the rows of the first
// TableView found in it. One badly typed field empties the list, not just its own record.
// "paid":"yes" gives 0 rows, while true, false and a missing field give all 3. "sn":1 gives 0, but
// "sn":"1" beside a record without sn gives 2.
TEST_F(BillingFixture, ListsOnOddRecords)
{
    // Text where a JSON number or a string Boolean stands empties the whole list.
    const struct
    {
        const char *resource, *json, *scene;
        int rows;
    } cases[] = {
        {"propsSearch", R"([{"name":"A","paid":"yes"}])", "props", 0},
        {"propsSearch", R"([{"name":"A","materials_qty":3}])", "props", 0},
        {"propsSearch", R"([{"name":"A","paid":true},{"name":"B","paid":false},{"name":"C"}])",
         "props", 3},
        {"propdetails", R"([{"sn":1,"name":"Band"}])", "propdetails", 0},
        {"propdetails", R"([{"sn":"1"},{"name":"Band","sold":"4"}])", "propdetails", 2},
        {"billingSearch", R"([{"name":"A","amount_paid":500}])", "billingsearch", 0},
        {"billingSearch", R"([])", "billingsearch", 0},
        {"propsmaterials", R"([{"qty":12}])", "propsDetail", 0},
        {"propsmaterials", R"([{"qty":12}])", "inventory", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.scene) + " " + c.json);
        writeResource(QString::fromLatin1(c.resource), c.json);
        platform::ViewController *vc = openScene(QString::fromLatin1(c.scene));
        ASSERT_NE(vc, nullptr);
        auto *table = vc->findChild<platform::TableView *>();
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(table->numberOfRows(0), c.rows);
        // The screen is closed without animation and events are drained, so the next case opens
        // its scene anew.
        vc->dismiss(false);
        platform::testing::drainEvents();
    }
}

// The first record carries only a name; the second carries every field, so missing fields and full
// rows are checked side by side.
TEST_F(BillingFixture, BillingSearchRowsAndWhatTheyOpen)
{
    writeResource(
        QStringLiteral("billingSearch"),
        R"([{"name":"Asha"},{"name":"Asha","sex":"F","patientID":"VEL1","receipt_no":"R-9",
                      "amount_paid":"₹1,200","age":"34","imageURL":"patient_2"}])");
    auto *vc = open<BillingSearchVC>(QStringLiteral("billingsearch"));
    ASSERT_NE(vc, nullptr);
    auto *bare =
        qobject_cast<billingSearchTVC *>(vc->tbl_search_billing->cellForRowAtIndexPath({0, 0}));
    auto *full =
        qobject_cast<billingSearchTVC *>(vc->tbl_search_billing->cellForRowAtIndexPath({0, 1}));
    ASSERT_TRUE(bare && full);
    // U+2068 and U+2069 are the Unicode first-strong isolate and pop-directional-isolate marks.
    // The name is wrapped in them, and the sex follows in parentheses, which stay empty, " ()",
    // when sex is absent.
    const QString isolatedAsha = QChar(0x2068) + QStringLiteral("Asha") + QChar(0x2069);
    EXPECT_EQ(bare->lbl_patientname->text(), isolatedAsha + QStringLiteral(" ()"));
    EXPECT_EQ(bare->lbl_amount_paid->text(), QString());
    EXPECT_TRUE(bare->img_user->pixmap().isNull());
    EXPECT_EQ(full->lbl_patientname->text(), isolatedAsha + QStringLiteral(" (F)"));
    EXPECT_EQ(full->lbl_amount_paid->text(), QString::fromUtf8("₹1,200"));
    EXPECT_EQ(full->lbl_receipt_no->text(), QStringLiteral("R-9"));
    EXPECT_FALSE(full->img_user->pixmap().isNull());

    // Tapping the full row presents the detail screen. After its back, billingReport presents the
    // reports screen from the same list.
    vc->tbl_search_billing->tapRow({0, 1});
    platform::testing::drainEvents();
    auto *detail = qobject_cast<BillingDetailVC *>(vc->presentedViewController());
    ASSERT_NE(detail, nullptr);
    detail->back();
    platform::testing::drainEvents();
    vc->billingReport();
    platform::testing::drainEvents();
    EXPECT_NE(qobject_cast<BillingReportsViewController *>(vc->presentedViewController()), nullptr);
}

// Walks the chain of props screens. A row tap opens the materials screen and propdetails opens the
// sold screen. inventory, called on the sold screen, opens stock over the current context with a
// cross-dissolve, so the screen beneath stays visible.
TEST_F(BillingFixture, PropsScreensLeadToOneAnother)
{
    writeResource(QStringLiteral("propsSearch"), R"([{"name":"A"},{"name":"B"}])");
    auto *props = open<PropsViewController>(QStringLiteral("props"));
    ASSERT_NE(props, nullptr);
    props->tbl_props->tapRow({0, 1});
    platform::testing::drainEvents();
    auto *materials = qobject_cast<propsDeatilVC *>(props->presentedViewController());
    ASSERT_NE(materials, nullptr);
    materials->back();
    platform::testing::drainEvents();
    props->propdetails();
    platform::testing::drainEvents();
    auto *sold = qobject_cast<PropsDetailsViewController *>(props->presentedViewController());
    ASSERT_NE(sold, nullptr);
    sold->inventory();
    platform::testing::drainEvents();
    auto *stock = qobject_cast<inventoryStockViewController *>(sold->presentedViewController());
    ASSERT_NE(stock, nullptr);
    EXPECT_EQ(stock->modalPresentationStyle(),
              platform::ModalPresentationStyle::OverCurrentContext);
    EXPECT_EQ(stock->modalTransitionStyle(), platform::ModalTransitionStyle::CrossDissolve);
    EXPECT_TRUE(sold->isVisible()); // beneath, through the dimmed ground
}

// After sign-in, the tab order is the calendar week at index 1, billing search at 2 and props at
// 3, with settings last. Index 0 is not checked here.
TEST_F(BillingFixture, ListScreensAreTabsAfterTheCalendar)
{
    ASSERT_TRUE(signIn());
    const auto tabs = tabBar()->viewControllers();
    ASSERT_GE(tabs.size(), 5);
    EXPECT_NE(qobject_cast<calendar::WeekViewController *>(tabs[1]), nullptr);
    EXPECT_NE(qobject_cast<BillingSearchVC *>(tabs[2]), nullptr);
    EXPECT_NE(qobject_cast<PropsViewController *>(tabs[3]), nullptr);
    EXPECT_NE(qobject_cast<SettingsVC *>(tabs.last()), nullptr);
}
