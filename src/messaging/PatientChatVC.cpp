/*
 * Builds the patient chat screen on ChatScreen with the patient conversation list, a title and a
 * tab item.
 */
#include "PatientChatVC.h"

#include "platform/Images.h"

namespace messaging {

PatientChatVC::PatientChatVC(QWidget *parent)
    : ChatScreen(patientConversations(), QStringLiteral("chat_patient"), parent)
{
    setTitle(tr("Patient chat"));
    setTabBarItem({tr("Patient chat"), platform::Images::icon(QStringLiteral("chat")), 0});
}

} // namespace messaging
