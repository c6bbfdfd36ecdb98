#pragma once

#include "ChatRows.h"
#include "platform/TableViewCell.h"

class QLabel;

namespace messaging {

// One conversation of a chat list: a round picture, the name, the last message, its date and a
// round unread badge.
class chatHistoryTVCell : public platform::TableViewCell
{
    Q_OBJECT
public:
    explicit chatHistoryTVCell(QWidget *parent = nullptr);

    // The badge is hidden exactly when "count" is present and empty; a missing "count" leaves
    // an empty, visible badge. `fallbackImage` names the picture used when "image" is missing.
    void configure(const ChatRow &row, const QString &fallbackImage);

    QLabel *profileImage = nullptr;
    QLabel *name = nullptr;
    QLabel *lastMsg = nullptr;
    QLabel *date = nullptr;
    QLabel *numberOfMessagesNotSeen = nullptr;
};

} // namespace messaging
