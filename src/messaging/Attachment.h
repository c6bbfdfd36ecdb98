#pragma once

#include <QFrame>

class QPushButton;

namespace messaging {

// The attachment panel of the chats: it slides in along the bottom edge; its one button closes
// it.
class Attachment : public QFrame
{
    Q_OBJECT
public:
    explicit Attachment(QWidget *parent = nullptr);

    QPushButton *button = nullptr;
};

} // namespace messaging
