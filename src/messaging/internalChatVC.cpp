/*
 * Builds the staff chat screen on ChatScreen with the staff conversation list, a title and a tab
 * item.
 */
#include "internalChatVC.h"

#include "platform/Images.h"

namespace messaging {

internalChatVC::internalChatVC(QWidget *parent)
    : ChatScreen(staffConversations(), QStringLiteral("chat_staff"), parent)
{
    setTitle(tr("Staff chat"));
    setTabBarItem({tr("Staff chat"), platform::Images::icon(QStringLiteral("chat")), 0});
}

} // namespace messaging
