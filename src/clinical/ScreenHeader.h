#pragma once

// The title bar of the record screens: a back button at the left, the title in the middle and
// room for one action at the right.

#include <QString>
#include <QWidget>

class QHBoxLayout;
class QPushButton;

namespace clinical {

class ScreenHeader : public QWidget
{
    Q_OBJECT
public:
    ScreenHeader(const QString &title, QWidget *parent);
    QPushButton *backButton() const { return m_back; }
    // Adds a button at the right end.
    QPushButton *addAction(const QString &title, const QString &objectName);
    // Adds a widget that is no button (a badge) at the right end.
    void addTrailing(QWidget *widget);

private:
    QHBoxLayout *m_row = nullptr;
    QPushButton *m_back = nullptr;
};

} // namespace clinical
