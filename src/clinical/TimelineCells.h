/*
 * Declares seven row widgets for the timeline's tables. Six derive from TimelineRow and share its
 * single horizontal layout and title/data background switch, while headerTableCell is a standalone
 * date and receipt header. Labels are public members, and the fill methods take the record structs
 * from TimelineRecords.h.
 */
#pragma once

// The rows of the timeline's pages. Each fill sets every label it owns, so a reused row shows
// nothing of its previous form.

#include "TimelineRecords.h"

#include <QWidget>

class QHBoxLayout;
class QLabel;
class QPushButton;

namespace clinical {

// A row of labels on a background that turns grey for column titles.
class TimelineRow : public QWidget
{
    Q_OBJECT
public:
    explicit TimelineRow(QWidget *parent = nullptr);
    // Set by the constructor to the row itself.
    QWidget *titleBackgroundView = nullptr;

protected:
    // Appends the next column to m_row; columns appear in call order.
    QLabel *addColumn(const QString &name, int stretch, Qt::Alignment align = Qt::AlignCenter);
    // true gives the grey title look, false the white data look.
    void setTitleBackground(bool title);
    // Created by the constructor; subclasses add their columns and widgets to it.
    QHBoxLayout *m_row = nullptr;
};

class headerTableCell : public QWidget
{
    Q_OBJECT
public:
    explicit headerTableCell(QWidget *parent = nullptr);
    QLabel *dateLabel = nullptr;
    QLabel *monthAndYearLabel = nullptr;
    QLabel *dayLabel = nullptr;
    // Holds the receipt caption and number so both can be hidden together.
    QWidget *receiptNumberStack = nullptr;
    QLabel *receiptNumberLabel = nullptr;
    // Day of the month, weekday and "Month yyyy" of a "dd/MM/yyyy" text.
    void showDate(const QString &date);
};

class caseHistoryCell : public TimelineRow
{
    Q_OBJECT
public:
    explicit caseHistoryCell(QWidget *parent = nullptr);
    QLabel *complaintLabel = nullptr;
    QLabel *dateLabel = nullptr;
    // Visible only when the record says a progress note exists; when hidden, it still reserves its
    // width.
    QPushButton *viewProgressButton = nullptr;
    void show(const caseHistoryObjet &caseHistory);
};

class prescriptionCell : public TimelineRow
{
    Q_OBJECT
public:
    explicit prescriptionCell(QWidget *parent = nullptr);
    QLabel *serialNumberLabel = nullptr, *drugNameLabel = nullptr, *morningLabel = nullptr,
           *afterNoonLabel = nullptr, *eveningLabel = nullptr, *nightLabel = nullptr,
           *takingTypeLabel = nullptr, *courseLabel = nullptr;
    void showColumnTitles();
    // row is printed unchanged in the serial column.
    void show(const prescriptionObject &prescription, int row);
};

class EstimationCell : public TimelineRow
{
    Q_OBJECT
public:
    explicit EstimationCell(QWidget *parent = nullptr);
    QLabel *serialNumberLabel = nullptr, *treatmentNameLabel = nullptr, *amountLabel = nullptr;
    void showColumnTitles();
    void show(const timelineTreatmentObject &treatment, int row);
    // Sums all amounts into a TOTAL line.
    void showTotal(const QList<timelineTreatmentObject> &treatments);
};

class TimelineExerciseCell : public TimelineRow
{
    Q_OBJECT
public:
    explicit TimelineExerciseCell(QWidget *parent = nullptr);
    QLabel *thumbnailImageView = nullptr, *exerciseNameLabel = nullptr, *setsLabel = nullptr,
           *repsLabel = nullptr, *timeLabel = nullptr;
    void show(const timelineExerciseObject &exercise);
};

class BillHistoryCell : public TimelineRow
{
    Q_OBJECT
public:
    explicit BillHistoryCell(QWidget *parent = nullptr);
    QLabel *serialNumberLabel = nullptr, *treatmentNameLabel = nullptr, *amountLabel = nullptr;
    void showColumnTitles();
    void show(const timelineTreatmentObject &treatment, int row);
    // kind "receivedCell" selects the received line; anything else selects the balance line.
    void showPayment(const QString &kind, const std::optional<QString> &paymentType,
                     std::optional<qint64> amount);
};

class TimelineAppointmentHistoryCell : public TimelineRow
{
    Q_OBJECT
public:
    explicit TimelineAppointmentHistoryCell(QWidget *parent = nullptr);
    QLabel *dateLabel = nullptr, *monthAndYearLabel = nullptr, *dayLabel = nullptr,
           *complaintTitleLabel = nullptr, *complaintLabel = nullptr, *bookedTimeLabel = nullptr,
           *statusLabel = nullptr;
    void show(const appointmentHistoryObject &appointment);
};

} // namespace clinical
