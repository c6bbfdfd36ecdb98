#pragma once

// A strict JSON reader over UTF-8 bytes that decodes straight into records, without building a
// document first: the demonstration resources are read at several times the speed of
// QJsonDocument. It accepts exactly RFC 8259 JSON; the first fault (syntax or a value of the
// wrong type) stops it with one error line.

#include <QByteArray>
#include <QString>

namespace model::json {

class Cursor
{
public:
    Cursor(const char *begin, const char *end) : m_begin(begin), m_p(begin), m_end(end) {}

    // The next significant character, or 0 at the end.
    char peek();
    // Consumes `c` when it is the next significant character.
    bool consume(char c);
    bool atEnd();

    // A string value (the cursor is at its opening quote).
    bool string(QString *out);
    // An object key as UTF-8 bytes.
    bool key(QByteArray *out);
    // true, false or null.
    bool literal(const char *word);
    // A number; `integral` tells whether it has neither fraction nor exponent and fits 64 bits.
    bool number(double *value, qint64 *integer, bool *integral);
    // Any value, checked and skipped.
    bool skipValue(int depth = 0);

    // Sets the error (the first one sticks) and returns false.
    bool syntaxError(const char *what);
    bool typeError(const char *key, const char *expected);
    bool failed() const { return !m_error.isEmpty(); }
    const QString &error() const { return m_error; }
    void setError(const QString &error) { m_error = error; }

private:
    void skipWhitespace();

    const char *m_begin;
    const char *m_p;
    const char *m_end;
    QString m_error;
};

} // namespace model::json
