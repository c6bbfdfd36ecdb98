/*
 * Keeps two process-wide hooks, each held in a function-local static and replaced by its setter.
 * The page-chooser binder reports whether it bound anything. The contact hand-off sets Qt
 * properties first and then calls its binder, if one is installed.
 */
#include "SceneHandoffs.h"

#include "platform/ViewController.h"

#include <QObject>
#include <QVariant>

namespace calendar {

static PageChooserBinder &binder()
{
    static PageChooserBinder instance;
    return instance;
}

void setPageChooserBinder(PageChooserBinder b)
{
    binder() = std::move(b);
}

bool bindPageChooser(platform::ViewController *chooser, pageChoserDelegate *delegate)
{
    // A null chooser or an empty binder both give false, the same as a binder that declines the
    // scene.
    return chooser && binder() && binder()(chooser, delegate);
}

static ContactBinder &contactBinder()
{
    static ContactBinder instance;
    return instance;
}

void setContactBinder(ContactBinder b)
{
    contactBinder() = std::move(b);
}

void handContact(platform::ViewController *contact, const std::optional<QString> &number,
                 const std::optional<QString> &mail)
{
    if (!contact)
        return;
    if (number)
        contact->setProperty("contact_number", *number);
    if (mail)
        contact->setProperty("patient_mail", *mail);
    if (contactBinder())
        contactBinder()(contact, number, mail);
}

} // namespace calendar
