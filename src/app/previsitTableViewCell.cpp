/*
 * Builds one complaint row as three stacked lines: a complaint button beside a close button, a
 * duration field with four unit buttons, and a severity slider with its value label. The unit
 * buttons carry view tags 1 to 4 in the order Day, Week, Month, Year, which unitOfTag turns back
 * into a unit name. setUnit marks the chosen button and records the unit for activeUnit. holding()
 * walks up from any control to its row, and showSeverity places the value label over the slider's
 * handle. The constructor connects no signals; whoever uses the row connects the controls.
 */
#include "previsitTableViewCell.h"
#include "ViewTag.h"

#include "platform/Images.h"
#include "platform/TouchSlider.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QVBoxLayout>

previsitTableViewCell::previsitTableViewCell(QWidget *parent) : platform::TableViewCell(parent)
{
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(12, 8, 12, 8);
    column->setSpacing(8);

    auto *top = new QHBoxLayout;
    btn_complaint = new QPushButton(this);
    btn_complaint->setObjectName(QStringLiteral("btn_complaint"));
    btn_complaint->setFixedHeight(48);
    btn_complaint->setIcon(platform::Images::icon(QStringLiteral("down_arrow")));
    // With a right-to-left layout direction, the arrow icon is drawn on the right of the
    // left-aligned text.
    btn_complaint->setLayoutDirection(Qt::RightToLeft);
    btn_complaint->setStyleSheet(QStringLiteral(
        "QPushButton { background: white; border: 1px solid #8E8E93; border-radius: 10px;"
        " font-size: 16px; text-align: left; padding-left: 12px; }"));
    btn_close = new QPushButton(QStringLiteral("\u2715"), this);
    btn_close->setObjectName(QStringLiteral("btn_close"));
    btn_close->setFixedSize(48, 48);
    top->addWidget(btn_complaint, 1);
    top->addWidget(btn_close);
    column->addLayout(top);

    auto *duration = new QHBoxLayout;
    txt_duration = new QLineEdit(this);
    txt_duration->setObjectName(QStringLiteral("txt_duration"));
    txt_duration->setFixedSize(90, 44);
    txt_duration->setTextMargins(10, 0, 0, 0);
    txt_duration->setStyleSheet(QStringLiteral(
        "QLineEdit { border: 1px solid #8E8E93; border-radius: 10px; font-size: 16px; }"));
    duration->addWidget(txt_duration);
    // Tags follow the loop order below, giving Day = 1, Week = 2, Month = 3 and Year = 4, which is
    // exactly the mapping unitOfTag expects. Reordering the pairs would change what the tags mean.
    int tag = 1;
    // The pairs hold the addresses of the member pointers, so assigning through them fills
    // btn_day, btn_week, btn_month and btn_year.
    for (auto [button, title] : {std::pair{&btn_day, "Day"}, std::pair{&btn_week, "Week"},
                                 std::pair{&btn_month, "Month"}, std::pair{&btn_year, "Year"}}) {
        *button = new QPushButton(QString::fromLatin1(title), this);
        (*button)->setObjectName(QStringLiteral("btn_") + QString::fromLatin1(title).toLower());
        (*button)->setFlat(true);
        (*button)->setFixedHeight(44);
        setViewTag(*button, tag++);
        duration->addWidget(*button);
    }
    duration->addStretch();
    column->addLayout(duration);

    view_severity = new QWidget(this);
    view_severity->setObjectName(QStringLiteral("view_severity"));
    auto *severity = new QHBoxLayout(view_severity);
    severity->setContentsMargins(0, 0, 0, 0);
    slider = new platform::TouchSlider(Qt::Horizontal, view_severity);
    slider->setObjectName(QStringLiteral("slider"));
    // Severity runs from 0 to 10 inclusive.
    slider->setRange(0, 10);
    lbl_severity_level = new QLabel(view_severity);
    lbl_severity_level->setObjectName(QStringLiteral("lbl_severity_level"));
    lbl_severity_level->setTextFormat(Qt::PlainText);
    severity->addWidget(new QLabel(QStringLiteral("Severity"), view_severity));
    severity->addWidget(slider, 1);
    severity->addWidget(lbl_severity_level);
    column->addWidget(view_severity);
    // A new row starts with every unit button shown as "inactive" and activeUnit() empty.
    setUnit(QString());
}

void previsitTableViewCell::setUnit(const QString &type)
{
    // m_unit is cleared first, so a type that matches no unit leaves activeUnit() empty. The
    // comparison is case-sensitive: setUnit("Week") activates btn_week and stores "Week", while
    // setUnit("week") activates nothing.
    m_unit.clear();
    for (auto [button, unit] : {std::pair{btn_year, "Year"}, std::pair{btn_week, "Week"},
                                std::pair{btn_month, "Month"}, std::pair{btn_day, "Day"}}) {
        const bool on = type == QLatin1String(unit);
        if (on)
            m_unit = type;
        button->setIcon(
            platform::Images::icon(on ? QStringLiteral("active") : QStringLiteral("inactive")));
        // The "imageName" property stores the same name as the icon, so the button's current state
        // can be read back from it.
        button->setProperty("imageName",
                            on ? QStringLiteral("active") : QStringLiteral("inactive"));
    }
}

QString previsitTableViewCell::activeUnit() const
{
    return m_unit;
}

previsitTableViewCell *previsitTableViewCell::holding(QWidget *control)
{
    // The walk starts at the control itself and follows parentWidget() upward. A null control, or
    // one that is not inside a row, yields null.
    for (QWidget *w = control; w; w = w->parentWidget())
        if (auto *cell = qobject_cast<previsitTableViewCell *>(w))
            return cell;
    return nullptr;
}

QString previsitTableViewCell::unitOfTag(int tag)
{
    // Any tag other than 1, 2 or 3, including 0 or 5, maps to "Year".
    return tag == 1   ? QStringLiteral("Day")
           : tag == 2 ? QStringLiteral("Week")
           : tag == 3 ? QStringLiteral("Month")
                      : QStringLiteral("Year");
}

void previsitTableViewCell::showSeverity(QLabel *label, QSlider *slider, int value)
{
    label->setText(QString::number(value) + QLatin1Char(' '));
    // The option copies the slider's current state, so the style reports where the handle is drawn
    // for this particular value.
    QStyleOptionSlider option;
    option.initFrom(slider);
    option.orientation = slider->orientation();
    option.minimum = slider->minimum();
    option.maximum = slider->maximum();
    option.sliderPosition = slider->value();
    option.sliderValue = slider->value();
    const QRect thumb = slider->style()->subControlRect(QStyle::CC_Slider, &option,
                                                        QStyle::SC_SliderHandle, slider);
    // The handle's top-left corner is mapped into the label's parent, and the label is placed 15
    // pixels to its right with its y unchanged. For example, a handle at x = 40 in a slider placed
    // at x = 100 in that parent puts the label at x = 155. mapTo requires the label's parent to be
    // an ancestor of the slider.
    label->move(slider->mapTo(label->parentWidget(), thumb.topLeft()).x() + 15, label->y());
}
