// Values in the typed JSON form (docs/store-json.md), read and written.

#include "StoreAddress.h"
#include "Value.h"
#include "ValueCodec.h"
#include "base/HexDigit.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>

namespace cloud {

namespace {

// Returns false in every case so that callers can end with `return fail(...)`; the message is
// stored only when an error pointer was given.
bool fail(QString *error, const QString &message)
{
    if (error)
        *error = message;
    return false;
}

// The only four bytes JSON treats as whitespace. Any other byte below 0x20 outside a text is
// reported by controlCharacter.
bool isJsonSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The length of the UTF-8 sequence at `p`, or 0 when it is not one: no overlong form, no
// surrogate, nothing past U+10FFFF.
int utf8Length(const unsigned char *p, const unsigned char *end)
{
    // Only lead bytes C2..DF, E0..EF and F0..F4 start a sequence. C0, C1, F5..FF and a stray
    // continuation byte give 0.
    const unsigned char c = *p;
    int n = 0;
    // Narrowing the second byte's range rejects the bad forms. After E0 it must be A0..BF, which
    // refuses overlong three-byte forms below U+0800. After ED it must be 80..9F, which refuses
    // surrogates D800..DFFF. After F0 it must be 90..BF, which refuses overlong four-byte forms.
    // After F4 it must be 80..8F, which stops at U+10FFFF.
    unsigned char low = 0x80, high = 0xBF; // the second byte's range
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0)
            low = 0xA0;
        else if (c == 0xED)
            high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0)
            low = 0x90;
        else if (c == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // The length test comes first, so p[1] is never read past `end` on a truncated sequence.
    if (end - p < n || p[1] < low || p[1] > high)
        return 0;
    // Every byte after the second must be a continuation byte of the form 10xxxxxx.
    for (int i = 2; i < n; ++i)
        if ((p[i] & 0xC0) != 0x80)
            return 0;
    return n;
}

QString shownKey(const QString &key)
{
    // The key is cut to 60 UTF-16 units before printableText, so a long or odd key cannot flood an
    // error message.
    return printableText(key.left(60));
}

// An $int's text: an optional '-' and ASCII digits, nothing around them (no space, no '+'), and
// within 64 bits.
bool decimalInt(const QString &text, std::int64_t *out)
{
    // toLatin1 turns any character outside Latin-1 into '?', and the digit test then refuses it.
    const QByteArray latin = text.toLatin1();
    const char *from = latin.constData(), *end = from + latin.size();
    // An empty text still has QByteArray's terminating NUL at constData. That byte is not '-', so
    // digits == end and the text is refused. A lone "-" is refused the same way.
    const char *digits = *from == '-' ? from + 1 : from;
    if (digits == end || !std::all_of(digits, end, [](char c) { return c >= '0' && c <= '9'; }))
        return false;
    // Digits alone now, which from_chars reads exactly, refusing what 64 bits do not hold.
    const auto [at, ec] = std::from_chars(from, end, *out);
    // Example: "-42" gives -42. "9223372036854775808" is one past the int64 maximum, so from_chars
    // reports result_out_of_range and the text is refused. at == end ensures every character was
    // taken.
    return ec == std::errc() && at == end;
}

// Used both for an empty object {} and for an object whose first key lacks '$': a plain object is
// never a value here, only a tagged one.
const QString kTagsMessage = QStringLiteral("an object without a type tag: write a map as "
                                            "{\"$map\": {…}}; the other tags are $int, $double "
                                            "and $timestamp (docs/store-json.md)");

} // namespace

// Skipping whitespace moves m_p for good, so later error positions point at the token rather than
// the blank before it. Returns 0 at the end of input.
char TypedJsonReader::peek()
{
    while (m_p < m_end && isJsonSpace(*m_p))
        ++m_p;
    return m_p < m_end ? *m_p : 0;
}

bool TypedJsonReader::take(char c)
{
    // peek also returns 0 for a NUL byte in the input. The end test keeps take from ever stepping
    // past m_end.
    if (peek() != c || m_p == m_end)
        return false;
    ++m_p;
    return true;
}

bool TypedJsonReader::atEncodingMark()
{
    // Whitespace is skipped first so the three bytes EF BB BF are looked for where the next token
    // would start. The mark itself is not consumed.
    peek();
    return m_end - m_p >= 3 && std::memcmp(m_p, "\xEF\xBB\xBF", 3) == 0;
}

qsizetype TypedJsonReader::characterAt(const char *at) const
{
    // Positions are 1-based and count characters, not bytes. Every byte that is not a UTF-8
    // continuation byte starts one. Example: for "é:" (C3 A9 3A), the colon is character 2.
    qsizetype n = 1;
    for (const char *p = m_begin; p < at; ++p)
        n += (static_cast<unsigned char>(*p) & 0xC0) != 0x80;
    return n;
}

// The first fault wins. Callers higher up that fail because an inner call failed cannot overwrite
// the inner, more precise message.
bool TypedJsonReader::setError(Fault fault, const QString &message)
{
    if (m_fault == Fault::None) {
        m_fault = fault;
        m_error = message;
    }
    return false;
}

bool TypedJsonReader::typeError(const QString &message)
{
    return setError(Fault::Type, message);
}

// The message is chosen from most to least specific: a control byte, a misplaced byte-order mark,
// the end of the line, then the generic "what was expected".
bool TypedJsonReader::unexpected(const char *what)
{
    if (m_p < m_end && static_cast<unsigned char>(*m_p) < 0x20)
        return controlCharacter(m_p, false);
    // A mark of the encoding may start the file, which the file's reader takes off; here it is
    // a character out of place, and easily missed, as editors do not show it.
    if (atEncodingMark())
        return setError(Fault::Character,
                        QStringLiteral("a byte-order mark (U+FEFF) at character %1: it may start "
                                       "the file only; remove it, or write it inside a text as "
                                       "\\ufeff")
                            .arg(characterAt(m_p)));
    if (m_p >= m_end)
        return setError(Fault::Syntax, QStringLiteral("%1, but the line ends at character %2")
                                           .arg(QLatin1String(what))
                                           .arg(characterAt(m_p)));
    return setError(
        Fault::Syntax,
        QStringLiteral("%1 at character %2").arg(QLatin1String(what)).arg(characterAt(m_p)));
}

// inText separates bytes between tokens from bytes inside a quoted text. Only inside a text can
// the message suggest an escape.
bool TypedJsonReader::controlCharacter(const char *at, bool inText)
{
    const auto byte = static_cast<unsigned char>(*at);
    if (!inText)
        return setError(Fault::Character,
                        QStringLiteral("a control character (0x%1) at character %2, between the "
                                       "parts of the line: only spaces, TABs, carriage returns "
                                       "and the line end stand there")
                            .arg(byte, 2, 16, QLatin1Char('0'))
                            .arg(characterAt(at)));
    const char *shortEscape = byte == '\t'   ? "\\t"
                              : byte == '\r' ? "\\r"
                              : byte == '\n' ? "\\n"
                                             : nullptr;
    return setError(Fault::Character,
                    QStringLiteral("a raw control character (0x%1) at character %2: write it "
                                   "escaped, as %3")
                        .arg(byte, 2, 16, QLatin1Char('0'))
                        .arg(characterAt(at))
                        .arg(shortEscape
                                 ? QString::fromLatin1(shortEscape)
                                 : QStringLiteral("\\u%1").arg(byte, 4, 16, QLatin1Char('0'))));
}

bool TypedJsonReader::notUtf8(const char *at)
{
    return setError(Fault::Character,
                    QStringLiteral("not UTF-8 text at character %1: save the file as UTF-8")
                        .arg(characterAt(at)));
}

// `at` is the backslash. The caller has already checked that a byte follows it, so *p is readable.
bool TypedJsonReader::badEscape(const char *at)
{
    // The escape as written: the backslash and the character after it, or \u and what follows.
    const auto *p = reinterpret_cast<const unsigned char *>(at) + 1;
    const auto *end = reinterpret_cast<const unsigned char *>(m_end);
    QString shown = QStringLiteral("\\");
    if (*p == 'u') {
        for (int i = 0; i < 5 && p + i < end && p[i] > 0x20 && p[i] < 0x7f && p[i] != '"'; ++i)
            shown += QLatin1Char(char(p[i]));
    } else if (*p < 0x80) {
        shown += QLatin1Char(char(*p));
    } else if (const int n = utf8Length(p, end)) {
        shown += QString::fromUtf8(reinterpret_cast<const char *>(p), n);
    } else {
        return notUtf8(reinterpret_cast<const char *>(p));
    }
    const QString how =
        *p == 'u' ? QStringLiteral("\\u takes four hex digits, as in \\u00e9")
                  : QStringLiteral("a backslash starts only \\\", \\\\, \\/, \\b, \\f, \\n, \\r, "
                                   "\\t or \\u and four hex digits; write a backslash itself as "
                                   "\\\\");
    return setError(Fault::Character, QStringLiteral("an invalid escape \"%1\" at character %2: %3")
                                          .arg(shown)
                                          .arg(characterAt(at))
                                          .arg(how));
}

bool TypedJsonReader::text(QString *out)
{
    if (peek() != '"')
        return unexpected("a text expected");
    ++m_p;
    QString result;
    // Unescaped bytes are collected as one run and converted in a single call. Each escape flushes
    // the run and appends its one UTF-16 unit.
    const char *run = m_p; // the bytes since the last escape, taken as they are
    auto flush = [&] {
        if (m_p > run)
            result += textFromUtf8(run, m_p - run);
    };
    while (m_p < m_end) {
        const auto c = static_cast<unsigned char>(*m_p);
        if (c == '"') {
            flush();
            ++m_p;
            *out = std::move(result);
            return true;
        }
        if (c < 0x20)
            return controlCharacter(m_p, true);
        // A multi-byte sequence is only checked here, then left in the run for flush to convert.
        if (c >= 0x80) {
            const int n = utf8Length(reinterpret_cast<const unsigned char *>(m_p),
                                     reinterpret_cast<const unsigned char *>(m_end));
            if (!n)
                return notUtf8(m_p);
            m_p += n;
            continue;
        }
        if (c != '\\') {
            ++m_p;
            continue;
        }
        flush();
        const char *at = m_p++;
        // A backslash as the last byte leaves the loop, giving the missing-closing-quote error.
        if (m_p >= m_end)
            break;
        if (static_cast<unsigned char>(*m_p) < 0x20)
            return controlCharacter(m_p, true);
        char16_t unit = 0;
        switch (*m_p) {
        case '"':
        case '\\':
        case '/':
            unit = char16_t(*m_p);
            break;
        case 'b':
            unit = '\b';
            break;
        case 'f':
            unit = '\f';
            break;
        case 'n':
            unit = '\n';
            break;
        case 'r':
            unit = '\r';
            break;
        case 't':
            unit = '\t';
            break;
        case 'u': {
            if (m_end - m_p < 5)
                return badEscape(at);
            for (int i = 1; i <= 4; ++i) {
                const int h = base::hexDigit(m_p[i]);
                if (h < 0)
                    return badEscape(at);
                unit = char16_t(unit * 16 + h);
            }
            // m_p is left on the last hex digit. The increment below steps past it, as it does for
            // the one-letter escapes.
            m_p += 4;
            break;
        }
        default:
            return badEscape(at);
        }
        // Half of a surrogate pair is kept as it is: a lone one is the caller's to refuse.
        result += QChar(unit);
        // The next run starts just after the escape.
        run = ++m_p;
    }
    return unexpected("a text's closing quote expected");
}

bool TypedJsonReader::word(const char *w)
{
    const size_t n = std::strlen(w);
    // Only the literal's bytes are matched. Whatever follows, as in "nullx", is left for the
    // caller to refuse.
    if (size_t(m_end - m_p) < n || std::memcmp(m_p, w, n) != 0)
        return unexpected("a value expected");
    m_p += n;
    return true;
}

// Follows the JSON number grammar: an optional '-', then a single 0 or a run of digits, then an
// optional fraction and an optional signed exponent. After a leading 0, further digits are not
// taken. Example: "012" yields "0" and leaves "12" to the caller. "-1.5e+3" is taken whole.
bool TypedJsonReader::number(std::string_view *token)
{
    const char *from = m_p;
    const char *p = m_p;
    auto digits = [&] {
        const char *start = p;
        while (p < m_end && *p >= '0' && *p <= '9')
            ++p;
        return p > start;
    };
    auto bad = [&] {
        // m_p is moved to the failing byte so the error names that character.
        m_p = p;
        return unexpected("a digit expected");
    };
    if (p < m_end && *p == '-')
        ++p;
    if (p < m_end && *p == '0')
        ++p;
    else if (!digits())
        return bad();
    if (p < m_end && *p == '.') {
        ++p;
        if (!digits())
            return bad();
    }
    if (p < m_end && (*p == 'e' || *p == 'E')) {
        ++p;
        if (p < m_end && (*p == '+' || *p == '-'))
            ++p;
        if (!digits())
            return bad();
    }
    m_p = p;
    *token = std::string_view(from, size_t(p - from));
    return true;
}

bool TypedJsonReader::value(Value *out, int depth)
{
    // The depth cap bounds the recursion through lists, $map and fields, so deeply nested input
    // cannot exhaust the stack.
    if (depth > kMaxDepth)
        return typeError(QStringLiteral("values nested too deeply"));
    switch (peek()) {
    case '"': {
        QString text;
        if (!this->text(&text))
            return false;
        if (loneSurrogateAt(text) >= 0)
            return typeError(loneSurrogateMessage(text));
        *out = Value(std::move(text));
        return true;
    }
    case 'n':
        *out = Value();
        return word("null");
    case 't':
        *out = Value(true);
        return word("true");
    case 'f':
        *out = Value(false);
        return word("false");
    case '[': {
        ++m_p;
        List list;
        // "[]" gives an empty list. Otherwise items are read, each one level deeper, while commas
        // follow.
        if (!take(']')) {
            do {
                Value item;
                if (!value(&item, depth + 1))
                    return false;
                list.append(std::move(item));
            } while (take(','));
            if (!take(']'))
                return unexpected("',' or ']' expected");
        }
        *out = Value(list);
        return true;
    }
    case '{':
        return tagged(out, depth);
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': {
        std::string_view token;
        // A bare number is parsed only so that its text, cut to 40 characters, can be shown in the
        // refusal. A malformed one gets the syntax error instead.
        if (!number(&token))
            return false;
        return typeError(QStringLiteral("bare number %1: write {\"$int\": \"…\"} or "
                                        "{\"$double\": …}")
                             .arg(QLatin1String(token.substr(0, 40))));
    }
    default:
        return unexpected("a value expected");
    }
}

bool TypedJsonReader::tagged(Value *out, int depth)
{
    ++m_p; // the '{'
    if (peek() != '"')
        return peek() == '}' ? typeError(kTagsMessage) : unexpected("a key expected");
    QString tag;
    if (!text(&tag))
        return false;
    if (!take(':'))
        return unexpected("':' expected");
    if (!tag.startsWith(QLatin1Char('$')))
        return typeError(kTagsMessage);
    const char next = peek();
    if (tag == QLatin1String("$int")) {
        QString digits;
        std::int64_t i = 0;
        // If text() already set a syntax or character fault, that fault is kept. Otherwise the
        // $int rule is reported. Example: {"$int": 42} is refused because the next token is not a
        // quote; {"$int": "+1"} is refused by decimalInt.
        if (next != '"' || !text(&digits) || !decimalInt(digits, &i))
            return m_fault == Fault::None
                       ? typeError(QStringLiteral("$int needs a decimal text within 64 bits: "
                                                  "digits alone, a '-' before them if negative, "
                                                  "as in \"-42\""))
                       : false;
        *out = Value(i);
    } else if (tag == QLatin1String("$double")) {
        // A $double is a JSON number, or one of three texts for values JSON cannot write.
        if (next == '-' || (next >= '0' && next <= '9')) {
            std::string_view token;
            if (!number(&token))
                return false;
            // from_chars reads exactly and keeps the sign of a zero; it knows no locale.
            double d = 0;
            // number() has already checked the grammar, so the only failure left is range.
            // Example: 1e400 is refused here.
            if (std::from_chars(token.data(), token.data() + token.size(), d).ec != std::errc())
                return typeError(QStringLiteral("$double %1 is beyond what a double holds")
                                     .arg(QLatin1String(token.substr(0, 40))));
            *out = Value(d);
        } else {
            QString word;
            // When the next token is not a quote, word stays empty and falls through to "$double
            // needs a number", as for {"$double": true}.
            if (next == '"' && !text(&word))
                return false;
            if (word == QLatin1String("NaN"))
                *out = Value(std::numeric_limits<double>::quiet_NaN());
            else if (word == QLatin1String("Infinity"))
                *out = Value(std::numeric_limits<double>::infinity());
            else if (word == QLatin1String("-Infinity"))
                *out = Value(-std::numeric_limits<double>::infinity());
            else
                return typeError(QStringLiteral("$double needs a number"));
        }
    } else if (tag == QLatin1String("$timestamp")) {
        QString text;
        Timestamp t;
        if (next != '"' || !this->text(&text) || !parseTimestamp(text, &t))
            return m_fault == Fault::None
                       ? typeError(QStringLiteral("$timestamp needs UTC text like "
                                                  "2026-03-01T08:30:00.000000Z"))
                       : false;
        *out = Value(t);
    } else if (tag == QLatin1String("$map")) {
        if (next != '{')
            return typeError(QStringLiteral("$map needs an object"));
        Map map;
        // Passing MapKeys changes only the wording of key errors, and keeps fields from prefixing
        // a field name to errors from values.
        if (!fields(&map, depth + 1, Keys::MapKeys))
            return false;
        *out = Value(map);
    } else {
        return typeError(QStringLiteral("unknown type tag \"%1\": the tags are $int, $double, "
                                        "$timestamp and $map")
                             .arg(shownKey(tag.left(40))));
    }
    if (m_fault != Fault::None)
        return false;
    // A second key is always an error. If it repeats the tag, the duplicate is named. Example:
    // {"$int":"1","$int":"2"} reports "given twice"; {"$int":"1","x":2} reports the one-key rule.
    if (take(',')) {
        QString key;
        if (peek() == '"' && text(&key) && key == tag)
            return typeError(QStringLiteral("\"%1\" is given twice in one object: write each "
                                            "key once")
                                 .arg(tag));
        return m_fault == Fault::None
                   ? typeError(QStringLiteral("a tagged object has exactly one key, one of "
                                              "$int, $double, $timestamp or $map"))
                   : false;
    }
    return take('}') || unexpected("',' or '}' expected");
}

bool TypedJsonReader::fields(Data *out, int depth, Keys keys)
{
    // The whole object, braces included, is read here, so callers must not take the '{'
    // themselves.
    if (!take('{'))
        return unexpected("'{' expected");
    // Filled as a std::map and handed over whole: QMap's insert copies on every call.
    std::map<QString, Value> result;
    if (!take('}')) {
        do {
            QString key;
            if (!text(&key))
                return false;
            if (loneSurrogateAt(key) >= 0)
                return typeError((keys == Keys::Fields ? QStringLiteral("a field name: ")
                                                       : QStringLiteral("a key of $map: ")) +
                                 loneSurrogateMessage(key));
            if (!take(':'))
                return unexpected("':' expected");
            // The slot is inserted before its value is read. A duplicate is caught before parsing,
            // and the value is then parsed straight into the map with no copy.
            const auto [at, added] = result.try_emplace(key);
            if (!added)
                return typeError((keys == Keys::Fields
                                      ? QStringLiteral("the field \"%1\" is given twice: give "
                                                       "each field once")
                                      : QStringLiteral("the key \"%1\" of $map is given twice: "
                                                       "write each key once"))
                                     .arg(shownKey(key)));
            if (!value(&at->second, depth)) {
                // Only type faults of top-level fields get the field name prefixed. Syntax and
                // character faults already carry a position. A fault deep inside a $map reaches
                // this point and is named by its outer field.
                if (keys == Keys::Fields && m_fault == Fault::Type)
                    m_error = QStringLiteral("field \"%1\": %2").arg(shownKey(key), m_error);
                return false;
            }
        } while (take(','));
        if (!take('}'))
            return unexpected("',' or '}' expected");
    }
    *out = Map(std::move(result));
    return true;
}

namespace {

// Declared ahead because writeFields and writeValue call each other for nested maps.
void writeValue(QByteArray &out, const Value &value);

// Keys and values are written in the map's iteration order, with no spaces, and each key is
// escaped by writeJsonText.
void writeFields(QByteArray &out, const Map &map)
{
    out.append('{');
    for (auto it = map.begin(); it != map.end(); ++it) {
        if (it != map.begin())
            out.append(',');
        writeJsonText(out, it.key());
        out.append(':');
        writeValue(out, it.value());
    }
    out.append('}');
}

void writeDouble(QByteArray &out, double d)
{
    out.append("{\"$double\":");
    // NaN and the infinities go as quoted words, which tagged() maps back to the same values.
    if (std::isnan(d)) {
        out.append("\"NaN\"");
    } else if (std::isinf(d)) {
        out.append(d > 0 ? "\"Infinity\"" : "\"-Infinity\"");
    } else if (d == 0 && std::signbit(d)) {
        out.append("-0.0");
    } else if (d == std::trunc(d) && std::fabs(d) <= 9007199254740992.0) {
        // Whole numbers as whole numbers, as exports have always written them (250, not 2.5e+02).
        out.append(QByteArray::number(qint64(d)));
    } else {
        // The shortest digits that read back as the same double.
        out.append(QByteArray::number(d, 'g', QLocale::FloatingPointShortest));
    }
    out.append('}');
}

void writeValue(QByteArray &out, const Value &value)
{
    switch (value.type()) {
    case Value::Type::Null:
        out.append("null");
        return;
    case Value::Type::Bool:
        out.append(value.toBool() ? "true" : "false");
        return;
    case Value::Type::Int:
        // The integer is written as quoted decimal text, so all 64 bits survive as decimalInt
        // reads them back.
        out.append("{\"$int\":\"");
        out.append(QByteArray::number(qint64(value.toInt())));
        out.append("\"}");
        return;
    case Value::Type::Double:
        writeDouble(out, value.toDouble());
        return;
    case Value::Type::String:
        writeJsonText(out, value.toString());
        return;
    case Value::Type::Timestamp:
        out.append("{\"$timestamp\":\"");
        out.append(formatTimestamp(value.toTimestamp()).toLatin1());
        out.append("\"}");
        return;
    case Value::Type::List: {
        out.append('[');
        const List list = value.toList();
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (i)
                out.append(',');
            writeValue(out, list[i]);
        }
        out.append(']');
        return;
    }
    case Value::Type::Map:
        // A map is wrapped in its $map tag; tagged() routes it back to fields().
        out.append("{\"$map\":");
        writeFields(out, value.toMap());
        out.append('}');
        return;
    }
}

} // namespace

void writeJsonText(QByteArray &out, const QString &text)
{
    static const char hex[] = "0123456789abcdef";
    auto escapeUnit = [&](char16_t u) {
        const char e[] = {'\\',       'u', hex[u >> 12], hex[(u >> 8) & 15], hex[(u >> 4) & 15],
                          hex[u & 15]};
        out.append(e, 6);
    };
    out.append('"');
    const qsizetype n = text.size();
    const char16_t *u = reinterpret_cast<const char16_t *>(text.utf16());
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = u[i];
        // Printable ASCII other than the quote and backslash is copied byte for byte; this
        // includes DEL (0x7F).
        if (c >= 0x20 && c < 0x80 && c != '"' && c != '\\') {
            out.append(char(c));
            continue;
        }
        switch (c) {
        case '"':
            out.append("\\\"");
            continue;
        case '\\':
            out.append("\\\\");
            continue;
        case '\b':
            out.append("\\b");
            continue;
        case '\f':
            out.append("\\f");
            continue;
        case '\n':
            out.append("\\n");
            continue;
        case '\r':
            out.append("\\r");
            continue;
        case '\t':
            out.append("\\t");
            continue;
        default:
            break;
        }
        // A U+FEFF that starts a text would be dropped by readers that take it for an encoding
        // mark; a lone surrogate has no UTF-8 form: both go escaped.
        if (c < 0x20 || c == 0xFEFF) {
            escapeUnit(c);
        } else if (QChar::isHighSurrogate(c) && i + 1 < n && QChar::isLowSurrogate(u[i + 1])) {
            const char32_t code = QChar::surrogateToUcs4(c, u[++i]);
            const char bytes[] = {char(0xF0 | (code >> 18)), char(0x80 | ((code >> 12) & 0x3F)),
                                  char(0x80 | ((code >> 6) & 0x3F)), char(0x80 | (code & 0x3F))};
            out.append(bytes, 4);
        } else if (QChar::isSurrogate(c)) {
            escapeUnit(c);
        } else if (c < 0x800) {
            const char bytes[] = {char(0xC0 | (c >> 6)), char(0x80 | (c & 0x3F))};
            out.append(bytes, 2);
        } else {
            const char bytes[] = {char(0xE0 | (c >> 12)), char(0x80 | ((c >> 6) & 0x3F)),
                                  char(0x80 | (c & 0x3F))};
            out.append(bytes, 3);
        }
    }
    out.append('"');
}

void writeTypedJsonData(QByteArray &out, const Data &data)
{
    // Appends to a buffer the caller already holds; dataToTypedJson builds a fresh one instead.
    writeFields(out, data);
}

QByteArray toTypedJson(const Value &value)
{
    QByteArray out;
    writeValue(out, value);
    return out;
}

QByteArray dataToTypedJson(const Data &data)
{
    QByteArray out;
    writeFields(out, data);
    return out;
}

bool fromTypedJson(QByteArrayView json, Value *value, QString *error)
{
    TypedJsonReader reader(json.data(), json.data() + json.size());
    Value result;
    // unexpected always returns false, so leftover input after the value makes the condition true
    // and fails with the reader's first error. *value is assigned only on success.
    if (!reader.value(&result, 0) || (!reader.atEnd() && !reader.unexpected("the end expected")))
        return fail(error, reader.error());
    *value = std::move(result);
    return true;
}

bool dataFromTypedJson(QByteArrayView json, Data *data, QString *error)
{
    TypedJsonReader reader(json.data(), json.data() + json.size());
    Data result;
    // The top level is a bare object of fields with no type tag, started at depth 1.
    if (!reader.fields(&result, 1, TypedJsonReader::Keys::Fields) ||
        (!reader.atEnd() && !reader.unexpected("the end expected")))
        return fail(error, reader.error());
    *data = std::move(result);
    return true;
}

} // namespace cloud
