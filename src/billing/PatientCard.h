#pragma once

// The card look shared by the patient rows of the billing search, the defaulters and the props
// patient list: a white frame with a soft shadow (black, offset 0, blur 5, opacity 0.05) that
// does not clip its contents.

class QFrame;
class QGridLayout;
class QHBoxLayout;
class QLabel;
class QString;
class QWidget;

namespace billing {

// The row's card, filling the cell with a margin; `name` becomes its object name.
QFrame *makeCard(QWidget *cell, const char *name);

// The patient row of the billing search and the props patient list: a card holding a 64 px
// picture, the name over the patient id, and a grid of captioned columns.
struct PatientCardRow
{
    QFrame *card = nullptr;
    QHBoxLayout *row = nullptr;
    QLabel *picture = nullptr;
    QLabel *name = nullptr;
    QLabel *patientId = nullptr;
    QGridLayout *grid = nullptr; // added to the row by the caller, after its columns
};
PatientCardRow makePatientCardRow(QWidget *cell);

// A caption over a value in column `col` of the card's grid; returns the value label.
QLabel *addCardColumn(QWidget *card, QGridLayout *grid, int col, const QString &caption,
                      const char *valueName);

// Shows the application's image named `name` (an absent name looks up the empty one) in
// `imageView`; no image when there is none of that name.
void showNamedImage(QLabel *imageView, const QString &name, int side);

// "<name> (<sex>)" with the name isolated, absent parts as empty text.
QString nameWithSex(const QString &name, const QString &sex);

} // namespace billing
