#pragma once

// The integer tag of a control (the "tag" property; 0 when unset), by which shared rows tell
// their owner which row a control belongs to.

#include <QObject>
#include <QVariant>

inline int viewTag(const QObject *control)
{
    return control ? control->property("tag").toInt() : 0;
}

inline void setViewTag(QObject *control, int tag)
{
    if (control)
        control->setProperty("tag", tag);
}
