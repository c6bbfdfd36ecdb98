// Plain lines of the typed JSON form read straight into the compact form, as an import
// mostly needs.

#include "Value.h"
#include "ValueCodec.h"

#include <QVarLengthArray>

#include <algorithm>
#include <cstring>
#include <string_view>

namespace cloud {

namespace {

// The typed JSON form read straight into the compact one, for the lines an import mostly holds.
// Anything out of the ordinary (a byte outside printable ASCII, a \u escape, a number, a repeated
// key, deep nesting, any error) is "not taken", and the caller reads the line with
// TypedJsonReader, which decides it and words what is wrong: this reader only ever accepts what
// that one accepts, and writes what encodeData would write.
struct PlainJsonReader
{
    const char *p;
    const char *end;

    static constexpr int kFastDepth = 16;

    void space()
    {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r'))
            ++p;
    }
    bool take(char c)
    {
        space();
        if (p >= end || *p != c)
            return false;
        ++p;
        return true;
    }
    bool peek(char c)
    {
        space();
        return p < end && *p == c;
    }
    // A text of printable ASCII and short escapes; *raw is its source between the quotes and
    // *size its length once unescaped.
    bool text(std::string_view *raw, qsizetype *size, bool escapesAllowed)
    {
        if (!take('"'))
            return false;
        const char *from = p;
        qsizetype n = 0;
        for (;; ++n) {
            if (p >= end)
                return false;
            const char c = *p++;
            if (c == '"')
                break;
            if (c < 0x20 || c > 0x7e)
                return false;
            if (c == '\\') {
                if (!escapesAllowed || p >= end)
                    return false;
                switch (*p++) {
                case '"':
                case '\\':
                case '/':
                case 'b':
                case 'f':
                case 'n':
                case 'r':
                case 't':
                    break;
                default:
                    return false;
                }
            }
        }
        *raw = std::string_view(from, size_t(p - 1 - from));
        *size = n;
        return true;
    }
    static void unescape(std::string_view raw, char *out)
    {
        for (size_t i = 0; i < raw.size(); ++i) {
            char c = raw[i];
            if (c == '\\') {
                switch (raw[++i]) {
                case 'b':
                    c = '\b';
                    break;
                case 'f':
                    c = '\f';
                    break;
                case 'n':
                    c = '\n';
                    break;
                case 'r':
                    c = '\r';
                    break;
                case 't':
                    c = '\t';
                    break;
                default:
                    c = raw[i];
                    break;
                }
            }
            *out++ = c;
        }
    }
    void putRaw(QByteArray &out, std::string_view raw, qsizetype size)
    {
        putVarint(out, std::uint64_t(size));
        const qsizetype at = out.size();
        out.resize(at + size);
        unescape(raw, out.data() + at);
    }
    bool word(const char *w)
    {
        const size_t n = std::strlen(w);
        if (size_t(end - p) < n || std::memcmp(p, w, n) != 0)
            return false;
        p += n;
        return true;
    }

    bool value(QByteArray &out, int depth)
    {
        if (depth > kFastDepth)
            return false;
        space();
        if (p >= end)
            return false;
        switch (*p) {
        case '"': {
            std::string_view raw;
            qsizetype size = 0;
            if (!text(&raw, &size, true))
                return false;
            out.append(char(TString));
            putRaw(out, raw, size);
            return true;
        }
        case 'n':
            out.append(char(TNull));
            return word("null");
        case 't':
            out.append(char(TTrue));
            return word("true");
        case 'f':
            out.append(char(TFalse));
            return word("false");
        case '[': {
            ++p;
            QByteArray items;
            qsizetype count = 0;
            if (!take(']')) {
                do {
                    if (!value(items, depth + 1))
                        return false;
                    ++count;
                } while (take(','));
                if (!take(']'))
                    return false;
            }
            out.append(char(TList));
            putVarint(out, std::uint64_t(count));
            out.append(items);
            return true;
        }
        case '{':
            return tagged(out, depth);
        default:
            return false; // numbers, and what is not JSON
        }
    }

    bool tagged(QByteArray &out, int depth)
    {
        ++p;
        std::string_view tag;
        qsizetype size = 0;
        if (!text(&tag, &size, false) || !take(':'))
            return false;
        if (tag == "$int") {
            std::string_view digits;
            if (!text(&digits, &size, false))
                return false;
            // Eighteen digits always fit in 64 bits, so there is nothing to round or refuse.
            const bool negative = !digits.empty() && digits.front() == '-';
            if (negative)
                digits.remove_prefix(1);
            if (digits.empty() || digits.size() > 18)
                return false;
            std::int64_t i = 0;
            for (const char c : digits) {
                if (c < '0' || c > '9')
                    return false;
                i = i * 10 + (c - '0');
            }
            out.append(char(TInt));
            put64(out, std::uint64_t(negative ? -i : i));
        } else if (tag == "$timestamp") {
            std::string_view raw;
            Timestamp t;
            if (!text(&raw, &size, false) ||
                !parseTimestamp(QString::fromLatin1(raw.data(), qsizetype(raw.size())), &t))
                return false;
            out.append(char(TTimestamp));
            put64(out, std::uint64_t(t.micros()));
        } else if (tag == "$map") {
            out.append(char(TMap));
            if (!object(out, depth + 1))
                return false;
        } else {
            return false; // $double and unknown tags
        }
        return take('}');
    }

    // An object of fields as encodeMap writes it: its keys in order, each once.
    bool object(QByteArray &out, int depth)
    {
        if (depth > kFastDepth || !take('{'))
            return false;
        struct Field
        {
            std::string_view key;
            qsizetype from, to;
        };
        QVarLengthArray<Field, 32> fields;
        QByteArray values; // encoded, in the order read
        values.reserve(512);
        if (!take('}')) {
            do {
                std::string_view key;
                qsizetype size = 0;
                if (!text(&key, &size, false) || !take(':'))
                    return false;
                const qsizetype from = values.size();
                if (!value(values, depth + 1))
                    return false;
                fields.append({key, from, values.size()});
            } while (take(','));
            if (!take('}'))
                return false;
        }
        // ASCII keys: byte order is the UTF-16 order of Data's keys.
        std::sort(fields.begin(), fields.end(),
                  [](const Field &a, const Field &b) { return a.key < b.key; });
        for (qsizetype i = 1; i < fields.size(); ++i)
            if (fields[i].key == fields[i - 1].key)
                return false;
        putVarint(out, std::uint64_t(fields.size()));
        for (const Field &f : fields) {
            putVarint(out, std::uint64_t(f.key.size()));
            out.append(f.key.data(), qsizetype(f.key.size()));
            out.append(values.constData() + f.from, f.to - f.from);
        }
        return true;
    }
};

} // namespace

bool encodeTypedJsonData(const char **at, const char *end, QByteArray *out)
{
    PlainJsonReader reader{*at, end};
    out->clear();
    out->reserve(1024);
    out->append(char(1)); // format version
    if (!reader.object(*out, 0))
        return false;
    *at = reader.p;
    return true;
}
} // namespace cloud
