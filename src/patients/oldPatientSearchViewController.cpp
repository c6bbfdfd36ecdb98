#include "oldPatientSearchViewController.h"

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
#include <QVBoxLayout>

namespace patients {

namespace {

// Fields are joined by a character no one types, so a text never matches across two fields.
constexpr QChar kFieldSeparator(0x0001);

QString normalized(const QString &text)
{
    return text.toLower().normalized(QString::NormalizationForm_C);
}

QString searchKey(const model::patientObject &p)
{
    QString key;
    for (const std::optional<QString> *field :
         {&p.patientId, &p.patientFirstName, &p.patientNumber, &p.patientMail}) {
        key.append(kFieldSeparator);
        if (*field)
            key.append(normalized(**field));
    }
    return key;
}

bool keyMatches(const QString &key, const QString &needle)
{
    return !needle.isEmpty() && !needle.contains(kFieldSeparator) && key.contains(needle);
}

} // namespace

bool patientMatchesSearchText(const model::patientObject &patient, const QString &text)
{
    return keyMatches(searchKey(patient), normalized(text));
}

oldPatientSearchViewController::oldPatientSearchViewController(QWidget *parent)
    : platform::ViewController(parent)
{
}

oldPatientSearchViewController::~oldPatientSearchViewController()
{
    m_listener.remove();
}

void oldPatientSearchViewController::viewDidLoad()
{
    setObjectName(QStringLiteral("oldpatientsearch"));
    setBackgroundColor(QColor(0xF4, 0xF6, 0xF8));
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);

    auto *bar = new QWidget(this);
    bar->setObjectName(QStringLiteral("searchBar"));
    bar->setAttribute(Qt::WA_StyledBackground, true);
    bar->setStyleSheet(QStringLiteral("#searchBar { background: #3688D2; }"));
    bar->setFixedHeight(76);
    auto *barRow = new QHBoxLayout(bar);
    barRow->setContentsMargins(16, 10, 24, 10);
    btn_back = new QPushButton(QStringLiteral("\u2039  Back"), bar);
    btn_back->setObjectName(QStringLiteral("btn_back"));
    btn_back->setStyleSheet(QStringLiteral(
        "QPushButton { color: white; background: transparent; border: none; font-size: 19px;"
        " min-height: 52px; min-width: 100px; }"));
    auto *title = new QLabel(QStringLiteral("Existing Patient"), bar);
    title->setStyleSheet(QStringLiteral("color: white; font-size: 24px; font-weight: 700;"));
    auto *slot = new QLabel(bar);
    slot->setTextFormat(Qt::PlainText);
    slot->setText(selectDate.value_or(QString()) + QStringLiteral("   ") +
                  selectTime.value_or(QString()));
    slot->setStyleSheet(QStringLiteral("color: white; font-size: 18px; font-weight: 600;"));
    barRow->addWidget(btn_back);
    barRow->addSpacing(12);
    barRow->addWidget(title);
    barRow->addStretch();
    barRow->addWidget(slot);
    outer->addWidget(bar);

    trouble = new platform::StoreTrouble(this);
    outer->addWidget(trouble);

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
    lbl_result_count = new QLabel(this);
    lbl_result_count->setObjectName(QStringLiteral("lbl_result_count"));
    lbl_result_count->setTextFormat(Qt::RichText); // only our own digits and words
    lbl_result_count->setStyleSheet(QStringLiteral("color: #1F2D3D; font-size: 17px;"));
    lbl_result_count->setText(QStringLiteral("Type a name, a mobile number or an e-mail address."));
    body->addWidget(searchview);
    body->addWidget(lbl_result_count);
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
    m_listener =
        cloud::Firestore::firestore()
            .collection(model::kPatientsCollection)
            .addSnapshotListener(
                [this](const cloud::QuerySnapshot *snapshot, const cloud::Error *error) {
                    m_busy.release();
                    if (!snapshot) {
                        qWarning().noquote() << "Error fetching snapshots: " << error->message;
                        trouble->listenerFailed(*error, [this] { listen(); });
                        return;
                    }
                    trouble->listenerResumed();
                    const QDateTime now = platform::Clock::now();
                    for (const cloud::DocumentChange &change : snapshot->documentChanges()) {
                        const QString id = change.document.documentID();
                        switch (change.type) {
                        case cloud::DocumentChangeType::Added: {
                            model::PatientPtr p = model::patientFromDocument(change.document, now);
                            m_keys.append(searchKey(*p));
                            patientArray.append(std::move(p));
                            break;
                        }
                        case cloud::DocumentChangeType::Modified:
                            for (int i = 0; i < patientArray.size(); ++i) {
                                if (patientArray.at(i)->patientId == id) {
                                    patientArray[i] =
                                        model::patientFromDocument(change.document, now);
                                    m_keys[i] = searchKey(*patientArray.at(i));
                                    break;
                                }
                            }
                            break;
                        case cloud::DocumentChangeType::Removed:
                            for (int i = int(patientArray.size()) - 1; i >= 0; --i) {
                                if (patientArray.at(i)->patientId == id) {
                                    patientArray.removeAt(i);
                                    m_keys.removeAt(i);
                                }
                            }
                            break;
                        }
                    }
                    // A patient changed or removed on another desk shows so at once.
                    if (!snapshot->documentChanges().isEmpty() && !m_lastText.isEmpty())
                        applySearch(m_lastText, false);
                    emit patientsChanged();
                },
                this);
}

void oldPatientSearchViewController::searchTextDidChange(const QString &text)
{
    const QString needle = normalized(text);
    // Typing on narrows the last result instead of scanning every patient again.
    const bool narrowing = !m_lastText.isEmpty() && needle.contains(normalized(m_lastText));
    m_lastText = text;
    applySearch(text, narrowing);
}

void oldPatientSearchViewController::applySearch(const QString &text, bool narrowing)
{
    const QString needle = normalized(text);
    QList<int> matches;
    if (narrowing) {
        for (int i : std::as_const(m_matches)) {
            if (keyMatches(m_keys.at(i), needle))
                matches.append(i);
        }
    } else if (!needle.isEmpty()) {
        for (int i = 0; i < m_keys.size(); ++i) {
            if (keyMatches(m_keys.at(i), needle))
                matches.append(i);
        }
    }
    m_matches = matches;
    searchArray.clear();
    searchArray.reserve(matches.size());
    for (int i : std::as_const(matches))
        searchArray.append(patientArray.at(i));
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
    platform::Storyboard &board = storyboard() ? *storyboard() : platform::Storyboard::main();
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
