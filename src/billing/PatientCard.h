#pragma once

// The card look shared by the patient rows of the billing search, the defaulters and the props
// patient list: a white frame with a soft shadow (black, offset 0, blur 5, opacity 0.05) that
// does not clip its contents.

class QFrame;
class QLabel;
class QString;
class QWidget;

namespace billing {

// The row's card, filling the cell with a margin; `name` becomes its object name.
QFrame *makeCard(QWidget *cell, const char *name);

// Shows the application's image named `name` (an absent name looks up the empty one) in
// `imageView`; no image when there is none of that name.
void showNamedImage(QLabel *imageView, const QString &name, int side);

// "<name> (<sex>)" with the name isolated, absent parts as empty text.
QString nameWithSex(const QString &name, const QString &sex);

} // namespace billing
