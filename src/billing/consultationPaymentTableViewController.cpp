/*
 * Builds and runs the consultation receipt screen: a title bar above a portrait page of four
 * fixed-height rows (clinic heading, patient, charges table, payment mode and pay), filled once
 * from appointmentObject in viewDidLoad. Paying is a chain of asynchronous steps. pay renders the
 * receipt as "Paid" and writes it to a pending file. uploadPdf stores those bytes under a new
 * object name, and saveConsultation writes the payment only while the appointment holds none. A
 * failure undoes the earlier steps through dropReceipt and reports through paymentFailed or
 * alreadyPaid; success publishes the pending file. Print renders the page, saves a new file and
 * hands the bytes to printReceipt.
 */
#include "consultationPaymentTableViewController.h"
#include "ReceiptNameLabel.h"
#include "ReceiptPrint.h"

#include "BillingNames.h"

#include "app/Extension.h"
#include "app/PaddingLabel.h"
#include "app/SharedClass.h"
#include "cloud/Storage.h"
#include "model/AppointmentFields.h"
#include "platform/AlertController.h"
#include "platform/Images.h"
#include "platform/NotificationCenter.h"
#include "platform/OrientationLock.h"
#include "platform/OrientedPage.h"
#include "platform/Printing.h"
#include "platform/StoreText.h"
#include "platform/StoreTrouble.h"
#include "platform/Storyboard.h"
#include "platform/TableView.h"

#include <QBuffer>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPdfWriter>
#include <QPushButton>
#include <QRandomGenerator>
#include <QVBoxLayout>

namespace billing {

namespace {

// Rules match object names and the caption and value properties set by makeCaption and makeValue,
// so renaming one of these objects drops its look.
const char *const kReceiptStyle = R"(
QFrame#receiptRow { background: #FFFFFF; }
QLabel#clinicName { font-size: 30px; font-weight: 700; color: #1F5F99; }
QLabel#clinicLine { font-size: 15px; color: #5B6B7C; }
QLabel#receiptHeading { font-size: 20px; font-weight: 600; color: #1F2A37; letter-spacing: 2px; }
QLabel[caption="true"] { font-size: 13px; color: #5B6B7C; }
QLabel[value="true"] { font-size: 18px; font-weight: 600; color: #1F2A37; }
QLabel#modeCaption { font-size: 16px; color: #3D4B5A; }
QPushButton[radio="true"] { border: none; background: transparent; font-size: 18px;
    text-align: left; padding: 6px 10px; }
QPushButton#btn_pay { font-size: 20px; font-weight: 600; min-height: 56px; border-radius: 8px;
    color: #FFFFFF; background: #3688D2; border: 1px solid #2F78BA; }
QPushButton#btn_pay:disabled { background: #AAAAAA; border-color: #AAAAAA; color: #FFFFFF; }
QLabel#thanks { font-size: 14px; color: #5B6B7C; }
QWidget#receiptTitleBar { background: #FFFFFF; border-bottom: 1px solid #DCE5EF; }
QLabel#receiptTitle { font-size: 20px; font-weight: 600; }
QWidget#orientedPage { background: #FFFFFF; }
)";

// Left and right inset shared by every receipt row, so the patient grid, the charges table and the
// footer start at the same x.
constexpr int kSideMargin = 40;

// Every row shares the object name receiptRow, so one rule paints them all white, and its own name
// goes into the outlet property. The height is fixed, so the rendered receipt's row positions
// follow heightForRow exactly.
QFrame *makeRow(QWidget *parent, const char *name, int height)
{
    auto *row = new QFrame(parent);
    row->setObjectName(QStringLiteral("receiptRow"));
    row->setProperty("outlet", QLatin1String(name));
    row->setFixedHeight(height);
    return row;
}

QLabel *makeCaption(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setProperty("caption", true);
    return label;
}

// A template, so the elided name label and the plain labels share one setup; Label must offer
// setTextFormat.
template <class Label> Label *makeValue(const char *name, QWidget *parent)
{
    auto *label = new Label(parent);
    label->setObjectName(QLatin1String(name));
    label->setProperty("value", true);
    label->setTextFormat(Qt::PlainText);
    return label;
}

// Object names increase by at least one millisecond, so two payments never share one.
qint64 uniqueMilliseconds()
{
    // Two calls in the same millisecond t return t and then t+1; if the clock steps back, the
    // value still grows by one.
    static qint64 last = 0;
    last = std::max(QDateTime::currentMSecsSinceEpoch(), last + 1);
    return last;
}

} // namespace

consultationPaymentTableViewController::consultationPaymentTableViewController(QWidget *parent)
    : platform::ViewController(parent)
{
}

consultationPaymentTableViewController::~consultationPaymentTableViewController() = default;

// Rows 1 to 4 add up to 233 + 68 + 135 + 204 = 640, the height of the drawn receipt; row 0 is the
// title bar, and any other index gets 44.
int consultationPaymentTableViewController::heightForRow(int row)
{
    switch (row) {
    case 0:
        return 72;
    case 1:
        return 233;
    case 2:
        return 68;
    case 3:
        return 135;
    case 4:
        return 204;
    default:
        return 44;
    }
}

QWidget *consultationPaymentTableViewController::receiptPage() const
{
    return m_page ? m_page->page() : nullptr;
}

QList<QWidget *> consultationPaymentTableViewController::rows() const
{
    // In row order 0 to 4; entries are null before viewDidLoad builds them.
    return {m_titleBar, header_cell, patient_cell, content_cell, footer_cell};
}

QString consultationPaymentTableViewController::receiptPath()
{
    // Always the same name in the documents folder; writeReceiptFile and prepareReceiptFile decide
    // how an existing file of that name is treated.
    return QDir(Extension::documentsFolder()).filePath(QStringLiteral("pdfName.pdf"));
}

void consultationPaymentTableViewController::viewDidLoad()
{
    setObjectName(QStringLiteral("consultationpayment"));
    setStyleSheet(QString::fromLatin1(kReceiptStyle));
    setBackgroundColor(QColor(0xF3, 0xF6, 0xF9));
    // Kept for saveConsultation and alreadyPaid, which both address the appointment's document
    // through it.
    db = &cloud::Firestore::firestore();

    auto *root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    // Row 0: the title bar (not part of the receipt).
    m_titleBar = new QWidget(this);
    m_titleBar->setObjectName(QStringLiteral("receiptTitleBar"));
    m_titleBar->setAttribute(Qt::WA_StyledBackground);
    m_titleBar->setFixedHeight(heightForRow(0));
    auto *bar = new QHBoxLayout(m_titleBar);
    bar->setContentsMargins(16, 4, 16, 4);
    btn_back = new QPushButton(tr("\u2039 Back"), m_titleBar);
    btn_back->setObjectName(QStringLiteral("btn_back"));
    auto *title = new QLabel(tr("Consultation Receipt"), m_titleBar);
    title->setObjectName(QStringLiteral("receiptTitle"));
    title->setAlignment(Qt::AlignCenter);
    btn_print = new QPushButton(platform::Images::icon(QStringLiteral("paymentIcon")), tr("Print"),
                                m_titleBar);
    btn_print->setObjectName(QStringLiteral("btn_print"));
    bar->addWidget(btn_back);
    bar->addWidget(title, 1);
    bar->addWidget(btn_print);
    root->addWidget(m_titleBar);

    // Rows 1 to 4 stand on a portrait page inside the window, whatever the window's shape.
    m_page = new platform::OrientedPage(this);
    m_page->setObjectName(QStringLiteral("receiptPage"));
    m_page->page()->setAttribute(Qt::WA_StyledBackground);
    root->addWidget(m_page, 1);
    // Over the page's foot, so a failure shown never moves the field under the finger.
    storeTrouble = new platform::StoreTrouble(this);
    storeTrouble->floatOver(m_page);
    QWidget *page = m_page->page();
    auto *rows = new QVBoxLayout(page);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);

    // Row 1: the clinic's heading.
    header_cell = makeRow(page, "header_cell", heightForRow(1));
    {
        auto *l = new QVBoxLayout(header_cell);
        l->setContentsMargins(kSideMargin, 24, kSideMargin, 12);
        l->setSpacing(4);
        auto *logo = new QLabel(header_cell);
        logo->setPixmap(platform::Images::named(QStringLiteral("logo"), QSize(64, 64)));
        logo->setAlignment(Qt::AlignCenter);
        auto *name = new QLabel(kClinicName, header_cell);
        name->setObjectName(QStringLiteral("clinicName"));
        name->setAlignment(Qt::AlignCenter);
        auto *line =
            new QLabel(tr("Therapy \u00B7 Consultation \u00B7 Exercise \u00B7 Yoga"), header_cell);
        line->setObjectName(QStringLiteral("clinicLine"));
        line->setAlignment(Qt::AlignCenter);
        auto *heading = new QLabel(tr("CONSULTATION RECEIPT"), header_cell);
        heading->setObjectName(QStringLiteral("receiptHeading"));
        heading->setAlignment(Qt::AlignCenter);
        l->addWidget(logo);
        l->addWidget(name);
        l->addWidget(line);
        l->addStretch(1);
        l->addWidget(heading);
    }
    rows->addWidget(header_cell);

    // Row 2: who, when, and the receipt number.
    patient_cell = makeRow(page, "patient_cell", heightForRow(2));
    {
        auto *g = new QGridLayout(patient_cell);
        g->setContentsMargins(kSideMargin, 6, kSideMargin, 6);
        g->setHorizontalSpacing(24);
        g->setVerticalSpacing(2);
        // The name uses ReceiptNameLabel so that a long name is elided to its column instead of
        // widening the grid.
        lbl_patient_name = makeValue<ReceiptNameLabel>("lbl_patient_name", patient_cell);
        lbl_date = makeValue<QLabel>("lbl_date", patient_cell);
        lbl_age = makeValue<QLabel>("lbl_age", patient_cell);
        lbl_receipt_no = makeValue<QLabel>("lbl_receipt_no", patient_cell);
        const QList<std::pair<QString, QLabel *>> fields = {{tr("Name"), lbl_patient_name},
                                                            {tr("Date"), lbl_date},
                                                            {tr("Age"), lbl_age},
                                                            {tr("Receipt No."), lbl_receipt_no}};
        for (int i = 0; i < fields.size(); ++i) {
            auto *caption = makeCaption(fields[i].first, patient_cell);
            // The name's left inset is on its label; line its caption up with it.
            if (i == 0)
                caption->setIndent(10);
            g->addWidget(caption, 0, i);
            g->addWidget(fields[i].second, 1, i);
        }
        // With stretches 3, 2, 2, 2 the name column gets three of nine parts of the spare width.
        g->setColumnStretch(0, 3);
        for (int i = 1; i < 4; ++i)
            g->setColumnStretch(i, 2);
    }
    rows->addWidget(patient_cell);

    // Row 3: the charges table.
    content_cell = makeRow(page, "content_cell", heightForRow(3));
    {
        auto *l = new QVBoxLayout(content_cell);
        l->setContentsMargins(kSideMargin, 0, kSideMargin, 0);
        tbl_payment = new platform::TableView(content_cell);
        tbl_payment->setObjectName(QStringLiteral("tbl_payment"));
        tbl_payment->setFrameShape(QFrame::NoFrame);
        // Both scroll bars stay off, so none is ever drawn into the rendered receipt.
        tbl_payment->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        tbl_payment->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        consultationPaymentdataSource::registerCells(tbl_payment);
        l->addWidget(tbl_payment);
    }
    rows->addWidget(content_cell);

    // Row 4: payment mode and pay.
    footer_cell = makeRow(page, "footer_cell", heightForRow(4));
    {
        auto *l = new QVBoxLayout(footer_cell);
        l->setContentsMargins(kSideMargin, 16, kSideMargin, 16);
        l->setSpacing(10);
        auto *modes = new QHBoxLayout;
        auto *caption = new QLabel(tr("Payment mode"), footer_cell);
        caption->setObjectName(QStringLiteral("modeCaption"));
        btn_cash = new QPushButton(tr("Cash"), footer_cell);
        btn_cash->setObjectName(QStringLiteral("btn_cash"));
        btn_card = new QPushButton(tr("Card"), footer_cell);
        btn_card->setObjectName(QStringLiteral("btn_card"));
        // Both modes start unselected, so paymode stays empty until a tap, and pay refuses an
        // empty mode.
        for (QPushButton *b : {btn_cash, btn_card}) {
            b->setProperty("radio", true);
            b->setIconSize(QSize(26, 26));
            b->setIcon(platform::Images::icon(QStringLiteral("unselect")));
            // The imageName property tracks which icon is set; selectPaymode updates it together
            // with the icon.
            b->setProperty("imageName", QStringLiteral("unselect"));
            b->setMinimumHeight(48);
        }
        modes->addWidget(caption);
        modes->addSpacing(16);
        modes->addWidget(btn_cash);
        modes->addWidget(btn_card);
        modes->addStretch(1);
        btn_pay = new QPushButton(footer_cell);
        btn_pay->setObjectName(QStringLiteral("btn_pay"));
        auto *thanks = new QLabel(tr("Received with thanks. This receipt is computer generated."),
                                  footer_cell);
        thanks->setObjectName(QStringLiteral("thanks"));
        thanks->setAlignment(Qt::AlignCenter);
        l->addLayout(modes);
        l->addWidget(btn_pay);
        l->addStretch(1);
        l->addWidget(thanks);
    }
    rows->addWidget(footer_cell);
    // The stretch takes the page's extra height below the footer, so the rows keep their fixed
    // heights on any window size.
    rows->addStretch(1);

    // Set-up, in the receipt's order.
    const model::FirebaseAppointmentObject empty;
    // Without a record an empty one is read, so every optional field counts as absent and prints
    // as empty text.
    const model::FirebaseAppointmentObject &record = appointmentObject ? *appointmentObject : empty;
    // Only the first name is shown on the receipt.
    lbl_patient_name->setName(record.patientFirstName.value_or(QString()));
    lbl_patient_name->setLeftInset(10);
    lbl_patient_name->setRightInset(0);
    lbl_date->setText(record.appointmentDate ? record.appointmentDate->toLocalTime().toString(
                                                   QStringLiteral("dd/MM/yyyy"))
                                             : QString());
    // No age on the record prints no age.
    lbl_age->setText(record.patientAge ? QString::number(*record.patientAge) : QString());
    // Six random digits, such as "042917", drawn again each time the screen is built.
    lbl_receipt_no->setText(randomString(6));
    // The amount is copied into the data source before the table is attached, so the first rows
    // already show it.
    consultationPaymentDataSource.amount = amount;
    tbl_payment->setDelegate(&consultationPaymentDataSource);
    tbl_payment->setDataSource(&consultationPaymentDataSource);
    // Any stored consultation means the appointment is paid; otherwise the button offers the
    // amount, e.g. "500" gives "Pay Rs.500" and an absent amount "Pay Rs.0".
    if (!record.consultation.isEmpty()) {
        showPaid();
    } else {
        btn_pay->setText(QStringLiteral("Pay Rs.") + amount.value_or(QStringLiteral("0")));
        btn_pay->setEnabled(true);
    }

    connect(btn_cash, &QPushButton::clicked, this, &consultationPaymentTableViewController::cash);
    connect(btn_card, &QPushButton::clicked, this, &consultationPaymentTableViewController::card);
    connect(btn_pay, &QPushButton::clicked, this, &consultationPaymentTableViewController::pay);
    connect(btn_print, &QPushButton::clicked, this, &consultationPaymentTableViewController::print);
    connect(btn_back, &QPushButton::clicked, this, &consultationPaymentTableViewController::back);
}

void consultationPaymentTableViewController::viewWillAppear()
{
    // The receipt screen is locked to portrait while shown; viewWillDisappear returns to landscape
    // left.
    platform::OrientationLock::setLocked(platform::OrientationMaskPortrait,
                                         platform::InterfaceOrientation::Portrait);
    // Reloaded on each appearance, so the charges show the data source's current state.
    if (tbl_payment)
        tbl_payment->reloadData();
}

void consultationPaymentTableViewController::viewWillDisappear()
{
    platform::OrientationLock::setLocked(platform::OrientationMaskLandscape,
                                         platform::InterfaceOrientation::LandscapeLeft);
}

QString consultationPaymentTableViewController::randomString(int length)
{
    static const QString digits = QStringLiteral("0123456789");
    QString out;
    out.reserve(length);
    for (int i = 0; i < length; ++i)
        out.append(digits.at(int(QRandomGenerator::system()->bounded(quint32(digits.size())))));
    return out;
}

void consultationPaymentTableViewController::selectPaymode(const QString &mode)
{
    paymode = mode;
    // Any mode other than "cash" selects the card icon; only cash and card call this.
    const bool cash = mode == QLatin1String("cash");
    const QString on = QStringLiteral("select"), off = QStringLiteral("unselect");
    btn_cash->setIcon(platform::Images::icon(cash ? on : off));
    btn_cash->setProperty("imageName", cash ? on : off);
    btn_card->setIcon(platform::Images::icon(cash ? off : on));
    btn_card->setProperty("imageName", cash ? off : on);
}

void consultationPaymentTableViewController::cash()
{
    selectPaymode(QStringLiteral("cash"));
}

void consultationPaymentTableViewController::card()
{
    selectPaymode(QStringLiteral("card"));
}

void consultationPaymentTableViewController::showPaid()
{
    btn_pay->setText(QStringLiteral("Paid"));
    btn_pay->setEnabled(false);
}

// With asPaid the button is set to "Paid" and disabled, the page is rendered, and then its text
// and enabled state are restored. Without asPaid the page is rendered as it shows.
void consultationPaymentTableViewController::generatePdf(bool asPaid)
{
    // Drawn and put back before anything else paints: the screen itself never shows it.
    const QString title = btn_pay ? btn_pay->text() : QString();
    const bool enabled = btn_pay && btn_pay->isEnabled();
    if (asPaid && btn_pay) {
        btn_pay->setText(QStringLiteral("Paid"));
        btn_pay->setEnabled(false);
    }
    renderReceipt();
    if (asPaid && btn_pay) {
        btn_pay->setText(title);
        btn_pay->setEnabled(enabled);
    }
}

void consultationPaymentTableViewController::renderReceipt()
{
    // Cleared first, so an empty pdfData after this call means nothing was drawn; pay and print
    // both test for that.
    pdfData.clear();
    if (!receiptPage())
        return;
    QBuffer buffer(&pdfData);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setResolution(72); // one view pixel is one PDF point
        writer.setPageMargins(QMarginsF(0, 0, 0, 0));
        // The PDF page has the page widget's size in points, one point per pixel.
        writer.setPageSize(QPageSize(QSizeF(receiptPage()->size()), QPageSize::Point));
        QPainter painter;
        if (!painter.begin(&writer)) {
            pdfData.clear();
            return;
        }
        // Rows are stacked by their heights: the header at 0, the patient row at 233, the charges
        // at 301 and the footer at 436, ending at 640.
        int y = 0;
        for (QWidget *row :
             {static_cast<QWidget *>(header_cell), static_cast<QWidget *>(patient_cell),
              static_cast<QWidget *>(content_cell), static_cast<QWidget *>(footer_cell)}) {
            if (!row)
                continue;
            row->render(&painter, QPoint(0, y));
            y += row->height();
        }
        painter.end();
    }
}

bool consultationPaymentTableViewController::writeReceiptFile(QString *error)
{
    const QString path = receiptPath();
    // Another patient's receipt under that name stays: this one takes "pdfName (2).pdf"...
    QString why;
    const QString written =
        platform::saveNewFile(path, pdfData, &why, platform::MissingFolder::Make);
    if (written.isEmpty()) {
        *error = tr("The receipt could not be saved: %1").arg(why);
        return false;
    }
    // The path actually written, which can differ from receiptPath when that name was taken.
    m_receiptFile = written;
    return true;
}

bool consultationPaymentTableViewController::prepareReceiptFile(QString *error)
{
    const QString path = receiptPath();
    // Written whole now, so that a full disk stops the payment before anything is stored; it
    // is given its name only once the store holds the payment. A documents folder made for it
    // goes again with a payment that is not stored.
    QString why;
    if (!m_pendingReceipt.write(path, pdfData, &why, platform::MissingFolder::Make)) {
        *error = tr("The receipt could not be saved: %1").arg(why);
        return false;
    }
    return true;
}

void consultationPaymentTableViewController::keepReceiptFile()
{
    // publish gives the pending file its final name. When that fails, the payment still stands and
    // only the local copy is missing, which the alert says.
    QString why;
    const QString written = m_pendingReceipt.publish(&why);
    if (!written.isEmpty()) {
        m_receiptFile = written;
        return;
    }
    SharedClass::sharedInstance().alert(
        this, tr("Receipt not kept"),
        tr("The payment is saved and its receipt stored, but the copy in the documents folder "
           "could not be saved: %1 Print gives another copy.")
            .arg(why));
}

// The pending local file is dropped in every case; a stored object, when given, is deleted as
// well, and NotFound counts as already gone.
void consultationPaymentTableViewController::dropReceipt(
    const std::optional<cloud::StorageReference> &object)
{
    m_pendingReceipt.drop();
    if (!object)
        return;
    const QString path = object->fullPath();
    object->deleteObject([path](const cloud::Error *error) {
        if (error && error->code != cloud::Error::Code::NotFound)
            qWarning().noquote() << "Receipt of a payment not stored" << path
                                 << "could not be removed:" << error->message;
    });
}

void consultationPaymentTableViewController::pay()
{
    // Refuses a second tap while paying, and a tap on the disabled button once the appointment is
    // paid.
    if (isPaying() || !btn_pay->isEnabled())
        return;
    if (paymode.isEmpty()) {
        SharedClass::sharedInstance().alert(this, tr("Payment mode"),
                                            tr("Please select cash or card"));
        return;
    }
    // The appointment id addresses the document that saveConsultation updates, so no payment can
    // start without one.
    if (!appointmentObject || !appointmentObject->appointmentId ||
        appointmentObject->appointmentId->isEmpty()) {
        SharedClass::sharedInstance().alert(
            this, tr("Payment"), tr("This appointment cannot be paid: it is not in the store."));
        return;
    }
    // The loading view stays up until finishBusy, which every ending of the chain calls: the early
    // refusals here, paymentFailed, alreadyPaid and success.
    m_busy = SharedClass::sharedInstance().makeLoadingView();
    // The stored copy is the proof of this payment: it reads "Paid", not the offer to pay.
    generatePdf(true);
    QString error;
    if (pdfData.isEmpty()) {
        finishBusy();
        SharedClass::sharedInstance().alert(
            this, tr("Payment not made"), tr("The receipt could not be drawn. Nothing was paid."));
        return;
    }
    if (!prepareReceiptFile(&error)) {
        finishBusy();
        SharedClass::sharedInstance().alert(this, tr("Payment not made"),
                                            error + QLatin1Char(' ') + tr("Nothing was paid."));
        return;
    }
    // The chain goes on asynchronously from here; the remaining failures are reported from the
    // upload's callbacks.
    uploadPdf(pdfData);
}

void consultationPaymentTableViewController::uploadPdf(const QByteArray &pdf)
{
    const cloud::StorageReference child = cloud::Storage::storage().reference().child(
        QStringLiteral("consultation/consult_%1.pdf").arg(uniqueMilliseconds()));
    QPointer<consultationPaymentTableViewController> self(this);
    // Exactly the bytes just rendered go up, never an older file.
    child.putData(
        pdf, QStringLiteral("application/pdf"),
        [self, child](const cloud::StorageMetadata *, const cloud::Error *error) {
            if (!self)
                return;
            if (error) {
                // The upload failed, so no stored object exists and only the pending file is
                // dropped.
                self->dropReceipt();
                return self->paymentFailed(tr("Upload of the receipt"), *error);
            }
            child.downloadURL(
                [self, child](const QUrl *url, const cloud::Error *error) {
                    if (!self)
                        return;
                    if (!url) {
                        // The object is stored but has no address, so it is deleted along with the
                        // pending file.
                        self->dropReceipt(child);
                        return self->paymentFailed(tr("Address of the receipt"),
                                                   error ? *error : cloud::Error{});
                    }
                    self->saveConsultation(url->toString(QUrl::FullyEncoded), child);
                },
                self);
        },
        this);
}

void consultationPaymentTableViewController::saveConsultation(const QString &url,
                                                              const cloud::StorageReference &object)
{
    // The payment carries the amount, the receipt's address and the chosen mode.
    const model::consultation payment{amount, url, paymode};
    const QString id = *appointmentObject->appointmentId;
    // Held weakly, so the local record is updated only if it still exists when the store answers.
    std::weak_ptr<model::FirebaseAppointmentObject> record = appointmentObject;
    QPointer<consultationPaymentTableViewController> self(this);
    // Written only while the store holds no payment, so that a payment made at another desk
    // meanwhile is never replaced.
    db->collection(model::kAppointmentsCollection)
        .document(id)
        .updateData(
            model::AppointmentFields::consultation(payment),
            cloud::Precondition{{model::AppointmentKey::consultation}},
            [self, record, payment, object](const cloud::Error *error) {
                if (!self)
                    return;
                if (error) {
                    self->dropReceipt(object);
                    // The store already held a payment, so this one is dropped and the stored
                    // payment is shown instead.
                    if (error->code == cloud::Error::Code::FailedPrecondition)
                        return self->alreadyPaid();
                    return self->paymentFailed(tr("Payment"), *error);
                }
                // On success: the alert is shown, the file published, the button set to "Paid",
                // the loading view hidden and the local record given the payment, so anything
                // holding the record sees it paid.
                if (self->storeTrouble)
                    self->storeTrouble->writeSucceeded();
                SharedClass::sharedInstance().alert(self, QStringLiteral("Success"),
                                                    QStringLiteral("Your payment was success."));
                self->keepReceiptFile();
                self->showPaid();
                self->finishBusy();
                if (auto r = record.lock())
                    r->consultation = {payment};
            },
            this);
}

// Reports one failed step by name; e.g. "Upload of the receipt failed: " followed by the store's
// message, or "the store did not answer." when the message is empty.
void consultationPaymentTableViewController::paymentFailed(const QString &what,
                                                           const cloud::Error &error)
{
    finishBusy();
    if (storeTrouble)
        storeTrouble->writeFailed(what, error);
    SharedClass::sharedInstance().alert(
        this, tr("Payment not saved"),
        tr("%1 failed: %2 Nothing was paid; you can pay again.")
            .arg(what, error.message.isEmpty() ? tr("the store did not answer.") : error.message));
}

// Reads the stored appointment again to show the other desk's payment. The loading view is hidden
// and the button set to "Paid" whether or not the read succeeds, and the local consultation is
// replaced only from a snapshot that exists.
void consultationPaymentTableViewController::alreadyPaid()
{
    QPointer<consultationPaymentTableViewController> self(this);
    const QString id = *appointmentObject->appointmentId;
    db->collection(model::kAppointmentsCollection)
        .document(id)
        .getDocument(
            [self](const cloud::DocumentSnapshot *snapshot, const cloud::Error *) {
                if (!self)
                    return;
                self->finishBusy();
                self->showPaid();
                if (snapshot && snapshot->exists() && self->appointmentObject)
                    self->appointmentObject->consultation =
                        model::appointmentFromDocument(*snapshot)->consultation;
                auto alert = std::make_unique<platform::AlertController>(
                    tr("Already paid"),
                    tr("This appointment was paid at another desk; that payment is kept. Its "
                       "receipt is shown now."));
                alert->addAction(
                    QStringLiteral("OK"), platform::AlertController::ActionStyle::Default, [self] {
                        // The viewer opens only when the local record now holds a consultation.
                        if (!self || !self->appointmentObject ||
                            self->appointmentObject->consultation.isEmpty())
                            return;
                        auto viewer = platform::Storyboard::main().instantiateViewController(
                            QStringLiteral("showconsultation"));
                        if (!viewer)
                            return;
                        // A viewer that is not an AppointmentHandoff is still presented, but
                        // without the record.
                        if (auto *receiver = dynamic_cast<AppointmentHandoff *>(viewer.get()))
                            receiver->setAppointmentObject(self->appointmentObject);
                        self->present(std::move(viewer), true);
                    });
                self->present(std::move(alert), true);
            },
            this);
}

void consultationPaymentTableViewController::finishBusy()
{
    SharedClass::sharedInstance().hideLoadingView(m_busy);
}

void consultationPaymentTableViewController::print()
{
    generatePdf();
    QString error;
    // writeReceiptFile runs only after a drawing succeeds, so an empty error means drawing failed,
    // and that picks the message.
    if (pdfData.isEmpty() || !writeReceiptFile(&error)) {
        SharedClass::sharedInstance().alert(
            this, tr("Print"), error.isEmpty() ? tr("The receipt could not be drawn.") : error);
        return;
    }
    printReceipt(this, pdfData, appointmentObject.get());
}

void consultationPaymentTableViewController::back()
{
    // The presenter, if any, is dismissed, and the notification is posted either way.
    if (ViewController *presenter = presentingViewController())
        presenter->dismiss(true);
    platform::NotificationCenter::defaultCenter().post(kConsultPaymentBack);
}

} // namespace billing
