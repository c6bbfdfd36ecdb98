// The registration form's nine checks in order, and the values its submit derives.

#include "patients/RegistrationChecks.h"

#include "platform/Clock.h"

#include <gtest/gtest.h>

using namespace patients;

namespace {

// A complaint row with the given symptom, unit and duration; the second and third constructor
// arguments stay empty and false.
model::SelectcomplaintPtr row(const QString &symptom, const QString &type, const QString &duration)
{
    return std::make_shared<model::Selectcomplaint>(symptom, QString(), false, type, duration);
}

// Entries that pass every check; each case below changes one thing. The first name keeps spaces
// around it, and the severity label has the trailing space the form's label shows.
RegistrationEntries valid()
{
    RegistrationEntries e;
    e.complaints = {row(QStringLiteral("Pain"), QStringLiteral("Week"), QStringLiteral("2"))};
    e.severityLabel = QStringLiteral("7 ");
    e.firstName = QStringLiteral(" Ann ");
    e.lastName = QStringLiteral("Rao");
    e.mobile = QStringLiteral("9845012345");
    e.email = QStringLiteral("ann@example.org");
    e.dobTitle = QStringLiteral("01/02/1990");
    e.area = QStringLiteral("Hebbal");
    e.address = QStringLiteral("1 Road");
    return e;
}

// The cases follow the order of the checks, so a case that could fail several checks shows which
// one comes first.
TEST(RegistrationChecks, TheFirstFailingCheckInOrder)
{
    struct Case
    {
        const char *name;
        std::function<void(RegistrationEntries &)> change;
        std::optional<CheckFailure> expected;
    };
    const CheckFailure symptoms{QStringLiteral("Symptoms"), QStringLiteral("Please fill all data")};
    const CheckFailure severity{QStringLiteral("Severity"),
                                QStringLiteral("Please choose severity")};
    const auto patient = [](const char *m) {
        return CheckFailure{QStringLiteral("Patient"), QString::fromLatin1(m)};
    };
    const auto address = [](const char *m) {
        return CheckFailure{QStringLiteral("Address"), QString::fromLatin1(m)};
    };
    const Case cases[] = {
        {"all valid; a name with spaces around is kept", [](RegistrationEntries &) {},
         std::nullopt},
        {"second row without unit, every field empty too",
         [](RegistrationEntries &e) {
             e.complaints.append(row(QStringLiteral("Ache"), QString(), QStringLiteral("3")));
             // Every patient field is blanked and the new row has no unit, yet Symptoms is
             // reported, so the complaint rows are checked before anything else.
             RegistrationEntries blank;
             blank.complaints = e.complaints;
             blank.severityLabel = QStringLiteral("7 ");
             e = blank;
         },
         symptoms},
        {"row without symptom",
         [](RegistrationEntries &e) {
             e.complaints = {row({}, QStringLiteral("Day"), QStringLiteral("1"))};
         },
         symptoms},
        {"row without duration",
         [](RegistrationEntries &e) {
             e.complaints = {row(QStringLiteral("Pain"), QStringLiteral("Day"), {})};
         },
         symptoms},
        {"severity 0", [](RegistrationEntries &e) { e.severityLabel = QStringLiteral("0 "); },
         severity},
        {"severity label no number",
         [](RegistrationEntries &e) { e.severityLabel = QStringLiteral("Severity"); }, severity},
        {"first name three spaces",
         [](RegistrationEntries &e) { e.firstName = QStringLiteral("   "); },
         patient("Please enter patient first name")},
        {"first name a tab", [](RegistrationEntries &e) { e.firstName = QStringLiteral("\t"); },
         patient("Please enter patient first name")},
        {"first name a line break is not blank",
         [](RegistrationEntries &e) { e.firstName = QStringLiteral("\n"); }, std::nullopt},
        {"last name empty", [](RegistrationEntries &e) { e.lastName.clear(); },
         patient("Please enter patient last name")},
        {"mobile starting with 6",
         [](RegistrationEntries &e) { e.mobile = QStringLiteral("6000000000"); }, std::nullopt},
        {"mobile starting with 5",
         [](RegistrationEntries &e) { e.mobile = QStringLiteral("5845012345"); },
         patient("Please enter patient mobile number")},
        {"mobile nine digits",
         [](RegistrationEntries &e) { e.mobile = QStringLiteral("984501234"); },
         patient("Please enter patient mobile number")},
        {"mobile with country code",
         [](RegistrationEntries &e) { e.mobile = QStringLiteral("+919845012345"); },
         patient("Please enter patient mobile number")},
        {"mobile in Devanagari digits",
         [](RegistrationEntries &e) {
             // Devanagari digits are refused; only ASCII 0 to 9 count as mobile digits.
             e.mobile =
                 QString::fromUtf8("\u096F\u096E\u096A\u096B\u0966\u0967\u0968\u0969\u096A\u096B");
         },
         patient("Please enter patient mobile number")},
        {"email empty", [](RegistrationEntries &e) { e.email.clear(); },
         patient("Please enter patient email address")},
        {"email without at",
         [](RegistrationEntries &e) { e.email = QStringLiteral("ann.example.org"); },
         patient("Please enter patient email address")},
        {"no date of birth picked", [](RegistrationEntries &e) { e.dobTitle = kNoDobTitle; },
         patient("Please enter patient DOB")},
        {"area blank", [](RegistrationEntries &e) { e.area = QStringLiteral(" \t "); },
         address("Please enter patient Area")},
        {"address empty", [](RegistrationEntries &e) { e.address.clear(); },
         address("Please enter patient Address")},
        {"existing patient: only rows and severity count",
         [](RegistrationEntries &e) {
             // An existing patient's entries are blank except for the rows and the severity, and
             // they still pass.
             RegistrationEntries existing;
             existing.newPatient = false;
             existing.complaints = e.complaints;
             existing.severityLabel = QStringLiteral("3 ");
             e = existing;
         },
         std::nullopt},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RegistrationEntries e = valid();
        c.change(e);
        // Title and message are compared only when both sides hold a failure; the has_value
        // comparison catches a case where only one side does.
        const std::optional<CheckFailure> failed = firstFailedCheck(e);
        EXPECT_EQ(failed.has_value(), c.expected.has_value());
        if (failed && c.expected) {
            EXPECT_EQ(failed->title, c.expected->title);
            EXPECT_EQ(failed->message, c.expected->message);
        }
    }
}

TEST(RegistrationChecks, DerivedValues)
{
    // The label is trimmed of spaces and tabs and then read as a whole number; a fraction or an
    // empty label gives no value.
    EXPECT_EQ(severityFromLabel(QStringLiteral("7 ")), 7);
    EXPECT_EQ(severityFromLabel(QStringLiteral(" 10\t")), 10);
    EXPECT_FALSE(severityFromLabel(QStringLiteral("7.5")));
    EXPECT_FALSE(severityFromLabel(QString()));

    // Duplicates are dropped, keeping the order of first appearance, and the rest are joined by
    // commas with no spaces; no regions gives an empty string.
    EXPECT_EQ(complaintText({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("A")}),
              QStringLiteral("A,B"));
    EXPECT_EQ(complaintText({}), QString());

    const QTimeZone zone(QByteArrayLiteral("Asia/Kolkata"));
    // appointmentDay builds midnight in the clock's zone, so the zone is fixed first and reset at
    // the end, leaving later tests the real clock.
    platform::Clock::setTimeZoneForTesting(zone);
    const QDateTime now(QDate(2026, 3, 11), QTime(15, 20), zone);
    // A day written as day/month/year gives midnight of that day.
    EXPECT_EQ(appointmentDay(QStringLiteral("05/03/2025"), now),
              QDateTime(QDate(2025, 3, 5), QTime(0, 0), zone));
    // A year-first date is not accepted; like no date at all, it falls back to midnight of now's
    // day.
    EXPECT_EQ(appointmentDay(QStringLiteral("2025-03-05"), now),
              QDateTime(QDate(2026, 3, 11), QTime(0, 0), zone));
    EXPECT_EQ(appointmentDay(std::nullopt, now), QDateTime(QDate(2026, 3, 11), QTime(0, 0), zone));
    platform::Clock::reset();
}

} // namespace
