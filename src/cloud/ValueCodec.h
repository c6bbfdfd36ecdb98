#pragma once

// Internal encodings of values: the compact binary form stored in the database and the sortable
// byte key used by the field index. Not part of the client API.

#include "Value.h"

#include <QByteArray>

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
// object and *out is what encodeData gives for what fromJson reads; false says nothing of the
// input: read it with Qt's reader and dataFromTypedJson, which also word what is wrong.
bool encodeTypedJsonData(const char **at, const char *end, QByteArray *out);
bool decodeData(const char *bytes, qsizetype size, Data *data, QString *error);
// Only the top-level fields named (in UTF-8), for what needs a few fields of a whole document;
// the rest is checked as decodeData checks it, without being made.
bool decodeFields(const QByteArray &bytes, const QList<QByteArray> &names, Data *data,
                  QString *error);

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
