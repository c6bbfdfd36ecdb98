// The typed loader of demonstration resources over one small record type: absent and null
// fields, unknown keys, wrongly typed values at any depth failing the whole resource with one
// error line, and a missing resource.

#include "model/DemoResource.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Element type of Small::items; its field table links the JSON key "label" to the optional member,
// so the cases can show a null nested value staying absent and a mistyped nested value failing the
// whole resource.
struct Item
{
    std::optional<QString> label;
    static constexpr auto fields() { return std::tuple{model::json::field("label", &Item::label)}; }
};

// Top-level record with one text, one Boolean and one list of nested records, so the table can put
// a wrong JSON type under each kind of member.
struct Small
{
    std::optional<QString> name;
    std::optional<bool> flag;
    std::optional<QList<Item>> items;
    static constexpr auto fields()
    {
        using model::json::field;
        return std::tuple{field("name", &Small::name), field("flag", &Small::flag),
                          field("items", &Small::items)};
    }
};

// One table row; the int members use -1 as a sentinel so absent values and failed loads fit into
// the same plain aggregate.
struct LoaderCase
{
    const char *what;
    const char *json;  // null: the resource does not exist
    // Zero rows is a success, and both the empty array and the missing resource expect it; the
    // empty file expects -1 instead.
    int rows;          // -1: the load fails
    const char *name0; // expected name of the first row; null: absent
    // Compared against int(*flag), so true maps to 1 and false to 0.
    int flag0;         // -1 absent, 0 false, 1 true
    int items0;        // -1 absent list, else its length
};

} // namespace

TEST(DemoResource, DecodesByFieldTableOrFailsWhole)
{
    // Note the duplicate-key case: with "name":"A" followed by "name":null the expected name is
    // absent, so the later value decides.
    const std::vector<LoaderCase> cases = {
        {"all fields", R"([{"name":"Asha","flag":true,"items":[{"label":"a"},{"label":"b"}]}])", 1,
         "Asha", 1, 2},
        {"absent keys", R"([{}])", 1, nullptr, -1, -1},
        {"nulls are absent", R"([{"name":null,"flag":null,"items":null}])", 1, nullptr, -1, -1},
        {"unknown keys ignored", R"([{"name":"Ravi","extra":5,"nested":{"x":[1]}}])", 1, "Ravi", -1,
         -1},
        {"null inside a nested record", R"([{"items":[{"label":null}]}])", 1, nullptr, -1, 1},
        {"empty array", R"([])", 0, nullptr, -1, -1},
        {"order kept, equal rows kept", R"([{"name":"B"},{"name":"A"},{"name":"A"}])", 3, "B", -1,
         -1},
        {"number where text is expected", R"([{"name":"ok"},{"name":5}])", -1, nullptr, -1, -1},
        {"string where a Boolean is expected", R"([{"flag":"true"}])", -1, nullptr, -1, -1},
        {"list where text is expected", R"([{"name":["Asha"]}])", -1, nullptr, -1, -1},
        {"wrong type at depth", R"([{"items":[{"label":"a"},{"label":7}]}])", -1, nullptr, -1, -1},
        {"object where a list is expected", R"([{"items":{"label":"a"}}])", -1, nullptr, -1, -1},
        {"element not an object", R"([{"name":"a"}, 3])", -1, nullptr, -1, -1},
        {"top level not an array", R"({"name":"a"})", -1, nullptr, -1, -1},
        {"not JSON", R"([{"name":"a"},)", -1, nullptr, -1, -1},
        {"missing resource", nullptr, 0, nullptr, -1, -1},
        {"escapes and surrogate pairs", R"([{"name":"A\u0073ha \"R\"\n\ud83d\ude00\/"}])", 1,
         "Asha \"R\"\n\xF0\x9F\x98\x80/", -1, -1},
        {"raw UTF-8 kept", R"([{"name":"₹1,200 – Iyer"}])", 1, "₹1,200 – Iyer", -1, -1},
        {"unknown values of every kind skipped",
         R"([{"a":[1,-2.5e3,{"b":[true,false,null]}],"c":"x\"y","name":"N","d":0}])", 1, "N", -1,
         -1},
        {"a later null wins", R"([{"name":"A","name":null}])", 1, nullptr, -1, -1},
        {"whitespace everywhere", " \n[ { \"flag\" : false } ] \n", 1, nullptr, 0, -1},
        {"trailing comma", R"([{"name":"a"},])", -1, nullptr, -1, -1},
        {"garbage after the array", R"([{"name":"a"}] x)", -1, nullptr, -1, -1},
        {"bad number in an unknown key", R"([{"x":01}])", -1, nullptr, -1, -1},
        {"control character in a string", "[{\"name\":\"a\tb\"}]", -1, nullptr, -1, -1},
        {"unterminated string", R"([{"name":"a)", -1, nullptr, -1, -1},
        {"empty file", "", -1, nullptr, -1, -1},
    };
    // The folder and its files are deleted when dir leaves scope; the loader is pointed at it here
    // and given an empty path again after the loop.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    model::setDemoResourceFolderForTesting(dir.path());
    for (const LoaderCase &c : cases) {
        SCOPED_TRACE(c.what);
        const QString name = QStringLiteral("small");
        // Removed before every case so a case with a null json sees no file, not the file left by
        // the previous case.
        QFile::remove(dir.filePath(QStringLiteral("small.json")));
        if (c.json) {
            // The QFile is destroyed at the end of this block, which flushes and closes it before
            // the loader opens the same path.
            QFile file(dir.filePath(QStringLiteral("small.json")));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(c.json);
        }
        // The loader is given the bare name "small" and finds the file small.json written above in
        // the test folder.
        const model::Decoded<Small> d = model::loadDemoResource<Small>(name);
        // A failure must leave no partial rows and give one line of error text that starts with
        // the resource name.
        if (c.rows < 0) {
            EXPECT_FALSE(d.ok());
            EXPECT_TRUE(d.records.isEmpty());
            EXPECT_FALSE(d.error.contains(QLatin1Char('\n')));
            EXPECT_TRUE(d.error.startsWith(name)) << d.error.toStdString();
            continue;
        }
        EXPECT_TRUE(d.ok()) << d.error.toStdString();
        ASSERT_EQ(d.records.size(), c.rows);
        if (c.rows == 0)
            continue;
        const Small &first = d.records.first();
        // Presence is checked separately from the value, so an expected absent name fails if the
        // loader returns an empty string instead.
        EXPECT_EQ(first.name.has_value(), c.name0 != nullptr);
        if (c.name0) {
            EXPECT_EQ(first.name.value_or(QString()), QString::fromUtf8(c.name0));
        }
        // Folds the optional Boolean into the same -1/0/1 encoding as flag0.
        EXPECT_EQ(first.flag.has_value() ? int(*first.flag) : -1, c.flag0);
        // A present but empty list gives 0, which is not the same as -1 for an absent list.
        EXPECT_EQ(first.items ? int(first.items->size()) : -1, c.items0);
    }
    model::setDemoResourceFolderForTesting({});
}

TEST(DemoResource, ShippedResourcesDecode)
{
    // Each shipped resource parses as an array of objects (the screens' own records are checked
    // by the screens' tests).
    for (const char *name : {"billDetail", "billingSearch", "billingdetails", "Defaulters",
                             "propsSearch", "propdetails", "propsmaterials"}) {
        SCOPED_TRACE(name);
        // demoResourcePath turns the bare name into the path of the shipped file, which must exist
        // before it is parsed.
        QFile file(model::demoResourcePath(QString::fromLatin1(name)));
        ASSERT_TRUE(file.exists());
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        QJsonArray array;
        QString error;
        // Parses without a record type; on failure the error text filled in by parseArray is
        // printed.
        EXPECT_TRUE(model::json::parseArray(file.readAll(), &array, &error)) << error.toStdString();
        EXPECT_FALSE(array.isEmpty());
    }
}
