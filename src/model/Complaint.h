#pragma once

// Complaint records of the booking forms and the region catalogue of the complaint chooser.

#include "cloud/Firestore.h"

#include <QJsonObject>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace model {

// One complaint row being entered on a booking form. Shared by reference (SelectcomplaintPtr)
// so that a form and its table see the same rows.
class Selectcomplaint
{
public:
    Selectcomplaint() = default; // every field absent, as decoding starts
    Selectcomplaint(QString symptom, QString id, bool selected, QString type, QString duration);

    // A new row: four empty texts and false, never absent values.
    static std::shared_ptr<Selectcomplaint> makeNew();

    std::optional<QString> id;
    std::optional<QString> symptom;
    std::optional<bool> selected;
    std::optional<QString> type; // "Day", "Week", "Month" or "Year"
    std::optional<QString> duration;
};

using SelectcomplaintPtr = std::shared_ptr<Selectcomplaint>;

bool decodeSelectcomplaint(const QJsonObject &object, SelectcomplaintPtr *out, QString *error);

// A complaint with its rows; no screen builds one.
class Complaint
{
public:
    std::optional<QString> name;
    std::optional<QString> id;
    std::optional<bool> selected;
    std::optional<QString> image_name;
    std::optional<QString> selected_complaint;
    std::optional<QList<SelectcomplaintPtr>> Selectcomplaint;
};

bool decodeComplaint(const QJsonObject &object, Complaint *out, QString *error);

// One body region of the `region` catalogue with its symptoms.
class Region
{
public:
    std::optional<QString> image_name;
    std::optional<QString> name;
    std::optional<QStringList> patient_symptoms;
};

inline const QString kRegionCollection = QStringLiteral("region");

// Fills all three fields: "image" and "name" as texts (else ""), "patient_symptoms" as a list of
// texts (else a list holding one empty text).
Region regionFromDocument(const cloud::DocumentSnapshot &document);
bool decodeRegion(const QJsonObject &object, Region *out, QString *error);

} // namespace model
