#pragma once

// The demonstration records of the billing and props screens. Every field is optional; the JSON
// keys equal the field names (see model/DemoResource.h for the decoding rules).

#include "model/DemoResource.h"

#include <QFile>
#include <QList>
#include <QString>

#include <optional>
#include <tuple>

namespace billing {

using model::json::field;
using Text = std::optional<QString>;

// One row of the billing report ("billDetail").
struct billingDetail
{
    Text sn, date, name, mobile_no, amount_paid, payment_method;
    static constexpr auto fields()
    {
        return std::tuple{field("sn", &billingDetail::sn),
                          field("date", &billingDetail::date),
                          field("name", &billingDetail::name),
                          field("mobile_no", &billingDetail::mobile_no),
                          field("amount_paid", &billingDetail::amount_paid),
                          field("payment_method", &billingDetail::payment_method)};
    }
};

// One patient of the billing search ("billingSearch").
struct billingSearchPatient
{
    Text name, id, imageURL, sex, age, receipt_no, amount_paid, payment_mode, patientID,
        contactNumber;
    static constexpr auto fields()
    {
        using P = billingSearchPatient;
        return std::tuple{field("name", &P::name),
                          field("id", &P::id),
                          field("imageURL", &P::imageURL),
                          field("sex", &P::sex),
                          field("age", &P::age),
                          field("receipt_no", &P::receipt_no),
                          field("amount_paid", &P::amount_paid),
                          field("payment_mode", &P::payment_mode),
                          field("patientID", &P::patientID),
                          field("contactNumber", &P::contactNumber)};
    }
};

// One bill line of the bill detail ("billingdetails").
struct billdetails
{
    Text sn, treatment, amount;
    static constexpr auto fields()
    {
        return std::tuple{field("sn", &billdetails::sn),
                          field("treatment", &billdetails::treatment),
                          field("amount", &billdetails::amount)};
    }
};

struct bill
{
    Text date, status, receipt_no;
    std::optional<QList<billing::billdetails>> billdetails;
    static constexpr auto fields()
    {
        return std::tuple{field("date", &bill::date), field("status", &bill::status),
                          field("receipt_no", &bill::receipt_no),
                          field("billdetails", &bill::billdetails)};
    }
};

struct billingPatient
{
    Text patientname, patientid, imageURL, sex, age;
    std::optional<QList<billing::bill>> bill;
    static constexpr auto fields()
    {
        using P = billingPatient;
        return std::tuple{field("patientname", &P::patientname),
                          field("patientid", &P::patientid),
                          field("imageURL", &P::imageURL),
                          field("sex", &P::sex),
                          field("age", &P::age),
                          field("bill", &P::bill)};
    }
};

// One row of the defaulters ("Defaulters"); `select` is the tick.
struct defaulterPatient
{
    Text name, sex, id, imageURL, patientid;
    std::optional<bool> select;
    static constexpr auto fields()
    {
        using P = defaulterPatient;
        return std::tuple{field("name", &P::name),
                          field("sex", &P::sex),
                          field("id", &P::id),
                          field("imageURL", &P::imageURL),
                          field("patientid", &P::patientid),
                          field("select", &P::select)};
    }
};

// One patient of the props patient list ("propsSearch").
struct PropsSearchPatient
{
    Text name, id, imageURL, sex, amount, materials_qty, patientID;
    std::optional<bool> paid;
    static constexpr auto fields()
    {
        using P = PropsSearchPatient;
        return std::tuple{
            field("name", &P::name),           field("id", &P::id),
            field("imageURL", &P::imageURL),   field("sex", &P::sex),
            field("amount", &P::amount),       field("materials_qty", &P::materials_qty),
            field("patientID", &P::patientID), field("paid", &P::paid)};
    }
};

// One prop of the props sold list ("propdetails").
struct Propsdetails
{
    Text sn, name, sold, id;
    static constexpr auto fields()
    {
        return std::tuple{field("sn", &Propsdetails::sn), field("name", &Propsdetails::name),
                          field("sold", &Propsdetails::sold), field("id", &Propsdetails::id)};
    }
};

// One material of the materials list and the inventory stock ("propsmaterials").
struct material
{
    Text name, id, imageURL, qty, amount;
    static constexpr auto fields()
    {
        return std::tuple{field("name", &material::name), field("id", &material::id),
                          field("imageURL", &material::imageURL), field("qty", &material::qty),
                          field("amount", &material::amount)};
    }
};

// Loads `name` into `list` the way every screen here does: a missing resource leaves `list`
// empty; a failure writes one console line and leaves `list` empty. True when records were
// decoded (the caller then reloads its table).
template <class T> bool loadInto(const QString &name, QList<T> &list)
{
    model::Decoded<T> decoded = model::loadDemoResource<T>(name);
    if (!decoded.ok()) {
        model::reportDemoResourceError(decoded.error);
        return false;
    }
    if (decoded.records.isEmpty() && !QFile::exists(model::demoResourcePath(name)))
        return false;
    list = std::move(decoded.records);
    return true;
}

} // namespace billing
