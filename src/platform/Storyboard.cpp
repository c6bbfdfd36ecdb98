/*
 * Keeps one registry of named storyboards for the whole process, each mapping identifiers to scene
 * factories and segue handlers. named() creates a board on first use, and its reference stays
 * valid because the map owns each board through a unique_ptr. instantiateViewController() runs a
 * factory and stamps the new screen with its storyboard and a default object name, while
 * performSegue() looks up a handler and calls it. Registering an identifier again replaces the
 * earlier entry, and clear() empties both tables but leaves the board alive.
 */
#include "Storyboard.h"

#include "ViewController.h"

#include <QLoggingCategory>
#include <map>

namespace platform {

Storyboard::Storyboard(const QString &name) : m_name(name) {}

Storyboard &Storyboard::main()
{
    return named(QStringLiteral("Main"));
}

Storyboard &Storyboard::named(const QString &name)
{
    // Storyboards live for the process; screens keep plain pointers to them.
    static std::map<QString, std::unique_ptr<Storyboard>> boards;
    // operator[] inserts an empty slot on the first lookup, so a second call with the same name
    // finds the board made by the first.
    auto &slot = boards[name];
    if (!slot)
        slot = std::make_unique<Storyboard>(name);
    return *slot;
}

void Storyboard::registerScene(const QString &identifier, SceneFactory factory)
{
    m_scenes.insert(identifier, std::move(factory));
}

QStringList Storyboard::sceneIdentifiers() const
{
    QStringList identifiers = m_scenes.keys();
    identifiers.sort();
    return identifiers;
}

std::unique_ptr<ViewController> Storyboard::instantiateViewController(const QString &identifier)
{
    const auto it = m_scenes.constFind(identifier);
    // A registered but empty factory counts as missing, so an empty std::function is never called.
    if (it == m_scenes.constEnd() || !*it) {
        qWarning("Storyboard %s: no scene \"%s\"", qUtf8Printable(m_name),
                 qUtf8Printable(identifier));
        return nullptr;
    }
    std::unique_ptr<ViewController> vc = (*it)();
    if (vc) {
        vc->m_storyboard = this;
        // A name the factory already set is kept; otherwise the scene identifier becomes the name,
        // so a scene "Login" gives a screen named "Login".
        if (vc->objectName().isEmpty())
            vc->setObjectName(identifier);
    }
    return vc;
}

void Storyboard::registerSegue(const QString &identifier, SegueHandler handler)
{
    m_segues.insert(identifier, std::move(handler));
}

bool Storyboard::performSegue(const QString &identifier, ViewController *source, QObject *sender)
{
    const auto it = m_segues.constFind(identifier);
    if (it == m_segues.constEnd() || !*it) {
        qWarning("Storyboard %s: no segue \"%s\"", qUtf8Printable(m_name),
                 qUtf8Printable(identifier));
        return false;
    }
    // A copy: the handler may replace the segue table (e.g. by switching storyboards).
    const SegueHandler handler = *it;
    handler(source, sender);
    return true;
}

void Storyboard::clear()
{
    m_scenes.clear();
    m_segues.clear();
}

} // namespace platform
