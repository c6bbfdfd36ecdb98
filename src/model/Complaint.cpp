/*
 * Builds complaint records from JSON and body regions from store documents. The JSON decoders
 * follow one pattern. They build a value, read each key into its optional field with
 * json::ObjectReader, and write the caller's out-pointer only when finish() succeeds.
 * decodeComplaint reuses decodeSelectcomplaint for its nested rows. regionFromDocument reads a
 * stored document instead, and unlike the decoders it always fills every field, using fallbacks
 * for values of the wrong kind.
 */
#include "Complaint.h"

#include "JsonDecoding.h"

namespace model {

// Members are initialized in declaration order, id first, not in argument order; each parameter is
// moved exactly once, so the order has no effect.
Selectcomplaint::Selectcomplaint(QString symptom, QString id, bool selected, QString type,
                                 QString duration)
    : id(std::move(id)), symptom(std::move(symptom)), selected(selected), type(std::move(type)),
      duration(std::move(duration))
{
}

std::shared_ptr<Selectcomplaint> Selectcomplaint::makeNew()
{
    // A new row holds empty texts and false rather than absent values, so a form can show and edit
    // it at once.
    return std::make_shared<Selectcomplaint>(QString(), QString(), false, QString(), QString());
}

bool decodeSelectcomplaint(const QJsonObject &object, SelectcomplaintPtr *out, QString *error)
{
    auto row = std::make_shared<Selectcomplaint>();
    json::ObjectReader in(object);
    in.text("id", row->id);
    in.text("symptom", row->symptom);
    in.boolean("selected", row->selected);
    in.text("type", row->type);
    in.text("duration", row->duration);
    if (!in.finish(error))
        return false;
    *out = std::move(row);
    return true;
}

bool decodeComplaint(const QJsonObject &object, Complaint *out, QString *error)
{
    Complaint c;
    json::ObjectReader in(object);
    in.text("name", c.name);
    in.text("id", c.id);
    in.boolean("selected", c.selected);
    in.text("image_name", c.image_name);
    in.text("selected_complaint", c.selected_complaint);
    // The nested rows go through decodeSelectcomplaint element by element and come out as shared
    // pointers.
    in.objects<SelectcomplaintPtr>("Selectcomplaint", c.Selectcomplaint, decodeSelectcomplaint);
    if (!in.finish(error))
        return false;
    *out = std::move(c);
    return true;
}

Region regionFromDocument(const cloud::DocumentSnapshot &document)
{
    // Any value that is not text, including an absent key, becomes an empty text.
    const auto text = [&](const char *key) {
        const cloud::Value v = document.get(QLatin1String(key));
        return v.isString() ? v.toString() : QString();
    };
    Region region;
    region.image_name = text("image");
    region.name = text("name");

    const cloud::Value list = document.get(QStringLiteral("patient_symptoms"));
    QStringList symptoms;
    // An absent field or a non-list never passes isList(), so it takes the fallback below; an
    // empty list passes with no elements and stays empty.
    bool allTexts = list.isList();
    for (const cloud::Value &e : list.toList()) {
        // One non-text element rejects the whole list: ["Neck pain", 3] becomes {""}, not {"Neck
        // pain"}.
        if (!e.isString()) {
            allTexts = false;
            break;
        }
        symptoms.append(e.toString());
    }
    region.patient_symptoms = allTexts ? symptoms : QStringList{QString()};
    return region;
}

// Unlike regionFromDocument, this reads "image_name" rather than "image" and gives no fallbacks;
// *out changes only on success.
bool decodeRegion(const QJsonObject &object, Region *out, QString *error)
{
    Region r;
    json::ObjectReader in(object);
    in.text("image_name", r.image_name);
    in.text("name", r.name);
    in.textList("patient_symptoms", r.patient_symptoms);
    if (!in.finish(error))
        return false;
    *out = std::move(r);
    return true;
}

} // namespace model
