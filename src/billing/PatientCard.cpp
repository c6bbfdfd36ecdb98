#include "PatientCard.h"

#include "platform/Images.h"
#include "platform/StoreText.h"

#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QLabel>

namespace billing {

QFrame *makeCard(QWidget *cell, const char *name)
{
    // The row around the card shows the screen's ground.
    QPalette palette = cell->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    cell->setPalette(palette);
    auto *card = new QFrame(cell);
    card->setObjectName(QLatin1String(name));
    card->setProperty("card", true);
    auto *shadow = new QGraphicsDropShadowEffect(card);
    shadow->setColor(QColor(0, 0, 0, qRound(0.05 * 255)));
    shadow->setOffset(0, 0);
    shadow->setBlurRadius(10); // Qt's radius is the full blur width: 5 on each side
    card->setGraphicsEffect(shadow);
    return card;
}

void showNamedImage(QLabel *imageView, const QString &name, int side)
{
    if (!name.isEmpty() && platform::Images::exists(name))
        imageView->setPixmap(platform::Images::named(name, QSize(side, side)));
    else
        imageView->setPixmap(QPixmap());
}

QString nameWithSex(const QString &name, const QString &sex)
{
    return platform::isolated(platform::displayableStoreText(name)) + QStringLiteral(" (") +
           platform::displayableStoreText(sex) + QStringLiteral(")");
}

} // namespace billing
