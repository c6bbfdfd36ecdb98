/*
 * Fills an empty store with a week of demonstration data. This covers a body-region catalogue, the
 * slot list, forty patients and appointments on each bookable day of the current week. Some
 * appointments carry generated receipts, consent signatures and case sheets in object storage.
 * seedDemoData seeds only when the appointments collection is empty. A Seeder stages every
 * document in one write batch, stores the objects, then commits the batch. Every asynchronous call
 * raises m_pending and its answer calls settle(); waitForWrites spins a local event loop until the
 * count reaches zero or times out. A list of object paths lets a later run remove what an
 * interrupted run stored.
 */
#include "DemoData.h"

#include "AppointmentFields.h"
#include "AppointmentRules.h"
#include "Complaint.h"
#include "PatientFields.h"

#include "cloud/Firestore.h"
#include "cloud/Storage.h"

#include <QBuffer>
#include <QDebug>
#include <QEventLoop>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QTimer>

#include <algorithm>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

namespace model {

namespace {

// Long enough for a slow disk; a store that never answers must not hang the admin tool.
constexpr int kStoreTimeoutMs = 120'000;

// The objects of a seeding under way, listed before the first is stored and removed by the
// transaction that writes the appointments: one left behind names what a seeding that died
// stored, for the next seeding to take back.
const char kSeedingCollection[] = "demo_seeding";
const char kSeedingObjects[] = "objects";

// The symptoms are string literals; the first one is also the extra symptom given when a second
// region is added to an appointment.
struct RegionSeed
{
    const char *name;
    const char *image;
    std::initializer_list<const char *> symptoms;
};

// Each entry becomes one "region" document with "name", "image" and a "patient_symptoms" list.
const std::array<RegionSeed, 9> kRegions = {{
    {"Neck",
     "neck",
     {"Neck pain", "Stiff neck", "Pain radiating to the arm", "Headache from the neck",
      "Tingling in the fingers", "Clicking on turning"}},
    {"Shoulder",
     "shoulder",
     {"Shoulder pain", "Frozen shoulder", "Pain lifting the arm", "Weakness in the arm",
      "Night pain on lying on the side", "Clicking in the joint", "Pain after a fall"}},
    {"Upper Back",
     "upper_back",
     {"Pain between the shoulder blades", "Stiffness after sitting", "Pain on deep breathing",
      "Rounded shoulders", "Muscle spasm"}},
    {"Lower Back",
     "lower_back",
     {"Low back pain", "Sciatica", "Pain on bending forward", "Stiffness in the morning",
      "Numbness in the leg", "Pain after lifting", "Pain on standing long", "Disc bulge"}},
    {"Elbow",
     "elbow",
     {"Tennis elbow", "Golfer's elbow", "Pain on gripping", "Swelling at the elbow",
      "Stiffness after a fracture"}},
    {"Wrist & Hand",
     "wrist_hand",
     {"Wrist pain", "Carpal tunnel symptoms", "Trigger finger", "Weak grip", "Thumb pain on typing",
      "Swollen knuckles"}},
    {"Hip",
     "hip",
     {"Hip pain", "Pain on climbing stairs", "Groin pain", "Limping", "Stiffness after rest",
      "Pain after hip replacement"}},
    {"Knee",
     "knee",
     {"Knee pain", "Swelling of the knee", "Pain on squatting", "Knee giving way",
      "Ligament injury", "Stiffness after surgery", "Clicking of the kneecap", "Pain on running"}},
    {"Ankle & Foot",
     "ankle_foot",
     {"Ankle sprain", "Heel pain", "Plantar fasciitis", "Flat feet", "Achilles pain",
      "Swelling around the ankle"}},
}};

// Twelve one-hour slots; slot index i starts at 9+i o'clock, which appointment() relies on when it
// computes check-in and payment times.
const std::array<const char *, 12> kSlots = {
    "09:00AM - 10:00AM", "10:00AM - 11:00AM", "11:00AM - 12:00PM", "12:00PM - 01:00PM",
    "01:00PM - 02:00PM", "02:00PM - 03:00PM", "03:00PM - 04:00PM", "04:00PM - 05:00PM",
    "05:00PM - 06:00PM", "06:00PM - 07:00PM", "07:00PM - 08:00PM", "08:00PM - 09:00PM",
};

// The name lists are drawn from with the seeded generator, so the same date gives the same names.
const std::array<const char *, 22> kFemaleNames = {
    "Ananya",  "Priya", "Kavya",   "Meera", "Divya",  "Lakshmi", "Sneha", "Aishwarya",
    "Nandini", "Pooja", "Shreya",  "Ritu",  "Farah",  "Sarah",   "Deepa", "Harini",
    "Ishita",  "Zoya",  "Radhika", "Maria", "Sunita", "Tanvi"};
const std::array<const char *, 22> kMaleNames = {
    "Arjun", "Rahul",  "Vikram", "Karthik", "Suresh", "Imran",  "Rohan",  "Aditya",
    "Manoj", "Nikhil", "Sanjay", "Joseph",  "Farhan", "Ganesh", "Harish", "Prakash",
    "Varun", "Abdul",  "Kiran",  "Naveen",  "David",  "Ravi"};
const std::array<const char *, 24> kLastNames = {
    "Rao",   "Sharma", "Iyer",     "Reddy",  "Nair",      "Menon", "Gupta",  "Khan",
    "Patel", "Shetty", "Kulkarni", "Das",    "Fernandes", "Joshi", "Pillai", "Hegde",
    "Singh", "Bose",   "Verma",    "Mathew", "Qureshi",   "Naidu", "Kamath", "Chopra"};
const std::array<const char *, 12> kAreas = {
    "Indiranagar",  "Koramangala",  "Jayanagar", "Whitefield",  "Malleswaram", "HSR Layout",
    "Basavanagudi", "Banashankari", "Hebbal",    "Rajajinagar", "JP Nagar",    "Yelahanka"};
const std::array<const char *, 8> kNotes = {
    "Bring the previous MRI report",   "Diabetic, keep sessions short",
    "Prefers a female therapist",      "Post-surgery, 6 weeks",
    "Asked for a home exercise sheet", "Uses a walking stick",
    "Follow-up after the last review", "Call before the session, may be late",
};
// The empty first entry lets some appointments carry no information text.
const std::array<const char *, 5> kInformation = {
    "", "Referred by Dr. Mehta", "Second opinion", "Sports injury", "Work from home posture",
};
const std::array<const char *, 4> kUnits = {"Day", "Week", "Month", "Year"};

// `id` is the patient's document id and `doc` the fields written there; appointments copy both.
struct Patient
{
    QString id;
    NewPatient doc;
};

// An object an appointment names (its receipt, consent form or case sheet), stored before the
// appointment is written; `name` puts the object's address into the appointment's document.
struct StoredObject
{
    // Storage path, also recorded in the object list and in m_stored for removal.
    QString path;
    QByteArray bytes;
    QString contentType;
    // Called once the object's download address is known, on the document's own copy, to insert
    // that address under the right key.
    std::function<void(cloud::Data &, const QString &address)> name;
};

// Text inside a PDF string: the delimiters escaped, and only printable ASCII, which the
// standard Helvetica font shows as is.
QByteArray pdfText(const QString &text)
{
    // Example: "(a)" becomes "\(a\)", and "é" becomes "?", since only codes 0x20 to 0x7E pass.
    QByteArray out;
    for (QChar c : text) {
        const char16_t u = c.unicode();
        if (u == '(' || u == ')' || u == '\\')
            out.append('\\');
        out.append(u >= 0x20 && u < 0x7f ? char(u) : '?');
    }
    return out;
}

// A one-page A4 PDF of the given lines, the first as a heading.
QByteArray receiptPdf(const QStringList &lines)
{
    // Text starts in 18-point Helvetica at x 56, y 770 on a 595 by 842 point page.
    QByteArray content = "BT\n/F1 18 Tf\n56 770 Td\n";
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // After the heading the font drops to 12 points and moves an extra 16 points down. With 20
        // points per line, the heading sits at 770 and the second line at 734.
        if (i == 1)
            content += "/F1 12 Tf\n0 -16 Td\n";
        content += "(" + pdfText(lines[i]) + ") Tj\n0 -20 Td\n";
    }
    content += "ET\n";

    QByteArray pdf = "%PDF-1.4\n";
    QList<qsizetype> offsets;
    // Object numbers come from the order of these calls, so the five calls must stay in this order
    // to match the "2 0 R", "4 0 R" and "5 0 R" references.
    auto object = [&](const QByteArray &body) {
        offsets.append(pdf.size());
        pdf += QByteArray::number(offsets.size()) + " 0 obj\n" + body + "\nendobj\n";
    };
    object("<< /Type /Catalog /Pages 2 0 R >>");
    object("<< /Type /Pages /Kids [3 0 R] /Count 1 >>");
    object("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 4 "
           "0 R >> >> /Contents 5 0 R >>");
    object("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
    // The stream's /Length is the byte size of the content, which pdfText keeps to single-byte
    // characters.
    object("<< /Length " + QByteArray::number(content.size()) + " >>\nstream\n" + content +
           "endstream");
    // The cross-reference table lists the free entry 0 and then each object's byte offset, padded
    // to ten digits. /Size counts six entries for five objects.
    const qsizetype xref = pdf.size();
    pdf += "xref\n0 " + QByteArray::number(offsets.size() + 1) + "\n0000000000 65535 f \n";
    for (qsizetype at : offsets)
        pdf += QByteArray::number(at).rightJustified(10, '0') + " 00000 n \n";
    pdf += "trailer\n<< /Size " + QByteArray::number(offsets.size() + 1) +
           " /Root 1 0 R >>\nstartxref\n" + QByteArray::number(xref) + "\n%%EOF\n";
    return pdf;
}

// A signature on white, as the consent form stores it: a JPEG at quality 50.
QByteArray consentImage(quint32 seed)
{
    // Seeded by the caller's draw, so the same draw always gives the same signature.
    QRandomGenerator random(seed);
    QImage image(900, 300, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(QPen(QColor(0x1F, 0x2A, 0x37), 5, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    QPainterPath stroke(QPointF(90, 190));
    // Each of the seven curves advances x by 60 to 109, so the stroke ends between 510 and 853.
    // The underline then reaches at most 873, inside the 900-pixel width.
    qreal x = 90;
    for (int i = 0; i < 7; ++i) {
        const qreal step = 60 + random.bounded(50);
        stroke.cubicTo(x + step * 0.3, 60 + random.bounded(60), x + step * 0.7,
                       220 + random.bounded(50), x + step, 120 + random.bounded(80));
        x += step;
    }
    painter.drawPath(stroke);
    painter.drawLine(QPointF(110, 240), QPointF(x + 20, 232));
    painter.end();
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 50);
    return jpeg;
}

// A case sheet as a clinic's system keeps one: a small page of its own, no script.
QByteArray caseSheetPage(const QStringList &facts)
{
    QString html = QStringLiteral(
        "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Case sheet</title>"
        "<style>body{font-family:sans-serif;margin:40px;color:#1F2A37}"
        "h1{color:#3688D2;font-size:28px}dt{font-weight:bold;margin-top:14px}"
        "dd{margin:4px 0 0 0}p{color:#6B7785}</style></head><body>"
        "<h1>Case sheet</h1><dl>");
    // Facts come in label/value pairs; an odd last item is dropped, and both parts are
    // HTML-escaped.
    for (qsizetype i = 0; i + 1 < facts.size(); i += 2)
        html += QStringLiteral("<dt>%1</dt><dd>%2</dd>")
                    .arg(facts[i].toHtmlEscaped(), facts[i + 1].toHtmlEscaped());
    html += QStringLiteral("</dl><p>Demonstration data</p></body></html>");
    return html.toUtf8();
}

class Seeder
{
public:
    // The generator is seeded with today's Julian day, so runs on the same date draw the same
    // sequence. The batch is opened here, and everything staged lands in this one commit.
    Seeder(cloud::Firestore &db, const QDateTime &now)
        : m_db(db), m_now(now), m_random(quint32(now.date().toJulianDay())), m_batch(db.batch())
    {
    }

    bool run(QString *error);

private:
    // Returns 0 to n-1.
    int pick(int n) { return int(m_random.bounded(n)); }
    // chance(30) is true for draws 0 to 29 out of 100.
    bool chance(int percent) { return pick(100) < percent; }
    template <class A> QString any(const A &array)
    {
        return QString::fromUtf8(array[pick(int(array.size()))]);
    }
    QString documentId();
    void write(const QString &collection, const QString &id, const cloud::Data &data);
    // Stores the objects, then writes the appointment naming their addresses.
    void writeWithObjects(const QString &id, const cloud::Data &data, QList<StoredObject> objects);
    void settle(const QString &error);
    bool waitForWrites(QString *error);
    // Removes the objects stored so far, so that a failed seeding leaves nothing behind.
    bool takeBackObjects(QString *error);
    // Removes what a seeding that died stored, as its list names it.
    bool takeBackEarlierObjects(QString *error);
    // Stores the list of every object about to be stored.
    bool listObjects(QString *error);
    cloud::DocumentReference objectList() const
    {
        return m_db.collection(QString::fromLatin1(kSeedingCollection))
            .document(QString::fromLatin1(kSeedingObjects));
    }

    void seedRegions();
    void seedSlots();
    void seedPatients();
    void seedDay(const QDate &day, int count, bool isToday);
    cloud::Data appointment(const QDate &day, int slotIndex, const Patient &patient, int status,
                            int category, QList<StoredObject> *objects);

    cloud::Firestore &m_db;
    QDateTime m_now;
    QRandomGenerator m_random;
    QList<Patient> m_patients;
    // Asynchronous calls issued and not yet answered; waitForWrites returns once this reaches
    // zero.
    int m_pending = 0;
    // Only the first failure since the last wait is kept; waitForWrites takes it and clears it.
    QString m_firstError;
    // Set only while waitForWrites runs, so that settle() can quit the loop on the last answer.
    QEventLoop *m_loop = nullptr;
    // Counts receipts so that receipt paths stay distinct within one slot.
    int m_receipts = 0;
    int m_caseSheets = 0;
    // Every document, written in one transaction once the objects are stored.
    cloud::WriteBatch m_batch;
    QStringList m_stored; // objects in the object storage
    // Appointments with objects, stored once the list of their objects is.
    struct WithObjects
    {
        QString id;
        cloud::Data data;
        QList<StoredObject> objects;
    };
    QList<WithObjects> m_withObjects;
    QObject m_guard; // storage answers after a timed-out seeding find no seeder
};

QString Seeder::documentId()
{
    static const QString alphabet =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789");
    QString id;
    // Twenty characters from a 62-character alphabet, drawn from the seeded generator like
    // everything else.
    for (int i = 0; i < 20; ++i)
        id.append(alphabet.at(pick(int(alphabet.size()))));
    return id;
}

void Seeder::write(const QString &collection, const QString &id, const cloud::Data &data)
{
    // Only stages the write; nothing reaches the store until run() commits the batch.
    m_batch.setData(m_db.collection(collection).document(id), data);
}

void Seeder::writeWithObjects(const QString &id, const cloud::Data &data,
                              QList<StoredObject> objects)
{
    // Once every object has been named, the completed document is staged in the batch.
    if (objects.isEmpty())
        return write(kAppointmentsCollection, id, data);
    // The count rises before each upload. The address callback recurses, raising the count for the
    // next object, before it settles this one. So m_pending never hits zero mid-chain, and a wait
    // returns only when every chain has ended.
    ++m_pending;
    const StoredObject next = objects.takeFirst();
    const cloud::StorageReference object = cloud::Storage::storage().reference().child(next.path);
    // Captures copies of the data and the remaining objects, so each step adds one address to its
    // own copy.
    auto addressed = [this, id, data, next, objects](const QUrl *url, const cloud::Error *error) {
        // A missing address ends the chain: the appointment is never staged, and the error fails
        // the seeding.
        if (!url)
            return settle(error ? error->message : QStringLiteral("an object has no address"));
        cloud::Data named = data;
        next.name(named, url->toString(QUrl::FullyEncoded));
        writeWithObjects(id, named, objects);
        settle({});
    };
    object.putData(
        next.bytes, next.contentType,
        [this, object, addressed](const cloud::StorageMetadata *, const cloud::Error *error) {
            if (error)
                return settle(error->message);
            // The path is recorded as soon as the bytes are stored, so takeBackObjects removes it
            // even if the address lookup fails afterwards.
            m_stored.append(object.fullPath());
            object.downloadURL(addressed, &m_guard);
        },
        &m_guard);
}

void Seeder::settle(const QString &error)
{
    // Keeps the first failure only; later errors of the same wait are dropped.
    if (!error.isEmpty() && m_firstError.isEmpty())
        m_firstError = error;
    // Outside a wait, settle() only counts down.
    if (--m_pending == 0 && m_loop)
        m_loop->quit();
}

bool Seeder::takeBackObjects(QString *error)
{
    // Taking the list out empties m_stored, so a later call does not delete the same objects
    // twice.
    const QStringList stored = std::exchange(m_stored, {});
    for (const QString &path : stored) {
        ++m_pending;
        cloud::Storage::storage().reference().child(path).deleteObject(
            [this](const cloud::Error *e) { settle(e ? e->message : QString()); }, &m_guard);
    }
    QString why;
    if (waitForWrites(&why))
        return true;
    *error += QStringLiteral(" Some objects of the failed seeding could not be removed: ") + why;
    return false;
}

bool Seeder::waitForWrites(QString *error)
{
    // With nothing outstanding there is no loop to run, and only a recorded failure can fail the
    // wait.
    if (m_pending > 0) {
        QEventLoop loop;
        m_loop = &loop;
        bool timedOut = false;
        // The timer is parented to the loop, so it dies with it and cannot fire into a later wait.
        QTimer::singleShot(kStoreTimeoutMs, &loop, [&] {
            timedOut = true;
            loop.quit();
        });
        loop.exec();
        m_loop = nullptr;
        // A timeout replaces any recorded failure with its own message; answers still out are not
        // awaited.
        if (timedOut && m_pending > 0) {
            m_firstError.clear();
            *error = QStringLiteral("The store did not answer while writing demonstration data.");
            return false;
        }
    }
    // Each wait answers for the writes issued since the one before: a failure already told must
    // not fail the clean-up that follows it.
    const QString failure = std::exchange(m_firstError, {});
    if (!failure.isEmpty()) {
        *error = QStringLiteral("Writing demonstration data failed: ") + failure;
        return false;
    }
    return true;
}

void Seeder::seedRegions()
{
    for (const RegionSeed &r : kRegions) {
        cloud::List symptoms;
        for (const char *s : r.symptoms)
            symptoms.append(QString::fromUtf8(s));
        // Region documents get random ids; screens find them through the collection, not by id.
        write(kRegionCollection, documentId(),
              {{QStringLiteral("name"), QString::fromUtf8(r.name)},
               {QStringLiteral("image"), QString::fromUtf8(r.image)},
               {QStringLiteral("patient_symptoms"), symptoms}});
    }
}

void Seeder::seedSlots()
{
    cloud::List slotTexts;
    for (const char *s : kSlots)
        slotTexts.append(QString::fromUtf8(s));
    // One document holds every slot text, in order, in a single "slot" list.
    write(QStringLiteral("week_slot"), documentId(), {{QStringLiteral("slot"), slotTexts}});
}

void Seeder::seedPatients()
{
    for (int i = 0; i < 40; ++i) {
        Patient p;
        p.id = documentId();
        // Even indexes are female and odd ones male, so the forty patients split twenty and
        // twenty.
        const bool female = i % 2 == 0;
        p.doc.firstName = female ? any(kFemaleNames) : any(kMaleNames);
        p.doc.lastName = any(kLastNames);
        p.doc.gender = female ? QStringLiteral("Female") : QStringLiteral("Male");
        // Ages run 16 to 77, and the birth date goes a further 0 to 359 days back.
        const int age = 16 + pick(62);
        p.doc.dob = QDateTime(m_now.date().addYears(-age).addDays(-pick(360)), QTime(0, 0));
        // Ten digits: a first digit of 6 to 9, then nine more.
        p.doc.mobile = QString::number(6 + pick(4));
        for (int d = 0; d < 9; ++d)
            p.doc.mobile += QString::number(pick(10));
        // The email joins the lowercased first and last names with a number from 0 to 99.
        p.doc.email = QStringLiteral("%1.%2%3@example.com")
                          .arg(p.doc.firstName.toLower(), p.doc.lastName.toLower())
                          .arg(pick(100));
        p.doc.area = any(kAreas);
        p.doc.address =
            QStringLiteral("%1, %2 Cross, %3").arg(1 + pick(240)).arg(1 + pick(12)).arg(p.doc.area);
        // Signed up 1 to 400 days ago, less up to about ten hours.
        p.doc.signupDatetime = m_now.addDays(-(1 + pick(400))).addSecs(-pick(36'000));
        // Takes the same generator, so its draws stay in the seeded sequence.
        p.doc.viewableId = makeViewablePatientId(m_random);
        write(kPatientsCollection, p.id, p.doc.toDocument());
        m_patients.append(p);
    }
}

cloud::Data Seeder::appointment(const QDate &day, int slotIndex, const Patient &patient, int status,
                                int category, QList<StoredObject> *objects)
{
    NewAppointment a;
    a.appointmentDate = localMidnight(day);
    a.appointmentTime = QString::fromUtf8(kSlots[slotIndex]);
    a.appointmentInformation = any(kInformation);
    // Booked 1 to 14 days before the visit, at 09:00 plus up to 40,000 seconds.
    a.bookingDate = localMidnight(day).addDays(-(1 + pick(14))).addSecs(9 * 3600 + pick(40'000));
    a.patientAddress = patient.doc.address;
    a.patientArea = patient.doc.area;
    a.patientAge = ageInYears(patient.doc.dob, m_now);
    a.patientEmail = patient.doc.email;
    a.patientGender = patient.doc.gender;
    a.patientId = patient.id;
    a.patientFirstName = patient.doc.firstName;
    a.patientLastName = patient.doc.lastName;
    a.patientNumber = patient.doc.mobile;
    a.patientViewableId = patient.doc.viewableId;
    a.severity = 1 + pick(10);

    const RegionSeed &region = kRegions[pick(int(kRegions.size()))];
    QStringList regions{QString::fromUtf8(region.name)};
    // One or two symptoms from the same region; the same symptom may be drawn twice.
    const int symptomCount = 1 + pick(2);
    for (int s = 0; s < symptomCount; ++s) {
        const auto *first = region.symptoms.begin();
        a.patientSymptoms.append({QString::fromUtf8(first[pick(int(region.symptoms.size()))]),
                                  QString::number(1 + pick(11)), any(kUnits)});
    }
    if (chance(20)) {
        const RegionSeed &other = kRegions[pick(int(kRegions.size()))];
        // A second region is added only when it differs from the first; otherwise nothing is
        // added, though the draw is still spent.
        if (QString::fromUtf8(other.name) != regions.first()) {
            regions.append(QString::fromUtf8(other.name));
            a.patientSymptoms.append({QString::fromUtf8(*other.symptoms.begin()),
                                      QString::number(1 + pick(6)), any(kUnits)});
        }
    }
    // For example "Knee,Hip" when a second region was added, else just the one name.
    a.complaint = regions.join(QLatin1Char(','));

    namespace K = AppointmentKey;
    cloud::Data doc = a.toDocument();
    doc.insert(K::appointmentStatus, cloud::Value(std::int64_t(status)));
    doc.insert(K::caseCategory, cloud::Value(std::int64_t(category)));
    // Booked is never confirmed, NoShow is confirmed half the time, and every other status always
    // is.
    if (status != Booked && (status != NoShow || chance(50)))
        doc.insert(K::isConfirmed, cloud::Value(std::int64_t(1)));
    if (status == CheckedIn || status == Engaged || status == CheckedOut) {
        // Slot 3 starts at 12:00, so check-in falls 2 to 16 minutes earlier, between 11:44 and
        // 11:58.
        const QDateTime slotStart = localMidnight(day).addSecs((9 + slotIndex) * 3600);
        doc.insert(K::checkInTime,
                   cloud::Timestamp::fromDateTime(slotStart.addSecs(-60 * (2 + pick(15)))));
        if (chance(60)) {
            // Up to three appointments share a slot: the draw keeps their forms apart.
            const int draw = pick(1'000'000);
            const QString path = QStringLiteral("consent_form/form_%1_%2.jpg")
                                     .arg(slotStart.toMSecsSinceEpoch())
                                     .arg(draw);
            objects->append({path, consentImage(quint32(draw)), QStringLiteral("image/jpeg"),
                             [](cloud::Data &d, const QString &address) {
                                 d.insert(AppointmentKey::consentForm, address);
                             }});
        }
    }
    if (status == Engaged || status == CheckedOut) {
        doc.insert(K::room, chance(50) ? QStringLiteral("1") : QStringLiteral("2"));
        if (chance(60)) {
            // Paid at the hour the slot ends; slot 0 gives 10:00. The amount runs 300 to 1000 in
            // steps of 100.
            const QDateTime paid = localMidnight(day).addSecs((10 + slotIndex) * 3600);
            const QString amount = QString::number(300 + 100 * pick(8));
            const int number = pick(1'000'000);
            const QString method = chance(50) ? QStringLiteral("cash") : QStringLiteral("card");
            // Up to three appointments share a slot: the count keeps their receipts apart.
            const QString path = QStringLiteral("consultation/consult_%1_%2.pdf")
                                     .arg(paid.toMSecsSinceEpoch())
                                     .arg(++m_receipts);
            const QByteArray pdf = receiptPdf(
                {QStringLiteral("Ostrelane Therapy Clinic"),
                 QStringLiteral("Consultation receipt no. %1").arg(number),
                 QStringLiteral("Date: %1").arg(day.toString(u"dd/MM/yyyy")),
                 QStringLiteral("Patient: %1 %2 (%3)")
                     .arg(patient.doc.firstName, patient.doc.lastName, patient.doc.viewableId),
                 QStringLiteral("Amount paid: Rs. %1").arg(amount),
                 QStringLiteral("Paid by %1").arg(method), QStringLiteral("Demonstration data")});
            objects->append(
                {path, pdf, QStringLiteral("application/pdf"),
                 [amount, method](cloud::Data &d, const QString &address) {
                     d.insert(AppointmentFields::consultation({amount, address, method}));
                 }});
        }
        // Every other engaged or checked-out appointment has a case sheet from the clinic's
        // records system (no draw: the rest of the week stays as it was).
        if (++m_caseSheets % 2 == 1) {
            const QString path =
                QStringLiteral("case_sheet/sheet_%1_%2.html")
                    .arg(localMidnight(day).addSecs((9 + slotIndex) * 3600).toMSecsSinceEpoch())
                    .arg(m_caseSheets);
            const QByteArray page = caseSheetPage(
                {QStringLiteral("Patient"),
                 QStringLiteral("%1 %2 (%3)")
                     .arg(patient.doc.firstName, patient.doc.lastName, patient.doc.viewableId),
                 QStringLiteral("Visit"), day.toString(u"dd/MM/yyyy"), QStringLiteral("Complaint"),
                 a.complaint, QStringLiteral("Assessment"),
                 QStringLiteral("Tenderness on palpation; range of movement reduced by a third."),
                 QStringLiteral("Plan"),
                 QStringLiteral(
                     "Manual therapy and graded exercise, twice a week for three weeks.")});
            objects->append({path, page, QStringLiteral("text/html; charset=utf-8"),
                             [](cloud::Data &d, const QString &address) {
                                 d.insert(AppointmentKey::caseSheetUrl, address);
                             }});
        }
    }
    if (chance(30))
        doc.insert(K::notes, any(kNotes));
    // True 15% of the time; otherwise false for 30% of the rest, 25.5% in all; otherwise absent,
    // 59.5%.
    if (chance(15))
        doc.insert(K::isFlagged, cloud::Value(true));
    else if (chance(30))
        doc.insert(K::isFlagged, cloud::Value(false));
    return doc;
}

// Earlier slots of today hold the appointments further along the day's life cycle.
int progressRank(int status)
{
    // The ranks sort status codes in the order 4, 5, 3, 2, 1, 0; `status` must lie in 0 to 5.
    static const std::array<int, 6> rank = {5, 4, 3, 2, 0, 1}; // by status code
    return rank[status];
}

void Seeder::seedDay(const QDate &day, int count, bool isToday)
{
    // Up to three appointments per slot, as the calendar allows.
    QList<int> slotsTaken;
    std::array<int, kSlots.size()> perSlot{};
    // The loop ends only if `count` fits in twelve slots times three, 36 places; callers ask for
    // at most 25.
    while (slotsTaken.size() < count) {
        const int s = pick(int(kSlots.size()));
        if (perSlot[s] < 3) {
            ++perSlot[s];
            slotsTaken.append(s);
        }
    }
    // Ascending slots pair with the status order below, so the earliest slots of today get the
    // most advanced statuses.
    std::sort(slotsTaken.begin(), slotsTaken.end());

    QList<int> statuses;
    if (isToday) {
        // One of each status first, so that today shows every one; mix draws fill the rest.
        for (int s = Booked; s <= NoShow; ++s)
            statuses.append(s);
        static const std::array<int, 10> mix = {0, 0, 1, 1, 1, 2, 3, 4, 4, 5};
        while (statuses.size() < count)
            statuses.append(mix[pick(int(mix.size()))]);
        std::sort(statuses.begin(), statuses.end(),
                  [](int a, int b) { return progressRank(a) < progressRank(b); });
    } else {
        // Today is handled above, so this splits the other days: past days are 80% CheckedOut and
        // otherwise NoShow, later days 55% Booked and otherwise Confirmed.
        const bool past = day < m_now.date();
        for (int i = 0; i < count; ++i)
            statuses.append(past ? (chance(80) ? CheckedOut : NoShow)
                                 : (chance(55) ? Booked : Confirmed));
    }

    // Every category of the calendar's filter appears, in a shuffled order.
    QList<int> categories;
    // Categories cycle 0 to 11 and are shuffled by swapping each position with a random earlier
    // one or itself.
    for (int i = 0; i < count; ++i)
        categories.append(i % 12);
    for (qsizetype i = categories.size() - 1; i > 0; --i)
        std::swap(categories[i], categories[pick(int(i + 1))]);

    // Patients are drawn without replacement, so no patient has two visits on one day; `count`
    // must not exceed the forty patients.
    QList<int> patients;
    for (int i = 0; i < m_patients.size(); ++i)
        patients.append(i);
    for (int i = 0; i < count; ++i) {
        const int p = pick(int(patients.size()));
        const Patient &patient = m_patients.at(patients.takeAt(p));
        QList<StoredObject> objects;
        const cloud::Data doc =
            appointment(day, slotsTaken.at(i), patient, statuses.at(i), categories.at(i), &objects);
        const QString id = documentId();
        // Appointments without objects are staged at once; the others wait until their object list
        // has been stored.
        if (objects.isEmpty())
            write(kAppointmentsCollection, id, doc);
        else
            m_withObjects.append({id, doc, std::move(objects)});
    }
}

bool Seeder::run(QString *error)
{
    // Patients must exist before the days are seeded, since appointments copy their fields.
    seedRegions();
    seedSlots();
    seedPatients();

    // Visits only on the days a visit may be booked: on a closed day, today stays empty.
    const QDate today = m_now.date();
    // Today gets 25 appointments, and each other bookable day 6 to 14.
    if (AppointmentRules::isBookableDay(today))
        seedDay(today, 25, true);
    for (const QDate &day : AppointmentRules::bookableDaysOfWeek(today)) {
        if (day != today)
            seedDay(day, 6 + pick(9), false);
    }
    // All or nothing: the documents go in one transaction once every object is stored, and the
    // objects go again when anything fails. Objects are listed before they are stored, and the
    // list goes with that transaction, so that what a seeding killed on the way stored is taken
    // back by the next one.
    if (!takeBackEarlierObjects(error) || !listObjects(error))
        return false;
    // Every upload chain starts before the single wait, so the objects are stored concurrently.
    for (WithObjects &appointment : m_withObjects)
        writeWithObjects(appointment.id, appointment.data, std::move(appointment.objects));
    m_withObjects.clear();
    bool ok = waitForWrites(error);
    if (ok) {
        ++m_pending;
        // Removing the list in the same batch makes it disappear exactly when the documents are
        // committed.
        m_batch.deleteDocument(objectList());
        m_batch.commit([this](const cloud::Error *e) { settle(e ? e->message : QString()); },
                       &m_guard);
        ok = waitForWrites(error);
    }
    if (!ok) {
        // The list goes first: on a full disk the objects' removal frees room, and the list,
        // written last, might find none.
        ++m_pending;
        objectList().deleteDocument(
            [this](const cloud::Error *e) { settle(e ? e->message : QString()); }, &m_guard);
        QString listKept;
        const bool listGone = waitForWrites(&listKept);
        // takeBackObjects adds any failure of its own to *error; `ok` stays false either way.
        takeBackObjects(error);
        if (!listGone)
            *error +=
                QStringLiteral(" The list of its objects stays for the next seeding: ") + listKept;
    }
    return ok;
}

bool Seeder::takeBackEarlierObjects(QString *error)
{
    // Shared with the answer, which may come after a seeding that gave up waiting.
    struct Earlier
    {
        QString failure;
        QStringList paths;
        bool listed = false;
    };
    auto earlier = std::make_shared<Earlier>();
    ++m_pending;
    objectList().getDocument(
        [this, earlier](const cloud::DocumentSnapshot *snapshot, const cloud::Error *e) {
            if (e) {
                earlier->failure = e->message;
            } else if (snapshot && snapshot->exists()) {
                earlier->listed = true;
                const cloud::List paths = snapshot->data().value(QStringLiteral("paths")).toList();
                for (const cloud::Value &v : paths)
                    earlier->paths.append(v.toString());
            }
            settle({});
        },
        &m_guard);
    if (!waitForWrites(error))
        return false;
    if (!earlier->failure.isEmpty()) {
        *error =
            QStringLiteral("Reading the objects of an earlier seeding failed: ") + earlier->failure;
        return false;
    }
    const QStringList paths = earlier->paths;
    const bool listed = earlier->listed;
    // No list means no earlier seeding died midway, so there is nothing to remove.
    if (!listed)
        return true;
    for (const QString &path : std::as_const(paths)) {
        ++m_pending;
        cloud::Storage::storage().reference().child(path).deleteObject(
            [this](const cloud::Error *e) {
                // NotFound is ignored: paths are listed before they are stored, so a seeding that
                // died may never have stored some of them.
                settle(e && e->code != cloud::Error::Code::NotFound ? e->message : QString());
            },
            &m_guard);
    }
    ++m_pending;
    // The list is deleted within the same wait as its objects, and a failure of either one fails
    // the clean-up.
    objectList().deleteDocument(
        [this](const cloud::Error *e) { settle(e ? e->message : QString()); }, &m_guard);
    if (!waitForWrites(error)) {
        error->prepend(QStringLiteral("The objects of an earlier seeding could not be removed. "));
        return false;
    }
    return true;
}

bool Seeder::listObjects(QString *error)
{
    cloud::List paths;
    for (const WithObjects &appointment : std::as_const(m_withObjects))
        for (const StoredObject &object : appointment.objects)
            paths.append(object.path);
    // No objects means no list is written.
    if (paths.isEmpty())
        return true;
    ++m_pending;
    objectList().setData(
        {{QStringLiteral("paths"), cloud::Value(paths)}},
        [this](const cloud::Error *e) { settle(e ? e->message : QString()); }, &m_guard);
    return waitForWrites(error);
}

// Whether `appointments` holds any document; false with *error when the store fails.
bool hasAppointments(cloud::Firestore &db, bool *any, QString *error)
{
    QEventLoop loop;
    bool done = false;
    QString failure;
    db.collection(kAppointmentsCollection)
        .getDocuments(
            [&](const cloud::QuerySnapshot *snapshot, const cloud::Error *e) {
                if (e)
                    failure = e->message;
                else
                    *any = snapshot && !snapshot->isEmpty();
                done = true;
                loop.quit();
            },
            &loop);
    // The answer may already have come during getDocuments; only otherwise does the loop run,
    // bounded by the timeout.
    if (!done) {
        QTimer::singleShot(kStoreTimeoutMs, &loop, &QEventLoop::quit);
        loop.exec();
    }
    // Still not done means the timer quit the loop first.
    if (!done) {
        *error = QStringLiteral("The store did not answer.");
        return false;
    }
    if (!failure.isEmpty()) {
        *error = QStringLiteral("Reading the appointments failed: ") + failure;
        return false;
    }
    return true;
}

} // namespace

bool seedDemoData(cloud::Firestore &db, const QDateTime &now, QString *error)
{
    QString ignored;
    // A null `error` is allowed; messages then go to a local string and are dropped.
    QString &message = error ? *error : ignored;
    bool any = false;
    if (!hasAppointments(db, &any, &message))
        return false;
    // A store that already holds appointments is left untouched and reported as success.
    if (any)
        return true;
    Seeder seeder(db, now);
    return seeder.run(&message);
}

} // namespace model
