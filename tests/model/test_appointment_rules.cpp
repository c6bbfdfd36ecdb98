// The appointment rules against a real store: each refusal comes from the store, in the write's
// own transaction, with the receptionist's message, and leaves the stored visit as it was.

#include "model/AppointmentFields.h"
#include "model/AppointmentRules.h"

#include "cloud/SqliteBackend.h"
#include "cloud/support/StoreSuite.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace model;
using cloud::Data;
using cloud::Value;

namespace {

const QDate kDay(2026, 3, 2);
const QString kSlot = QStringLiteral("09:00AM - 10:00AM");
const QString kOtherSlot = QStringLiteral("10:00AM - 11:00AM");

// The store answers on its own thread; a loaded machine is given time.
constexpr int kAnswerMs = 30000;

bool waitFor(const std::function<bool()> &done)
{
    return storetest::waitFor(done, kAnswerMs);
}

// The error given to the completion, or nullopt on success.
std::optional<cloud::Error> await(const std::function<void(cloud::Completion)> &write)
{
    return storetest::await(write, kAnswerMs);
}

class Rules : public ::testing::Test
{
protected:
    void SetUp() override { m_db = open(); }

    std::unique_ptr<cloud::Firestore> open()
    {
        QString error;
        auto backend = cloud::SqliteBackend::open(m_dir.filePath(QStringLiteral("store")), &error);
        EXPECT_TRUE(backend) << error.toStdString();
        return std::make_unique<cloud::Firestore>(
            std::shared_ptr<cloud::Backend>(std::move(backend)));
    }
    cloud::CollectionReference appointments(cloud::Firestore *db = nullptr)
    {
        return (db ? *db : *m_db).collection(kAppointmentsCollection);
    }
    static AppointmentRules::SlotPlace place(const QString &slot)
    {
        return {QDateTime(kDay, QTime(0, 0)), QDateTime(kDay.addDays(1), QTime(0, 0)), slot};
    }
    static Data visit(const QString &slot, std::optional<Value> status = Value(0))
    {
        Data d{{AppointmentKey::appointmentDate,
                cloud::Timestamp::fromDateTime(QDateTime(kDay, QTime(9, 0)))},
               {AppointmentKey::appointmentTime, slot}};
        if (status)
            d.insert(AppointmentKey::appointmentStatus, *status);
        return d;
    }
    void put(const QString &id, const Data &data)
    {
        std::optional<bool> ok;
        appointments().document(id).setData(data, [&](const cloud::Error *e) { ok = !e; });
        ASSERT_TRUE(waitFor([&] { return ok.has_value(); }));
        ASSERT_TRUE(*ok);
    }
    std::optional<Data> stored(const QString &id)
    {
        std::optional<std::optional<Data>> out;
        appointments().document(id).getDocument(
            [&](const cloud::DocumentSnapshot *s, const cloud::Error *) {
                out = s && s->exists() ? std::optional<Data>(s->data()) : std::nullopt;
            });
        EXPECT_TRUE(waitFor([&] { return out.has_value(); }));
        return out.value_or(std::nullopt);
    }
    QTemporaryDir m_dir;
    std::unique_ptr<cloud::Firestore> m_db;
};

TEST_F(Rules, TheStoreRefusesWhatMayChangeRefuses)
{
    // One rule: the status the store accepts for a confirm or a move is the one mayChange
    // allows, whatever another desk stored after this one loaded the visit.
    const std::vector<std::optional<Value>> statuses = {std::nullopt, Value(),  Value(0),
                                                        Value(1),     Value(2), Value(3),
                                                        Value(4),     Value(5), Value(9)};
    for (std::size_t i = 0; i < statuses.size(); ++i) {
        const std::optional<Value> &status = statuses[i];
        const std::optional<qint64> read =
            status && status->isInt() ? std::optional<qint64>(status->toInt()) : std::nullopt;
        SCOPED_TRACE(::testing::Message() << "status #" << i);
        const bool allowed = AppointmentRules::mayChange(read);
        for (const bool moving : {false, true}) {
            put("v", visit(kSlot, status));
            const auto error = await([&](cloud::Completion done) {
                if (moving)
                    AppointmentRules::move(appointments(), "v", place(kOtherSlot),
                                           QDateTime(kDay, QTime(10, 0)), done);
                else
                    AppointmentRules::confirm(appointments(), "v", done);
            });
            if (allowed) {
                EXPECT_FALSE(error) << error->message.toStdString();
                continue;
            }
            ASSERT_TRUE(error);
            EXPECT_TRUE(AppointmentRules::isRefusal(&*error));
            EXPECT_EQ(error->message, AppointmentRules::begunMessage());
            EXPECT_EQ(stored("v"), visit(kSlot, status));
        }
    }
}

TEST_F(Rules, ASlotHoldsAtMostThreeAndABegunVisitStaysWhereItIs)
{
    put("a", visit(kSlot));
    put("b", visit(kSlot));
    put("c", visit(kSlot));
    put("elsewhere", visit(kOtherSlot));
    put("begun", visit(kOtherSlot, Value(std::int64_t(CheckedIn))));
    struct Case
    {
        const char *name;
        std::function<void(cloud::Completion)> write;
        QString id;
        QString message; // empty: written
    };
    const QDateTime at(kDay, QTime(9, 0));
    const std::vector<Case> cases = {
        {"a booking into a full slot",
         [&](cloud::Completion done) {
             AppointmentRules::book(appointments(), appointments().document("new"), place(kSlot),
                                    visit(kSlot), done);
         },
         "new", AppointmentRules::fullSlotMessage()},
        {"a move into a full slot",
         [&](cloud::Completion done) {
             AppointmentRules::move(appointments(), "elsewhere", place(kSlot), at, done);
         },
         "elsewhere", AppointmentRules::fullSlotMessage()},
        {"a begun visit into a full slot: the visit's own refusal comes first",
         [&](cloud::Completion done) {
             AppointmentRules::move(appointments(), "begun", place(kSlot), at, done);
         },
         "begun", AppointmentRules::begunMessage()},
        {"a move within the full slot, which counts the moved visit once",
         [&](cloud::Completion done) {
             AppointmentRules::move(appointments(), "a", place(kSlot), at.addSecs(60), done);
         },
         "a", QString()},
        {"a booking into a slot with room",
         [&](cloud::Completion done) {
             AppointmentRules::book(appointments(), appointments().document("new2"),
                                    place(kOtherSlot), visit(kOtherSlot), done);
         },
         "new2", QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<Data> before = stored(c.id);
        const auto error = await(c.write);
        if (c.message.isEmpty()) {
            EXPECT_FALSE(error) << error->message.toStdString();
            EXPECT_NE(stored(c.id), before);
            continue;
        }
        ASSERT_TRUE(error);
        EXPECT_TRUE(AppointmentRules::isRefusal(&*error));
        EXPECT_EQ(error->message, c.message);
        EXPECT_EQ(stored(c.id), before);
    }
    // A visit that is gone is a store failure, not a refusal.
    const auto gone = await(
        [&](cloud::Completion done) { AppointmentRules::confirm(appointments(), "gone", done); });
    ASSERT_TRUE(gone);
    EXPECT_EQ(gone->code, cloud::Error::Code::NotFound);
    EXPECT_FALSE(AppointmentRules::isRefusal(&*gone));
}

TEST_F(Rules, DesksBookingAtOnceFillTheSlotExactly)
{
    put("a", visit(kSlot));
    std::vector<std::unique_ptr<cloud::Firestore>> desks;
    for (int i = 0; i < 4; ++i)
        desks.push_back(open());
    int answered = 0, saved = 0, refused = 0;
    for (auto &desk : desks)
        for (int j = 0; j < 2; ++j)
            AppointmentRules::book(appointments(desk.get()), appointments(desk.get()).document(),
                                   place(kSlot), visit(kSlot), [&](const cloud::Error *e) {
                                       ++answered;
                                       saved += !e;
                                       refused += AppointmentRules::isRefusal(e);
                                   });
    ASSERT_TRUE(waitFor([&] { return answered == 8; }));
    EXPECT_EQ(saved, AppointmentRules::kMaxPerSlot - 1);
    EXPECT_EQ(refused, 8 - saved);
}

} // namespace
