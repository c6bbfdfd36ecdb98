#pragma once

// The billing screens' fixture: the real window and store of AppFixture, demonstration
// resources written per test into a folder of their own, and the console lines a screen wrote.

#include "AppFixture.h"

#include "platform/ViewController.h"

#include <QStringList>

class BillingFixture : public AppFixture
{
public:
    // Warnings written since the test began.
    static QStringList &consoleLines();

protected:
    void SetUp() override;
    void TearDown() override;

    // Makes the resource `name` hold `json`.
    void writeResource(const QString &name, const QByteArray &json);
    // Presents the scene over a plain root screen and returns it loaded.
    template <class T> T *open(const QString &scene) { return qobject_cast<T *>(openScene(scene)); }
    platform::ViewController *openScene(const QString &scene);
    platform::ViewController *root() const { return m_root; }

private:
    QTemporaryDir m_resources;
    platform::ViewController *m_root = nullptr;
};
