#pragma once

// Internal encodings of values: the compact binary form stored in the database and the sortable
// byte key used by the field index. Not part of the client API.

#include "Value.h"

#include <QByteArray>

#include <string_view>

namespace cloud {

// How deeply lists and maps may nest, in every form a value is read from.
constexpr int kMaxDepth = 64;

// The compact form's type tags, and its lengths and fixed-size numbers.
enum Tag : unsigned char { TNull, TFalse, TTrue, TInt, TDouble, TString, TTimestamp, TList, TMap };
void putVarint(QByteArray &out, std::uint64_t n);
void put64(QByteArray &out, std::uint64_t n);

// A timestamp's text form, yyyy-MM-ddTHH:mm:ss.ffffffZ; reading takes 1 to 6 fraction digits or
// none.
QString formatTimestamp(Timestamp t);
bool parseTimestamp(const QString &text, Timestamp *t);

// Compact binary form of a document's fields. Decoding checks every length and nesting depth, so
// a damaged row gives an error, never a crash.
QByteArray encodeData(const Data &data);
bool decodeData(const QByteArray &bytes, Data *data, QString *error);
// An object of fields in the typed JSON form, from *at, straight into the compact form, for the
// plain cases only (printable ASCII, no \u escapes, no $double). On true, *at is past the
// object and *out is what encodeData gives for what TypedJsonReader reads; false says nothing of
// the input: read it with TypedJsonReader, which decides it and words what is wrong.
bool encodeTypedJsonData(const char **at, const char *end, QByteArray *out);
bool decodeData(const char *bytes, qsizetype size, Data *data, QString *error);
// Only the top-level fields named (in UTF-8), for what needs a few fields of a whole document;
// the rest is checked as decodeData checks it, without being made.
bool decodeFields(const QByteArray &bytes, const QList<QByteArray> &names, Data *data,
                  QString *error);

// The typed JSON form (Value.h) read from UTF-8 text, strictly: JSON as RFC 8259 has it, with
// JSON's own whitespace (space, TAB, line feed, carriage return) and nothing else between the
// parts; a text with only the escapes JSON defines, in UTF-8 without a raw control character;
// each key once in an object (compared once unescaped); a number only as a $double, read
// exactly, its sign kept. The first fault stops it, with a message that says what is wrong,
// where, and what to write.
class TypedJsonReader
{
public:
    enum class Fault {
        None,
        Syntax,    // not JSON: the line's form is worth showing
        Character, // a character that cannot stand where it is; the message says what to write
        Type,      // JSON, but not the typed form
    };
    enum class Keys { Fields, MapKeys }; // what an object's keys are, in messages

    TypedJsonReader(const char *begin, const char *end) : m_begin(begin), m_p(begin), m_end(end) {}

    // Past whitespace; the next byte, or 0 at the end.
    char peek();
    // Consumes `c` when it is the next byte past whitespace.
    bool take(char c);
    bool atEnd() { return peek() == 0 && m_p == m_end; }
    // Whether a U+FEFF stands at the next byte (past whitespace).
    bool atEncodingMark();

    // A JSON text, at its opening quote.
    bool text(QString *out);
    // A value, `depth` lists and maps deep.
    bool value(Value *out, int depth);
    // An object whose values (read `depth` deep) are in the typed form. A field's fault of the
    // typed form names the field.
    bool fields(Data *out, int depth, Keys keys);

    // Set the fault (the first one stays) and return false. `what` says what was expected.
    bool unexpected(const char *what);
    bool typeError(const QString &message);

    Fault fault() const { return m_fault; }
    const QString &error() const { return m_error; }

private:
    bool setError(Fault fault, const QString &message);
    bool tagged(Value *out, int depth);
    bool number(std::string_view *token);
    bool word(const char *w);
    // The character number (from 1) of `at` on the line.
    qsizetype characterAt(const char *at) const;
    bool badEscape(const char *at);
    bool notUtf8(const char *at);
    bool controlCharacter(const char *at, bool inText);

    const char *m_begin;
    const char *m_p;
    const char *m_end;
    Fault m_fault = Fault::None;
    QString m_error;
};

// Typed JSON written: a text as JSON has it (U+FEFF escaped, as Qt's reader would drop one that
// starts a text), a document's fields in the typed form.
void writeJsonText(QByteArray &out, const QString &text);
void writeTypedJsonData(QByteArray &out, const Data &data);

// UTF-8 read back exactly as it was written. QString::fromUtf8 (and Qt's JSON reader) drop a
// U+FEFF that starts a text, as if it marked the encoding: "\uFEFFP1" would come back as "P1".
QString textFromUtf8(const char *bytes, qsizetype size);
inline QString textFromUtf8(const QByteArray &bytes)
{
    return textFromUtf8(bytes.constData(), bytes.size());
}

// Text order by Unicode code point, the order of UTF-8 bytes (and so of SQL's BINARY collation).
int compareText(const QString &a, const QString &b);

// Rank of a value's type in the cross-type order (numbers share one rank).
int typeRank(const Value &value);

// Bytes whose memcmp order equals Value::compare for scalar values (null, bool, number,
// timestamp, text). Lists and maps have no index key: returns false.
bool sortableKey(const Value &value, QByteArray *key);
// The key prefix shared by every value of the given rank, and the first key past that rank:
// range queries stay within the type of their bound.
QByteArray rankKey(int rank);

// Field and collection names: [A-Za-z_][A-Za-z0-9_]*, at most 128 characters.
bool isValidName(const QString &name);
// Document identifiers: 1 to 256 characters, no '/', no control characters.
bool isValidDocumentId(const QString &id);
// Where `text` holds half of a UTF-16 surrogate pair without the other half (text that UTF-8
// cannot hold, so it would not come back as it went in), or -1.
qsizetype loneSurrogateAt(const QString &text);
// "text holds a lone UTF-16 surrogate (\uD800) ...": what is wrong and what to write.
QString loneSurrogateMessage(const QString &text);

} // namespace cloud
