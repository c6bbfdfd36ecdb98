#pragma once

// The timeline's record kinds and its fixed demonstration data: the timeline has no store of
// its own, so every patient's timeline shows this data set.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace clinical {

struct caseHistoryObjet
{
    std::optional<QString> complaint;
    std::optional<QString> date; // shown as stored
    std::optional<bool> isProgressNoteAvailable;
    bool operator==(const caseHistoryObjet &) const = default;
};

struct prescriptionObject
{
    std::optional<QString> date; // "dd/MM/yyyy", the grouping key
    std::optional<QString> drugName;
    std::optional<qint64> morningCount, afterNoonCount, eveningCount, nightCount;
    std::optional<QString> takingType;
    std::optional<QString> course;
    bool operator==(const prescriptionObject &) const = default;
};

struct labRequests
{
    std::optional<QString> date;
    std::optional<QStringList> labRequestArray;
    bool operator==(const labRequests &) const = default;
};

struct timelineTreatmentObject
{
    std::optional<QString> date;
    std::optional<QString> treatmentName;
    std::optional<float> amount;
    bool operator==(const timelineTreatmentObject &) const = default;
};

struct timelineExerciseObject
{
    std::optional<QString> date;
    std::optional<QString> thumbnailImage; // an image of the application
    std::optional<QString> exerciseName, sets, reps, time;
    bool operator==(const timelineExerciseObject &) const = default;
};

struct timeLineBillHistoryObject
{
    std::optional<QString> date;
    std::optional<QString> receiptNumber;
    std::optional<qint64> paidAmount;
    std::optional<qint64> balanceAmount;
    std::optional<QString> paymentType;
    std::optional<QList<timelineTreatmentObject>> treatments;
    bool operator==(const timeLineBillHistoryObject &) const = default;
};

struct timeLineFileObject
{
    std::optional<QString> fileId;
    std::optional<QString> fileUrlString; // an image of the application
    bool operator==(const timeLineFileObject &) const = default;
};

struct appointmentHistoryObject
{
    std::optional<QString> appointmentId;
    std::optional<QString> appointmentDate;
    std::optional<bool> isFirstVisit;
    std::optional<QString> complaint;
    std::optional<QString> bookedTime;
    std::optional<QString> status;
    bool operator==(const appointmentHistoryObject &) const = default;
};

struct TimelineData
{
    QList<caseHistoryObjet> caseHistory;
    QList<prescriptionObject> prescriptions;
    QList<labRequests> labs;
    QList<timelineTreatmentObject> estimation;
    QList<timelineExerciseObject> exercises;
    QList<timeLineBillHistoryObject> bills;
    QList<timeLineFileObject> files;
    QList<appointmentHistoryObject> appointments;
    bool operator==(const TimelineData &) const = default;
};

TimelineData demoTimeline();

// 420 -> "420.0": the shortest form that reads back as the same single-precision value, always
// with a fractional part.
QString treatmentAmountText(std::optional<float> amount);

} // namespace clinical
