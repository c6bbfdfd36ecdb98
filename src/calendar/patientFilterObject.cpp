/*
 * Builds the fixed category table and maps a case category to its colour and badge colours. The
 * table is built once into a static list, and categoryColorHex indexes that list by category
 * number.
 */
#include "patientFilterObject.h"

#include "platform/Contrast.h"

#include "app/Extension.h"

namespace calendar {

QList<patientFilterObject> makeFilterArray()
{
    struct Row
    {
        const char *title;
        const char *name;
        const char *color;
    };
    static const Row rows[] = {
        {"A", "Show All", "3688D2"},          {"N", "New Patient", "375A22"},
        {"T1", "Therapy", "3688D2"},          {"AT", "Additional Therapy", "FE14E9"},
        {"DT1", "Double Therapy", "3688D2"},  {"TT1", "Triple Therapy", "3688D2"},
        {"C", "Consultation", "F9A504"},      {"REV", "Review", "F95D06"},
        {"NP", "Non Paying Case", "FED700"},  {"MT", "Missed Therapy", "98020C"},
        {"EXE", "Excercise Check", "00B5FF"}, {"YOGA", "General Yoga Excercises", "FF7E00"},
    };
    QList<patientFilterObject> result;
    // Ids start at 0 and rise by one per row, so a row's index equals its filterId.
    qint64 id = 0;
    for (const Row &row : rows) {
        result.append({id++, QString::fromUtf8(row.title), QString::fromUtf8(row.name),
                       QString::fromUtf8(row.color)});
    }
    return result;
}

QString categoryColorHex(std::optional<qint64> category)
{
    // Built on the first call only, then reused.
    static const QList<patientFilterObject> filters = makeFilterArray();
    // Category 4 reads row "AT" and gives "FE14E9". Category 0 ("Show All"), 12, a negative value
    // or no value all give the default.
    if (category && *category >= 1 && *category <= 11)
        return filters.at(int(*category)).color.value_or(kDefaultCategoryColor);
    return kDefaultCategoryColor;
}

QColor categoryColor(std::optional<qint64> category)
{
    return Extension::colorFromHex(categoryColorHex(category));
}

BadgeLook badgeLook(const QColor &categoryColor)
{
    const QColor white(Qt::white);
    const QColor dark(0x1F, 0x2D, 0x3D);
    // White is tried first, so it wins when both white and dark text reach the threshold.
    if (platform::contrastRatio(white, categoryColor) >= platform::kTextContrast)
        return {categoryColor, white};
    if (platform::contrastRatio(dark, categoryColor) >= platform::kTextContrast)
        return {categoryColor, dark};
    // The background gives way: darker, same hue, until white reads on it.
    return {platform::readableOn(categoryColor, white), white};
}

} // namespace calendar
