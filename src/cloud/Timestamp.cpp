// Timestamps, and their UTC text form.

#include "Value.h"
#include "ValueCodec.h"

#include <QTimeZone>

#include <cstdio>

namespace cloud {

Timestamp Timestamp::now()
{
    return fromDateTime(QDateTime::currentDateTimeUtc());
}

Timestamp Timestamp::fromDateTime(const QDateTime &dateTime)
{
    return Timestamp(dateTime.toMSecsSinceEpoch() * 1000);
}

QDateTime Timestamp::toDateTime() const
{
    // Floor division keeps times before 1970 on the right millisecond.
    std::int64_t ms = m_micros / 1000;
    if (m_micros % 1000 < 0)
        --ms;
    // The machine's zone is looked up once: converting through Qt::LocalTime asks the C
    // library, which checks /etc/localtime on every call, and a day's list converts thousands.
    static const QTimeZone zone = QTimeZone::systemTimeZone();
    return QDateTime::fromMSecsSinceEpoch(ms, zone);
}

namespace {

// Formatting and parsing by hand: QDateTime's format strings cost tens of microseconds a call,
// which an import of a million documents feels.
const qint64 kEpochJulianDay = 2440588;

} // namespace

QString formatTimestamp(Timestamp t)
{
    std::int64_t us = t.micros();
    std::int64_t secs = us / 1000000, frac = us % 1000000;
    if (frac < 0) {
        frac += 1000000;
        --secs;
    }
    std::int64_t days = secs / 86400, rest = secs % 86400;
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    const QDate date = QDate::fromJulianDay(kEpochJulianDay + days);
    char buf[48];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%06dZ", date.year(), date.month(),
                  date.day(), int(rest / 3600), int(rest / 60 % 60), int(rest % 60), int(frac));
    return QString::fromLatin1(buf);
}

bool parseTimestamp(const QString &text, Timestamp *t)
{
    // yyyy-MM-ddTHH:mm:ss[.f{1,6}]Z
    const qsizetype n = text.size();
    if (n < 20 || n > 27 || text[n - 1] != QLatin1Char('Z'))
        return false;
    auto digits = [&](qsizetype from, int count, int *out) {
        int v = 0;
        for (int i = 0; i < count; ++i) {
            const QChar c = text[from + i];
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return false;
            v = v * 10 + (c.unicode() - '0');
        }
        *out = v;
        return true;
    };
    int y, mo, d, h, mi, sec;
    if (!digits(0, 4, &y) || text[4] != QLatin1Char('-') || !digits(5, 2, &mo) ||
        text[7] != QLatin1Char('-') || !digits(8, 2, &d) || text[10] != QLatin1Char('T') ||
        !digits(11, 2, &h) || text[13] != QLatin1Char(':') || !digits(14, 2, &mi) ||
        text[16] != QLatin1Char(':') || !digits(17, 2, &sec))
        return false;
    int frac = 0;
    if (n > 20) {
        const int fracDigits = int(n - 21);
        if (text[19] != QLatin1Char('.') || fracDigits < 1 || !digits(20, fracDigits, &frac))
            return false;
        for (int i = fracDigits; i < 6; ++i)
            frac *= 10;
    }
    const QDate date(y, mo, d);
    if (!date.isValid() || h > 23 || mi > 59 || sec > 59)
        return false;
    const std::int64_t days = date.toJulianDay() - kEpochJulianDay;
    *t = Timestamp((days * 86400 + h * 3600 + mi * 60 + sec) * 1000000 + frac);
    return true;
}
} // namespace cloud
