#include "MessagingScenes.h"

#include "PatientChatVC.h"
#include "internalChatVC.h"
#include "messagePreferanceViewController.h"

#include "platform/Storyboard.h"

namespace messaging {

void registerMessagingScenes(platform::Storyboard &storyboard)
{
    storyboard.registerScene<internalChatVC>(QStringLiteral("internalChatVC"));
    storyboard.registerScene<PatientChatVC>(QStringLiteral("PatientChatVC"));
    storyboard.registerScene<messagePreferanceViewController>(QStringLiteral("message_preferance"));
}

} // namespace messaging
