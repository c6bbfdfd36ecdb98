// The patient search: the match rule, the live list against a real store (also changed from a
// second store connection), the row content and the hand-off to the form.

#include "AppFixture.h"

#include "cloud/CloudApp.h"
#include "cloud/StoreFactory.h"
#include "cloud/Transfer.h"
#include "model/PatientFields.h"
#include "patients/oldPatientSearchViewController.h"
#include "patients/patientRegistrationTableViewController.h"
#include "patients/searchPatientTableViewCell.h"
#include "platform/BusyOverlay.h"
#include "platform/StoreText.h"
#include "platform/Storyboard.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QWindow>

using namespace patients;

namespace {

// Every record gets the fixed viewable id "KD-99ZZ99", so the cases can show that text is never
// matched against it.
model::patientObject patient(const QString &id, const QString &first, const QString &last,
                             const QString &mobile, const QString &mail)
{
    model::patientObject p;
    p.patientId = id;
    p.patientFirstName = first;
    p.patientLastName = last;
    p.patientNumber = mobile;
    p.patientMail = mail;
    p.patientViewableId = QStringLiteral("KD-99ZZ99");
    return p;
}

TEST(PatientMatch, TheFourSearchedFields)
{
    const model::patientObject rao =
        patient(QStringLiteral("Doc7xQ"), QStringLiteral("Rahul"), QStringLiteral("Menon"),
                QStringLiteral("9845012345"), QStringLiteral("RM@Example.org"));
    const model::patientObject accent = patient(
        QStringLiteral("d2"), QString::fromUtf8("Jos\u00E9"), QString(), QString(), QString());
    const struct
    {
        const char *name;
        // A reference, so the cases share the two records built above.
        const model::patientObject &record;
        QString text;
        bool match;
    } cases[] = {
        {"first name, any case", rao, QStringLiteral("rA"), true},
        {"e-mail, any case", rao, QStringLiteral("example"), true},
        {"part of the mobile number", rao, QStringLiteral("50123"), true},
        {"part of the document id", rao, QStringLiteral("7xq"), true},
        {"last name is never searched", rao, QStringLiteral("Menon"), false},
        {"viewable id is never searched", rao, QStringLiteral("99ZZ"), false},
        {"empty text matches nothing", rao, QString(), false},
        {"no match across two fields", rao, QStringLiteral("rahul9845"), false},
        {"decomposed accent matches the composed name", accent, QString::fromUtf8("JOSE\u0301"),
         true},
        {"plain e does not match an accented e", accent, QStringLiteral("jose"), false},
        {"the last characters of the last field", rao, QStringLiteral("e.org"), true},
        {"a whole field", rao, QStringLiteral("rm@example.org"), true},
        {"the first characters of the first field", rao, QStringLiteral("doc"), true},
        {"ends match, middle differs", rao, QStringLiteral("examp1e"), false},
        {"longer than any field", rao, QStringLiteral("rm@example.org.in"), false},
    };
    // Taken together, the cases fix the rule. A match needs the text, ignoring case, to be a
    // substring of the first name, e-mail, mobile or document id, one field at a time. Last name
    // and viewable id are not searched, and empty text matches nothing. Composed and decomposed
    // accents compare equal, but an accented letter does not equal the plain one.
    for (const auto &c : cases)
        EXPECT_EQ(patientMatchesSearchText(c.record, c.text), c.match) << c.name;
    model::patientObject absent;
    // A default record with every field absent matches nothing, even for a one-letter text.
    EXPECT_FALSE(patientMatchesSearchText(absent, QStringLiteral("a")));
}

TEST(PatientMatch, NameLineShowsTheGenderInitialAsStored)
{
    model::patientObject p = patient(QStringLiteral("d"), QStringLiteral("Ann"),
                                     QStringLiteral("Rao"), QString(), QString());
    // The initial is the stored gender's first character with its case kept, so "male" gives "m".
    // An empty or absent gender shows "M". A letter followed by a combining accent stays whole, so
    // the initial is a full character rather than one code unit.
    const struct
    {
        std::optional<QString> gender;
        QString initial;
    } cases[] = {{QStringLiteral("Female"), QStringLiteral("F")},
                 {QStringLiteral("male"), QStringLiteral("m")},
                 {QString(), QStringLiteral("M")},
                 {std::nullopt, QStringLiteral("M")},
                 {QString::fromUtf8("e\u0301x"), QString::fromUtf8("e\u0301")}};
    for (const auto &c : cases) {
        p.patientGender = c.gender;
        // The name and the initial are each wrapped by platform::isolated and joined by " (" and
        // ")".
        EXPECT_EQ(searchPatientTableViewCell::nameLine(p),
                  platform::isolated(QStringLiteral("Ann Rao")) + QStringLiteral(" (") +
                      platform::isolated(c.initial) + QStringLiteral(")"));
    }
}

class PatientSearchTest : public AppFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        auto root = std::make_unique<platform::ViewController>();
        base = root.get();
        window()->setRootViewController(std::move(root));
    }

    void addPatient(const QString &id, const QString &first, const QString &gender,
                    const QString &mobile)
    {
        // Writes, or overwrites, the document with this id. Every patient gets the last name Shah,
        // an e-mail built from the lower-cased first name, and a stored patient id of "KD-" plus
        // the upper-cased document id; for p3 that is "KD-P3", which the row shows.
        put(model::kPatientsCollection, id,
            {{model::PatientKey::firstName, first},
             {model::PatientKey::lastName, QStringLiteral("Shah")},
             {model::PatientKey::gender, gender},
             {model::PatientKey::mobile, mobile},
             {model::PatientKey::email, first.toLower() + QStringLiteral("@example.org")},
             {model::PatientKey::patientId, QStringLiteral("KD-") + id.toUpper()}});
    }

    // Presents the search unanimated with a fixed date and time, so the form opened from it can be
    // checked for them.
    oldPatientSearchViewController *open()
    {
        auto screen = platform::Storyboard::main().instantiate<oldPatientSearchViewController>(
            QStringLiteral("oldpatientsearch"));
        EXPECT_TRUE(screen);
        screen->setProperty("selectDate", QStringLiteral("12/03/2026"));
        screen->setProperty("selectTime", QStringLiteral("10:00AM - 10:30AM"));
        oldPatientSearchViewController *shown = screen.get();
        base->present(std::move(screen), false);
        return shown;
    }

    // Lists the first names of the filtered rows in order; an absent name shows as empty.
    QStringList shownNames(oldPatientSearchViewController *s)
    {
        QStringList names;
        for (const model::PatientPtr &p : s->searchArray)
            names.append(p->patientFirstName.value_or(QString()));
        return names;
    }

    platform::ViewController *base = nullptr;
};

TEST_F(PatientSearchTest, LiveListSearchCountLineAndHandOff)
{
    addPatient(QStringLiteral("p1"), QStringLiteral("Rahul"), QStringLiteral("Male"),
               QStringLiteral("9845000001"));
    addPatient(QStringLiteral("p2"), QStringLiteral("Priya"), QStringLiteral("Female"),
               QStringLiteral("9845000002"));
    addPatient(QStringLiteral("p3"), QStringLiteral("Arav"), QStringLiteral("male"),
               QStringLiteral("7000000003"));
    oldPatientSearchViewController *s = open();
    // The busy overlay covers the window until the first snapshot of patients arrives.
    EXPECT_TRUE(platform::BusyOverlay::isShown(window()));
    ASSERT_TRUE(waitUntil([&] { return s->patientArray.size() == 3; }));
    EXPECT_FALSE(platform::BusyOverlay::isShown(window()));
    EXPECT_TRUE(s->searchArray.isEmpty()) << "nothing typed, nothing shown";

    // "ra" matches Rahul and Arav by first name with case ignored, while Priya has no "ra". The
    // rows follow the full list's order.
    s->searchview->setText(QStringLiteral("ra"));
    EXPECT_EQ(shownNames(s), QStringList({QStringLiteral("Rahul"), QStringLiteral("Arav")}));
    EXPECT_EQ(s->lbl_result_count->text(),
              QStringLiteral("Found <b>2 Peoples</b> in that name, Choose one."));
    s->searchview->setText(QStringLiteral("rah"));
    EXPECT_EQ(shownNames(s), QStringList({QStringLiteral("Rahul")}));
    // "98450" occurs only in the first two mobile numbers.
    s->searchview->setText(QStringLiteral("98450"));
    EXPECT_EQ(shownNames(s), QStringList({QStringLiteral("Rahul"), QStringLiteral("Priya")}));
    s->searchview->setText(QStringLiteral("Shah"));
    EXPECT_TRUE(shownNames(s).isEmpty()) << "last names are not searched";
    // Clearing the text empties the list, and the count line reads 0.
    s->searchview->clear();
    EXPECT_EQ(s->lbl_result_count->text(),
              QStringLiteral("Found <b>0 Peoples</b> in that name, Choose one."));

    // A new patient and a changed one show at once, without another keystroke.
    s->searchview->setText(QStringLiteral("ra"));
    // The store listener refilters with the text still typed, so Rani makes three matches without
    // another keystroke.
    addPatient(QStringLiteral("p4"), QStringLiteral("Rani"), QStringLiteral("Female"),
               QStringLiteral("9845000004"));
    ASSERT_TRUE(waitUntil([&] { return s->searchArray.size() == 3; }));
    // Rewriting p1 as Mohit drops it from the matches but keeps it first in the full list.
    addPatient(QStringLiteral("p1"), QStringLiteral("Mohit"), QStringLiteral("Male"),
               QStringLiteral("9845000001"));
    ASSERT_TRUE(waitUntil([&] { return s->searchArray.size() == 2; }));
    EXPECT_EQ(shownNames(s), QStringList({QStringLiteral("Arav"), QStringLiteral("Rani")}));
    EXPECT_EQ(s->patientArray.at(0)->patientFirstName, QStringLiteral("Mohit"))
        << "a changed patient keeps its place";

    // Row 0 is Arav. His stored gender "male" shows as "m", the id line shows the stored KD-P3,
    // and the age is 0 with no birth date written.
    auto *cell = qobject_cast<searchPatientTableViewCell *>(
        s->tbl_search_patient->cellForRowAtIndexPath(platform::IndexPath{0, 0}));
    ASSERT_TRUE(cell);
    EXPECT_EQ(cell->lbl_patient_name->text(),
              platform::isolated(QStringLiteral("Arav Shah")) + QStringLiteral(" (") +
                  platform::isolated(QStringLiteral("m")) + QStringLiteral(")"));
    EXPECT_EQ(cell->lbl_patientid->text(), QStringLiteral("KD-P3"));
    EXPECT_EQ(cell->lbl_age->text(), QStringLiteral("0"));

    s->tbl_search_patient->tapRow(platform::IndexPath{0, 0});
    auto *form =
        qobject_cast<patientRegistrationTableViewController *>(s->presentedViewController());
    // The form may appear some time after the tap, so the wait reads the presented controller
    // again on each try.
    ASSERT_TRUE(waitUntil([&] {
        form = qobject_cast<patientRegistrationTableViewController *>(s->presentedViewController());
        return form != nullptr;
    }));
    EXPECT_EQ(form->oldPatient, true);
    // Pointer equality: the form gets the same shared record the list holds.
    EXPECT_EQ(form->patient, s->searchArray.at(0)) << "the same record, not a copy";
    EXPECT_EQ(form->mobilenumber, QStringLiteral("7000000003"));
    EXPECT_EQ(form->selectDate, QStringLiteral("12/03/2026"));
    EXPECT_EQ(form->selectTime, QStringLiteral("10:00AM - 10:30AM"));
    // A lower-case stored gender is passed to the form as "Male".
    EXPECT_EQ(form->gender, QStringLiteral("Male")) << "\"male\" books as Male";
}

TEST_F(PatientSearchTest, APatientRemovedOnAnotherDeskLeavesTheListAndClosingStopsListening)
{
    addPatient(QStringLiteral("p1"), QStringLiteral("Rahul"), QStringLiteral("Male"),
               QStringLiteral("9845000001"));
    addPatient(QStringLiteral("p2"), QStringLiteral("Rani"), QStringLiteral("Female"),
               QStringLiteral("9845000002"));
    oldPatientSearchViewController *s = open();
    ASSERT_TRUE(waitUntil([&] { return s->patientArray.size() == 2; }));
    s->searchview->setText(QStringLiteral("ra"));
    ASSERT_EQ(s->searchArray.size(), 2);

    // A second connection to the same store file, as another desk has.
    cloud::CloudOptions options;
    // Opens the fixture's own SQLite store file through a separate connection.
    options.store = QStringLiteral("sqlite:") + storePath();
    cloud::OpenedStore other;
    QString error;
    ASSERT_TRUE(cloud::openStore(options, &other, &error)) << error.toStdString();
    {
        // The block ends the second Firestore wrapper once its delete has completed.
        cloud::Firestore otherDesk(other.documents);
        bool done = false;
        otherDesk.collection(model::kPatientsCollection)
            .document(QStringLiteral("p1"))
            .deleteDocument([&](const cloud::Error *) { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }));
    }
    // A change made through another connection is given up to ten seconds to reach the list.
    ASSERT_TRUE(waitUntil([&] { return s->searchArray.size() == 1; }, 10000));
    EXPECT_EQ(shownNames(s), QStringList({QStringLiteral("Rani")}));
    EXPECT_EQ(s->tbl_search_patient->numberOfRows(0), 1);

    QPointer<oldPatientSearchViewController> screen(s);
    EXPECT_TRUE(s->isListening());
    // back() closes the screen, and the QPointer shows the object is then deleted.
    s->back();
    ASSERT_TRUE(waitUntil([&] { return screen.isNull(); })) << "the closed screen goes away";
}

TEST_F(PatientSearchTest, TypingOnAndStoreChangesGiveWhatAFreshSearchGives)
{
    addPatient(QStringLiteral("p1"), QStringLiteral("Rahul"), QStringLiteral("Male"),
               QStringLiteral("9845000001"));
    addPatient(QStringLiteral("p2"), QStringLiteral("Priya"), QStringLiteral("Female"),
               QStringLiteral("9845000002"));
    addPatient(QStringLiteral("p3"), QStringLiteral("Arav"), QStringLiteral("Male"),
               QStringLiteral("7000000003"));
    addPatient(QStringLiteral("p4"), QString::fromUtf8("Jos\u00E9"), QStringLiteral("Male"),
               QStringLiteral("7000000004"));
    oldPatientSearchViewController *s = open();
    ASSERT_TRUE(waitUntil([&] { return s->patientArray.size() == 4; }));
    // Counts patientsChanged signals so each store-change step can wait for the snapshot its
    // change causes.
    int snapshots = 0;
    QObject::connect(s, &oldPatientSearchViewController::patientsChanged, [&] { ++snapshots; });

    // Deletes through the fixture's own store and waits for the completion callback.
    auto remove = [&](const QString &id) {
        bool done = false;
        db().collection(model::kPatientsCollection)
            .document(id)
            .deleteDocument([&](const cloud::Error *) { done = true; });
        ASSERT_TRUE(waitUntil([&] { return done; }));
    };
    // A step types a text, or changes the store while the last text stays typed.
    const struct
    {
        const char *name;
        // A null text leaves the previously typed text in place while the change runs.
        QString text;
        // Empty for typing steps; otherwise the store change whose snapshot the step waits for.
        std::function<void()> change;
    } steps[] = {
        {"one character", QStringLiteral("a"), {}},
        {"a character before it", QStringLiteral("ra"), {}},
        {"upper case narrows the same", QStringLiteral("RA"), {}},
        {"a character after it", QStringLiteral("rah"), {}},
        {"one deleted", QStringLiteral("ra"), {}},
        {"a new patient",
         {},
         [&] {
             // Rani matches "ra", the text left from the step before.
             addPatient(QStringLiteral("p5"), QStringLiteral("Rani"), QStringLiteral("Female"),
                        QStringLiteral("9845000005"));
         }},
        {"typing on over the new patient", QStringLiteral("ran"), {}},
        {"back to two characters", QStringLiteral("ra"), {}},
        {"a patient that stops matching",
         {},
         [&] {
             // p1 becomes Mohit and stops matching "ra".
             addPatient(QStringLiteral("p1"), QStringLiteral("Mohit"), QStringLiteral("Male"),
                        QStringLiteral("9845000001"));
         }},
        {"a patient that starts matching",
         {},
         [&] {
             // p2 becomes Ravi and starts matching "ra".
             addPatient(QStringLiteral("p2"), QStringLiteral("Ravi"), QStringLiteral("Male"),
                        QStringLiteral("9845000002"));
         }},
        {"typing on after both changes", QStringLiteral("rav"), {}},
        {"a removed patient", QStringLiteral("ra"), [&] { remove(QStringLiteral("p3")); }},
        {"typing on after the removal", QStringLiteral("rav"), {}},
        {"a mobile number", QStringLiteral("98450"), {}},
        {"typing on within the number", QStringLiteral("984500000"), {}},
        {"across two fields", QStringLiteral("984500000\u0001"), {}},
        {"composed accent", QStringLiteral("jos"), {}},
        {"decomposed accent after plain letters", QString::fromUtf8("JOSE\u0301"), {}},
        {"plain e after the accent", QStringLiteral("jose"), {}},
        {"nothing", QString(), {}},
        {"after nothing", QStringLiteral("e"), {}},
    };
    // After every step, the shown rows must equal a from-scratch filter of the whole list.
    // Narrowing while typing on, and refiltering on store changes, must therefore always give what
    // a fresh search gives.
    for (const auto &step : steps) {
        if (step.change) {
            const int before = snapshots;
            if (!step.text.isNull())
                s->searchview->setText(step.text);
            step.change();
            // Waiting for a new patientsChanged ensures the comparison sees the list after the
            // change, not before it.
            ASSERT_TRUE(waitUntil([&] { return snapshots > before; })) << step.name;
        } else {
            s->searchview->setText(step.text);
        }
        QList<model::PatientPtr> fresh;
        for (const model::PatientPtr &p : std::as_const(s->patientArray)) {
            if (patientMatchesSearchText(*p, s->searchview->text()))
                fresh.append(p);
        }
        QList<model::PatientPtr> shown(s->searchArray.begin(), s->searchArray.end());
        // List equality also checks order: the shown rows must keep the full list's order.
        EXPECT_EQ(shown, fresh) << step.name;
        EXPECT_EQ(s->tbl_search_patient->numberOfRows(0), fresh.size()) << step.name;
        EXPECT_EQ(
            s->lbl_result_count->text(),
            QStringLiteral("Found <b>%1 Peoples</b> in that name, Choose one.").arg(fresh.size()))
            << step.name;
    }
    // Four remain: five patients were added in total and p3 was removed.
    EXPECT_EQ(s->patientArray.size(), 4) << "p5 added, p3 removed";
}

TEST_F(PatientSearchTest, AWholeCollectionReadAtOnceKeepsTheStoreOrderAndEveryField)
{
    // Enough patients to be read in several runs at once.
    constexpr int kCount = 2500;
    QByteArray lines;
    for (int i = 0; i < kCount; ++i) {
        cloud::Data doc{
            {model::PatientKey::firstName, QStringLiteral("Name%1").arg(i)},
            {model::PatientKey::mobile, QStringLiteral("98%1").arg(i, 8, 10, QLatin1Char('0'))},
            {model::PatientKey::patientId, QStringLiteral("KD-%1").arg(i)}};
        // Every third patient gets a name starting with É for the accent search at the end; every
        // name still ends with i.
        if (i % 3 == 0)
            doc.insert(model::PatientKey::firstName, QString::fromUtf8("\u00C9mile%1").arg(i));
        // The document id is "id" plus (i × 7919) mod 2500. 7919 shares no factor with 2500, so
        // every id appears exactly once, while the import order differs from id order: i = 1 gives
        // id419 and i = 2 gives id838.
        lines += cloud::exportLine(model::kPatientsCollection,
                                   QStringLiteral("id%1").arg((i * 7919) % kCount), doc);
        lines += '\n';
    }
    QBuffer in(&lines);
    ASSERT_TRUE(in.open(QIODevice::ReadOnly));
    std::int64_t count = 0;
    QString error;
    // Imports straight into the backend before the screen is opened.
    ASSERT_TRUE(cloud::importJsonLines(*db().backend(), in, &count, &error)) << error.toStdString();

    QStringList stored;
    bool done = false;
    // The order getDocuments returns here is the order the search's full list must keep.
    db().collection(model::kPatientsCollection)
        .getDocuments([&](const cloud::QuerySnapshot *snapshot, const cloud::Error *) {
            for (const cloud::DocumentSnapshot &d : snapshot->documents())
                stored.append(d.documentID());
            done = true;
        });
    ASSERT_TRUE(waitUntil([&] { return done; }));
    ASSERT_EQ(stored.size(), kCount);

    oldPatientSearchViewController *s = open();
    // Up to twenty seconds are allowed for all 2500 patients to load.
    ASSERT_TRUE(waitUntil([&] { return s->patientArray.size() == kCount; }, 20000));
    QStringList listed;
    for (const model::PatientPtr &p : std::as_const(s->patientArray)) {
        listed.append(p->patientId.value_or(QString()));
        // The viewable id holds "KD-" plus i, so mid(3) recovers i. Each record can then be
        // checked against the fields written for it.
        const int i = p->patientViewableId->mid(3).toInt();
        ASSERT_EQ(p->patientNumber, QStringLiteral("98%1").arg(i, 8, 10, QLatin1Char('0')));
        ASSERT_EQ(p->patientFirstName->endsWith(QString::number(i)), true);
    }
    EXPECT_EQ(listed, stored);
    // The decomposed upper-case text must match composed names such as Émile12 and Émile120, whose
    // numbers are multiples of 3 starting with 12.
    s->searchview->setText(QString::fromUtf8("E\u0301MILE12"));
    QList<model::PatientPtr> fresh;
    for (const model::PatientPtr &p : std::as_const(s->patientArray)) {
        if (patientMatchesSearchText(*p, s->searchview->text()))
            fresh.append(p);
    }
    EXPECT_FALSE(fresh.isEmpty());
    EXPECT_EQ(QList<model::PatientPtr>(s->searchArray.begin(), s->searchArray.end()), fresh);
}

TEST_F(PatientSearchTest, TypingAsTheSearchSlidesInSearches)
{
    addPatient(QStringLiteral("p1"), QStringLiteral("Asha"), QStringLiteral("F"),
               QStringLiteral("9845000001"));
    // Animations are enabled so the screen is still sliding in while the keys are typed.
    platform::setAnimationsEnabled(true);
    // The window must hold focus for key clicks sent to it to be delivered at all.
    window()->activateWindow();
    ASSERT_TRUE(
        waitUntil([&] { return QGuiApplication::focusWindow() == window()->windowHandle(); }));
    auto screen = platform::Storyboard::main().instantiate<oldPatientSearchViewController>(
        QStringLiteral("oldpatientsearch"));
    ASSERT_TRUE(screen);
    oldPatientSearchViewController *shown = screen.get();
    base->present(std::move(screen), true);
    // Keys go to the window rather than the field, so the search view must already have focus
    // while the screen animates in.
    for (const char c : {'A', 's', 'h'})
        QTest::keyClick(window()->windowHandle(), c);
    EXPECT_EQ(shown->searchview->text(), QStringLiteral("Ash"));
    // Typing during the transition must still filter, and the list settles on Asha.
    EXPECT_TRUE(waitUntil([&] { return shownNames(shown) == QStringList({"Asha"}); }));
}

} // namespace
