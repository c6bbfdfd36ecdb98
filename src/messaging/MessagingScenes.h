#pragma once

namespace platform {
class Storyboard;
}

namespace messaging {

// Registers "internalChatVC", "PatientChatVC", "message_preferance" and the mass-message scenes
// "sendsms", "sendmasschat" and "sendemail".
void registerMessagingScenes(platform::Storyboard &storyboard);

} // namespace messaging
