/*
 * Test screens for the platform's view controllers. RecordingScreen appends "name:hook" to a log
 * it shares with the test each time one of its life-cycle hooks runs, so a test can compare the
 * exact order of calls across several screens. OtherScreen adds nothing and serves as a second,
 * unrelated class.
 */
#pragma once

// A screen that writes its life-cycle calls into a shared log ("name:hook").

#include "platform/ViewController.h"

#include <QStringList>
#include <memory>

namespace platformtest {

class RecordingScreen : public platform::ViewController
{
    Q_OBJECT
public:
    RecordingScreen(const QString &name, std::shared_ptr<QStringList> log)
        : m_name(name), m_log(std::move(log))
    {
        // The object name is the screen's name, so tests can tell screens apart through the base
        // class by objectName().
        setObjectName(name);
    }
    QString name() const { return m_name; }

protected:
    void viewDidLoad() override { note("load"); }
    void viewWillAppear() override { note("willAppear"); }
    void viewDidAppear() override { note("didAppear"); }
    void viewWillDisappear() override { note("willDisappear"); }
    void viewDidDisappear() override { note("didDisappear"); }

private:
    void note(const char *hook)
    {
        // A null log is allowed, and the screen then records nothing. Scenes built without a log
        // depend on this.
        if (m_log)
            m_log->append(m_name + ":" + QLatin1String(hook));
    }
    QString m_name;
    std::shared_ptr<QStringList> m_log;
};

class OtherScreen : public platform::ViewController
{
    Q_OBJECT
};

} // namespace platformtest
