/*
 * Walks a byte range with one pointer, checking JSON syntax as it goes. Each reader first skips
 * whitespace, then either moves past what it accepted or records an error and returns false. Only
 * the first error is kept, together with the byte offset where it was found. Strings are decoded
 * to UTF-8 bytes through a copy-free fast path that ends at the first backslash. Numbers are
 * checked against the JSON grammar before conversion, and skipValue recurses through arrays and
 * objects under a depth bound.
 */
#include "JsonCursor.h"

#include "base/HexDigit.h"

#include <charconv>
#include <cstring>

namespace model::json {

namespace {

// Bounds the recursion of skipValue, so deeply nested input fails with an error instead of
// exhausting the stack.
constexpr int kMaxDepth = 512;

} // namespace

void Cursor::skipWhitespace()
{
    while (m_p < m_end && (*m_p == ' ' || *m_p == '\n' || *m_p == '\r' || *m_p == '\t'))
        ++m_p;
}

char Cursor::peek()
{
    skipWhitespace();
    return m_p < m_end ? *m_p : '\0';
}

bool Cursor::consume(char c)
{
    // The end check keeps consume of a zero character from succeeding at the end of input, where
    // peek also returns 0.
    if (peek() != c || m_p >= m_end)
        return false;
    ++m_p;
    return true;
}

bool Cursor::atEnd()
{
    skipWhitespace();
    return m_p >= m_end;
}

bool Cursor::syntaxError(const char *what)
{
    // The offset counts bytes from the start of the input, e.g. 5 for a fault found at the sixth
    // byte.
    if (m_error.isEmpty())
        m_error = QStringLiteral("not valid JSON (%1 at offset %2)")
                      .arg(QLatin1String(what))
                      .arg(qint64(m_p - m_begin));
    return false;
}

bool Cursor::typeError(const char *key, const char *expected)
{
    if (m_error.isEmpty())
        m_error =
            QStringLiteral("\"%1\" is not %2").arg(QString::fromUtf8(key), QLatin1String(expected));
    return false;
}

// Shares key's decoding; with a null `out` the string is only checked and skipped.
bool Cursor::string(QString *out)
{
    QByteArray bytes;
    if (!key(&bytes))
        return false;
    if (out)
        *out = QString::fromUtf8(bytes);
    return true;
}

bool Cursor::key(QByteArray *out)
{
    if (peek() != '"')
        return syntaxError("a string expected");
    ++m_p;
    const char *start = m_p;
    // Fast path: no escapes.
    while (m_p < m_end && *m_p != '"' && *m_p != '\\') {
        // JSON requires raw bytes below 0x20 to be escaped, so they are rejected in both the fast
        // and the slow loop.
        if (static_cast<unsigned char>(*m_p) < 0x20)
            return syntaxError("a control character in a string");
        ++m_p;
    }
    // On reaching the closing quote with no backslash, the text is copied once straight from the
    // input. A backslash or the end falls through to the slow loop, which starts from the bytes
    // already scanned.
    if (m_p < m_end && *m_p == '"') {
        *out = QByteArray(start, m_p - start);
        ++m_p;
        return true;
    }
    QByteArray bytes(start, m_p - start);
    while (m_p < m_end && *m_p != '"') {
        const char c = *m_p++;
        if (static_cast<unsigned char>(c) < 0x20)
            return syntaxError("a control character in a string");
        if (c != '\\') {
            bytes.append(c);
            continue;
        }
        // A backslash as the last byte leaves the loop and is reported as an unterminated string.
        if (m_p >= m_end)
            break;
        const char e = *m_p++;
        switch (e) {
        case '"':
            bytes.append('"');
            break;
        case '\\':
            bytes.append('\\');
            break;
        case '/':
            bytes.append('/');
            break;
        case 'b':
            bytes.append('\b');
            break;
        case 'f':
            bytes.append('\f');
            break;
        case 'n':
            bytes.append('\n');
            break;
        case 'r':
            bytes.append('\r');
            break;
        case 't':
            bytes.append('\t');
            break;
        case 'u': {
            // Needs exactly four hex digits; the cursor moves only when all four are valid.
            auto readHex = [this](char32_t *unit) {
                if (m_end - m_p < 4)
                    return false;
                char32_t v = 0;
                for (int i = 0; i < 4; ++i) {
                    const int h = base::hexDigit(m_p[i]);
                    if (h < 0)
                        return false;
                    v = v * 16 + char32_t(h);
                }
                m_p += 4;
                *unit = v;
                return true;
            };
            char32_t unit = 0;
            if (!readHex(&unit))
                return syntaxError("a bad \\u escape");
            if (unit >= 0xD800 && unit < 0xDC00 && m_end - m_p >= 6 && m_p[0] == '\\' &&
                m_p[1] == 'u') {
                const char *save = m_p;
                m_p += 2;
                char32_t low = 0;
                if (readHex(&low) && low >= 0xDC00 && low < 0xE000)
                    unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                else
                    m_p = save;
            }
            if (unit >= 0xD800 && unit < 0xE000)
                unit = 0xFFFD; // a lone surrogate
            bytes.append(QString::fromUcs4(&unit, 1).toUtf8());
            break;
        }
        default:
            return syntaxError("a bad escape");
        }
    }
    if (m_p >= m_end)
        return syntaxError("an unterminated string");
    ++m_p;
    *out = std::move(bytes);
    return true;
}

bool Cursor::literal(const char *word)
{
    skipWhitespace();
    const size_t n = std::strlen(word);
    // Only the word's bytes are compared, so in "trueX" the X is left for the caller's next check.
    if (size_t(m_end - m_p) < n || std::memcmp(m_p, word, n) != 0)
        return syntaxError("an unknown literal");
    m_p += n;
    return true;
}

bool Cursor::number(double *value, qint64 *integer, bool *integral)
{
    skipWhitespace();
    const char *start = m_p;
    const char *p = m_p;
    if (p < m_end && *p == '-')
        ++p;
    if (p >= m_end || *p < '0' || *p > '9')
        return syntaxError("a bad number");
    // A leading zero stands alone: in "01" only "0" is the number, and the cursor stops at "1".
    if (*p == '0') {
        ++p;
    } else {
        while (p < m_end && *p >= '0' && *p <= '9')
            ++p;
    }
    bool whole = true;
    if (p < m_end && *p == '.') {
        whole = false;
        ++p;
        if (p >= m_end || *p < '0' || *p > '9')
            return syntaxError("a bad number");
        while (p < m_end && *p >= '0' && *p <= '9')
            ++p;
    }
    if (p < m_end && (*p == 'e' || *p == 'E')) {
        whole = false;
        ++p;
        if (p < m_end && (*p == '+' || *p == '-'))
            ++p;
        if (p >= m_end || *p < '0' || *p > '9')
            return syntaxError("a bad number");
        while (p < m_end && *p >= '0' && *p <= '9')
            ++p;
    }
    m_p = p;
    double d = 0;
    std::from_chars(start, p, d);
    if (value)
        *value = d;
    qint64 i = 0;
    // The integer form is tried only without fraction or exponent and fails beyond 64 bits: "12"
    // gives 12 and true, while "1.0" and "9223372036854775808" are not integral.
    const bool fits = whole && std::from_chars(start, p, i).ec == std::errc();
    if (integer)
        *integer = i;
    if (integral)
        *integral = fits;
    return true;
}

bool Cursor::skipValue(int depth)
{
    if (depth > kMaxDepth)
        return syntaxError("too deep nesting");
    // The first significant character picks the kind of value; anything else is read as a number,
    // which reports a bad number for a stray character.
    switch (peek()) {
    case '"':
        return string(nullptr);
    case 't':
        return literal("true");
    case 'f':
        return literal("false");
    case 'n':
        return literal("null");
    case '[':
        ++m_p;
        if (consume(']'))
            return true;
        // Values continue while commas follow, so a trailing comma as in [1,] fails when the
        // closing bracket is read as a value.
        do {
            if (!skipValue(depth + 1))
                return false;
        } while (consume(','));
        return consume(']') || syntaxError("',' or ']' expected");
    case '{':
        ++m_p;
        if (consume('}'))
            return true;
        do {
            QByteArray k;
            // Keys are decoded only to check them; the bytes are discarded.
            if (!key(&k))
                return false;
            if (!consume(':'))
                return syntaxError("':' expected");
            if (!skipValue(depth + 1))
                return false;
        } while (consume(','));
        return consume('}') || syntaxError("',' or '}' expected");
    default:
        return number(nullptr, nullptr, nullptr);
    }
}

} // namespace model::json
