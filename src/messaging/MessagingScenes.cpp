/*
 * Registers the messaging scenes by name: the two chats and the message preference screen by type,
 * and three bulk-sending scenes that each build a SendMassSMSVC on a different channel.
 */
#include "MessagingScenes.h"

#include "PatientChatVC.h"
#include "SendMassSMSVC.h"
#include "internalChatVC.h"
#include "messagePreferanceViewController.h"

#include "platform/Storyboard.h"

namespace messaging {

void registerMessagingScenes(platform::Storyboard &storyboard)
{
    storyboard.registerScene<internalChatVC>(QStringLiteral("internalChatVC"));
    storyboard.registerScene<PatientChatVC>(QStringLiteral("PatientChatVC"));
    storyboard.registerScene<messagePreferanceViewController>(QStringLiteral("message_preferance"));
    const struct
    {
        const char *scene;
        SendMassSMSVC::Channel channel;
    } mass[] = {{"sendsms", SendMassSMSVC::Channel::TextMessage},
                {"sendmasschat", SendMassSMSVC::Channel::Chat},
                {"sendemail", SendMassSMSVC::Channel::Email}};
    for (const auto &m : mass) {
        // Copying the channel out gives each factory its own value, not a reference into the
        // loop's local table.
        const SendMassSMSVC::Channel channel = m.channel;
        storyboard.registerScene(QString::fromLatin1(m.scene), [channel] {
            return std::unique_ptr<platform::ViewController>(
                std::make_unique<SendMassSMSVC>(channel));
        });
    }
}

} // namespace messaging
