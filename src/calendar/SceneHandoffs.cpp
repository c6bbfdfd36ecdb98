#include "SceneHandoffs.h"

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
    return chooser && binder() && binder()(chooser, delegate);
}

int tagOf(const QObject *button)
{
    return button ? button->property("tag").toInt() : 0;
}

void setTag(QObject *button, int tag)
{
    if (button)
        button->setProperty("tag", tag);
}

} // namespace calendar
