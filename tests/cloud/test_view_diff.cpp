// The listener's change computation, case by case, with built documents.

#include "cloud/ViewDiff.h"

#include <gtest/gtest.h>

using namespace cloud;

namespace {

// Every built document has a date and a room, and the room defaults to -, so changing the room
// alters the data without moving the document in date order.
DocumentSnapshot doc(const char *id, int date, const char *room = "-")
{
    return DocumentSnapshot(id, Data{{"date", date}, {"room", room}});
}

DocumentSnapshot gone(const char *id)
{
    return DocumentSnapshot(id, std::nullopt);
}

// Half-open on date: from is included and to is not, so range(10, 20) keeps 10 and drops 20.
QuerySpec range(int from, int to)
{
    return {"appointments",
            {{"date", QueryFilter::Op::GreaterOrEqual, from}, {"date", QueryFilter::Op::Less, to}}};
}

View viewOf(const QuerySpec &q, const QList<DocumentSnapshot> &docs)
{
    // The start view is built through applyChanges itself, the same path a first snapshot takes.
    return applyChanges(q, View{}, docs).view;
}

QStringList describe(const ViewUpdate &u)
{
    // Each change becomes +, ~ or - followed by its id, in the order applyChanges reported them.
    QStringList out;
    for (const DocumentChange &c : u.changes)
        out.append(QString(c.type == DocumentChangeType::Added      ? "+"
                           : c.type == DocumentChangeType::Modified ? "~"
                                                                    : "-") +
                   c.document.documentID());
    return out;
}

QStringList order(const View &v)
{
    QStringList out;
    for (const auto &d : v.ordered)
        out.append(d.documentID());
    return out;
}

TEST(ViewDiff, Cases)
{
    const QuerySpec q = range(10, 20);
    const QList<DocumentSnapshot> start = {doc("a", 11), doc("b", 12), doc("c", 13)};
    struct Case
    {
        const char *name;
        QList<DocumentSnapshot> changed;
        QStringList changes;
        QStringList order;
    };
    // Each case starts from a, b and c on dates 11, 12 and 13, with order by date and ties broken
    // by id.
    const std::vector<Case> cases = {
        {"first snapshot order is field then id", {}, {}, {"a", "b", "c"}},
        {"add in range", {doc("d", 10)}, {"+d"}, {"d", "a", "b", "c"}},
        {"add outside range is ignored", {doc("d", 20)}, {}, {"a", "b", "c"}},
        {"modify", {doc("b", 12, "1")}, {"~b"}, {"a", "b", "c"}},
        {"unchanged data gives no change", {doc("b", 12)}, {}, {"a", "b", "c"}},
        {"delete", {gone("b")}, {"-b"}, {"a", "c"}},
        {"delete of a stranger is ignored", {gone("zz")}, {}, {"a", "b", "c"}},
        {"move out", {doc("a", 25)}, {"-a"}, {"b", "c"}},
        {"move within reorders", {doc("a", 19)}, {"~a"}, {"b", "c", "a"}},
        {"field of another type leaves",
         {DocumentSnapshot("a", Data{{"date", "11"}})},
         {"-a"},
         {"b", "c"}},
        {"removed first, then added and modified in query order",
         {doc("c", 11, "x"), doc("e", 10), gone("a"), doc("b", 30)},
         {"-a", "-b", "+e", "~c"},
         {"e", "c"}},
    };
    // In the last case c gets a new room, e is added at 10, a is deleted and b moves to 30; the
    // removals -a and -b come first, then e before c because 10 sorts before 11.
    for (const Case &c : cases) {
        const ViewUpdate u = applyChanges(q, viewOf(q, start), c.changed);
        EXPECT_EQ(describe(u), c.changes) << c.name;
        EXPECT_EQ(order(u.view), c.order) << c.name;
        // Both indexes of the view must hold the same number of documents, so no id is kept in one
        // and missing from the other.
        EXPECT_EQ(u.view.byId.size(), u.view.ordered.size()) << c.name;
    }
}

TEST(ViewDiff, FirstSnapshotIsAllAddedInQueryOrder)
{
    const QuerySpec q = range(0, 100);
    // z is on date 1, so it leads; a and b share date 2 and fall back to id order.
    const ViewUpdate u = applyChanges(q, View{}, {doc("z", 1), doc("b", 2), doc("a", 2)});
    EXPECT_EQ(describe(u), (QStringList{"+z", "+a", "+b"}));
}

// A first read in query order is taken whole; anything else a first read can hold still ends in
// the same view as placing its documents one by one.
TEST(ViewDiff, FirstSnapshotOfAnyShape)
{
    const QuerySpec q = range(10, 20);
    struct Case
    {
        const char *name;
        QList<DocumentSnapshot> read;
        QStringList changes;
    };
    const std::vector<Case> cases = {
        {"in query order", {doc("a", 11), doc("b", 11), doc("c", 12)}, {"+a", "+b", "+c"}},
        {"out of order", {doc("c", 12), doc("a", 11), doc("b", 11)}, {"+a", "+b", "+c"}},
        {"an id read twice keeps one", {doc("a", 11), doc("a", 11), doc("b", 12)}, {"+a", "+b"}},
        {"outside the query left out", {doc("a", 11), doc("x", 30), doc("b", 12)}, {"+a", "+b"}},
        {"deleted left out", {doc("a", 11), gone("m"), doc("b", 12)}, {"+a", "+b"}},
        {"empty", {}, {}},
    };
    for (const Case &c : cases) {
        const ViewUpdate u = applyChanges(q, View{}, c.read);
        EXPECT_EQ(describe(u), c.changes) << c.name;
        // The expected order is the ids of the Added changes with their sign stripped, so the
        // reported changes and the view must agree.
        QStringList ids = c.changes;
        for (QString &id : ids)
            id.remove(0, 1);
        EXPECT_EQ(order(u.view), ids) << c.name;
        EXPECT_EQ(u.view.byId.size(), u.view.ordered.size()) << c.name;
    }
}

TEST(ViewDiff, WholeCollectionOrdersByIdentifier)
{
    const QuerySpec q{"patients", {}};
    // With no filters, documents order by id alone, even though b has the lower date.
    const ViewUpdate u = applyChanges(q, View{}, {doc("b", 2), doc("a", 9)});
    EXPECT_EQ(order(u.view), (QStringList{"a", "b"}));
}

TEST(ViewDiff, MatchesOnlyTheBoundsType)
{
    // Against a timestamp bound, a text, an int or a missing field never matches.
    const QuerySpec q{"x", {{"f", QueryFilter::Op::GreaterOrEqual, Value(Timestamp(0))}}};
    EXPECT_TRUE(matchesQuery(q, {{"f", Value(Timestamp(5))}}));
    EXPECT_FALSE(matchesQuery(q, {{"f", "later text"}}));
    EXPECT_FALSE(matchesQuery(q, {{"f", 5}}));
    EXPECT_FALSE(matchesQuery(q, {}));
    // For Equal, 2 matches 2.0, in line with numbers comparing across int and double, while a list
    // holding 2 does not match.
    const QuerySpec eq{"x", {{"n", QueryFilter::Op::Equal, 2}}};
    EXPECT_TRUE(matchesQuery(eq, {{"n", 2.0}}));
    EXPECT_FALSE(matchesQuery(eq, {{"n", List{2}}}));
}

} // namespace
