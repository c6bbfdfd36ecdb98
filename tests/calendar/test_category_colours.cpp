// Every text drawn in a category colour reads at 4.5:1 or better against what is behind it,
// and every category keeps its own colour where it is shown (the stripe, the hue of its text).

#include "calendar/NameButton.h"
#include "calendar/patientFilterObject.h"

#include "app/Extension.h"
#include "platform/Contrast.h"

#include <gtest/gtest.h>

using namespace calendar;

namespace {

// For each of the 12 filters, every text and background pair drawn from its colour must reach
// kTextContrast. Each background must be opaque, and the name and badge must stay within 8 degrees
// of the category's hue.
TEST(CategoryColours, ContrastOfEveryTextAgainstItsChip)
{
    const QList<patientFilterObject> filters = makeFilterArray();
    ASSERT_EQ(filters.size(), 12);
    for (const patientFilterObject &f : filters) {
        // A filter with no colour of its own is checked with kDefaultCategoryColor.
        const QColor category = Extension::colorFromHex(f.color.value_or(kDefaultCategoryColor));
        SCOPED_TRACE(f.filterName.value_or(QString()).toStdString() + " " +
                     category.name().toStdString());
        struct Pair
        {
            const char *what;
            QColor text;
            QColor behind;
        };
        const BadgeLook badge = badgeLook(category);
        const std::vector<Pair> pairs = {
            {"name on its chip", NameButton::textColor(category), NameButton::chipColor(category)},
            {"name on its pressed chip", NameButton::textColor(category, true),
             NameButton::chipColor(category, true)},
            {"tick on the chip", NameButton::tickColor(category), NameButton::chipColor(category)},
            {"tick on the pressed chip", NameButton::tickColor(category, true),
             NameButton::chipColor(category, true)},
            {"badge letters", badge.text, badge.background},
        };
        for (const Pair &p : pairs) {
            SCOPED_TRACE(p.what);
            EXPECT_GE(platform::contrastRatio(p.text, p.behind), platform::kTextContrast)
                << p.text.name().toStdString() << " on " << p.behind.name().toStdString();
            // With a translucent background, the colour actually seen depends on the cell beneath
            // it, so the ratio computed here would not hold on screen.
            EXPECT_EQ(p.behind.alpha(), 255) << "a see-through chip depends on the cell";
        }
        // Still recognisably the category: the name keeps the category's hue.
        const int hue = category.hslHue();
        const int nameHue = NameButton::textColor(category).hslHue();
        // Hue distance wraps around the circle. For example, 355 and 5 are 10 apart: min(350, 360
        // − 350).
        const int apart = std::min(std::abs(hue - nameHue), 360 - std::abs(hue - nameHue));
        EXPECT_LE(apart, 8);
        const int badgeHue = badge.background.hslHue();
        EXPECT_LE(std::min(std::abs(hue - badgeHue), 360 - std::abs(hue - badgeHue)), 8);
    }
}

// The ratio must not depend on argument order, so every pair is checked both ways. Black on white
// gives 21 and a colour against itself gives 1.
TEST(CategoryColours, ContrastRatioOfKnownPairs)
{
    struct Case
    {
        QColor a, b;
        double ratio;
    };
    for (const Case &c : std::vector<Case>{{Qt::black, Qt::white, 21.0},
                                           {Qt::white, Qt::white, 1.0},
                                           {QColor("#777777"), Qt::white, 4.48},
                                           {QColor("#FED700"), Qt::white, 1.41}}) {
        SCOPED_TRACE(c.a.name().toStdString());
        EXPECT_NEAR(platform::contrastRatio(c.a, c.b), c.ratio, 0.01);
        EXPECT_NEAR(platform::contrastRatio(c.b, c.a), c.ratio, 0.01);
    }
}

} // namespace
