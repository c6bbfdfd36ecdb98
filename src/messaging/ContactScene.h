#pragma once

#include <QString>

namespace platform {
class Storyboard;
}

namespace messaging {

// "contact"; its chat link goes to `chatHost` (the configuration's click-to-chat host).
void registerContactScene(platform::Storyboard &storyboard, const QString &chatHost);

} // namespace messaging
