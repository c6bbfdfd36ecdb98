/*
 * Both callbacks are moved into the returned closure, which owns them from then on. Either
 * callback may be empty, in which case it is skipped.
 */
#include "RuleRefusal.h"

#include "model/AppointmentRules.h"
#include "platform/AlertController.h"
#include "platform/ViewController.h"

#include <QDebug>

namespace app {

cloud::Completion onRuleRefusal(const QString &action,
                                std::function<void(const QString &message)> refused,
                                cloud::Completion answered)
{
    return [action, refused = std::move(refused),
            answered = std::move(answered)](const cloud::Error *error) {
        if (!model::AppointmentRules::isRefusal(error)) {
            if (answered)
                answered(error);
            return;
        }
        qInfo().noquote() << action + QStringLiteral(" refused: ") + error->message;
        if (refused)
            refused(error->message);
    };
}

void sayRefusal(platform::ViewController *screen, const QString &message)
{
    if (!screen)
        return;
    // A null screen gives no alert. Otherwise present takes ownership of the alert.
    auto alert = std::make_unique<platform::AlertController>(QStringLiteral("Hey!"), message);
    alert->addAction(QStringLiteral("OK"));
    screen->present(std::move(alert), true);
}

} // namespace app
