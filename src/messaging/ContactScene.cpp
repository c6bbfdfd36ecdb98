/*
 * Registers the "contact" scene with a factory that captures chatHost by value, so each contact
 * screen built later uses this host.
 */
#include "ContactScene.h"

#include "contactPersonViewController.h"

#include "platform/Storyboard.h"

namespace messaging {

void registerContactScene(platform::Storyboard &storyboard, const QString &chatHost)
{
    storyboard.registerScene(QStringLiteral("contact"), [chatHost] {
        return std::unique_ptr<platform::ViewController>(
            std::make_unique<contactPersonViewController>(chatHost));
    });
}

} // namespace messaging
