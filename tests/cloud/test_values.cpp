// Typed values: the JSON form, the stored binary form, and the order range queries rely on.

#include "cloud/ValueCodec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace cloud;

namespace {

// Builds the table on first call and returns the same static vector every time, so the JSON,
// binary and partial-read tests all walk one set that covers every type, edge numbers, and texts
// that look like the tagged form.
const std::vector<std::pair<const char *, Value>> &samples()
{
    // 2 and 2.0 are separate entries because the type must survive, not just the number;
    // 9007199254740993 is past 2^53, where a double can no longer hold every integer, so it
    // survives only if it stays an int.
    static const std::vector<std::pair<const char *, Value>> values = {
        {"null", Value()},
        {"false", Value(false)},
        {"true", Value(true)},
        {"int", Value(2)},
        {"double", Value(2.0)},
        {"int64 min", Value(std::numeric_limits<std::int64_t>::min())},
        {"int64 beyond 2^53", Value(std::int64_t(9007199254740993))},
        {"infinity", Value(std::numeric_limits<double>::infinity())},
        {"tiny double", Value(5e-324)},
        {"timestamp", Value(Timestamp(1767225600123456))},
        {"timestamp before 1970", Value(Timestamp(-1))},
        {"text", Value("09:00AM - 10:00AM")},
        {"text that looks tagged", Value("{\"$int\": \"1\"}")},
        {"list", Value(List{1, "a", List{}, Value()})},
        {"map", Value(Map{{"$int", "not a tag inside a map"}, {"k", Value(Map{})}})},
    };
    return values;
}

TEST(TypedJson, EveryValueRoundTripsWithItsType)
{
    for (const auto &[name, value] : samples()) {
        const QByteArray text = toTypedJson(value);
        Value back;
        QString error;
        // ASSERT stops at the first sample that fails to parse, since checking type and equality
        // on a failed parse says nothing.
        ASSERT_TRUE(fromTypedJson(text, &back, &error)) << name << ": " << error.toStdString();
        EXPECT_EQ(back.type(), value.type()) << name;
        // The encoded text goes into the message, so a failure shows the form that lost the value.
        EXPECT_TRUE(back == value) << name << " " << text.toStdString();
    }
}

TEST(TypedJson, NaNAndTheSignOfZeroRoundTrip)
{
    Value back;
    // NaN never equals itself, so it is checked with isnan instead of the round-trip equality used
    // above.
    ASSERT_TRUE(fromTypedJson(toTypedJson(Value(std::nan(""))), &back, nullptr));
    EXPECT_TRUE(back.isDouble() && std::isnan(back.toDouble()));
    // -0.0 == 0.0, so the sign is looked at itself.
    for (const double zero : {-0.0, 0.0}) {
        SCOPED_TRACE(zero);
        ASSERT_TRUE(fromTypedJson(toTypedJson(Value(zero)), &back, nullptr));
        EXPECT_TRUE(back.isDouble());
        EXPECT_EQ(std::signbit(back.toDouble()), std::signbit(zero));
    }
}

TEST(TypedJson, MalformedInputIsRefusedWithAReason)
{
    // Each input breaks one rule: a bare JSON number and an untagged object are refused, a tagged
    // object holds exactly one known tag, ints travel as decimal text within int64, doubles must
    // stay in range, timestamps are zoned text naming a real date, and the whole input must be
    // used.
    const std::vector<std::pair<const char *, const char *>> cases = {
        {"bare number", R"(2)"},
        {"untagged object", R"({"a": 1})"},
        {"two tags", R"({"$int": "1", "$double": 1})"},
        {"unknown tag", R"({"$date": "x"})"},
        {"int as number", R"({"$int": 1})"},
        {"int overflow", R"({"$int": "9223372036854775808"})"},
        {"int with junk", R"({"$int": "12abc"})"},
        {"double as junk text", R"({"$double": "two"})"},
        {"double beyond range", R"({"$double": 1e400})"},
        {"timestamp as number", R"({"$timestamp": 17})"},
        {"timestamp without zone", R"({"$timestamp": "2026-03-01T08:30:00"})"},
        {"timestamp impossible date", R"({"$timestamp": "2026-02-30T08:30:00Z"})"},
        {"map not an object", R"({"$map": []})"},
        {"bad value deep in a list", R"([[[{"$int": "x"}]]])"},
        {"more after the value", R"(null null)"},
        {"nothing", ""},
    };
    for (const auto &[name, text] : cases) {
        Value v;
        QString error;
        EXPECT_FALSE(fromTypedJson(QByteArray(text), &v, &error)) << name;
        // A refusal without a message also fails, so every rejection path must fill the error.
        EXPECT_FALSE(error.isEmpty()) << name;
    }
}

TEST(TypedJson, DocumentErrorsNameTheField)
{
    Data d;
    QString error;
    // A bare number under a field is refused, and the message must name that field so the bad key
    // can be found in a document.
    EXPECT_FALSE(dataFromTypedJson(R"({"due_amount": 12})", &d, &error));
    EXPECT_TRUE(error.contains("due_amount")) << error.toStdString();
}

TEST(TypedJson, TimestampsAreReadableUtcText)
{
    // The last digit of the value shows up as .000001, so the text keeps all six fractional digits
    // and ends in Z for UTC.
    EXPECT_EQ(toTypedJson(Value(Timestamp(1772353800000001))),
              R"({"$timestamp":"2026-03-01T08:30:00.000001Z"})");
}

TEST(BinaryForm, DocumentsRoundTrip)
{
    // Each sample is stored under its label as key, so one document carries every type at once.
    Data data;
    for (const auto &[name, value] : samples())
        data.insert(QString::fromLatin1(name), value);
    Data back;
    QString error;
    ASSERT_TRUE(decodeData(encodeData(data), &back, &error)) << error.toStdString();
    EXPECT_TRUE(back == data);
}

// Short texts are shared between decoded documents through a cache of fixed size: many
// distinct texts, texts that differ in one byte, repeats and the empty text all come back as
// written, however they land in it.
TEST(BinaryForm, SharedShortTextsComeBackAsWritten)
{
    QList<QString> texts;
    // Many distinct short texts, so entries in the fixed-size cache have to be reused while every
    // text still decodes correctly.
    for (int i = 0; i < 60000; ++i)
        texts.append(QStringLiteral("v%1").arg(i));
    // Male and Malf differ only in their last byte and Male comes twice, so a cache that mixes up
    // near-identical or repeated texts returns the wrong one; the sixteen é characters are 16
    // UTF-16 units but 32 UTF-8 bytes, and the x text is 33 characters long.
    texts += {QString(),
              QStringLiteral("Male"),
              QStringLiteral("Malf"),
              QStringLiteral("Male"),
              QString(32, QChar(u'\u00e9')).left(16),
              QString(33, QLatin1Char('x'))};
    // Two rounds, so every text is decoded again after the cache has already seen it.
    for (int round = 0; round < 2; ++round) {
        for (const QString &text : std::as_const(texts)) {
            Data back;
            ASSERT_TRUE(
                decodeData(encodeData({{text.isEmpty() ? "k" : text, text}}), &back, nullptr));
            ASSERT_EQ(back.size(), 1);
            ASSERT_EQ(back.firstKey(), text.isEmpty() ? QStringLiteral("k") : text);
            ASSERT_EQ(back.first().toString(), text);
        }
    }
}

TEST(BinaryForm, DamagedBytesGiveAnErrorNotACrash)
{
    // One field with a list nesting a map, so truncation and corruption reach every level of the
    // encoding.
    const QByteArray good = encodeData({{"k", Value(List{1, "text", Value(Map{{"a", 2.5}})})}});
    // Every truncation and every single-byte corruption must be handled.
    for (qsizetype n = 0; n < good.size(); ++n) {
        Data d;
        // Every proper prefix, from zero bytes up to one short of the whole, must be refused.
        EXPECT_FALSE(decodeData(good.left(n), &d, nullptr)) << "truncated to " << n;
    }
    for (qsizetype i = 0; i < good.size(); ++i) {
        QByteArray bad = good;
        // Each byte in turn is set to 0xff; the result may decode or not, and only a crash fails
        // the test.
        bad[i] = char(0xff);
        Data d;
        QString error;
        decodeData(bad, &d, &error); // may or may not decode; must not crash
    }
    // A short prefix followed by 100000 repeats of one two-byte group; decoding must return false
    // for it.
    QByteArray deep(1, char(1));
    deep += QByteArray("\x01\x01k", 3);
    for (int i = 0; i < 100000; ++i)
        deep += char(7) + QByteArray(1, char(1));
    Data d;
    EXPECT_FALSE(decodeData(deep, &d, nullptr));
}

// Reading only some fields gives what reading the whole document gives for them, and refuses
// what the whole reading refuses.
TEST(BinaryForm, SomeFieldsReadAsTheWholeDocumentReadsThem)
{
    Data data;
    for (const auto &[name, value] : samples())
        data.insert(QString::fromLatin1(name), value);
    // U+FEFF in front of map encodes as the bytes EF BB BF that lead the fourth request below, so
    // names must match byte for byte and this field must not be confused with plain map.
    data.insert(QStringLiteral("\ufeffmap"), Value(QStringLiteral("\ufeffv")));
    const QByteArray bytes = encodeData(data);
    const QList<QList<QByteArray>> wanted = {
        {}, {"map"}, {"list", "timestamp"}, {"\xEF\xBB\xBFmap"}, {"absent"}};
    for (const QList<QByteArray> &names : wanted) {
        Data some;
        QString error;
        ASSERT_TRUE(decodeFields(bytes, names, &some, &error)) << error.toStdString();
        Data expected;
        // Expected is the requested subset of the full document, with absent names left out.
        for (const QByteArray &name : names)
            if (data.contains(textFromUtf8(name)))
                expected.insert(textFromUtf8(name), data.value(textFromUtf8(name)));
        EXPECT_TRUE(some == expected) << names.value(0).toStdString();
    }
    // At every truncation, reading one field must fail exactly when reading the whole document
    // fails, so a partial read never accepts bytes the full read refuses.
    for (qsizetype n = 0; n < bytes.size(); ++n) {
        Data whole, some;
        const bool wholeOk = decodeData(bytes.left(n), &whole, nullptr);
        EXPECT_EQ(decodeFields(bytes.left(n), {"map"}, &some, nullptr), wholeOk)
            << "truncated to " << n;
    }
    QByteArray deep(1, char(1));
    deep += QByteArray("\x01\x01k", 3);
    for (int i = 0; i < 100000; ++i)
        deep += char(7) + QByteArray(1, char(1));
    Data d;
    // The deep input is refused even when no field is asked for.
    EXPECT_FALSE(decodeFields(deep, {}, &d, nullptr));
}

// The ascending list fixes the cross-type order: null, false, true, NaN, then every number by
// value whether int or double, then timestamps, then text by code point; 9007199254740992 and
// 9007199254740993 are the same as doubles, so they only sort apart if ints are kept exact.
TEST(ValueOrder, CrossTypeOrderAndNumbers)
{
    // Ascending, each strictly before the next.
    const std::vector<Value> ascending = {
        Value(),
        Value(false),
        Value(true),
        Value(std::nan("")),
        Value(-std::numeric_limits<double>::infinity()),
        Value(std::numeric_limits<std::int64_t>::min()),
        Value(-1.5),
        Value(-1),
        Value(0),
        Value(0.5),
        Value(1),
        Value(std::int64_t(9007199254740992)),
        Value(std::int64_t(9007199254740993)),
        Value(1e300),
        Value(Timestamp(-5)),
        Value(Timestamp(5)),
        Value(""),
        Value("A"),
        Value("a"),
        Value("é"),
        Value(QString(QChar(0xFFFD))), // after the emoji in UTF-16 units, before it in code points
        Value("😀"),
    };
    // Every ordered pair is checked both ways, and both compare() and a bytewise comparison of the
    // sortable keys must give the sign of the list positions, so stored keys sort exactly as
    // values do.
    for (size_t i = 0; i < ascending.size(); ++i) {
        for (size_t j = 0; j < ascending.size(); ++j) {
            const int expected = i < j ? -1 : (i > j ? 1 : 0);
            QByteArray ki, kj;
            ASSERT_TRUE(sortableKey(ascending[i], &ki) && sortableKey(ascending[j], &kj));
            EXPECT_EQ(ascending[i].compare(ascending[j]), expected) << i << " vs " << j;
            EXPECT_EQ(ki < kj ? -1 : (kj < ki ? 1 : 0), expected) << "key " << i << " vs " << j;
        }
    }
    // An int and a double of the same value: equal in order, different as values.
    EXPECT_EQ(Value(2).compare(Value(2.0)), 0);
    EXPECT_FALSE(Value(2) == Value(2.0));
    QByteArray a, b;
    sortableKey(Value(2), &a);
    sortableKey(Value(2.0), &b);
    // Because 2 and 2.0 compare equal, their sortable keys must be the very same bytes, so any key
    // range holds both or neither.
    EXPECT_EQ(a, b);
}

TEST(Names, OnlyIdentifiersAreAccepted)
{
    // The lists show the rule: a letter or underscore first, then only ASCII letters, digits or
    // underscores.
    for (const char *good : {"appointments", "week_slot", "_x", "A1"})
        EXPECT_TRUE(isValidName(good)) << good;
    for (const char *bad : {"", "1a", "a-b", "a b", "a;", "a.b", "é", "a\"", "x'--"})
        EXPECT_FALSE(isValidName(QString::fromUtf8(bad))) << bad;
    // A name of 129 characters is refused, so the length limit is at most 128.
    EXPECT_FALSE(isValidName(QString(129, 'a')));
}

} // namespace
