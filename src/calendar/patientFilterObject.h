#pragma once

// The category filter of the week calendar and the colour of each case category.

#include <QColor>
#include <QList>
#include <QString>

#include <optional>

namespace calendar {

struct patientFilterObject
{
    std::optional<qint64> filterId; // the category it selects; 0 selects all
    std::optional<QString> filterTitle;
    std::optional<QString> filterName;
    std::optional<QString> color; // RRGGBB
};

inline const QString kDefaultCategoryColor = QStringLiteral("3688D2");
inline const QString kSelectedCellColor = QStringLiteral("93C6F4");

// The twelve rows in order; row index = filterId.
QList<patientFilterObject> makeFilterArray();

// "RRGGBB" of a case category: its filter row's colour for 1..11, the default otherwise.
QString categoryColorHex(std::optional<qint64> category);
QColor categoryColor(std::optional<qint64> category);

// The filter list's badge of a category colour: white letters where they read at 4.5:1, else
// dark ones, else white on the colour darkened just enough.
struct BadgeLook
{
    QColor background;
    QColor text;
};
BadgeLook badgeLook(const QColor &categoryColor);

} // namespace calendar
