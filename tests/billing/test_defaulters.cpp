// The defaulters: ticks live in the records, Remove drops only rows ticked by the receptionist
// or stored ticked, also among rows never scrolled into view.

#include "support/BillingFixture.h"

#include "billing/DefaultersVC.h"

#include "app/SettingsVC.h"
#include "platform/TabBarController.h"

#include <QLabel>
#include <QPushButton>

using billing::DefaultersVC;

namespace {

// 60 rows; row 1 stored ticked, row 2 stored unticked, the others without "select".
QByteArray defaulters(int count)
{
    // The list is built as JSON text so that row 1 stores "select" true, row 2 stores false and
    // every other row leaves the key out. For example, count 3 gives rows for Patient 0, 1 and 2,
    // and only the last two carry "select".
    QByteArray json = "[";
    for (int i = 0; i < count; ++i) {
        // A comma goes before every row but the first, so a count of 0 gives "[]".
        if (i)
            json += ',';
        json += QStringLiteral(R"({"name":"Patient %1","patientid":"VEL%1"%2})")
                    .arg(i)
                    .arg(i == 1   ? QStringLiteral(R"(,"select":true)")
                         : i == 2 ? QStringLiteral(R"(,"select":false)")
                                  : QString())
                    .toUtf8();
    }
    return json + "]";
}

// Collects each record's name in list order, with an absent name as an empty string, so the whole
// list can be compared in one step after Remove.
QStringList names(const DefaultersVC *vc)
{
    QStringList out;
    for (const auto &r : vc->defaulterArray)
        out.append(r.name.value_or(QString()));
    return out;
}

} // namespace

class Defaulters : public BillingFixture
{
protected:
    // The 60-row resource is written before the screen opens, because the screen takes its records
    // from that resource when it is opened.
    DefaultersVC *openDefaulters()
    {
        writeResource(QStringLiteral("Defaulters"), defaulters(60));
        return open<DefaultersVC>(QStringLiteral("defaulters"));
    }
    // Scrolls the row into view before asking the table for its cell, so rows far down can be
    // reached too. Returns null when the cell there is not a DefaultersTVC.
    static QPushButton *tick(DefaultersVC *vc, int row)
    {
        vc->tbl_defaulters->scrollToRow({0, row});
        auto *cell = qobject_cast<billing::DefaultersTVC *>(
            vc->tbl_defaulters->cellForRowAtIndexPath({0, row}));
        return cell ? cell->btn_select : nullptr;
    }
};

TEST_F(Defaulters, OpensFromTheSettingsMenu)
{
    writeResource(QStringLiteral("Defaulters"), defaulters(3));
    // The settings screen becomes the window's root so its defaulters action has a controller to
    // present from. Draining events lets that presentation happen before presentedViewController
    // is read.
    auto settings = std::make_unique<SettingsVC>();
    SettingsVC *menu = settings.get();
    window()->setRootViewController(std::move(settings));
    menu->defaulters();
    platform::testing::drainEvents();
    auto *vc = qobject_cast<DefaultersVC *>(menu->presentedViewController());
    ASSERT_NE(vc, nullptr);
    EXPECT_EQ(vc->defaulterArray.size(), 3);
}

TEST_F(Defaulters, TicksAndRemove)
{
    DefaultersVC *vc = openDefaulters();
    ASSERT_NE(vc, nullptr);
    ASSERT_EQ(vc->defaulterArray.size(), 60);
    // The stored tick shows; a row that was never shown keeps its absent "select".
    QPushButton *stored = tick(vc, 1);
    ASSERT_NE(stored, nullptr);
    EXPECT_TRUE(stored->property("ticked").toBool());
    EXPECT_FALSE(vc->defaulterArray.at(59).select.has_value());

    // Tick twice: not ticked; tick once: ticked.
    QPushButton *twice = tick(vc, 0);
    // Two taps turn the tick on and back off, so row 0 ends with an explicit false rather than its
    // absent value.
    platform::uitest::tap(twice);
    platform::uitest::tap(twice);
    EXPECT_EQ(vc->defaulterArray.at(0).select, false);
    EXPECT_FALSE(twice->property("ticked").toBool());
    platform::uitest::tap(tick(vc, 3));
    EXPECT_EQ(vc->defaulterArray.at(3).select, true);

    // Remove drops row 1, which was stored ticked, and row 3, which was ticked here. Rows 0 and 2
    // hold false, so 58 of the 60 rows stay.
    platform::uitest::tap(vc->findChild<QPushButton *>(QStringLiteral("btn_remove")));
    QStringList expected;
    for (int i = 0; i < 60; ++i) {
        if (i != 1 && i != 3)
            expected.append(QStringLiteral("Patient %1").arg(i));
    }
    EXPECT_EQ(names(vc), expected);
    EXPECT_EQ(vc->tbl_defaulters->numberOfRows(0), 58);

    // Unticking a stored tick keeps the row; the buttons carry their new indexes.
    QPushButton *moved = tick(vc, 2); // "Patient 4"
    // After the removal, Patient 4 sits at index 2, and its button's tag follows that new index,
    // so a tap changes the right record.
    EXPECT_EQ(moved->property("tag").toInt(), 2);
    platform::uitest::tap(moved);
    EXPECT_EQ(vc->defaulterArray.at(2).name, QStringLiteral("Patient 4"));
    EXPECT_EQ(vc->defaulterArray.at(2).select, true);
    // The second tap unticks it again, so the next Remove finds nothing ticked and the count stays
    // at 58.
    platform::uitest::tap(moved);
    platform::uitest::tap(vc->findChild<QPushButton *>(QStringLiteral("btn_remove")));
    EXPECT_EQ(vc->defaulterArray.size(), 58);
}

TEST_F(Defaulters, RemovingEverythingLeavesAnEmptyList)
{
    writeResource(QStringLiteral("Defaulters"),
                  R"([{"name":"A","select":true},{"name":"B","select":true}])");
    DefaultersVC *vc = open<DefaultersVC>(QStringLiteral("defaulters"));
    ASSERT_NE(vc, nullptr);
    vc->remove();
    EXPECT_TRUE(vc->defaulterArray.isEmpty());
    // A second remove on an already empty list leaves it empty, and the table at zero rows.
    vc->remove();
    EXPECT_TRUE(vc->defaulterArray.isEmpty());
    EXPECT_EQ(vc->tbl_defaulters->numberOfRows(0), 0);

    // A new screen starts from the resource again.
    vc->dismiss(false);
    // Draining events lets the dismissal finish before the next screen is opened.
    platform::testing::drainEvents();
    DefaultersVC *again = open<DefaultersVC>(QStringLiteral("defaulters"));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(names(again), (QStringList{QStringLiteral("A"), QStringLiteral("B")}));
}

TEST_F(Defaulters, WrongTypeEmptiesTheList)
{
    // One record with a string "select" leaves the screen with no records at all, not just one
    // skipped. Exactly one console line mentions Defaulters.
    writeResource(QStringLiteral("Defaulters"), R"([{"name":"A"},{"name":"B","select":"yes"}])");
    DefaultersVC *vc = open<DefaultersVC>(QStringLiteral("defaulters"));
    ASSERT_NE(vc, nullptr);
    EXPECT_TRUE(vc->defaulterArray.isEmpty());
    EXPECT_EQ(consoleLines().filter(QStringLiteral("Defaulters")).size(), 1);
}
