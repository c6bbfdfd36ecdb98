// Import and export in the typed JSON form, on a real embedded store.

#include "cloud/SqliteBackend.h"
#include "cloud/Transfer.h"
#include "cloud/ValueCodec.h"

#include <QBuffer>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace cloud;

namespace {

// A fresh embedded store in a temporary folder.
struct Store
{
    // Opens a new SQLite-backed store in the temporary folder held by m_dir. A failed open is
    // recorded as a test failure carrying the error text that open wrote.
    Store()
    {
        QString error;
        m_backend = SqliteBackend::open(m_dir.filePath("s.sqlite"), &error);
        EXPECT_TRUE(m_backend) << error.toStdString();
    }
    // Wraps the given bytes in a read-only in-memory device and hands it to importJsonLines,
    // returning that call's success flag with its message in error. When the caller passes no
    // count pointer, a local counter takes the number, so importJsonLines always gets a valid
    // pointer.
    bool import(const QByteArray &text, QString *error, std::int64_t *count = nullptr)
    {
        QBuffer in;
        in.setData(text);
        in.open(QIODevice::ReadOnly);
        std::int64_t n = 0;
        return importJsonLines(*m_backend, in, count ? count : &n, error);
    }
    // Writes the chosen collections to an in-memory device and returns the bytes written. An empty
    // list exports every collection: in the first test, two documents give two lines, and naming
    // one collection gives one. A failed export is recorded as a test failure, and whatever was
    // written is still returned.
    QByteArray exportAll(const QStringList &collections = {})
    {
        QBuffer out;
        out.open(QIODevice::WriteOnly);
        std::int64_t n = 0;
        QString error;
        EXPECT_TRUE(exportJsonLines(*m_backend, collections, out, &n, &error))
            << error.toStdString();
        return out.data();
    }
    // m_dir is declared before m_backend, so the folder exists before the store opens in it.
    // Members are destroyed in reverse order, so the store is closed before the folder and its
    // file are removed.
    QTemporaryDir m_dir;
    std::unique_ptr<SqliteBackend> m_backend;
};

// Each test of this fixture gets its own Store, and so a fresh, empty database. The test reaches
// import, exportAll and m_backend directly.
class TransferTest : public ::testing::Test, public Store
{
};

TEST_F(TransferTest, ExportThenImportGivesTheSameDocuments)
{
    // One document touching each value kind the typed form carries: a timestamp, an integer, a
    // double, a boolean, and a list holding a map.
    const Data appointment{{"appointment_date", Value(Timestamp(1772323200000000))},
                           {"appointment_status", 3},
                           {"due_amount", 250.0},
                           {"is_flagged", false},
                           {"consultation", List{Value(Map{{"paymode", "cash"}})}}};
    Error e;
    // Both writes go in one commit, into two collections, so the export below can be checked both
    // whole and filtered by collection.
    ASSERT_TRUE(m_backend->commit({{Mutation::Kind::Set, "appointments", "a1", appointment},
                                   {Mutation::Kind::Set, "region", "r1", {{"name", "Knee"}}}},
                                  &e));
    const QByteArray text = exportAll();
    // Each document becomes one line ended by a line feed, so two documents give exactly two '\n'.
    EXPECT_EQ(text.count('\n'), 2);
    EXPECT_EQ(exportAll({"region"}).count('\n'), 1);

    // A second store in its own temporary folder, so the import starts from nothing and cannot
    // meet documents written by the fixture.
    Store other;
    QString error;
    std::int64_t count = 0;
    ASSERT_TRUE(other.import(text, &error, &count)) << error.toStdString();
    EXPECT_EQ(count, 2);
    std::optional<Data> back;
    ASSERT_TRUE(other.m_backend->get("appointments", "a1", &back, &e));
    ASSERT_TRUE(back);
    EXPECT_TRUE(*back == appointment);
    // Exporting the imported store gives the same bytes as the first export, so for these
    // documents an import followed by an export reproduces the file byte for byte.
    EXPECT_EQ(other.exportAll(), text);
}

TEST_F(TransferTest, ABadLineImportsNothingAndNamesTheLine)
{
    // "bare number" is refused because a number in data must carry a tag, as the next test's
    // messages show with {"$int"...}. "bad collection" and "id with slash" are refused for their
    // names, not for their syntax.
    const std::vector<std::pair<const char *, QByteArray>> cases = {
        {"broken JSON", "{\"collection\":\"p\",\"id\":\"a\",\"data\":{}}\n{\"collection\":"},
        {"bare number", "{\"collection\":\"p\",\"id\":\"a\",\"data\":{}}\n"
                        "{\"collection\":\"p\",\"id\":\"b\",\"data\":{\"n\":1}}"},
        {"bad collection", "{\"collection\":\"p\",\"id\":\"a\",\"data\":{}}\n"
                           "{\"collection\":\"p;drop\",\"id\":\"b\",\"data\":{}}"},
        {"id with slash", "{\"collection\":\"p\",\"id\":\"a\",\"data\":{}}\n"
                          "{\"collection\":\"p\",\"id\":\"../b\",\"data\":{}}"},
        {"no data", "{\"collection\":\"p\",\"id\":\"a\",\"data\":{}}\n"
                    "{\"collection\":\"p\",\"id\":\"b\"}"},
        {"not an object", "{\"collection\":\"p\",\"id\":\"a\",\"data\":{}}\n[1]"},
    };
    for (const auto &[name, text] : cases) {
        QString error;
        EXPECT_FALSE(import(text, &error)) << name;
        EXPECT_TRUE(error.startsWith("line 2")) << name << ": " << error.toStdString();
        // An empty export shows that nothing of the file reached the store, not even the first
        // line, which parsed.
        EXPECT_TRUE(exportAll().isEmpty()) << name;
    }
}

TEST_F(TransferTest, MessagesSayWhatIsWrongAndWhatToWrite)
{
    const QByteArray good = "{\"collection\":\"p\",\"id\":\"a\",\"data\":{}}\n";
    // Builds a line for document p/<id>, pasting the id and the data in as raw JSON text. A case
    // can then give an id that is not a text, or not valid, as well as any data.
    auto line = [](const QByteArray &id, const QByteArray &data) {
        return "{\"collection\":\"p\",\"id\":" + id + ",\"data\":" + data + "}";
    };
    // Message positions count bytes from 1 at the start of the line. With line(...), "data": ends
    // at character 34, so the data object opens at 35. In {"a\0b":1} the NUL is character 38; in
    // {"n":"a\tb"} the TAB is 42; in the id "a\tb" the TAB is 26.
    const struct
    {
        const char *name;
        // Where the line holds a raw NUL, it is built with an explicit size (the QByteArray with
        // 9), because a char pointer alone would end at the first NUL.
        QByteArray line; // line 2 of the file
        // A piece of the expected message, turned into text from UTF-8, so hints holding '…' or
        // escaped quotes are matched as written.
        const char *says;
    } cases[] = {
        {"a bare number line", "42", "write one object per line"},
        {"a text line", "\"hello\"", "write one object per line"},
        {"a list line", "[{\"collection\":\"p\"}]", "write one object per line"},
        {"an untagged object", line("\"b\"", "{\"n\":{\"a\":1}}"), "$map"},
        {"an empty object", line("\"b\"", "{\"n\":{}}"), "{\"$map\": {…}}"},
        {"an unknown tag", line("\"b\"", "{\"n\":{\"$date\":1}}"), "$int, $double, $timestamp"},
        {"two tags", line("\"b\"", "{\"n\":{\"$int\":\"1\",\"$double\":1}}"), "exactly one key"},
        {"a bare number", line("\"b\"", "{\"n\":1}"), "{\"$int\""},
        {"a lone high surrogate", line("\"b\"", "{\"n\":\"x\\ud800y\"}"),
         "lone UTF-16 surrogate (\\uD800)"},
        {"a lone low surrogate in a list", line("\"b\"", "{\"n\":[\"\\udc00\"]}"),
         "lone UTF-16 surrogate (\\uDC00)"},
        {"a lone surrogate in a field name", line("\"b\"", "{\"\\ud800\":1}"), "a field name"},
        {"a lone surrogate in a map key", line("\"b\"", "{\"m\":{\"$map\":{\"\\udbff\":null}}}"),
         "a key of $map"},
        {"a lone surrogate in the id", line("\"b\\ud800\"", "{}"), "\"id\": text holds a lone"},
        {"an empty id", line("\"\"", "{}"), "\"id\" is empty"},
        {"a too long id", line("\"" + QByteArray(257, 'x') + "\"", "{}"),
         "too long (257 characters)"},
        {"an id with NUL", line("\"b\\u0000c\"", "{}"), "NUL character"},
        {"an id with a slash", line("\"a/b\"", "{}"), "holds a '/'"},
        {"an id with a tab", line("\"a\\tb\"", "{}"), "control character"},
        {"an id that is a number", line("7", "{}"), "not a text"},
        {"no id", "{\"collection\":\"p\",\"data\":{}}", "give each document an identifier"},
        {"not UTF-8", line("\"b\"", "{\"n\":\"\xff\xfe\"}"), "save the file as UTF-8"},
        {"broken JSON", "{\"collection\":", "not JSON"},
        {"a raw NUL in a field name", line("\"b\"", QByteArray("{\"a\0b\":1}", 9)),
         "raw control character (0x00) at character 38: write it escaped, as \\u0000"},
        {"a raw escape character in a text", line("\"b\"", "{\"n\":\"a\x1b\"}"),
         "raw control character (0x1b)"},
        {"a raw TAB in a text", line("\"b\"", "{\"n\":\"a\tb\"}"),
         "raw control character (0x09) at character 42: write it escaped, as \\t"},
        {"a raw CR in a field name", line("\"b\"", "{\"a\rb\":1}"),
         "raw control character (0x0d) at character 38: write it escaped, as \\r"},
        {"a raw TAB in the id", line("\"a\tb\"", "{}"), "(0x09) at character 26"},
        {"a raw TAB after a backslash", line("\"b\"", "{\"n\":\"a\\\tb\"}"), "(0x09)"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        EXPECT_FALSE(import(good + c.line + "\n" + good, &error));
        EXPECT_TRUE(error.startsWith("line 2: ")) << error.toStdString();
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.says))) << error.toStdString();
        // Every refusal must end with this note, whatever its kind: syntax, encoding, tags, ids
        // and raw control characters alike.
        EXPECT_TRUE(error.endsWith("(nothing was imported)")) << error.toStdString();
        EXPECT_TRUE(exportAll().isEmpty());
    }
}

// Each line stores what it says or is refused, naming the line; the direct reader of plain lines
// never takes a line the full reader refuses or reads otherwise.
TEST_F(TransferTest, ALineIsStoredAsWrittenOrRefused)
{
    // The field "v" of document p/b; its value starts at character 40.
    auto line = [](const QByteArray &value) {
        // Document p/b with one field "v" whose value is pasted in raw. An escape inside a text
        // value, as in "\a", therefore has its backslash at character 41, one after the opening
        // quote.
        return "{\"collection\":\"p\",\"id\":\"b\",\"data\":{\"v\":" + value + "}}";
    };
    const QByteArray good = "{\"collection\":\"p\",\"id\":\"a\",\"data\":{}}\n";
    // Accepted and refused cases sit side by side. A leading zero is refused in a JSON number (01)
    // but taken in the text of an $int ("007" gives 7). 1e-400 is refused like 1e400 rather than
    // read as zero. "-0" as an $int gives plain 0, while -0 as a $double keeps its sign.
    const struct
    {
        const char *name;
        QByteArray line;
        const char *refusal; // what the message says; none when the line imports
        // Defaults to an empty Value, so refusal cases can leave it out. For accepted cases it is
        // what field "v" must hold after import, checked by type as well as by value.
        Value stored = {};
    } cases[] = {
        // Escapes: JSON's own, and no other.
        {"\\a", line(R"("\a")"), R"(an invalid escape "\a" at character 41: a backslash starts)"},
        {"\\x41", line(R"("\x41")"), R"(an invalid escape "\x" at character 41)"},
        {"\\ and a space", line(R"("a\ b")"), R"(an invalid escape "\ " at character 42)"},
        {"\\ and a non-ASCII letter", line("\"\\\xC3\xA9\""), "an invalid escape \"\\\xC3\xA9\""},
        {"\\u with three hex digits", line(R"("\u004")"), R"("\u004" at character 41: \u takes)"},
        {"\\u cut short", line(R"("\u00)"), "an invalid escape \"\\u00"},
        {"an invalid escape in a field name", R"({"collection":"p","id":"b","data":{"\q":1}})",
         "an invalid escape \"\\q\" at character 37"},
        {"an invalid escape in the id", R"({"collection":"p","id":"\a","data":{}})",
         "an invalid escape \"\\a\" at character 25"},
        {"an invalid escape in a key of the line", R"({"\collection":"p","id":"b","data":{}})",
         "an invalid escape \"\\c\" at character 3"},
        {"JSON's escapes", line(R"("\"\\\/\b\f\n\r\t\u0041\u00e9\ud83d\ude00")"), nullptr,
         Value(QStringLiteral("\"\\/\b\f\n\r\tA\u00e9\U0001F600"))},
        // Keys: each once in an object, compared as they read once unescaped.
        {"a field twice", R"({"collection":"p","id":"b","data":{"a":"1","a":"2"}})",
         "the field \"a\" is given twice"},
        {"a field twice, once escaped",
         R"({"collection":"p","id":"b","data":{"A":"1","\u0041":"2"}})",
         "the field \"A\" is given twice"},
        {"a tag twice", line(R"({"$int":"1","$int":"2"})"), "\"$int\" is given twice"},
        {"a key of $map twice", line(R"({"$map":{"k":null,"k":true}})"),
         "field \"v\": the key \"k\" of $map is given twice"},
        {"keys differing in case", line(R"({"$map":{"k":null,"K":true}})"), nullptr,
         Value(Map{{"k", Value()}, {"K", true}})},
        {"collection twice", R"({"collection":"p","collection":"q","id":"b","data":{}})",
         "\"collection\" is given twice"},
        {"id twice", R"({"collection":"p","id":"b","id":"c","data":{}})", "\"id\" is given twice"},
        {"data twice", R"({"collection":"p","id":"b","data":{},"data":{"k":"2"}})",
         "\"data\" is given twice"},
        // The line's keys: these three and no other.
        {"an unknown key", R"({"collection":"p","id":"b","data":{},"Data":{"k":"2"}})",
         "an unknown key \"Data\": a line holds \"collection\", \"id\" and \"data\" only"},
        {"an unknown key first", R"({"x":null,"collection":"p","id":"b","data":{}})",
         "an unknown key \"x\""},
        // Numbers: read exactly, the sign of a zero kept.
        {"-0", line(R"({"$double":-0})"), nullptr, Value(-0.0)},
        {"-0.0", line(R"({"$double":-0.0})"), nullptr, Value(-0.0)},
        {"-0e0", line(R"({"$double":-0e0})"), nullptr, Value(-0.0)},
        {"0", line(R"({"$double":0})"), nullptr, Value(0.0)},
        {"1E2", line(R"({"$double":1E2})"), nullptr, Value(100.0)},
        {"-1.5e-3", line(R"({"$double":-1.5e-3})"), nullptr, Value(-0.0015)},
        {"0.1", line(R"({"$double":0.1})"), nullptr, Value(0.1)},
        {"a double beyond range", line(R"({"$double":1e400})"),
         "$double 1e400 is beyond what a double holds"},
        {"a double below range", line(R"({"$double":1e-400})"), "beyond what a double holds"},
        {"a leading zero", line(R"({"$double":01})"), "not JSON (',' or '}' expected"},
        {"a lone minus", line(R"({"$double":-})"), "not JSON (a digit expected"},
        {"a point without digits", line(R"({"$double":1.})"), "not JSON (a digit expected"},
        {"a plus sign", line(R"({"$double":+1})"), "$double needs a number"},
        {"NaN with a space", line(R"({"$double":" NaN"})"), "$double needs a number"},
        // An $int's text: digits, a '-' before them if negative, and nothing else.
        {"$int with spaces, a plus sign and a TAB", line(R"({"$int":" +42\t"})"),
         "field \"v\": $int needs a decimal text within 64 bits"},
        {"$int with a plus sign", line(R"({"$int":"+42"})"), "$int needs a decimal text"},
        {"$int with a leading space", line(R"({"$int":" 42"})"), "$int needs a decimal text"},
        {"$int with a trailing space", line(R"({"$int":"42 "})"), "$int needs a decimal text"},
        {"$int of a minus alone", line(R"({"$int":"-"})"), "$int needs a decimal text"},
        {"$int of nothing", line(R"({"$int":""})"), "$int needs a decimal text"},
        {"$int in Arabic-Indic digits", line("{\"$int\":\"\xD9\xA4\xD9\xA2\"}"),
         "$int needs a decimal text"},
        {"$int past 64 bits", line(R"({"$int":"9223372036854775808"})"),
         "$int needs a decimal text within 64 bits"},
        {"$int below 64 bits", line(R"({"$int":"-9223372036854775809"})"),
         "$int needs a decimal text within 64 bits"},
        {"$int of -0", line(R"({"$int":"-0"})"), nullptr, Value(std::int64_t(0))},
        {"$int with leading zeros", line(R"({"$int":"007"})"), nullptr, Value(std::int64_t(7))},
        {"$int of digits escaped", line(R"({"$int":"\u0034\u0032"})"), nullptr,
         Value(std::int64_t(42))},
        {"the largest $int", line(R"({"$int":"9223372036854775807"})"), nullptr,
         Value(std::numeric_limits<std::int64_t>::max())},
        {"the smallest $int", line(R"({"$int":"-9223372036854775808"})"), nullptr,
         Value(std::numeric_limits<std::int64_t>::min())},
        // A $timestamp's text as it stands, nothing around it.
        {"$timestamp with a leading space", line(R"({"$timestamp":" 2026-03-01T08:30:00Z"})"),
         "$timestamp needs UTC text"},
        {"$timestamp with a trailing TAB", line(R"({"$timestamp":"2026-03-01T08:30:00Z\t"})"),
         "$timestamp needs UTC text"},
        {"$timestamp with a signed year", line(R"({"$timestamp":"+026-03-01T08:30:00Z"})"),
         "$timestamp needs UTC text"},
        // Whitespace: JSON's own (space, TAB, CR, line feed), and no other.
        {"spaces, TABs and CRs",
         " \t{ \"collection\" :\t\"p\" ,\r\"id\":\"b\",\"data\":{\"v\" : [ null ,\t\"x\" ]}}\r",
         nullptr, Value(List{Value(), "x"})},
        {"a form feed between the parts", line("\f\"x\""),
         "a control character (0x0c) at character 40, between the parts of the line"},
        {"a vertical tab after the object", line("\"x\"") + "\v",
         "a control character (0x0b) at character 45"},
        {"a line of a form feed", "\f", "a control character (0x0c) at character 1"},
        {"a line of a vertical tab and spaces", "  \v ",
         "a control character (0x0b) at character 3"},
        {"a no-break space between the parts", line("\xC2\xA0\"x\""), "not JSON (a value expected"},
        // The mark of the encoding starts the file, and no other line.
        {"a byte-order mark that starts a line", "\xEF\xBB\xBF" + line("\"x\""),
         "a byte-order mark (U+FEFF) at character 1: it may start the file only"},
        {"a byte-order mark between the parts", line("\xEF\xBB\xBF\"x\""),
         "a byte-order mark (U+FEFF) at character 40"},
        {"a byte-order mark after the object", line("\"x\"") + " \xEF\xBB\xBF",
         "a byte-order mark (U+FEFF) at character 46"},
        // UTF-8 as written, nothing else.
        {"an overlong form", line("\"\xC0\xAF\""), "not UTF-8 text at character 41"},
        {"a surrogate in UTF-8", line("\"\xED\xA0\x80\""), "not UTF-8 text at character 41"},
        {"past U+10FFFF", line("\"\xF4\x90\x80\x80\""), "not UTF-8 text"},
        {"a cut-off sequence", line("\"\xE2\x82\""), "not UTF-8 text"},
        {"a character of four bytes", line("\"\xF0\x9F\x98\x80\""), nullptr,
         Value(QStringLiteral("\U0001F600"))},
    };
    // Every case goes through both readers of one line. parseImportLine is the full reader;
    // readImportLineEncoded is the direct one, yielding collection, id and already-encoded data.
    // Whenever the direct reader takes a line, the full reader must take it too, and encodeData of
    // its result must match byte for byte, so the two paths store the same thing.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QString collection, id, error;
        QByteArray encoded;
        Mutation m;
        const bool full = parseImportLine(c.line, &m, &error);
        if (readImportLineEncoded(c.line, &collection, &id, &encoded)) {
            ASSERT_TRUE(full) << error.toStdString();
            EXPECT_EQ(encoded, encodeData(m.data));
        }
        if (c.refusal) {
            EXPECT_FALSE(full);
            EXPECT_FALSE(import(good + c.line + "\n" + good, &error));
            EXPECT_TRUE(error.startsWith("line 2: ")) << error.toStdString();
            EXPECT_TRUE(error.contains(QString::fromUtf8(c.refusal))) << error.toStdString();
            EXPECT_TRUE(exportAll().isEmpty());
            continue;
        }
        // An accepted line is imported alone into a new store, and field "v" of p/b is read back.
        // Its type is compared as well as its value, so the kind named by the tag is what was
        // stored.
        Store fresh;
        ASSERT_TRUE(fresh.import(c.line + "\n", &error)) << error.toStdString();
        std::optional<Data> back;
        Error e;
        ASSERT_TRUE(fresh.m_backend->get("p", "b", &back, &e));
        ASSERT_TRUE(back);
        const Value v = back->value("v");
        EXPECT_EQ(v.type(), c.stored.type());
        EXPECT_TRUE(v == c.stored) << toTypedJson(v).toStdString();
        // A double's sign is checked apart from equality because -0.0 and 0.0 compare equal as
        // IEEE doubles. This check is what tells the "-0" cases from "0".
        if (v.isDouble()) {
            EXPECT_EQ(std::signbit(v.toDouble()), std::signbit(c.stored.toDouble()));
        }
        // Exported, it reads back the same, the sign of a zero too.
        Store other;
        // The fresh store's export is imported into a third store, so the value survives a round
        // trip through the exporter's own form, not only through the case's hand-written line.
        ASSERT_TRUE(other.import(fresh.exportAll(), &error)) << error.toStdString();
        ASSERT_TRUE(other.m_backend->get("p", "b", &back, &e));
        ASSERT_TRUE(back);
        EXPECT_TRUE(back->value("v") == c.stored);
        EXPECT_EQ(std::signbit(back->value("v").toDouble()), std::signbit(c.stored.toDouble()));
    }
}

TEST_F(TransferTest, BlankLinesHoldOnlyJsonWhitespace)
{
    QString error;
    std::int64_t count = 0;
    // The file has four blank-looking lines, made of nothing, spaces, TABs and CRs, around one
    // document. The count is 1, so such lines are skipped and not counted as documents.
    ASSERT_TRUE(import("\n \t\r\n{\"collection\":\"p\",\"id\":\"a\",\"data\":{}}\n\r\n\t\n", &error,
                       &count))
        << error.toStdString();
    EXPECT_EQ(count, 1);
    for (const QByteArray &blankLooking :
         {QByteArray("\f"), QByteArray(" \v\t"), QByteArray("\r\f")}) {
        SCOPED_TRACE(blankLooking.toStdString());
        EXPECT_FALSE(import(
            "{\"collection\":\"p\",\"id\":\"b\",\"data\":{}}\n" + blankLooking + "\n", &error));
        EXPECT_TRUE(error.startsWith("line 2: a control character")) << error.toStdString();
    }
}

TEST_F(TransferTest, TextComesBackAsItWentIn)
{
    // A surrogate pair is one character; NUL and right-to-left text are text like any other.
    const QByteArray text = "{\"collection\":\"p\",\"id\":\"\\ud83d\\ude00\",\"data\":"
                            "{\"n\":\"a\\u0000b \\ud83d\\ude00 \\u05e9\\u05dc\\u05d5\\u05dd\"}}\n";
    QString error;
    // The id is written as an escaped surrogate pair, so it names the single character U+1F600,
    // and get below finds the document under that one-character id. The text holds an escaped NUL,
    // which is taken, whereas a raw NUL byte is refused.
    ASSERT_TRUE(import(text, &error)) << error.toStdString();
    std::optional<Data> back;
    Error e;
    ASSERT_TRUE(m_backend->get("p", QStringLiteral("\U0001F600"), &back, &e));
    ASSERT_TRUE(back);
    // The stored text keeps the NUL between a and b, and the Hebrew letters follow in their
    // written order.
    EXPECT_EQ(back->value("n"), Value(QStringLiteral("a") + QChar(0) +
                                      QStringLiteral("b \U0001F600 \u05e9\u05dc\u05d5\u05dd")));
    Store other;
    ASSERT_TRUE(other.import(exportAll(), &error)) << error.toStdString();
    // Re-exporting the second store gives this store's bytes, so the NUL, the pair and the
    // right-to-left text all go out in a form that reads back as the same text.
    EXPECT_EQ(other.exportAll(), exportAll());
}

TEST_F(TransferTest, TabAndCrBetweenThePartsOfALineAreSpaces)
{
    QString error;
    std::int64_t count = 0;
    // TABs and CRs between the tokens and after the closing brace count as whitespace, and both
    // lines end in CRLF; both import. The escaped \t inside "x\ty" is stored as a TAB, unlike a
    // raw TAB inside a text, which is refused.
    ASSERT_TRUE(import("{\t\"collection\":\t\"p\",\r\"id\": \"a\",\"data\":{\"n\":\"x\\ty\"}}\r\n"
                       "{\"collection\":\"p\",\"id\":\"b\",\"data\":{}}\t\r\n",
                       &error, &count))
        << error.toStdString();
    EXPECT_EQ(count, 2);
    std::optional<Data> back;
    Error e;
    ASSERT_TRUE(m_backend->get("p", "a", &back, &e));
    ASSERT_TRUE(back);
    EXPECT_TRUE(back->value("n") == Value("x\ty"));
}

TEST_F(TransferTest, AU_FEFFThatStartsAnIdOrAFieldNameMakesAnotherOne)
{
    Error e;
    // P1 is stored first, so the test can show that an id beginning with U+FEFF names a different
    // document and leaves P1 untouched.
    ASSERT_TRUE(m_backend->commit({{Mutation::Kind::Set, "p", "P1", {{"name", "Asha"}}}}, &e));
    // Escaped and raw; the mark that starts the file is not part of any text.
    const QByteArray text = "\xEF\xBB\xBF{\"collection\":\"p\",\"id\":\"\\ufeffP1\",\"data\":"
                            "{\"\\ufeffa\":{\"$int\":\"1\"},\"a\":{\"$int\":\"2\"}}}\n"
                            "{\"collection\":\"p\",\"id\":\"\xEF\xBB\xBFX\",\"data\":"
                            "{\"\xEF\xBB\xBF\":\"\xEF\xBB\xBF\"}}\n"
                            "{\"collection\":\"p\",\"id\":\"X\",\"data\":{}}\n"
                            "{\"collection\":\"p\",\"id\":\"\\ufeff\xEF\xBB\xBFX\",\"data\":{}}\n";
    QString error;
    std::int64_t count = 0;
    ASSERT_TRUE(import(text, &error, &count)) << error.toStdString();
    // Four lines give four documents, and none of them replaces P1.
    EXPECT_EQ(count, 4);
    // Five documents are expected: P1 as committed, and the four from the file, each with the
    // U+FEFF characters its line wrote.
    const struct
    {
        QString id;
        Data data;
    } expected[] = {
        {QStringLiteral("P1"), {{"name", "Asha"}}},
        {QStringLiteral("\ufeffP1"), {{QStringLiteral("\ufeffa"), 1}, {"a", 2}}},
        {QStringLiteral("\ufeffX"), {{QStringLiteral("\ufeff"), Value(QStringLiteral("\ufeff"))}}},
        {QStringLiteral("X"), {}},
        {QStringLiteral("\ufeff\ufeffX"), {}},
    };
    for (const auto &[id, data] : expected) {
        std::optional<Data> back;
        ASSERT_TRUE(m_backend->get("p", id, &back, &e));
        ASSERT_TRUE(back) << id.toStdString();
        EXPECT_TRUE(*back == data) << id.toStdString();
    }
    Store other;
    ASSERT_TRUE(other.import(exportAll(), &error, &count)) << error.toStdString();
    // The count is five, not four, because the export includes P1, committed before the import.
    // The second store's export equals this one's, so the marks go out in a form that reads back.
    EXPECT_EQ(count, 5);
    EXPECT_EQ(other.exportAll(), exportAll());
}

TEST(TransferLine, AU_FEFFThatStartsATextIsWrittenSoThatItReadsBack)
{
    // Qt's reader takes a U+FEFF at the start of a text for an encoding mark and drops it.
    const Data data{{QStringLiteral("\ufeffk"), Value(QStringLiteral("\ufeffv"))},
                    {QStringLiteral("m"), Value(QStringLiteral("a\ufeffb"))}};
    // The id, a field name and a value each begin with U+FEFF, and one value has it in the middle.
    // exportLine must write them so that the line holds no raw mark bytes (EF BB BF), while
    // parsing the line still gives the same id and data.
    const QByteArray line = exportLine(QStringLiteral("p"), QStringLiteral("\ufeffid"), data);
    EXPECT_FALSE(line.contains("\xEF\xBB\xBF"));
    Mutation back;
    QString error;
    ASSERT_TRUE(parseImportLine(line, &back, &error)) << error.toStdString();
    EXPECT_EQ(back.id, QStringLiteral("\ufeffid"));
    EXPECT_TRUE(back.data == data);
}

TEST(TransferLine, TheDirectReaderTakesOnlyWhatTheFullReaderReadsAlike)
{
    // A value made of 20 lists nested one inside another; the direct reader declines it, leaving
    // it to the full reader.
    const QByteArray deep =
        "{\"collection\":\"c\",\"id\":\"a\",\"data\":{\"k\":" + QByteArray(20, '[') +
        QByteArray(20, ']') + "}}";
    const struct
    {
        const char *name;
        QByteArray line;
        bool direct; // whether the direct reader takes it (else the full reader decides alone)
    } cases[] = {
        {"exported line",
         exportLine("appointments", "appt00000001",
                    Data{{"appointment_date", Value(Timestamp(1772323200000000))},
                         {"appointment_status", 3},
                         {"clinical_report", List{""}},
                         {"is_confirmed", false},
                         {"room", Value()},
                         {"m", Value(Map{{"b", List{1, "x"}}, {"a", Map{}}})}}),
         true},
        {"keys out of order, escapes, spaces",
         "\t{ \"id\" : \"a\" ,\"data\":{\"z\":\"x\\\\n\\/y\\t\",\"a\":{\"$int\":\"-007\"},"
         "\"t\":{\"$timestamp\":\"2026-03-01T08:30:00.5Z\"}, \"l\":[ ]},"
         "\"collection\":\"c_1\"}\r\n",
         true},
        {"empty data", R"({"collection":"c","id":"a","data":{}})", true},
        {"untagged empty object", R"({"collection":"c","id":"a","data":{"k":{}}})", false},
        {"$int of 19 digits",
         R"({"collection":"c","id":"a","data":{"k":{"$int":"9223372036854775807"}}})", false},
        {"$int out of range",
         R"({"collection":"c","id":"a","data":{"k":{"$int":"9223372036854775808"}}})", false},
        {"$int with a sign", R"({"collection":"c","id":"a","data":{"k":{"$int":"+1"}}})", false},
        {"$int not a number", R"({"collection":"c","id":"a","data":{"k":{"$int":"1x"}}})", false},
        {"$double", R"({"collection":"c","id":"a","data":{"k":{"$double":-0}}})", false},
        {"invalid escape", R"({"collection":"c","id":"a","data":{"k":"\a"}})", false},
        {"a field twice, once escaped",
         R"({"collection":"c","id":"a","data":{"A":"1","\u0041":"2"}})", false},
        {"a tag twice", R"({"collection":"c","id":"a","data":{"k":{"$int":"1","$int":"2"}}})",
         false},
        {"a key of $map twice",
         R"({"collection":"c","id":"a","data":{"k":{"$map":{"a":null,"a":null}}}})", false},
        {"an unknown top-level key", R"({"collection":"c","id":"a","data":{},"Data":{}})", false},
        {"a form feed", "{\"collection\":\"c\",\"id\":\"a\",\"data\":{}}\f", false},
        {"bad $timestamp",
         R"({"collection":"c","id":"a","data":{"k":{"$timestamp":"2026-13-01T00:00:00Z"}}})",
         false},
        {"two keys in a tagged object",
         R"({"collection":"c","id":"a","data":{"k":{"$int":"1","x":null}}})", false},
        {"untagged object", R"({"collection":"c","id":"a","data":{"k":{"x":null}}})", false},
        {"bare number", R"({"collection":"c","id":"a","data":{"k":1}})", false},
        {"repeated field", R"({"collection":"c","id":"a","data":{"k":"1","k":"2"}})", false},
        {"repeated id", R"({"collection":"c","id":"a","id":"b","data":{}})", false},
        {"another top-level key", R"({"collection":"c","id":"a","data":{},"x":1})", false},
        {"no data", R"({"collection":"c","id":"a"})", false},
        {"\\u escape", R"({"collection":"c","id":"a","data":{"k":"\u00e9"}})", false},
        {"lone surrogate", R"({"collection":"c","id":"a","data":{"k":"\ud800"}})", false},
        {"UTF-8 text", "{\"collection\":\"c\",\"id\":\"a\",\"data\":{\"k\":\"\xC3\xA9\"}}", false},
        {"file mark", "\xEF\xBB\xBF{\"collection\":\"c\",\"id\":\"a\",\"data\":{}}", false},
        {"raw TAB in a text", "{\"collection\":\"c\",\"id\":\"a\",\"data\":{\"k\":\"\t\"}}", false},
        {"'/' in the id", R"({"collection":"c","id":"a/b","data":{}})", false},
        {"escape in the id", R"({"collection":"c","id":"a\nb","data":{}})", false},
        {"empty id", R"({"collection":"c","id":"","data":{}})", false},
        {"bad collection", R"({"collection":"1c","id":"a","data":{}})", false},
        {"more after the object", R"({"collection":"c","id":"a","data":{}} x)", false},
        {"two objects", R"({"collection":"c","id":"a","data":{}}{})", false},
        {"cut short", R"({"collection":"c","id":"a","data":{"k":nul)", false},
        {"word run on", R"({"collection":"c","id":"a","data":{"k":truex}})", false},
        {"trailing comma", R"({"collection":"c","id":"a","data":{"k":[null,]}})", false},
        {"deep lists", deep, false},
    };
    // For every case, the direct reader's answer must match the table. When it takes a line, the
    // full reader must take it as well and agree on the collection, the id and the encoded data.
    // When it declines, the full reader is not checked here, since valid and invalid lines alike
    // are declined.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QString collection, id, error;
        QByteArray encoded;
        const bool direct = readImportLineEncoded(c.line, &collection, &id, &encoded);
        EXPECT_EQ(direct, c.direct);
        Mutation m;
        const bool full = parseImportLine(c.line, &m, &error);
        if (direct) {
            ASSERT_TRUE(full) << error.toStdString();
            EXPECT_EQ(collection, m.collection);
            EXPECT_EQ(id, m.id);
            EXPECT_EQ(encoded, encodeData(m.data));
        }
    }
}

TEST_F(TransferTest, AnImportKeepsTheFieldIndexOfNewAndReplacedDocuments)
{
    Error e;
    // p/a holds n = 1 and m, and p/c holds n = 1; the index on "n" is then built over both.
    ASSERT_TRUE(m_backend->commit({{Mutation::Kind::Set, "p", "a", {{"n", 1}, {"m", "x"}}},
                                   {Mutation::Kind::Set, "p", "c", {{"n", 1}}}},
                                  &e));
    ASSERT_TRUE(m_backend->ensureIndex("p", "n", &e));
    QString error;
    // The file gives p/a a document holding only n = 2 and adds p/b with n = 3. Afterwards p/a is
    // found only under 2, so its old index entry for 1 is gone, and only p/c remains under 1.
    ASSERT_TRUE(import(exportLine("p", "a", {{"n", 2}}) + '\n' +
                           exportLine("p", "b", {{"m", "y"}, {"n", 3}}) + '\n',
                       &error))
        << error.toStdString();
    const struct
    {
        Value n;
        QStringList ids;
    } cases[] = {{1, {"c"}}, {2, {"a"}}, {3, {"b"}}};
    // Each expected list holds exactly one id, so an index entry left behind, or one missing,
    // shows up as an extra or an absent id.
    for (const auto &c : cases) {
        QList<DocumentSnapshot> docs;
        std::int64_t sequence = 0;
        ASSERT_TRUE(m_backend->query(
            QuerySpec{"p", {QueryFilter{"n", QueryFilter::Op::Equal, c.n}}}, &docs, &sequence, &e))
            << e.message.toStdString();
        QStringList ids;
        for (const DocumentSnapshot &d : docs)
            ids.append(d.documentID());
        EXPECT_EQ(ids, c.ids) << c.n.toString().toStdString();
    }
    std::optional<Data> back;
    ASSERT_TRUE(m_backend->get("p", "b", &back, &e));
    ASSERT_TRUE(back);
    // p/b holds the two fields of its line, as written.
    EXPECT_TRUE(*back == (Data{{"m", "y"}, {"n", 3}}));
}

TEST_F(TransferTest, ALargeImportKeepsIndexAndChangeLogInFileOrder)
{
    // Several writing stretches, with documents already stored among the new ones.
    Error e;
    // Documents "10" and "2500" are stored with negative n values, which no line of the file
    // gives, since i % 7 runs from 0 to 6. If their old index entries outlived the replacement,
    // querying -1 or -2 would still find them.
    ASSERT_TRUE(m_backend->commit({{Mutation::Kind::Set, "p", "10", {{"n", -1}}},
                                   {Mutation::Kind::Set, "p", "2500", {{"n", -2}}}},
                                  &e));
    ASSERT_TRUE(m_backend->ensureIndex("p", "n", &e));
    QList<ChangeEntry> before;
    bool gap = false;
    // The change log is read from its start to find the last sequence number used before the
    // import.
    ASSERT_TRUE(m_backend->changesSince(0, 100, &before, &gap, &e));
    ASSERT_FALSE(before.isEmpty());
    const std::int64_t last = before.last().sequence;

    // Lines with ids 1 to 2601 in order, each with n = i % 7. For example, id 10 gets 3 and id
    // 2500 gets 1, replacing the stored values.
    constexpr int kDocs = 2601;
    QByteArray text;
    for (int i = 1; i <= kDocs; ++i)
        text += exportLine("p", QString::number(i), {{"n", i % 7}}) + '\n';
    QString error;
    std::int64_t count = 0;
    ASSERT_TRUE(import(text, &error, &count)) << error.toStdString();
    EXPECT_EQ(count, kDocs);

    // -2 and -1 must now give no documents, while 0, 3 and 6 must give exactly the ids with that
    // remainder. For example, n = 3 holds 3, 10, 17 and so on.
    for (int n : {-2, -1, 0, 3, 6}) {
        QList<DocumentSnapshot> docs;
        std::int64_t sequence = 0;
        ASSERT_TRUE(m_backend->query(QuerySpec{"p", {QueryFilter{"n", QueryFilter::Op::Equal, n}}},
                                     &docs, &sequence, &e))
            << e.message.toStdString();
        QSet<QString> ids, expected;
        for (const DocumentSnapshot &d : docs)
            ids.insert(d.documentID());
        for (int i = 1; i <= kDocs; ++i)
            if (i % 7 == n)
                expected.insert(QString::number(i));
        EXPECT_EQ(ids, expected) << "n = " << n;
    }

    QList<ChangeEntry> changes;
    // After the import, the log holds one entry per line with no gap. Sequence numbers run on from
    // the last one before the import, and ids follow file order, the two replaced documents
    // included at their places.
    ASSERT_TRUE(m_backend->changesSince(last, kDocs + 10, &changes, &gap, &e));
    EXPECT_FALSE(gap);
    ASSERT_EQ(changes.size(), kDocs);
    for (int i = 0; i < kDocs; ++i) {
        ASSERT_EQ(changes[i].sequence, last + 1 + i);
        ASSERT_EQ(changes[i].id, QString::number(i + 1));
    }
}

TEST_F(TransferTest, AnImportLongerThanTheChangeLogKeepsItsLastEntries)
{
    // One document already stored is replaced on the way (the general path logs it), the rest
    // are new; the log keeps the last entries, in file order, under unbroken sequence numbers.
    Error e;
    // This commit takes sequences 1 and 2, so document i of the file is logged at 2 + i. Document
    // "0" is not in the file; document "7" is replaced by the file's seventh line.
    ASSERT_TRUE(m_backend->commit(
        {{Mutation::Kind::Set, "p", "0", {{"n", 0}}}, {Mutation::Kind::Set, "p", "7", {{"n", 0}}}},
        &e));
    // The file is 5003 lines longer than kLogKeep, the number of entries the change log must hold
    // afterwards, so the import's oldest entries have to be dropped.
    constexpr std::int64_t kKeep = SqliteBackend::kLogKeep;
    constexpr std::int64_t kDocs = kKeep + 5003;
    QByteArray text;
    // Reserves about 48 bytes a line, so the text is not reallocated over and over while lines are
    // appended.
    text.reserve(kDocs * 48);
    for (std::int64_t i = 1; i <= kDocs; ++i)
        text += exportLine("p", QString::number(i), {{"n", int(i % 3)}}) + '\n';
    QString error;
    std::int64_t count = 0;
    ASSERT_TRUE(import(text, &error, &count)) << error.toStdString();
    ASSERT_EQ(count, kDocs);

    // Sequences 1 and 2 went to the first two documents; document i was logged as 2 + i.
    const std::int64_t last = 2 + kDocs, through = last - kKeep;
    // last is the final sequence, 2 + kDocs, and through is the sequence just before the oldest
    // kept entry. Reading after through must give exactly kKeep entries. If the log kept 10
    // entries and 15 lines were imported, last would be 17 and through 7, and entries 8 to 17
    // would name documents 6 to 15.
    QList<ChangeEntry> changes;
    bool gap = false;
    ASSERT_TRUE(m_backend->changesSince(through, int(kKeep) + 10, &changes, &gap, &e));
    EXPECT_FALSE(gap);
    ASSERT_EQ(changes.size(), kKeep);
    for (std::int64_t k = 0; k < kKeep; ++k) {
        const std::int64_t sequence = through + 1 + k;
        ASSERT_EQ(changes[k].sequence, sequence);
        ASSERT_EQ(changes[k].collection, QStringLiteral("p"));
        ASSERT_EQ(changes[k].id, QString::number(sequence - 2));
    }
    // Reading from through - 1 asks for entry through, which was dropped, so the store reports a
    // gap.
    ASSERT_TRUE(m_backend->changesSince(through - 1, 10, &changes, &gap, &e));
    EXPECT_TRUE(gap);
}

TEST_F(TransferTest, AStreamThatFailsPartWayKeepsNothing)
{
    Error e;
    // One document and an index on n exist before the stream. The export taken here is what the
    // store must still give after each failed stream.
    ASSERT_TRUE(m_backend->commit({{Mutation::Kind::Set, "p", "kept", {{"n", 1}}}}, &e));
    ASSERT_TRUE(m_backend->ensureIndex("p", "n", &e));
    const QByteArray stored = exportAll();
    // Fails after several writing stretches: by the source, or by a write the store refuses.
    const struct
    {
        const char *name;
        bool sourceFails;
    } cases[] = {{"the source fails", true}, {"a write is refused", false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        int given = 0;
        // The source hands out Set mutations for ids "0" to "2499". At its 2501st call it either
        // fails with DataLoss or hands out an Update of p/missing, which does not exist, and after
        // that it reports the end.
        auto next = [&](Mutation *m, bool *end, Error *error) {
            if (given == 2500) {
                if (c.sourceFails) {
                    *error = Error{Error::Code::DataLoss, "the source broke"};
                    return false;
                }
                *m = Mutation{Mutation::Kind::Update, "p", "missing", {{"n", 2}}};
                ++given;
                return true;
            }
            *end = given > 2500;
            if (!*end)
                *m = Mutation{Mutation::Kind::Set, "p", QString::number(given++), {{"n", given}}};
            return true;
        };
        std::int64_t count = 0;
        Error failure;
        // commitStream must fail, reporting the source's error or NotFound for the update of a
        // missing document. The 2500 Sets before it must be undone, so the export stays as it was
        // before.
        EXPECT_FALSE(m_backend->commitStream(next, &count, &failure));
        EXPECT_EQ(failure.code, c.sourceFails ? Error::Code::DataLoss : Error::Code::NotFound)
            << failure.message.toStdString();
        EXPECT_EQ(exportAll(), stored);
        // The store takes writes again.
        ASSERT_TRUE(m_backend->commit({{Mutation::Kind::Set, "q", "after", {{"n", 1}}}}, &e))
            << e.message.toStdString();
        // Deleting the document again leaves the export as it was, so the second case starts from
        // the same store as the first.
        ASSERT_TRUE(m_backend->commit({{Mutation::Kind::Delete, "q", "after", {}}}, &e));
    }
}

TEST_F(TransferTest, LargeImportsKeepLineNumbersAndAtomicity)
{
    // Past the size of one parsing batch, with blank lines in between: short lines end a batch
    // by their number, long ones by their bytes, and straddle the reads of the file.
    for (const int padding : {0, 5000}) {
        SCOPED_TRACE(padding);
        // In the second pass, pad makes each line about 5000 bytes longer, about 45 million bytes
        // in all.
        const QString pad(padding, QLatin1Char('x'));
        QByteArray text;
        for (int i = 1; i <= 9000; ++i)
            text += i % 1000 == 0
                        ? QByteArray("\n")
                        : exportLine("p", QString::number(i), {{"n", i}, {"t", pad}}) + '\n';
        Store store;
        QString error;
        std::int64_t count = 0;
        ASSERT_TRUE(store.import(text, &error, &count)) << error.toStdString();
        EXPECT_EQ(count, 8991);
        std::optional<Data> back;
        Error e;
        // Document 8999, on the file's last non-blank line, reads back with its padding whole.
        ASSERT_TRUE(store.m_backend->get("p", "8999", &back, &e));
        ASSERT_TRUE(back);
        EXPECT_TRUE(*back == (Data{{"n", 8999}, {"t", pad}}));

        Store other;
        QByteArray bad = text;
        bad += "{\"collection\":\"p\",\"id\":\"x\",\"data\":{\"n\":1.5}}\n";
        EXPECT_FALSE(other.import(bad, &error));
        EXPECT_TRUE(error.startsWith("line 9001:")) << error.toStdString();
        EXPECT_TRUE(other.exportAll().isEmpty());
    }
}

TEST_F(TransferTest, ADocumentOnTwoLinesRefusesTheFileNamingBoth)
{
    // One line for document <collection>/<id> with field n, ended by a line feed so cases can be
    // joined.
    auto line = [](const char *collection, const QString &id, int n) {
        return exportLine(collection, id, {{"n", n}}) + '\n';
    };
    QByteArray acrossBatches;
    for (int i = 1; i <= 5000; ++i)
        acrossBatches += line("p", QString::number(i == 4500 ? 2 : i), i);
    const struct
    {
        const char *name;
        QByteArray text;
        const char *says; // empty: imported
    } cases[] = {
        {"same collection and id", line("p", "a", 1) + line("p", "b", 2) + line("p", "a", 3),
         "line 3: the document p/a is also on line 1"},
        {"after a blank line", line("p", "a", 1) + "\n" + line("p", "a", 1),
         "line 3: the document p/a is also on line 1"},
        {"past the first parsing batch", acrossBatches,
         "line 4500: the document p/2 is also on line 2"},
        {"same id in two collections", line("p", "a", 1) + line("q", "a", 2), ""},
        {"ids that differ only in case", line("p", "a", 1) + line("p", "A", 2), ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Store store;
        QString error;
        std::int64_t count = 0;
        const bool ok = store.import(c.text, &error, &count);
        // An empty expected message marks a file that must import, its two lines being distinct
        // documents.
        if (*c.says == 0) {
            EXPECT_TRUE(ok) << error.toStdString();
            EXPECT_EQ(count, 2);
            continue;
        }
        EXPECT_FALSE(ok);
        // The message starts with the later line and names the earlier line holding the same
        // collection and id.
        EXPECT_TRUE(error.startsWith(c.says)) << error.toStdString();
        EXPECT_TRUE(error.endsWith("(nothing was imported)")) << error.toStdString();
        EXPECT_TRUE(store.exportAll().isEmpty());
    }

    // A document already in the store is replaced by the file's line: that is no repeat.
    QString error;
    // A repeat counts only within one file. Importing p/a again in a second file replaces the
    // stored document, and the export shows only the new line.
    ASSERT_TRUE(import(line("p", "a", 1), &error)) << error.toStdString();
    ASSERT_TRUE(import(line("p", "a", 2), &error)) << error.toStdString();
    EXPECT_EQ(exportAll(), line("p", "a", 2));
}

TEST_F(TransferTest, ALineLongerThanAnyDocumentIsRefusedNamingIt)
{
    const QByteArray first = exportLine("p", "a", {{"n", 1}}) + '\n';
    // The longest line that is read, its line end not counted, holding one text field.
    const QByteArray head = "{\"collection\":\"p\",\"id\":\"b\",\"data\":{\"t\":\"";
    // The padding makes longest exactly kMaxImportLine bytes: head, then the x's, then the three
    // closing bytes "}}. The size check pins that limit at 16 MiB, 16,777,216 bytes.
    const QByteArray longest = head + QByteArray(kMaxImportLine - head.size() - 3, 'x') + "\"}}";
    ASSERT_EQ(longest.size(), 16 * 1024 * 1024);
    const struct
    {
        const char *name;
        QByteArray text;
        bool imported;
    } cases[] = {
        {"a line of the longest length", first + longest + '\n', true},
        {"a line of the longest length and a CRLF", first + longest + "\r\n", true},
        {"a line of the longest length, last, without a line end", first + longest, true},
        {"a line of the longest length, then a blank line", first + longest + "\n\n", true},
        {"a line one byte longer", first + longest + " \n", false},
        {"a line one byte longer and a CRLF", first + longest + " \r\n", false},
        {"a line one byte longer, last, without a line end", first + longest + ' ', false},
        {"an endless line without a line end", first + QByteArray(kMaxImportLine + 5, '{'), false},
    };
    // Each case gets its own store, and an accepted file gives p/a and p/b. A line end, LF or
    // CRLF, does not count towards the limit, and neither does a blank line after. One byte more,
    // even a space, is refused, and so is an unended run of '{' past the limit, refused for its
    // length rather than its syntax.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Store store;
        QString error;
        std::int64_t count = 0;
        const bool ok = store.import(c.text, &error, &count);
        EXPECT_EQ(ok, c.imported) << error.toStdString();
        if (c.imported) {
            EXPECT_EQ(count, 2);
            continue;
        }
        EXPECT_TRUE(error.startsWith("line 2: the line is longer than 16 MiB"))
            << error.toStdString();
        EXPECT_TRUE(store.exportAll().isEmpty());
    }
}

} // namespace
