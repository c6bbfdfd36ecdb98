/*
 * Builds the patient card rows that several lists share. makeCard gives a frame with a soft
 * shadow. makePatientCardRow puts a picture, the name over the patient id and an empty grid inside
 * that frame, and addCardColumn fills the grid one captioned column at a time. The caller adds the
 * grid to the row once its columns are in, then fills each row through showNamedImage and
 * nameWithSex.
 */
#include "PatientCard.h"

#include "ScreenChrome.h"

#include "platform/Images.h"
#include "platform/StoreText.h"

#include <QFrame>
#include <QGraphicsDropShadowEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace billing {

QFrame *makeCard(QWidget *cell, const char *name)
{
    // The row around the card shows the screen's ground.
    QPalette palette = cell->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Window));
    cell->setPalette(palette);
    auto *card = new QFrame(cell);
    card->setObjectName(QLatin1String(name));
    // This dynamic property lets a style sheet match the frame with [card="true"] and paint it as
    // a card.
    card->setProperty("card", true);
    auto *shadow = new QGraphicsDropShadowEffect(card);
    // An alpha of 0.05 × 255 = 12.75 rounds to 13, so the shadow is a faint black; offset 0
    // spreads it evenly on every side.
    shadow->setColor(QColor(0, 0, 0, qRound(0.05 * 255)));
    shadow->setOffset(0, 0);
    shadow->setBlurRadius(10); // Qt's radius is the full blur width: 5 on each side
    card->setGraphicsEffect(shadow);
    return card;
}

PatientCardRow makePatientCardRow(QWidget *cell)
{
    PatientCardRow r;
    auto *outer = new QVBoxLayout(cell);
    outer->setContentsMargins(4, 8, 4, 8);
    // The card fills the cell inside margins of 4 px at the sides and 8 px above and below.
    r.card = makeCard(cell, "borderview");
    outer->addWidget(r.card);
    r.row = new QHBoxLayout(r.card);
    r.row->setContentsMargins(16, 8, 20, 8);
    r.row->setSpacing(16);
    r.picture = new QLabel(r.card);
    r.picture->setObjectName(QStringLiteral("img_user"));
    r.picture->setFixedSize(64, 64);
    r.row->addWidget(r.picture);
    auto *who = new QVBoxLayout;
    who->setSpacing(4);
    r.name = plainLabel(r.card, "lbl_patientname", "name");
    r.patientId = plainLabel(r.card, "lbl_patientid", "caption");
    who->addWidget(r.name);
    who->addWidget(r.patientId);
    r.row->addLayout(who, 3);
    r.grid = new QGridLayout;
    r.grid->setHorizontalSpacing(24);
    r.grid->setVerticalSpacing(2);
    // The grid comes back empty and outside the row: the caller fills it with addCardColumn and
    // then adds it to r.row, which places it to the right of the name block.
    return r;
}

QLabel *addCardColumn(QWidget *card, QGridLayout *grid, int col, const QString &caption,
                      const char *valueName)
{
    // Every caption label shares the object name "caption" and only the value gets the caller's
    // name, so only values can be told apart by object name; captions sit in grid row 0 and values
    // in row 1.
    auto *title = plainLabel(card, "caption", "caption");
    title->setText(caption);
    QLabel *value = plainLabel(card, valueName, "value");
    grid->addWidget(title, 0, col);
    grid->addWidget(value, 1, col);
    return value;
}

void showNamedImage(QLabel *imageView, const QString &name, int side)
{
    // An empty name, or a name the image store lacks, clears the picture, so a reused cell never
    // keeps the previous row's image.
    if (!name.isEmpty() && platform::Images::exists(name))
        imageView->setPixmap(platform::Images::named(name, QSize(side, side)));
    else
        imageView->setPixmap(QPixmap());
}

QString nameWithSex(const QString &name, const QString &sex)
{
    // Only the name goes through platform::isolated, and both parts go through
    // displayableStoreText. For name "Name" and sex "F" the result is the isolated "Name" followed
    // by " (F)"; an empty sex still gives " ()".
    return platform::isolated(platform::displayableStoreText(name)) + QStringLiteral(" (") +
           platform::displayableStoreText(sex) + QStringLiteral(")");
}

} // namespace billing
