#include "oldPatientSearchViewController.h"
#include "BookingBar.h"

#include "patientRegistrationTableViewController.h"
#include "searchPatientTableViewCell.h"

#include "model/PatientFields.h"
#include "platform/Clock.h"
#include "platform/StoreTrouble.h"
#include "platform/Storyboard.h"

#include <QDebug>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSet>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <bit>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace patients {

namespace {

// Fields are joined by a character no one types, so a text never matches across two fields.
constexpr QChar kFieldSeparator(0x0001);

QString normalized(const QString &text)
{
    return text.toLower().normalized(QString::NormalizationForm_C);
}

bool isAscii(QStringView text)
{
    for (QChar c : text) {
        if (c.unicode() >= 0x80)
            return false;
    }
    return true;
}

// The four searched fields, each lowercased and composed, behind a separator each. Plain ASCII
// (nearly every stored value) is folded in place: its lowercase is A-Z to a-z and it is already
// composed, so the general route's two temporary strings per field are not needed.
QString searchKey(const model::patientObject &p)
{
    const std::optional<QString> *fields[] = {&p.patientId, &p.patientFirstName, &p.patientNumber,
                                              &p.patientMail};
    qsizetype length = 0;
    for (const std::optional<QString> *field : fields)
        length += 1 + (*field ? (*field)->size() : 0);
    QString key;
    key.reserve(length);
    for (const std::optional<QString> *field : fields) {
        key.append(kFieldSeparator);
        if (!*field || (*field)->isEmpty())
            continue;
        const QString &text = **field;
        if (!isAscii(text)) {
            key.append(normalized(text));
            continue;
        }
        const qsizetype at = key.size();
        key.append(text);
        QChar *out = key.data() + at;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const char16_t c = out[i].unicode();
            if (c >= u'A' && c <= u'Z')
                out[i] = QChar(char16_t(c + (u'a' - u'A')));
        }
    }
    return key;
}

// Whether `needle` (not empty) occurs in `key`. Eight start positions at a time are tested on
// their first and last characters, and only those passing both are compared whole: a keystroke
// scans every patient's key, and this keeps that scan a small part of showing the result.
bool keyContains(QStringView key, QStringView needle)
{
    const qsizetype n = needle.size();
    const qsizetype last = key.size() - n; // the last possible start
    if (last < 0)
        return false;
    const char16_t *k = key.utf16();
    const char16_t *nd = needle.utf16();
    const char16_t first = nd[0], final = nd[n - 1];
    auto middleAt = [&](qsizetype at) {
        return n <= 2 || std::equal(nd + 1, nd + n - 1, k + at + 1);
    };
    qsizetype at = 0;
#if defined(__SSE2__)
    const __m128i wantFirst = _mm_set1_epi16(short(first));
    const __m128i wantFinal = _mm_set1_epi16(short(final));
    for (; at + 7 <= last; at += 8) {
        const __m128i heads = _mm_loadu_si128(reinterpret_cast<const __m128i *>(k + at));
        const __m128i tails = _mm_loadu_si128(reinterpret_cast<const __m128i *>(k + at + n - 1));
        unsigned hits =
            unsigned(_mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi16(heads, wantFirst),
                                                     _mm_cmpeq_epi16(tails, wantFinal)))) &
            0x5555u;
        for (; hits; hits &= hits - 1) {
            if (middleAt(at + std::countr_zero(hits) / 2))
                return true;
        }
    }
#endif
    for (; at <= last; ++at) {
        if (k[at] == first && k[at + n - 1] == final && middleAt(at))
            return true;
    }
    return false;
}

// A needle no key can hold: empty, or holding the separator between fields.
bool searchable(QStringView needle)
{
    return !needle.isEmpty() && !needle.contains(kFieldSeparator);
}

// One added patient, read and keyed.
struct Decoded
{
    model::PatientPtr patient;
    QString key;
};

// The added patients of a snapshot, in change order. A large batch (the first snapshot of the
// whole collection) is read on several threads, in runs that each share one allocation for their
// records; the caller waits, so the result is applied at once and in order.
std::vector<Decoded> decodeAdded(const QList<cloud::DocumentChange> &changes,
                                 const model::PatientReader &reader)
{
    std::vector<qsizetype> addedAt;
    for (qsizetype c = 0; c < changes.size(); ++c) {
        if (changes.at(c).type == cloud::DocumentChangeType::Added)
            addedAt.push_back(c);
    }
    std::vector<Decoded> decoded(addedAt.size());
    constexpr qsizetype kRun = 1024;
    std::vector<std::pair<qsizetype, qsizetype>> runs;
    for (qsizetype from = 0; from < qsizetype(addedAt.size()); from += kRun)
        runs.emplace_back(from, std::min(from + kRun, qsizetype(addedAt.size())));
    auto decodeRun = [&](const std::pair<qsizetype, qsizetype> &run) {
        auto block = std::make_shared<model::patientObject[]>(size_t(run.second - run.first));
        for (qsizetype j = run.first; j < run.second; ++j) {
            model::PatientPtr p(block, &block[j - run.first]);
            reader.read(changes.at(addedAt[size_t(j)]).document, *p);
            decoded[size_t(j)].key = searchKey(*p);
            decoded[size_t(j)].patient = std::move(p);
        }
    };
    if (runs.size() > 1)
        QtConcurrent::blockingMap(runs, decodeRun);
    else if (!runs.empty())
        decodeRun(runs.front());
    return decoded;
}

// A box whose one child always fills it, placed without a layout.
class SingleChildBox : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void resizeEvent(QResizeEvent *) override
    {
        for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            child->setGeometry(rect());
    }
};

} // namespace

bool patientMatchesSearchText(const model::patientObject &patient, const QString &text)
{
    const QString needle = normalized(text);
    return searchable(needle) && keyContains(searchKey(patient), needle);
}

oldPatientSearchViewController::oldPatientSearchViewController(QWidget *parent)
    : platform::ViewController(parent)
{
}

oldPatientSearchViewController::~oldPatientSearchViewController()
{
    m_listener.remove();
}

QWidget *oldPatientSearchViewController::initialFocusWidget() const
{
    return searchview;
}

void oldPatientSearchViewController::viewDidLoad()
{
    setObjectName(QStringLiteral("oldpatientsearch"));
    setBackgroundColor(QColor(0xF4, 0xF6, 0xF8));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    const BookingBar bar =
        addBookingBar(this, outer, QStringLiteral("searchBar"), QStringLiteral("Existing Patient"));
    btn_back = bar.back;
    auto *slot = new QLabel(this);
    slot->setTextFormat(Qt::PlainText);
    slot->setText(selectDate.value_or(QString()) + QStringLiteral("   ") +
                  selectTime.value_or(QString()));
    slot->setStyleSheet(QStringLiteral("color: white; font-size: 18px; font-weight: 600;"));
    bar.row->addWidget(slot);

    // Over the screen's foot: coming, it moves no patient's row under the finger.
    trouble = new platform::StoreTrouble(this);
    trouble->floatOver(this);

    auto *body = new QVBoxLayout;
    body->setContentsMargins(28, 20, 28, 12);
    body->setSpacing(12);
    searchview = new QLineEdit(this);
    searchview->setObjectName(QStringLiteral("searchview"));
    searchview->setPlaceholderText(QStringLiteral("Search by name, mobile number, e-mail or id"));
    searchview->setClearButtonEnabled(true);
    searchview->setStyleSheet(QStringLiteral(
        "QLineEdit { background: white; border: 1px solid #C9D6E3; border-radius: 14px;"
        " font-size: 19px; min-height: 58px; padding-left: 16px; }"));
    // The count line changes on every keystroke: in a box of its own, of a fixed height, its new
    // text does not make the whole screen lay itself out again.
    auto *countBox = new SingleChildBox(this);
    lbl_result_count = new QLabel(countBox);
    lbl_result_count->setObjectName(QStringLiteral("lbl_result_count"));
    lbl_result_count->setTextFormat(Qt::RichText); // only our own digits and words
    lbl_result_count->setStyleSheet(QStringLiteral("color: #1F2D3D; font-size: 17px;"));
    lbl_result_count->setText(QStringLiteral("Type a name, a mobile number or an e-mail address."));
    lbl_result_count->ensurePolished();
    countBox->setFixedHeight(lbl_result_count->sizeHint().height());
    body->addWidget(searchview);
    body->addWidget(countBox);
    outer->addLayout(body);

    tbl_search_patient = new platform::TableView(this);
    tbl_search_patient->setObjectName(QStringLiteral("tbl_search_patient"));
    tbl_search_patient->setFrameShape(QFrame::NoFrame);
    tbl_search_patient->registerCell(QStringLiteral("searchpatient"),
                                     [] { return new searchPatientTableViewCell; });
    outer->addWidget(tbl_search_patient, 1);

    connect(searchview, &QLineEdit::textChanged, this,
            &oldPatientSearchViewController::searchTextDidChange);
    connect(btn_back, &QPushButton::clicked, this, &oldPatientSearchViewController::back);

    m_busy = platform::BusyOverlay::show(window());
    listen();
    tbl_search_patient->setDataSource(this);
    tbl_search_patient->setDelegate(this);
    tbl_search_patient->reloadData();
}

void oldPatientSearchViewController::listen()
{
    m_listener.remove();
    m_listener = cloud::Firestore::firestore()
                     .collection(model::kPatientsCollection)
                     .addSnapshotListener(
                         [this](const cloud::QuerySnapshot *snapshot, const cloud::Error *error) {
                             m_busy.release();
                             if (!snapshot) {
                                 qWarning().noquote()
                                     << "Error fetching snapshots: " << error->message;
                                 trouble->listenerFailed(*error, [this] { listen(); });
                                 return;
                             }
                             trouble->listenerResumed();
                             applyChanges(snapshot->documentChanges());
                             // A patient changed or removed on another desk shows so at once.
                             if (!snapshot->documentChanges().isEmpty() && !m_lastNeedle.isEmpty())
                                 applySearch(false);
                             emit patientsChanged();
                         },
                         this);
}

void oldPatientSearchViewController::applyChanges(const QList<cloud::DocumentChange> &changes)
{
    const model::PatientReader reader(platform::Clock::now());
    qsizetype added = 0, modified = 0;
    for (const cloud::DocumentChange &change : changes) {
        added += change.type == cloud::DocumentChangeType::Added;
        modified += change.type == cloud::DocumentChangeType::Modified;
    }
    patientArray.reserve(patientArray.size() + added);
    m_keys.reserve(m_keys.size() + added);
    // Many changed patients in one snapshot: find each by its id through a table, not a scan
    // of every patient. Built on first need and dropped when removals move the rows.
    std::optional<QHash<QString, qsizetype>> firstRow;
    const bool useTable = modified > 16;
    auto rowOf = [&](const QString &id) -> qsizetype {
        if (!useTable) {
            for (qsizetype i = 0; i < patientArray.size(); ++i) {
                if (patientArray.at(i)->patientId == id)
                    return i;
            }
            return -1;
        }
        if (!firstRow) {
            firstRow.emplace();
            firstRow->reserve(patientArray.size());
            for (qsizetype i = patientArray.size() - 1; i >= 0; --i) {
                if (const std::optional<QString> &id = patientArray.at(i)->patientId)
                    firstRow->insert(*id, i);
            }
        }
        return firstRow->value(id, -1);
    };
    std::vector<Decoded> decoded = decodeAdded(changes, reader);
    qsizetype nextDecoded = 0;
    for (qsizetype c = 0; c < changes.size(); ++c) {
        const cloud::DocumentChange &change = changes.at(c);
        switch (change.type) {
        case cloud::DocumentChangeType::Added: {
            Decoded &d = decoded[size_t(nextDecoded++)];
            if (firstRow && !firstRow->contains(*d.patient->patientId))
                firstRow->insert(*d.patient->patientId, patientArray.size());
            m_keys.append(std::move(d.key));
            patientArray.append(std::move(d.patient));
            break;
        }
        case cloud::DocumentChangeType::Modified: {
            const qsizetype i = rowOf(change.document.documentID());
            if (i >= 0) {
                patientArray[i] = reader.read(change.document);
                m_keys[i] = searchKey(*patientArray.at(i));
            }
            break;
        }
        case cloud::DocumentChangeType::Removed: {
            // A run of removals in one pass over the patients.
            QSet<QString> gone;
            for (; c < changes.size() && changes.at(c).type == cloud::DocumentChangeType::Removed;
                 ++c)
                gone.insert(changes.at(c).document.documentID());
            --c;
            qsizetype kept = 0;
            for (qsizetype i = 0; i < patientArray.size(); ++i) {
                const std::optional<QString> &id = patientArray.at(i)->patientId;
                if (id && gone.contains(*id))
                    continue;
                if (kept != i) {
                    patientArray[kept] = std::move(patientArray[i]);
                    m_keys[kept] = std::move(m_keys[i]);
                }
                ++kept;
            }
            patientArray.resize(kept);
            m_keys.resize(kept);
            firstRow.reset();
            break;
        }
        }
    }
}

void oldPatientSearchViewController::searchTextDidChange(const QString &text)
{
    const QString needle = normalized(text);
    // Typing on narrows the last result instead of scanning every patient again: whatever
    // holds the longer text holds the shorter one.
    const bool narrowing = !m_lastNeedle.isEmpty() && needle.contains(m_lastNeedle);
    m_lastNeedle = needle;
    applySearch(narrowing);
}

void oldPatientSearchViewController::applySearch(bool narrowing)
{
    const QString &needle = m_lastNeedle;
    QList<qsizetype> &rows = searchArray.m_rows;
    if (!searchable(needle)) {
        rows.clear();
    } else if (narrowing) {
        qsizetype kept = 0;
        for (qsizetype i : std::as_const(rows)) {
            if (keyContains(m_keys.at(i), needle))
                rows[kept++] = i;
        }
        rows.resize(kept);
    } else {
        rows.clear();
        for (qsizetype i = 0; i < m_keys.size(); ++i) {
            if (keyContains(m_keys.at(i), needle))
                rows.append(i);
        }
    }
    lbl_result_count->setText(QStringLiteral("Found <b>%1 Peoples</b> in that name, Choose one.")
                                  .arg(searchArray.size()));
    tbl_search_patient->reloadData();
}

platform::TableViewCell *
oldPatientSearchViewController::cellForRow(platform::TableView *tableView,
                                           const platform::IndexPath &indexPath)
{
    auto *cell = static_cast<searchPatientTableViewCell *>(
        tableView->dequeueReusableCell(QStringLiteral("searchpatient"), indexPath));
    if (cell && indexPath.row >= 0 && indexPath.row < searchArray.size())
        cell->configure(*searchArray.at(indexPath.row));
    return cell;
}

void oldPatientSearchViewController::didSelectRow(platform::TableView *,
                                                  const platform::IndexPath &indexPath)
{
    if (indexPath.row < 0 || indexPath.row >= searchArray.size())
        return;
    platform::Storyboard &board = storyboardOrMain();
    auto form = board.instantiate<patientRegistrationTableViewController>(
        QStringLiteral("patientregister"));
    if (!form)
        return;
    const model::PatientPtr &chosen = searchArray.at(indexPath.row);
    form->selectDate = selectDate;
    form->selectTime = selectTime;
    form->oldPatient = true;
    form->mobilenumber = chosen->patientNumber;
    form->patient = chosen;
    present(std::move(form), true);
}

void oldPatientSearchViewController::back()
{
    if (ViewController *presenter = presentingViewController())
        presenter->dismiss(true);
}

} // namespace patients
