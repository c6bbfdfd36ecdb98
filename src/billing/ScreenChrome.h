#pragma once

// The common frame of the billing and props screens: a title bar (optional back button, title,
// buttons on the right) and the look of their cards, grids and buttons.

#include <QString>

class QAbstractScrollArea;
class QBoxLayout;
class QHBoxLayout;
class QLabel;
class QPushButton;
class QVBoxLayout;
class QWidget;

namespace platform {
class TableView;
}

namespace billing {

// The stylesheet every screen here sets on itself.
QString screenStyleSheet();

struct TitleBar
{
    QHBoxLayout *layout = nullptr; // add right-side buttons here
    QPushButton *back = nullptr;   // null when the screen has no back action
    QLabel *title = nullptr;
};

// Adds the title bar at the top of `screenLayout`.
TitleBar addTitleBar(QWidget *screen, QVBoxLayout *screenLayout, const QString &title,
                     bool withBack);

// A touch-sized button of the title bar.
QPushButton *barButton(QWidget *parent, const char *objectName, const QString &text,
                       bool primary = false);

// Lets the screen's ground show between the cards of a card list.
void makeTransparent(QAbstractScrollArea *table);

// A frameless table named `objectName`.
platform::TableView *makeTable(QWidget *parent, const char *objectName);

// Lets touches on a card's children reach the card's row.
void transparentChildren(QWidget *widget);

// A plain-text label (store text goes through platform::setStoreText).
QLabel *plainLabel(QWidget *parent, const char *objectName, const char *role = nullptr);

} // namespace billing
