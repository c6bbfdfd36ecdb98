// The store conformance suite, written against the client API and run for every backend.

#include "support/StoreSuite.h"

#include "cloud/Backend.h"
#include "cloud/SqliteBackend.h"

#include <QDateTime>
#include <QProcess>
#include <QSet>

using namespace cloud;
using namespace storetest;

namespace {

// Runs one conformance suite against the client API for every backend that storeBackendFactories
// yields, plus one engine test on a SQLite backend whose watch for outside writes can be made to
// fail. Each parameterized test takes a store from its factory in SetUp. It writes and reads
// through helpers that block on completions with await and waitFor, then compares what comes back
// with exact expectations. Recorder keeps what snapshot listeners deliver so a test can wait for a
// count, and ids and changes turn results into string lists. Tests of other desks open more
// clients on the same store through openSecondClient, and at builds UTC timestamps for a day and
// hour of one fixed month.
Timestamp at(int day, int hour = 0)
{
    // The time is built in UTC, so no local offset can move a value across a day boundary. Queries
    // then rely on at(d) to at(d + 1) spanning exactly one day: at(2, 23) falls inside day 2 and
    // at(3) does not.
    return Timestamp::fromDateTime(QDateTime(QDate(2026, 3, day), QTime(hour, 0), Qt::UTC));
}

// Keeps every snapshot and error handed to its listeners, in arrival order. One Recorder may feed
// several listeners at once, and then their deliveries are mixed in one list.
struct Recorder
{
    // Indexes here count deliveries, so snapshots[0] is always the listener's first snapshot and
    // snapshots[1] the first one caused by a later write.
    QList<QuerySnapshot> snapshots;
    QList<Error> errors;
    // The returned callable captures this, so the Recorder has to outlive every registration that
    // can still call it.
    SnapshotListener listener()
    {
        // The snapshot and the error are checked apart, so a call carrying both would be recorded
        // in both lists.
        return [this](const QuerySnapshot *s, const Error *e) {
            if (s)
                snapshots.append(*s);
            if (e)
                errors.append(*e);
        };
    }
    // Counts from the start of the Recorder, not from the call, so callers pass the total they
    // expect, such as before + 1. The result is whatever waitFor reports, false when the count was
    // not reached in time.
    bool waitForSnapshots(int n)
    {
        return waitFor([&] { return snapshots.size() >= n; });
    }
};

// Keeps the order of the result, so comparing with a list also checks that documents come back in
// query order.
QStringList ids(const QList<DocumentSnapshot> &docs)
{
    QStringList out;
    for (const auto &d : docs)
        out.append(d.documentID());
    return out;
}

// "+a" added, "~a" modified, "-a" removed, in delivery order.
QStringList changes(const QuerySnapshot &s)
{
    QStringList out;
    for (const DocumentChange &c : s.documentChanges()) {
        // Any type that is neither Added nor Modified gets "-", which is how removals are written.
        const char *mark = c.type == DocumentChangeType::Added      ? "+"
                           : c.type == DocumentChangeType::Modified ? "~"
                                                                    : "-";
        out.append(QLatin1String(mark) + c.document.documentID());
    }
    return out;
}

// Parameterized by a backend factory, so every TEST_P below runs once per backend with a store of
// its own.
class StoreSuite : public ::testing::TestWithParam<StoreBackendFactory>
{
protected:
    // create returns no store either because the backend cannot run here, when skip explains why,
    // or because it failed. In the second case it has already recorded a test failure.
    void SetUp() override
    {
        std::string skip;
        m_store = GetParam().create(&skip);
        // A store the run requires has failed the test already; a skip would not keep the body
        // from running without one.
        if (!m_store && HasFailure())
            GTEST_FAIL() << "no store to test";
        // Without a store, every helper below would dereference m_store, so the test is skipped
        // before its body.
        if (!m_store)
            GTEST_SKIP() << skip;
    }
    // Forwards to the client of the store created in SetUp, which holds it for the whole test.
    Firestore &db() { return m_store->db(); }
    // Every helper below works on this one collection, so tests share document names such as "a"
    // only within a single test.
    CollectionReference appointments() { return db().collection(QStringLiteral("appointments")); }

    // Blocks until the completion runs. An empty optional means the write succeeded, which is why
    // tests write ASSERT_FALSE(set(...)).
    std::optional<Error> set(const QString &id, const Data &data)
    {
        return await([&](Completion c) { appointments().document(id).setData(data, c); });
    }
    // Differs from set in that the document has to exist already: on a missing document it fails
    // with NotFound and creates nothing.
    std::optional<Error> update(const QString &id, const Data &data)
    {
        return await([&](Completion c) { appointments().document(id).updateData(data, c); });
    }
    // A null snapshot is turned into a default DocumentSnapshot, so callers can ask exists()
    // rather than checking the optional. The optional is empty only when no answer came within
    // waitFor's wait.
    std::optional<DocumentSnapshot> read(const QString &id)
    {
        std::optional<DocumentSnapshot> out;
        appointments().document(id).getDocument([&](const DocumentSnapshot *s, const Error *e) {
            EXPECT_FALSE(e) << (e ? e->message.toStdString() : "");
            out = s ? *s : DocumentSnapshot();
        });
        waitFor([&] { return out.has_value(); });
        return out;
    }
    // A half-open range on appointment_date covering day d: lower bound inclusive, upper
    // exclusive. Only Timestamp values match, so a date stored as text is never listed.
    Query day(int d)
    {
        return appointments()
            .whereFieldGreaterOrEqual(QStringLiteral("appointment_date"), at(d))
            .whereFieldLess(QStringLiteral("appointment_date"), at(d + 1));
    }

    // Created in SetUp and destroyed after each test, so clients opened from it must not outlive
    // the test body.
    std::unique_ptr<TestStore> m_store;
};

// Stores every case as one field of a single document, reads it back, and compares both type and
// value. That keeps an int 2 from coming back as a double 2.0 and passing on equality alone.
TEST_P(StoreSuite, ValuesKeepTheirTypeThroughStorage)
{
    struct Case
    {
        const char *name;
        Value value;
    };
    // Covers the edges of each type: the int64 maximum, null, empty text, a timestamp before the
    // epoch, and lists and maps with mixed or nested values.
    const std::vector<Case> cases = {
        {"int", Value(2)},
        {"double", Value(2.0)},
        {"negative double", Value(-0.5)},
        {"int64 max", Value(std::numeric_limits<std::int64_t>::max())},
        {"true", Value(true)},
        {"false", Value(false)},
        {"null", Value()},
        {"text", Value(QStringLiteral("Ostrelane – ünïcödé 😀"))},
        {"empty text", Value(QString())},
        {"timestamp", Value(Timestamp(1767225600123456))},
        {"timestamp before 1970", Value(Timestamp(-1500))},
        {"list", Value(List{1, 2.5, "x", true, Value()})},
        {"map", Value(Map{{"amount", "100"}, {"nested", Value(Map{{"n", 1}})}})},
    };
    // Field names are the case names with spaces turned into underscores, so "int64 max" is stored
    // under "int64_max". The read below rebuilds the same key.
    Data data;
    for (const Case &c : cases)
        data.insert(QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('_')),
                    c.value);
    ASSERT_FALSE(set(QStringLiteral("typed"), data));
    auto doc = read(QStringLiteral("typed"));
    ASSERT_TRUE(doc && doc->exists());
    for (const Case &c : cases) {
        const Value got =
            doc->get(QString::fromLatin1(c.name).replace(QLatin1Char(' '), QLatin1Char('_')));
        EXPECT_EQ(got.type(), c.value.type()) << c.name;
        EXPECT_TRUE(got == c.value) << c.name;
    }
}

TEST_P(StoreSuite, TextComesBackExactlyWithInvisibleCharacters)
{
    // Each identifier names a document of its own, each field name a field of its own: UTF-8
    // decoding that drops a leading U+FEFF would make "\uFEFFX" replace "X".
    const QStringList texts = {
        QStringLiteral("X"),       QStringLiteral("\ufeffX"),     QStringLiteral("\ufeff\ufeffX"),
        QStringLiteral("X\ufeff"), QStringLiteral("\u200bX"),     QStringLiteral("\ufffeX"),
        QStringLiteral("\uffffX"), QStringLiteral("\U0010FFFFX"),
    };
    // Every text is also used as a field name, prefixed with U+FEFF, and a field called just
    // U+FEFF is added, so field names are checked with the same texts as values and identifiers.
    Data fields;
    for (const QString &text : texts)
        fields.insert(QStringLiteral("\ufeff") + text, Value(text));
    fields.insert(QStringLiteral("\ufeff"), Value(QStringLiteral("\ufeff")));
    // Every text becomes a document identifier of its own, all with room "1", so the room query
    // below must list each of them.
    for (const QString &id : texts)
        ASSERT_FALSE(set(id, {{"id", id}, {"room", "1"}}));
    // The "fields" document has no room field, so it shows up in the whole-collection query only.
    ASSERT_FALSE(set(QStringLiteral("fields"), fields));

    // Reading each document back by its own identifier must return that identifier and the id
    // field written into it, so no two identifiers may fold into one document.
    for (const QString &id : texts) {
        auto doc = read(id);
        ASSERT_TRUE(doc && doc->exists()) << id.toStdString();
        EXPECT_EQ(doc->documentID(), id);
        EXPECT_TRUE(doc->get("id") == Value(id)) << id.toStdString();
    }
    auto doc = read(QStringLiteral("fields"));
    ASSERT_TRUE(doc && doc->exists());
    EXPECT_TRUE(doc->data() == fields);

    // Lists read identifiers apart from the documents: through the query and the change log.
    for (const Query &query :
         std::vector<Query>{appointments(), appointments().whereField("room", "1")}) {
        // Set equality alone would hide a duplicate identifier, so the size check below also has
        // to hold.
        std::optional<QStringList> got;
        query.getDocuments([&](const QuerySnapshot *s, const Error *) {
            got = s ? ids(s->documents()) : QStringList();
        });
        ASSERT_TRUE(waitFor([&] { return got.has_value(); }));
        // Dropped because only the unfiltered query returns it. For the room query removeAll finds
        // nothing to drop.
        got->removeAll(QStringLiteral("fields"));
        EXPECT_EQ(QSet<QString>(got->begin(), got->end()),
                  QSet<QString>(texts.begin(), texts.end()));
        EXPECT_EQ(got->size(), texts.size());
    }
    Recorder r;
    // Nothing has room "2" yet, so the first snapshot is empty and the second must come from the
    // other client's write.
    appointments().whereField("room", "2").addSnapshotListener(r.listener());
    ASSERT_TRUE(r.waitForSnapshots(1));
    auto other = m_store->openSecondClient();
    ASSERT_FALSE(await([&](Completion c) {
        other->collection("appointments")
            .document(QStringLiteral("\ufeffX"))
            .setData({{"room", "2"}}, c);
    }));
    ASSERT_TRUE(r.waitForSnapshots(2));
    EXPECT_EQ(changes(r.snapshots[1]), QStringList{QStringLiteral("+\ufeffX")});
    EXPECT_TRUE(read(QStringLiteral("X"))->get("room") == Value("1"));
}

// updateData changes only the keys it names: appointment_status goes from 0 to 2 while room keeps
// "-".
TEST_P(StoreSuite, PartialUpdateKeepsOtherKeys)
{
    ASSERT_FALSE(set(QStringLiteral("a"), {{"appointment_status", 0}, {"room", "-"}}));
    ASSERT_FALSE(update(QStringLiteral("a"), {{"appointment_status", 2}}));
    auto doc = read(QStringLiteral("a"));
    EXPECT_EQ(doc->get(QStringLiteral("appointment_status")), Value(2));
    EXPECT_EQ(doc->get(QStringLiteral("room")), Value("-"));
}

// The failed update must not leave an empty document behind, so read reports it as absent.
TEST_P(StoreSuite, UpdateOfMissingDocumentFailsAndCreatesNothing)
{
    auto error = update(QStringLiteral("missing"), {{"room", "1"}});
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, Error::Code::NotFound);
    EXPECT_FALSE(read(QStringLiteral("missing"))->exists());
}

// The precondition lists a field that must count as empty for the update to be written. Absent,
// null, an empty list, an empty text and an empty map count as empty; a payment list, any text and
// the number 0 do not.
TEST_P(StoreSuite, ConditionalUpdateWritesOnlyWhenTheFieldIsEmpty)
{
    const Precondition noPayment{{QStringLiteral("consultation")}};
    const Value paid(List{Value(Map{{"consultation_amount", "0500"}, {"paymode", "cash"}})});
    struct Case
    {
        const char *name;
        std::optional<Value> stored; // nullopt: the field is absent
        bool written;
    };
    // A number 0 is refused, so emptiness is judged by type as well as value and 0 is not treated
    // as "no value".
    const std::vector<Case> cases = {
        {"absent", std::nullopt, true},      {"null", Value(), true},
        {"empty list", Value(List{}), true}, {"empty text", Value(QString()), true},
        {"empty map", Value(Map{}), true},   {"one payment", paid, false},
        {"a text", Value("paid"), false},    {"a number", Value(0), false},
    };
    // Each case first overwrites "a" with setData, so earlier cases leave nothing behind for later
    // ones.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Data doc{{"room", "-"}};
        if (c.stored)
            doc.insert(QStringLiteral("consultation"), *c.stored);
        ASSERT_FALSE(set(QStringLiteral("a"), doc));
        // A different amount and paymode from paid, so a written update is told apart from the
        // stored value.
        const Value mine(List{Value(Map{{"consultation_amount", "700"}, {"paymode", "card"}})});
        auto error = await([&](Completion done) {
            appointments().document("a").updateData({{"consultation", mine}}, noPayment, done);
        });
        auto stored = read(QStringLiteral("a"));
        if (c.written) {
            EXPECT_FALSE(error);
            EXPECT_EQ(stored->get(QStringLiteral("consultation")), mine);
        } else {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->code, Error::Code::FailedPrecondition);
            // On refusal the stored value is unchanged, so the comparison uses the case's own
            // stored value.
            EXPECT_EQ(stored->get(QStringLiteral("consultation")), *c.stored);
        }
        // Written or refused, the field outside the update stays as set.
        EXPECT_EQ(stored->get(QStringLiteral("room")), Value("-"));
    }
}

// Two clients issue the same guarded update against an empty consultation without waiting for each
// other. Only one may find the field empty.
TEST_P(StoreSuite, ConditionalUpdateOfAnotherClientsPaymentKeepsTheFirst)
{
    ASSERT_FALSE(set(QStringLiteral("a"), {{"room", "-"}}));
    const Precondition noPayment{{QStringLiteral("consultation")}};
    auto other = m_store->openSecondClient();
    const Value first(List{Value(Map{{"consultation_amount", "300"}})});
    const Value second(List{Value(Map{{"consultation_amount", "900"}})});
    // Both desks issue their payment at once; exactly one of them is kept.
    std::optional<Error> mine, theirs;
    // Counts both completions, so the test waits until neither can still change mine or theirs.
    int done = 0;
    other->collection("appointments")
        .document("a")
        .updateData({{"consultation", first}}, noPayment, [&](const Error *e) {
            if (e)
                theirs = *e;
            ++done;
        });
    appointments().document("a").updateData({{"consultation", second}}, noPayment,
                                            [&](const Error *e) {
                                                if (e)
                                                    mine = *e;
                                                ++done;
                                            });
    ASSERT_TRUE(waitFor([&] { return done == 2; }));
    // Exactly one error: both written, or both refused, fails here.
    ASSERT_NE(mine.has_value(), theirs.has_value());
    const std::optional<Error> &refused = mine ? mine : theirs;
    EXPECT_EQ(refused->code, Error::Code::FailedPrecondition);
    // If mine was refused the other client's first payment won, and otherwise mine, the second.
    EXPECT_EQ(read(QStringLiteral("a"))->get(QStringLiteral("consultation")),
              mine ? first : second);
}

// Argument checks come first: a field name with a space is InvalidArgument before the document is
// looked at. A well-formed guard on a missing document is NotFound and creates nothing.
TEST_P(StoreSuite, ConditionalUpdateChecksItsFieldNamesAndTheDocument)
{
    auto error = await([&](Completion c) {
        appointments().document("a").updateData({{"x", 1}}, Precondition{{"bad name"}}, c);
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, Error::Code::InvalidArgument);
    error = await([&](Completion c) {
        appointments().document("missing").updateData({{"x", 1}}, Precondition{{"x"}}, c);
    });
    ASSERT_TRUE(error);
    EXPECT_EQ(error->code, Error::Code::NotFound);
    EXPECT_FALSE(read(QStringLiteral("missing"))->exists());
}

// OneOf holds a field, the values allowed in it and a message for refusals. An absent or null
// field passes, and numbers compare by value, so 1.0 matches 1, while text "1", true and 0.5 are
// refused.
TEST_P(StoreSuite, ConditionalWriteNeedsAFieldAbsentOrOneOfTheAllowedValues)
{
    const Precondition::OneOf notBegun{
        QStringLiteral("appointment_status"), {0, 1}, QStringLiteral("begun")};
    struct Case
    {
        const char *name;
        std::optional<Value> stored; // nullopt: the field is absent
        bool written;
    };
    const std::vector<Case> cases = {
        {"absent", std::nullopt, true},  {"null", Value(), true},      {"zero", Value(0), true},
        {"one", Value(1), true},         {"one as double", 1.0, true}, {"two", Value(2), false},
        {"text one", Value("1"), false}, {"true", Value(true), false}, {"half", Value(0.5), false},
    };
    // Both write kinds are tried with every case, so setData enforces the guard on an existing
    // document just as updateData does.
    for (const bool asSet : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (asSet ? " (set)" : " (update)"));
            Data doc{{"room", "-"}};
            if (c.stored)
                doc.insert(QStringLiteral("appointment_status"), *c.stored);
            ASSERT_FALSE(set(QStringLiteral("a"), doc));
            Precondition rule;
            rule.oneOf = {notBegun};
            auto error = await([&](Completion done) {
                if (asSet)
                    appointments().document("a").setData({{"room", "2"}}, rule, done);
                else
                    appointments().document("a").updateData({{"room", "2"}}, rule, done);
            });
            auto stored = read(QStringLiteral("a"));
            if (c.written) {
                EXPECT_FALSE(error) << error->message.toStdString();
                EXPECT_EQ(stored->get(QStringLiteral("room")), Value("2"));
            } else {
                ASSERT_TRUE(error);
                EXPECT_EQ(error->code, Error::Code::FailedPrecondition);
                EXPECT_EQ(error->message, QStringLiteral("begun"));
                // A refused write leaves the whole document exactly as this case stored it, not
                // just the room.
                EXPECT_EQ(stored->data(), doc);
            }
        }
    }
    // Read as a whole number, anything else as 0: a status stored as text is a booked visit.
    Precondition::OneOf asRead = notBegun;
    // With wholeNumberElse set, a stored value is used when it is a whole number and otherwise
    // read as this number. Text "2", true and 0.5 read as 0 and pass; 2.0 is whole and refused.
    asRead.wholeNumberElse = 0;
    // 1e300 passes, so a double too large for a whole number is read as 0 rather than as a huge
    // value that would be refused.
    const std::vector<Case> asNumbers = {
        {"absent", std::nullopt, true},   {"null", Value(), true},
        {"text zero", Value("0"), true},  {"text two", Value("2"), true},
        {"text abc", Value("abc"), true}, {"true", Value(true), true},
        {"half", Value(0.5), true},       {"one as double", 1.0, true},
        {"two as double", 2.0, false},    {"two", Value(2), false},
        {"huge double", 1e300, true},     {"five", Value(5), false},
    };
    for (const Case &c : asNumbers) {
        SCOPED_TRACE(std::string(c.name) + " (read as a whole number)");
        Data doc{{"room", "-"}};
        if (c.stored)
            doc.insert(QStringLiteral("appointment_status"), *c.stored);
        ASSERT_FALSE(set(QStringLiteral("a"), doc));
        Precondition rule;
        rule.oneOf = {asRead};
        auto error = await([&](Completion done) {
            appointments().document("a").updateData({{"room", "2"}}, rule, done);
        });
        if (c.written) {
            EXPECT_FALSE(error) << error->message.toStdString();
            EXPECT_EQ(read(QStringLiteral("a"))->get(QStringLiteral("room")), Value("2"));
        } else {
            ASSERT_TRUE(error);
            EXPECT_EQ(error->code, Error::Code::FailedPrecondition);
            EXPECT_EQ(read(QStringLiteral("a"))->data(), doc);
        }
    }
    // Absent passes only when the number it reads as is allowed.
    asRead.wholeNumberElse = 7;
    Data plain{{"room", "-"}};
    ASSERT_FALSE(set(QStringLiteral("b"), plain));
    Precondition strict;
    strict.oneOf = {asRead};
    auto refused = await([&](Completion done) {
        appointments().document("b").updateData({{"room", "2"}}, strict, done);
    });
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->code, Error::Code::FailedPrecondition);

    // Without a message of its own, the refusal names the field; a set of a new document has
    // no fields to refuse.
    Precondition rule;
    // This OneOf is built without its own message, unlike notBegun.
    rule.oneOf = {{QStringLiteral("appointment_status"), {1}}};
    auto error = await([&](Completion done) {
        // Document "a" still holds appointment_status 2 from the last loop case, so the guard
        // allowing only 1 refuses.
        appointments().document("a").updateData({{"room", "3"}}, rule, done);
    });
    ASSERT_TRUE(error);
    EXPECT_TRUE(error->message.contains(QStringLiteral("appointment_status")))
        << error->message.toStdString();
    // The same guard on a document that does not exist passes and the document is created.
    EXPECT_FALSE(await([&](Completion done) {
        appointments().document("new").setData({{"n", 1}}, rule, done);
    }));
    EXPECT_TRUE(read(QStringLiteral("new"))->exists());
}

// Room counts documents whose rangeField falls in [from, to) and whose equalField equals equalTo,
// leaving out the one being written, and refuses when that count has reached the capacity. With
// in1 and in2 present, new1 sees 2 and is written. new2 then sees 3 and is refused, and moving
// other_slot in also sees 3.
TEST_P(StoreSuite, RoomCountsItsGroupLeavingOutTheWrittenDocument)
{
    // Every slot is at nine on the given day, so only appointment_time tells slots apart within a
    // day.
    const auto slot = [](int day, const char *time) {
        return Data{{"appointment_date", at(day, 9)}, {"appointment_time", time}};
    };
    // Counted with the date field indexed (the appointments, queried first) and without (a
    // collection never queried, which is read whole).
    for (const QString &name : {QStringLiteral("appointments"), QStringLiteral("unqueried")}) {
        SCOPED_TRACE(name.toStdString());
        const CollectionReference c = db().collection(name);
        // Writes without a guard, so the starting documents go in regardless of any room.
        const auto put = [&](const QString &id, const Data &data) {
            return await([&](Completion done) { c.document(id).setData(data, done); });
        };
        ASSERT_FALSE(put("in1", slot(2, "09:00")));
        ASSERT_FALSE(put("in2", slot(2, "09:00")));
        // Not in the group: another slot, another day, a text date, another collection.
        ASSERT_FALSE(put("other_slot", slot(2, "10:00")));
        ASSERT_FALSE(put("other_day", slot(3, "09:00")));
        ASSERT_FALSE(
            put("text_date", {{"appointment_date", "02/03/2026"}, {"appointment_time", "09:00"}}));
        ASSERT_FALSE(await([&](Completion done) {
            db().collection("elsewhere").document("x").setData(slot(2, "09:00"), done);
        }));
        // Querying the day first is what makes the date field indexed in the appointments
        // collection, so the guard below is checked over both paths.
        if (name == QStringLiteral("appointments")) {
            std::optional<int> found;
            day(2).getDocuments([&](const QuerySnapshot *s, const Error *) {
                found = s ? int(s->documents().size()) : -1;
            });
            ASSERT_TRUE(waitFor([&] { return found.has_value(); }));
            // other_slot counts here because the day query ignores the time; text_date and
            // other_day fall outside the range.
            ASSERT_EQ(*found, 3);
        }
        Precondition room;
        // Capacity 3 for day 2 at "09:00", refusing with the message "full".
        room.room =
            Precondition::Room{"appointment_date",    at(2), at(3), "appointment_time", "09:00", 3,
                               QStringLiteral("full")};
        struct Step
        {
            const char *name;
            QString id;
            bool update;
            bool written;
        };
        // Traced in order: in1 and in2 hold two places, so new1 makes three. in1 and in2 are each
        // left out of their own count, which is why rewriting them into the full slot passes.
        const std::vector<Step> steps = {
            {"a third place", "new1", false, true},
            {"a fourth place", "new2", false, false},
            {"one already there, moved within", "in1", true, true},
            {"set again over one already there", "in2", false, true},
            {"one moved in from another slot", "other_slot", true, false},
        };
        for (const Step &step : steps) {
            SCOPED_TRACE(step.name);
            // Read before the write, so a refusal can be checked against the document's exact
            // earlier state, including not existing.
            const std::optional<DocumentSnapshot> before = [&] {
                std::optional<DocumentSnapshot> out;
                c.document(step.id).getDocument([&](const DocumentSnapshot *d, const Error *) {
                    out = d ? *d : DocumentSnapshot();
                });
                waitFor([&] { return out.has_value(); });
                return out;
            }();
            // Every step writes the same slot data, so a written step must read back exactly this.
            const Data data = slot(2, "09:00");
            auto error = await([&](Completion done) {
                if (step.update)
                    c.document(step.id).updateData(data, room, done);
                else
                    c.document(step.id).setData(data, room, done);
            });
            std::optional<DocumentSnapshot> after;
            c.document(step.id).getDocument([&](const DocumentSnapshot *d, const Error *) {
                after = d ? *d : DocumentSnapshot();
            });
            ASSERT_TRUE(waitFor([&] { return after.has_value(); }));
            if (step.written) {
                EXPECT_FALSE(error) << error->message.toStdString();
                EXPECT_EQ(after->data(), data);
            } else {
                ASSERT_TRUE(error);
                EXPECT_EQ(error->code, Error::Code::FailedPrecondition);
                EXPECT_EQ(error->message, QStringLiteral("full"));
                // A refused set of a new identifier must not create it, and a refused update must
                // not change it.
                EXPECT_EQ(after->exists(), before->exists());
                EXPECT_EQ(after->data(), before->data());
            }
        }
    }
}

TEST_P(StoreSuite, DesksRacingForTheLastPlacesTakeExactlyThem)
{
    // One place taken of three; desks of their own book and move into the slot all at once.
    const Data place{{"appointment_date", at(2, 9)}, {"appointment_time", "09:00"}};
    ASSERT_FALSE(set(QStringLiteral("taken"), place));
    Precondition room;
    room.room = Precondition::Room{
        "appointment_date", at(2), at(3), "appointment_time", "09:00", 3, QStringLiteral("full")};
    // Six desks, each with three new bookings and one move into the slot, make 24 guarded writes
    // for only two free places.
    constexpr int kDesks = 6;
    std::vector<std::unique_ptr<Firestore>> desks;
    for (int i = 0; i < kDesks; ++i) {
        desks.push_back(m_store->openSecondClient());
        const QString id = QStringLiteral("elsewhere%1").arg(i);
        // Each desk is connected before the race, with a visit of its own in another slot.
        ASSERT_FALSE(await(
            [&](Completion done) {
                desks.back()
                    ->collection("appointments")
                    .document(id)
                    .setData({{"appointment_date", at(2, 9)}, {"appointment_time", "10:00"}}, done);
            },
            30000));
    }
    int answered = 0, saved = 0;
    QStringList failures;
    // Completions may arrive in any order across desks. Only FailedPrecondition counts as a fair
    // refusal; any other error is collected and fails the test.
    const auto count = [&](const Error *e) {
        ++answered;
        if (!e)
            ++saved;
        else if (e->code != Error::Code::FailedPrecondition)
            failures.append(e->message);
    };
    // All 24 writes are issued before any answer is awaited, so they race against one another.
    for (int i = 0; i < kDesks; ++i) {
        const CollectionReference c = desks[size_t(i)]->collection("appointments");
        for (int j = 0; j < 3; ++j)
            c.document(QStringLiteral("new%1_%2").arg(i).arg(j)).setData(place, room, count);
        c.document(QStringLiteral("elsewhere%1").arg(i)).updateData(place, room, count);
    }
    // Every write must be answered, refused or saved, before counting.
    ASSERT_TRUE(waitFor([&] { return answered == kDesks * 4; }, 60000));
    EXPECT_TRUE(failures.isEmpty()) << failures.join(QLatin1Char('\n')).toStdString();
    // One place taken plus two saved fills the capacity of 3.
    EXPECT_EQ(saved, 2);
    std::optional<QStringList> inSlot;
    day(2).getDocuments([&](const QuerySnapshot *s, const Error *) {
        QStringList out;
        // The day query also returns the desks' 10:00 visits that were not moved in, so only 09:00
        // documents are counted.
        for (const DocumentSnapshot &d : s ? s->documents() : QList<DocumentSnapshot>())
            if (d.get("appointment_time") == Value("09:00"))
                out.append(d.documentID());
        inSlot = out;
    });
    ASSERT_TRUE(waitFor([&] { return inSlot.has_value(); }));
    EXPECT_EQ(inSlot->size(), 3) << inSlot->join(u',').toStdString();
}

TEST_P(StoreSuite, PreconditionMisuseIsInvalidArgument)
{
    ASSERT_FALSE(set(QStringLiteral("a"), {{"n", 1}}));
    // Built without a message, so refusals of this room would carry the field name instead.
    const Precondition::Room room{"appointment_date", at(2), at(3), "appointment_time", "09:00", 3};
    struct Case
    {
        const char *name;
        Precondition precondition;
    };
    // Each case breaks exactly one part of an otherwise valid guard: a bad field name, a list
    // among allowed values, bad range or equal field names, or a map as the equal value.
    std::vector<Case> cases(5);
    cases[0] = {"bad name in a set of values", {}};
    cases[0].precondition.oneOf = {{QStringLiteral("bad name"), {1}}};
    cases[1] = {"a list among the values", {}};
    cases[1].precondition.oneOf = {{QStringLiteral("n"), {Value(List{1})}}};
    cases[2] = {"bad range field", {}};
    cases[2].precondition.room = room;
    cases[2].precondition.room->rangeField = QStringLiteral("a-b");
    cases[3] = {"bad equal field", {}};
    cases[3].precondition.room = room;
    cases[3].precondition.room->equalField = QString();
    cases[4] = {"a map as the equal value", {}};
    cases[4].precondition.room = room;
    cases[4].precondition.room->equalTo = Value(Map{{"x", 1}});
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both write kinds must reject every malformed guard before touching the document.
        for (const bool asSet : {false, true}) {
            auto error = await([&](Completion done) {
                if (asSet)
                    appointments().document("a").setData({{"n", 2}}, c.precondition, done);
                else
                    appointments().document("a").updateData({{"n", 2}}, c.precondition, done);
            });
            ASSERT_TRUE(error);
            EXPECT_EQ(error->code, Error::Code::InvalidArgument);
        }
    }
    // No rejected write reached the document, so n is still 1.
    EXPECT_EQ(read(QStringLiteral("a"))->get("n"), Value(1));
}

// arrayUnion appends only values not already in the list, so "y" is skipped and "z" is added once
// although passed twice. On the absent tags field it starts a new list.
TEST_P(StoreSuite, ArrayUnionAddsOnlyNewValues)
{
    ASSERT_FALSE(set(QStringLiteral("a"), {{"clinical_report", List{"x", "y"}}}));
    ASSERT_FALSE(
        update(QStringLiteral("a"), {{"clinical_report", FieldValue::arrayUnion({"y", "z", "z"})},
                                     {"tags", FieldValue::arrayUnion({1, 1.0})}}));
    auto doc = read(QStringLiteral("a"));
    EXPECT_EQ(doc->get(QStringLiteral("clinical_report")), Value(List{"x", "y", "z"}));
    // 1 and 1.0 are different values.
    EXPECT_EQ(doc->get(QStringLiteral("tags")), Value(List{1, 1.0}));
}

// addDocument returns its reference before the write completes, so the identifier exists at once.
TEST_P(StoreSuite, AddDocumentGivesATwentyCharacterIdentifier)
{
    std::optional<Error> error;
    bool done = false;
    DocumentReference ref = appointments().addDocument({{"n", 1}}, [&](const Error *e) {
        done = true;
        if (e)
            error = *e;
    });
    ASSERT_TRUE(waitFor([&] { return done; }));
    EXPECT_FALSE(error);
    EXPECT_EQ(ref.documentID().size(), 20);
    // A reference made without an identifier gets a new one, so it must not repeat the identifier
    // just used.
    EXPECT_NE(appointments().document().documentID(), ref.documentID());
    EXPECT_EQ(read(ref.documentID())->get(QStringLiteral("n")), Value(1));
}

// Deletion is idempotent: the second delete of "a" succeeds as well.
TEST_P(StoreSuite, DeleteRemovesTheDocument)
{
    ASSERT_FALSE(set(QStringLiteral("a"), {{"n", 1}}));
    ASSERT_FALSE(await([&](Completion c) { appointments().document("a").deleteDocument(c); }));
    EXPECT_FALSE(read(QStringLiteral("a"))->exists());
    // Deleting what is not there is not an error.
    EXPECT_FALSE(await([&](Completion c) { appointments().document("a").deleteDocument(c); }));
}

// Results are ordered by the range or equality field, then by identifier. a_early and b_early
// share a time, so a_early comes first although it was written later.
TEST_P(StoreSuite, QueriesReturnMatchesInFieldThenIdentifierOrder)
{
    ASSERT_FALSE(set("late", {{"appointment_date", at(2, 15)}}));
    ASSERT_FALSE(set("b_early", {{"appointment_date", at(2, 9)}}));
    ASSERT_FALSE(set("a_early", {{"appointment_date", at(2, 9)}}));
    ASSERT_FALSE(set("other_day", {{"appointment_date", at(3, 9)}}));
    ASSERT_FALSE(set("day_before", {{"appointment_date", at(1, 23)}}));
    // Only values of the bound's type match a range.
    ASSERT_FALSE(set("text_date", {{"appointment_date", "02/03/2026"}}));
    ASSERT_FALSE(set("no_date", {{"room", "1"}}));

    struct Case
    {
        const char *name;
        Query query;
        QStringList expected;
    };
    // Documents without the field, or with it as text, are left out of every timestamp range but
    // stay in the whole collection, which is ordered by identifier alone.
    const std::vector<Case> cases = {
        {"one day", day(2), {"a_early", "b_early", "late"}},
        {"from a day",
         appointments().whereFieldGreaterOrEqual("appointment_date", at(2, 10)),
         {"late", "other_day"}},
        {"before a day", appointments().whereFieldLess("appointment_date", at(2)), {"day_before"}},
        {"equal", appointments().whereField("appointment_date", at(2, 9)), {"a_early", "b_early"}},
        {"equal text", appointments().whereField("appointment_date", "02/03/2026"), {"text_date"}},
        {"whole collection",
         appointments(),
         {"a_early", "b_early", "day_before", "late", "no_date", "other_day", "text_date"}},
        {"empty range",
         appointments()
             .whereFieldGreaterOrEqual("appointment_date", at(5))
             .whereFieldLess("appointment_date", at(4)),
         {}},
    };
    for (const Case &c : cases) {
        std::optional<QStringList> got;
        c.query.getDocuments([&](const QuerySnapshot *s, const Error *e) {
            EXPECT_FALSE(e) << c.name;
            got = s ? ids(s->documents()) : QStringList();
        });
        ASSERT_TRUE(waitFor([&] { return got.has_value(); })) << c.name;
        EXPECT_EQ(*got, c.expected) << c.name;
    }
}

// Ints and doubles share one number order: the range [2.0, 3) keeps the int 2 and 2.5 but leaves
// out 3.0, which equals the int bound 3.
TEST_P(StoreSuite, NumbersCompareByValueAcrossIntAndDouble)
{
    ASSERT_FALSE(set("two", {{"n", 2}}));
    ASSERT_FALSE(set("two_and_half", {{"n", 2.5}}));
    ASSERT_FALSE(set("three", {{"n", 3.0}}));
    std::optional<QStringList> got;
    appointments().whereFieldGreaterOrEqual("n", 2.0).whereFieldLess("n", 3).getDocuments(
        [&](const QuerySnapshot *s, const Error *) {
            got = s ? ids(s->documents()) : QStringList();
        });
    ASSERT_TRUE(waitFor([&] { return got.has_value(); }));
    EXPECT_EQ(*got, (QStringList{"two", "two_and_half"}));
}

TEST_P(StoreSuite, MisuseIsReportedAsInvalidArgument)
{
    struct Case
    {
        const char *name;
        std::function<void(Completion)> write;
    };
    // Names with a quote or a slash and empty names are rejected as InvalidArgument before
    // anything is written.
    const std::vector<Case> cases = {
        {"collection with a quote",
         [&](Completion c) { db().collection("appointments'; --").document("a").setData({}, c); }},
        {"empty collection",
         [&](Completion c) { db().collection("").document("a").setData({}, c); }},
        {"identifier with a slash",
         [&](Completion c) { appointments().document("a/b").setData({}, c); }},
        {"empty identifier", [&](Completion c) { appointments().document("").updateData({}, c); }},
    };
    for (const Case &c : cases) {
        auto error = await(c.write);
        ASSERT_TRUE(error) << c.name;
        EXPECT_EQ(error->code, Error::Code::InvalidArgument) << c.name;
    }
    Recorder r;
    // Three invalid queries, one per listener: a field name with a space, equality on one field
    // with a range on another, and a list as an equality value. Each must answer with an error and
    // never a snapshot.
    appointments().whereField("a b", 1).addSnapshotListener(r.listener());
    appointments().whereField("a", 1).whereFieldLess("b", 2).addSnapshotListener(r.listener());
    appointments().whereField("a", Value(List{1})).addSnapshotListener(r.listener());
    ASSERT_TRUE(waitFor([&] { return r.errors.size() == 3; }));
    for (const Error &e : r.errors)
        EXPECT_EQ(e.code, Error::Code::InvalidArgument);
    EXPECT_TRUE(r.snapshots.isEmpty());
}

// Completions run in the order the writes were issued, including the failing update of "missing"
// at i == 25, which fails with NotFound like any update of an absent document.
TEST_P(StoreSuite, WritesCompleteInTheOrderIssued)
{
    QList<int> order;
    for (int i = 0; i < 50; ++i) {
        // A failing write in the middle keeps its place too.
        auto ref = appointments().document(i == 25 ? QStringLiteral("missing")
                                                   : QStringLiteral("d%1").arg(i));
        // Each completion appends its own i, so order[i] == i holds only if completions ran
        // exactly in issue order.
        auto done = [&order, i](const Error *) { order.append(i); };
        if (i == 25)
            ref.updateData({{"n", i}}, done);
        else
            ref.setData({{"n", i}}, done);
    }
    ASSERT_TRUE(waitFor([&] { return order.size() == 50; }));
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(order[i], i);
}

TEST_P(StoreSuite, AWriteIsInTheListsWhenItsCompletionRuns)
{
    // A screen that lists the day and saves reads the list in the save's completion: a burst of
    // saves, each answered with its document already listed (or, for the failed one, absent).
    Recorder r;
    // The first snapshot is awaited, so r.snapshots.last() is always valid inside the completions.
    day(2).addSnapshotListener(r.listener());
    ASSERT_TRUE(r.waitForSnapshots(1));
    QStringList misplaced, answered;
    for (int i = 0; i < 30; ++i) {
        const QString id = i == 15 ? QStringLiteral("missing") : QStringLiteral("w%1").arg(i);
        auto done = [&, id](const Error *e) {
            answered.append(id);
            // A saved document must already be in the latest snapshot when its completion runs,
            // and the failed update's must not be. Either mismatch is recorded.
            if (ids(r.snapshots.last().documents()).contains(id) != !e)
                misplaced.append(id);
        };
        if (i == 15)
            appointments().document(id).updateData({{"appointment_date", at(2, 9)}}, done);
        else
            appointments().document(id).setData({{"appointment_date", at(2, 9)}}, done);
    }
    ASSERT_TRUE(waitFor([&] { return answered.size() == 30; }));
    EXPECT_TRUE(misplaced.isEmpty()) << misplaced.join(',').toStdString();
}

// The first snapshot lists every match as added, ordered by date and so not by identifier: "b" at
// 9 comes before "a" at 11, and "c" on day 3 is left out.
TEST_P(StoreSuite, FirstSnapshotHoldsEveryMatchAsAddedInQueryOrder)
{
    ASSERT_FALSE(set("b", {{"appointment_date", at(2, 9)}}));
    ASSERT_FALSE(set("a", {{"appointment_date", at(2, 11)}}));
    ASSERT_FALSE(set("c", {{"appointment_date", at(3, 9)}}));
    Recorder r;
    day(2).addSnapshotListener(r.listener());
    ASSERT_TRUE(r.waitForSnapshots(1));
    EXPECT_EQ(ids(r.snapshots[0].documents()), (QStringList{"b", "a"}));
    EXPECT_EQ(changes(r.snapshots[0]), (QStringList{"+b", "+a"}));

    // An empty result still gives a first snapshot.
    Recorder empty;
    day(20).addSnapshotListener(empty.listener());
    ASSERT_TRUE(empty.waitForSnapshots(1));
    EXPECT_TRUE(empty.snapshots[0].isEmpty());
}

// Each step must give exactly one new snapshot whose changes and full ordered document list are
// checked, so a step that spread its changes over several snapshots would fail.
TEST_P(StoreSuite, LaterSnapshotsCarryOnlyTheChanges)
{
    ASSERT_FALSE(set("stay", {{"appointment_date", at(2, 9)}, {"room", "-"}}));
    ASSERT_FALSE(set("leave", {{"appointment_date", at(2, 10)}}));
    ASSERT_FALSE(set("gone", {{"appointment_date", at(2, 11)}}));
    ASSERT_FALSE(set("outside", {{"appointment_date", at(5, 10)}}));
    Recorder r;
    day(2).addSnapshotListener(r.listener());
    ASSERT_TRUE(r.waitForSnapshots(1));

    struct Step
    {
        const char *name;
        std::function<std::optional<Error>()> write;
        QStringList expected;
        QStringList documents;
    };
    // A document moving across the range bound is removed or added, while one moving inside it is
    // modified and takes its new place in date order.
    const std::vector<Step> steps = {
        {"add",
         [&] {
             return set("new", {{"appointment_date", at(2, 12)}});
         },
         {"+new"},
         {"stay", "leave", "gone", "new"}},
        {"modify",
         [&] {
             return update("stay", {{"room", "2"}});
         },
         {"~stay"},
         {"stay", "leave", "gone", "new"}},
        {"remove",
         [&] {
             return await([&](Completion c) { appointments().document("gone").deleteDocument(c); });
         },
         {"-gone"},
         {"stay", "leave", "new"}},
        {"move out of the range",
         [&] {
             return update("leave", {{"appointment_date", at(4)}});
         },
         {"-leave"},
         {"stay", "new"}},
        {"move into the range",
         [&] {
             return update("outside", {{"appointment_date", at(2, 8)}});
         },
         {"+outside"},
         {"outside", "stay", "new"}},
        {"move within the range",
         [&] {
             return update("new", {{"appointment_date", at(2, 7)}});
         },
         {"~new"},
         {"new", "outside", "stay"}},
    };
    for (const Step &step : steps) {
        const int before = r.snapshots.size();
        ASSERT_FALSE(step.write()) << step.name;
        ASSERT_TRUE(r.waitForSnapshots(before + 1)) << step.name;
        EXPECT_EQ(changes(r.snapshots.last()), step.expected) << step.name;
        EXPECT_EQ(ids(r.snapshots.last().documents()), step.documents) << step.name;
    }

    // A write that changes nothing the query sees gives no snapshot.
    const int before = r.snapshots.size();
    ASSERT_FALSE(set("elsewhere", {{"appointment_date", at(9)}}));
    ASSERT_FALSE(set("stay", {{"appointment_date", at(2, 9)}, {"room", "2"}}));
    ASSERT_FALSE(set("marker", {{"appointment_date", at(2, 6)}}));
    ASSERT_TRUE(r.waitForSnapshots(before + 1));
    EXPECT_EQ(changes(r.snapshots.last()), QStringList{"+marker"});
    EXPECT_EQ(r.snapshots.size(), before + 1);
}

TEST_P(StoreSuite, RemovedBeforeAddedAndModifiedInOneSnapshot)
{
    ASSERT_FALSE(set("x", {{"appointment_date", at(2, 9)}}));
    ASSERT_FALSE(set("y", {{"appointment_date", at(2, 10)}}));
    Recorder r;
    day(2).addSnapshotListener(r.listener());
    ASSERT_TRUE(r.waitForSnapshots(1));
    // One batch of writes landing together, as from another desk.
    auto other = m_store->openSecondClient();
    ASSERT_TRUE(other);
    auto col = other->collection("appointments");
    col.document("z").setData({{"appointment_date", at(2, 8)}});
    col.document("y").updateData({{"room", "1"}});
    bool done = false;
    col.document("x").deleteDocument([&](const Error *) { done = true; });
    ASSERT_TRUE(waitFor([&] { return done; }));
    // Waits for three changes after the first snapshot, whichever way they were split over
    // snapshots.
    ASSERT_TRUE(waitFor([&] {
        QStringList all;
        for (int i = 1; i < r.snapshots.size(); ++i)
            all += changes(r.snapshots[i]);
        return all.size() >= 3;
    }));
    QStringList all;
    for (int i = 1; i < r.snapshots.size(); ++i)
        all += changes(r.snapshots[i]);
    // Whether the three arrive in one snapshot or several, nothing arrives twice.
    EXPECT_EQ(QSet<QString>(all.begin(), all.end()).size(), all.size());
    EXPECT_TRUE(all.contains("-x") && all.contains("+z") && all.contains("~y"))
        << all.join(',').toStdString();
    // Within each snapshot, every removal comes before any added or modified entry.
    for (int i = 1; i < r.snapshots.size(); ++i) {
        const QStringList c = changes(r.snapshots[i]);
        const auto firstOther =
            std::find_if(c.begin(), c.end(), [](const QString &s) { return !s.startsWith('-'); });
        EXPECT_TRUE(
            std::all_of(firstOther, c.end(), [](const QString &s) { return !s.startsWith('-'); }));
    }
    // x is gone, z at 8 sorts before y at 10.
    EXPECT_EQ(ids(r.snapshots.last().documents()), (QStringList{"z", "y"}));
}

// Two listeners on equal queries each get their own first snapshot and their own copy of each
// later change.
TEST_P(StoreSuite, TwoListenersOnOneQueryBothHearEveryChange)
{
    Recorder first, second;
    day(2).addSnapshotListener(first.listener());
    day(2).addSnapshotListener(second.listener());
    ASSERT_TRUE(first.waitForSnapshots(1) && second.waitForSnapshots(1));
    ASSERT_FALSE(set("a", {{"appointment_date", at(2, 9)}}));
    ASSERT_TRUE(first.waitForSnapshots(2) && second.waitForSnapshots(2));
    EXPECT_EQ(changes(first.snapshots[1]), QStringList{"+a"});
    EXPECT_EQ(changes(second.snapshots[1]), QStringList{"+a"});
}

TEST_P(StoreSuite, RemovedRegistrationGetsNothingMore)
{
    Recorder kept, removed, selfRemoving;
    day(2).addSnapshotListener(kept.listener());
    ListenerRegistration reg = day(2).addSnapshotListener(removed.listener());
    ListenerRegistration self;
    // The callback removes its own registration on its first call, so it must record exactly one
    // snapshot.
    self = day(2).addSnapshotListener([&](const QuerySnapshot *s, const Error *) {
        selfRemoving.snapshots.append(*s);
        self.remove(); // from inside its own callback
    });
    ASSERT_TRUE(kept.waitForSnapshots(1) && removed.waitForSnapshots(1) &&
                selfRemoving.waitForSnapshots(1));
    // remove takes effect at once: after it, isActive is false and no later write reaches the
    // listener.
    EXPECT_TRUE(reg.isActive());
    reg.remove();
    EXPECT_FALSE(reg.isActive());
    EXPECT_FALSE(self.isActive());
    ASSERT_FALSE(set("a", {{"appointment_date", at(2, 9)}}));
    ASSERT_FALSE(set("b", {{"appointment_date", at(2, 10)}}));
    // Three snapshots for kept: the first, then one each for "a" and "b". By then the removed
    // listeners would have had theirs too.
    ASSERT_TRUE(kept.waitForSnapshots(3));
    EXPECT_EQ(removed.snapshots.size(), 1);
    EXPECT_EQ(selfRemoving.snapshots.size(), 1);
}

TEST_P(StoreSuite, ListenerWhoseContextDiedIsDropped)
{
    Recorder r, witness;
    auto context = std::make_unique<QObject>();
    // The listener is tied to context, and destroying context must drop it without an explicit
    // remove.
    day(2).addSnapshotListener(r.listener(), context.get());
    day(2).addSnapshotListener(witness.listener());
    ASSERT_TRUE(r.waitForSnapshots(1) && witness.waitForSnapshots(1));
    context.reset();
    ASSERT_FALSE(set("a", {{"appointment_date", at(2, 9)}}));
    // The witness shows the change was delivered, so r's count of one means it was dropped and not
    // merely slow.
    ASSERT_TRUE(witness.waitForSnapshots(2));
    EXPECT_EQ(r.snapshots.size(), 1);

    // Completions with a dead context are dropped too.
    bool called = false;
    auto ctx = std::make_unique<QObject>();
    // Tied to a context destroyed before the completion can run, so the callback must never be
    // called.
    appointments().document("b").setData(
        {{"n", 1}}, [&](const Error *) { called = true; }, ctx.get());
    ctx.reset();
    // Writes complete in order, so once this write is done the completion of "b" would already
    // have run.
    ASSERT_FALSE(set("c", {{"n", 1}}));
    EXPECT_FALSE(called);
}

TEST_P(StoreSuite, ListenerHearsWritesOfAnotherClient)
{
    Recorder r;
    day(2).addSnapshotListener(r.listener());
    ASSERT_TRUE(r.waitForSnapshots(1));
    auto other = m_store->openSecondClient();
    // A write through the second client reaches a listener of the first as an added document.
    ASSERT_FALSE(await([&](Completion c) {
        other->collection("appointments")
            .document("a")
            .setData({{"appointment_date", at(2, 9)}}, c);
    }));
    ASSERT_TRUE(r.waitForSnapshots(2));
    EXPECT_EQ(changes(r.snapshots[1]), QStringList{"+a"});
}

TEST_P(StoreSuite, ListenerHearsWritesOfAnotherProcess)
{
#ifndef VELMORA_STORE_WRITER
    GTEST_SKIP() << "writer program not built";
#else
    ASSERT_FALSE(set("a", {{"appointment_status", 0}}));
    Recorder r;
    appointments().addSnapshotListener(r.listener());
    ASSERT_TRUE(r.waitForSnapshots(1));
    // The writer program gets the store text, collection, identifier, field and value as
    // arguments. It runs to completion twice, for "a" and "b".
    for (const char *id : {"a", "b"}) {
        QProcess writer;
        writer.start(QStringLiteral(VELMORA_STORE_WRITER),
                     {m_store->storeText(), "appointments", id, "appointment_status", "3"});
        ASSERT_TRUE(writer.waitForStarted(10000)) << writer.errorString().toStdString();
        ASSERT_TRUE(writer.waitForFinished(10000));
        ASSERT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().toStdString();
    }
    // Both writes must reach the listener: two documents, and "a", first by identifier, holding 3.
    ASSERT_TRUE(waitFor([&] {
        return r.snapshots.last().documents().size() == 2 &&
               r.snapshots.last().documents()[0].get("appointment_status") == Value(3);
    }));
    EXPECT_TRUE(r.errors.isEmpty());
#endif
}

// A function-local static, so recordWarning has one list to append to across calls.
QStringList &warnings()
{
    static QStringList list;
    return list;
}

// Installed as the Qt message handler, it keeps every message whatever its type, so the count
// below filters by the document's path.
void recordWarning(QtMsgType, const QMessageLogContext &, const QString &message)
{
    warnings().append(message);
}

TEST_P(StoreSuite, ADamagedDocumentIsNamedOnceAndListenersGoOn)
{
    ASSERT_FALSE(set("a", {{"appointment_status", 1}}));
    ASSERT_FALSE(set("b", {{"appointment_status", 1}}));
    auto other = m_store->openSecondClient();
    Recorder mine, theirs;
    appointments().addSnapshotListener(mine.listener());
    other->collection("appointments").addSnapshotListener(theirs.listener());
    ASSERT_TRUE(mine.waitForSnapshots(1) && theirs.waitForSnapshots(1));

    warnings().clear();
    // The previous handler is kept and reinstalled before the final check.
    const QtMessageHandler previous = qInstallMessageHandler(recordWarning);
    // Damages document "a" inside the store, so it can no longer be read as a document.
    ASSERT_TRUE(m_store->damage("appointments", "a"));
    // Both listeners leave it out, as a query does, and go on with later writes.
    ASSERT_FALSE(set("c", {{"appointment_status", 1}}));
    ASSERT_FALSE(update("b", {{"appointment_status", 2}}));
    // Each client's listener must go on past the damaged document and show "b" with its new
    // status, not an error.
    for (Recorder *r : {&mine, &theirs}) {
        EXPECT_TRUE(waitFor([&] {
            const auto docs = r->snapshots.last().documents();
            return ids(docs) == QStringList({"b", "c"}) &&
                   docs[0].get("appointment_status") == Value(2);
        })) << ids(r->snapshots.last().documents()).join(',').toStdString();
        EXPECT_TRUE(r->errors.isEmpty());
    }
    // A new listener's first read leaves it out too.
    Recorder late;
    appointments().addSnapshotListener(late.listener());
    ASSERT_TRUE(late.waitForSnapshots(1));
    EXPECT_EQ(ids(late.snapshots[0].documents()), QStringList({"b", "c"}));
    qInstallMessageHandler(previous);
    // Named once by each client (each desk), however many of its readers met it.
    EXPECT_EQ(warnings().filter("appointments/a").size(), 2) << warnings().join('\n').toStdString();
}

// An embedded store whose watch for other writers can be made to drop and come back.
class FlickeringWatch : public Backend
{
public:
    // Storage calls all go to the SQLite backend. Only the watch for outside writes is under the
    // test's control.
    explicit FlickeringWatch(std::unique_ptr<SqliteBackend> inner) : m_inner(std::move(inner)) {}
    bool commit(const QList<Mutation> &m, Error *e) override { return m_inner->commit(m, e); }
    bool get(const QString &c, const QString &id, std::optional<Data> *d, Error *e) override
    {
        return m_inner->get(c, id, d, e);
    }
    bool query(const QuerySpec &q, QList<DocumentSnapshot> *d, std::int64_t *s, Error *e) override
    {
        return m_inner->query(q, d, s, e);
    }
    bool changesSince(std::int64_t a, int l, QList<ChangeEntry> *c, bool *g, Error *e) override
    {
        return m_inner->changesSince(a, l, c, g, e);
    }
    // The engine's wake callback is kept so drop and restore can make it look again at once.
    void watchExternalWrites(std::function<void()> wake) override { m_wake = std::move(wake); }
    void stopWatching() override { m_wake = {}; }
    // Reports Unavailable while the watch is lost; the engine learns of a loss through this.
    bool watching(Error *why) override
    {
        if (!m_lost)
            return true;
        *why = Error{Error::Code::Unavailable, QStringLiteral("watch lost")};
        return false;
    }
    // A rising count tells the engine of an outage it never saw as lost, as when drop(true) loses
    // and restores the watch before the engine looks.
    std::uint64_t watchOutages() const override { return m_outages; }
    bool collections(QStringList *n, Error *e) override { return m_inner->collections(n, e); }
    bool scan(const QString &c, const std::function<bool(const QString &, const Data &)> &v,
              Error *e) override
    {
        return m_inner->scan(c, v, e);
    }

    // Drops the watch, and brings it back at once (`back`) or not.
    void drop(bool back)
    {
        // Counted on every drop, so two drops while lost count as two outages.
        ++m_outages;
        m_lost = !back;
        m_wake();
    }
    void restore()
    {
        m_lost = false;
        m_wake();
    }

private:
    std::unique_ptr<SqliteBackend> m_inner;
    std::function<void()> m_wake;
    // Atomic because the engine may read these from another thread while the test changes them.
    std::atomic<bool> m_lost{false};
    std::atomic<std::uint64_t> m_outages{0};
};

// Traced through the steps: a loss gives one error; a second drop while lost gives none. Restoring
// gives one more snapshot; a loss and return at once gives one error and one snapshot; and a
// restore with no outage gives nothing.
TEST(StoreEngine, EveryListenerHearsOfEachWatchOutageOnceAndOfItsEnd)
{
    QTemporaryDir dir;
    QString why;
    auto inner = SqliteBackend::open(dir.filePath("s.sqlite"), &why);
    ASSERT_TRUE(inner) << why.toStdString();
    // Shared with the client, so the test keeps a handle to drop and restore the watch the client
    // uses.
    auto watch = std::make_shared<FlickeringWatch>(std::move(inner));
    Firestore db(watch);
    ASSERT_FALSE(await([&](Completion c) {
        db.collection("appointments").document("a").setData({{"appointment_status", 1}}, c);
    }));
    Recorder r;
    db.collection("appointments").addSnapshotListener(r.listener());
    ASSERT_TRUE(r.waitForSnapshots(1));

    struct Step
    {
        const char *name;
        std::function<void()> act;
        int errors;    // errors heard so far
        int snapshots; // snapshots heard so far
    };
    const std::vector<Step> steps = {
        // Lost and still away: told once, however often the engine looks again.
        {"lost", [&] { watch->drop(false); }, 1, 1},
        {"still lost", [&] { watch->drop(false); }, 1, 1},
        {"back", [&] { watch->restore(); }, 1, 2},
        // Lost and back before the engine looked: told late, then resumed.
        {"lost and back at once", [&] { watch->drop(true); }, 2, 3},
        {"nothing new", [&] { watch->restore(); }, 2, 3},
    };
    for (const Step &step : steps) {
        step.act();
        // Each step waits for exact totals of errors and snapshots, not merely at least, so an
        // extra delivery fails the step.
        EXPECT_TRUE(waitFor(
            [&] { return r.errors.size() == step.errors && r.snapshots.size() == step.snapshots; },
            2000))
            << step.name << ": " << r.errors.size() << " errors, " << r.snapshots.size()
            << " snapshots";
    }
    // A listener started after those outages hears of none of them.
    Recorder late;
    db.collection("appointments").addSnapshotListener(late.listener());
    ASSERT_TRUE(late.waitForSnapshots(1));
    watch->restore();
    // waitFor is used only to run events for 300 ms, so deliveries due from the restore have time
    // to arrive.
    QDeadlineTimer settle(300);
    waitFor([&] { return settle.hasExpired(); });
    // Outages before it was added are not reported to the late listener, and a restore without a
    // new outage gives it no second snapshot.
    EXPECT_TRUE(late.errors.isEmpty());
    EXPECT_EQ(late.snapshots.size(), 1);
}

// Runs StoreSuite once per factory, each named after the factory's name field.
INSTANTIATE_TEST_SUITE_P(Backends, StoreSuite, ::testing::ValuesIn(storeBackendFactories()),
                         [](const auto &info) { return info.param.name; });

} // namespace
