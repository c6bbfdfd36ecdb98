#pragma once

// The white rounded card that the day board's popups show over their dimmed backdrop, with the
// touch-sized buttons they share.

#include <QFrame>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace platform {
class ViewController;
}

namespace dayboard {

class PopupCard : public QFrame
{
    Q_OBJECT
public:
    // Centres a new card of `width` in `popup` (which keeps it as a child) and dims the popup's
    // backdrop (black at alpha 0.6).
    PopupCard(platform::ViewController *popup, int width);

    QVBoxLayout *body() const { return m_body; }
    // Moves the card up by `offset` pixels from the centre (0: centred).
    void setVerticalOffset(int offset);

    static QLabel *makeTitle(const QString &text, QWidget *parent);
    static QPushButton *makePrimaryButton(const QString &title, const QString &objectName,
                                          QWidget *parent);
    static QPushButton *makeSecondaryButton(const QString &title, const QString &objectName,
                                            QWidget *parent);
    // A radio-like choice row: icon "select"/"unselect" on the left, title on the right.
    static QPushButton *makeChoiceButton(const QString &title, const QString &objectName,
                                         QWidget *parent);
    static void setChoiceSelected(QPushButton *button, bool selected);

private:
    QVBoxLayout *m_outer = nullptr;
    QVBoxLayout *m_body = nullptr;
};

} // namespace dayboard
