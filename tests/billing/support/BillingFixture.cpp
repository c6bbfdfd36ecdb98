/*
 * Sets up the billing screens' test window. SetUp points the demonstration resources at a
 * temporary folder of the test's own. It then starts collecting Qt warnings into a shared list
 * while still passing every message on to the previous handler. Finally it installs a blank root
 * screen that scenes are presented over. TearDown restores the handler and clears the resource
 * folder before the base fixture tears down, undoing SetUp in reverse order.
 */
#include "support/BillingFixture.h"

#include "model/DemoResource.h"
#include "platform/MainWindow.h"
#include "platform/Storyboard.h"

#include <QFile>

namespace {

// Holds the handler that was installed before SetUp, so collect can chain to it and TearDown can
// put it back.
QtMessageHandler previousHandler = nullptr;

void collect(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type == QtWarningMsg)
        BillingFixture::consoleLines().append(message);
    if (previousHandler)
        previousHandler(type, context, message);
}

} // namespace

QStringList &BillingFixture::consoleLines()
{
    // A function-local static, so one list outlives every test. SetUp clears it.
    static QStringList lines;
    return lines;
}

void BillingFixture::SetUp()
{
    AppFixture::SetUp();
    ASSERT_TRUE(m_resources.isValid());
    model::setDemoResourceFolderForTesting(m_resources.path());
    consoleLines().clear();
    previousHandler = qInstallMessageHandler(collect);
    auto root = std::make_unique<platform::ViewController>();
    m_root = root.get();
    window()->setRootViewController(std::move(root));
}

void BillingFixture::TearDown()
{
    qInstallMessageHandler(previousHandler);
    model::setDemoResourceFolderForTesting({});
    AppFixture::TearDown();
}

void BillingFixture::writeResource(const QString &name, const QByteArray &json)
{
    QFile file(m_resources.filePath(name + QStringLiteral(".json")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(json);
}

platform::ViewController *BillingFixture::openScene(const QString &scene)
{
    auto vc = platform::Storyboard::main().instantiateViewController(scene);
    if (!vc)
        return nullptr;
    platform::ViewController *shown = vc.get();
    m_root->present(std::move(vc), false);
    platform::testing::drainEvents();
    return shown;
}
