/*
 * Builds the settings screen in viewDidLoad: a heading, a two-column grid of four menu cards, and
 * a log-out button pushed to the bottom by a stretch. Each card calls its own member function, and
 * each of those opens a storyboard scene through openScene. openScene presents the scene only when
 * its class, or one of that class's bases, has the expected name once any namespace is ignored.
 * Log out runs the "logout" segue instead. The constructor sets only the title and the tab item.
 */
#include "SettingsVC.h"

#include "platform/Images.h"
#include "platform/Storyboard.h"

#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

SettingsVC::SettingsVC(QWidget *parent) : platform::ViewController(parent)
{
    setObjectName(QStringLiteral("SettingsVC"));
    setTitle(tr("Settings"));
    setTabBarItem({tr("Settings"), platform::Images::icon(QStringLiteral("tab_settings")), 3});
}

void SettingsVC::viewDidLoad()
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(48, 36, 48, 36);
    layout->setSpacing(20);

    auto *heading = new QLabel(tr("Settings"), this);
    heading->setObjectName(QStringLiteral("screenTitle"));
    layout->addWidget(heading);

    auto *section = new QLabel(tr("Patient messages and billing"), this);
    section->setObjectName(QStringLiteral("sectionTitle"));
    layout->addWidget(section);

    auto *grid = new QGridLayout;
    grid->setSpacing(20);
    layout->addLayout(grid);

    // The table keeps each card's object name, text, icon and handler together, and the member
    // pointers let a single loop connect every card.
    struct Entry
    {
        const char *name;
        QString title;
        QString detail;
        const char *image;
        void (SettingsVC::*action)();
    };
    const Entry entries[] = {
        {"btn_sendmassSMS", tr("Send SMS"), tr("Text a message to many patients"), "sms",
         &SettingsVC::sendmassSMS},
        {"btn_sendmasschat", tr("Send chat"), tr("A chat message to many patients"), "chat",
         &SettingsVC::sendmasschat},
        {"btn_sendmassemail", tr("Send e-mail"), tr("An e-mail to many patients"), "email",
         &SettingsVC::sendmassemail},
        {"btn_defaulters", tr("Defaulters"), tr("Patients with payments due"), "defaulters",
         &SettingsVC::defaulters},
    };
    int i = 0;
    for (const Entry &e : entries) {
        auto *b = new QPushButton(this);
        b->setObjectName(QString::fromLatin1(e.name));
        b->setProperty("menuCard", true);
        b->setText(e.title + QLatin1Char('\n') + e.detail);
        b->setIcon(platform::Images::icon(QString::fromLatin1(e.image)));
        b->setIconSize(QSize(40, 40));
        b->setMinimumHeight(110);
        // Card i goes to row i/2, column i%2: SMS and chat fill row 0, e-mail and defaulters fill
        // row 1.
        grid->addWidget(b, i / 2, i % 2);
        connect(b, &QPushButton::clicked, this, e.action);
        ++i;
    }
    layout->addStretch(1);

    auto *logoutButton = new QPushButton(tr("Log out"), this);
    logoutButton->setObjectName(QStringLiteral("btn_logout"));
    logoutButton->setProperty("destructive", true);
    logoutButton->setMinimumHeight(56);
    logoutButton->setMaximumWidth(320);
    layout->addWidget(logoutButton, 0, Qt::AlignLeft);
    connect(logoutButton, &QPushButton::clicked, this, &SettingsVC::logout);
}

namespace {

// Screens live in their subsystem's namespace: compare the class name without it.
bool isA(const QObject *object, const char *className)
{
    const QByteArray wanted(className);
    for (const QMetaObject *meta = object->metaObject(); meta; meta = meta->superClass()) {
        const QByteArray name(meta->className());
        // Example: for "DefaultersVC", a class named "x::DefaultersVC" matches, but
        // "MyDefaultersVC" does not, because the suffix must begin with "::".
        if (name == wanted || name.endsWith("::" + wanted))
            return true;
    }
    return false;
}

} // namespace

void SettingsVC::openScene(const QString &identifier, const char *className)
{
    platform::Storyboard *board = &storyboardOrMain();
    std::unique_ptr<platform::ViewController> vc = board->instantiateViewController(identifier);
    // A missing scene or an unexpected class leaves the screen unchanged, and the unique_ptr frees
    // any instance that was created.
    if (!vc || !isA(vc.get(), className))
        return;
    present(std::move(vc), true);
}

void SettingsVC::sendmassSMS()
{
    openScene(QStringLiteral("sendsms"), "SendMassSMSVC");
}

void SettingsVC::defaulters()
{
    openScene(QStringLiteral("defaulters"), "DefaultersVC");
}

void SettingsVC::sendmasschat()
{
    // Chat and e-mail use the same expected class as SMS, each under its own scene identifier.
    openScene(QStringLiteral("sendmasschat"), "SendMassSMSVC");
}

void SettingsVC::sendmassemail()
{
    openScene(QStringLiteral("sendemail"), "SendMassSMSVC");
}

void SettingsVC::logout()
{
    performSegue(QStringLiteral("logout"), this);
}
