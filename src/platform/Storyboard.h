#pragma once

// Scene registry: screens are built by identifier, as the app's screens expect of a storyboard.
// Each subsystem registers its scenes (usually at start-up, e.g. from an init function of its
// library) and segues; screens instantiate each other by identifier without including each
// other's headers.

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

namespace platform {

class ViewController;

class Storyboard
{
public:
    using SceneFactory = std::function<std::unique_ptr<ViewController>()>;
    // Performs what the segue does (present, push, switch the window's root ...). source is the
    // screen that performs it, sender what it was given (may be nullptr).
    using SegueHandler = std::function<void(ViewController *source, QObject *sender)>;

    explicit Storyboard(const QString &name);
    Storyboard(const Storyboard &) = delete;
    Storyboard &operator=(const Storyboard &) = delete;

    // The storyboard "Main". Lives for the whole process.
    static Storyboard &main();
    // The storyboard of that name, created empty on first use; lives for the whole process.
    static Storyboard &named(const QString &name);

    QString name() const { return m_name; }

    // Registers (or replaces) a scene.
    void registerScene(const QString &identifier, SceneFactory factory);
    template <class T> void registerScene(const QString &identifier)
    {
        registerScene(identifier,
                      []() -> std::unique_ptr<ViewController> { return std::make_unique<T>(); });
    }
    bool hasScene(const QString &identifier) const { return m_scenes.contains(identifier); }
    // Every registered scene's identifier, sorted.
    QStringList sceneIdentifiers() const;

    // A new screen of the scene, owned by the caller (hand it to present(), pushViewController()
    // or setRootViewController(), which take ownership). nullptr when the identifier is unknown;
    // the caller then does nothing. storyboard() of the new screen is this storyboard. Its view
    // is not loaded yet, so properties can be set before it is shown.
    std::unique_ptr<ViewController> instantiateViewController(const QString &identifier);

    // As above, but nullptr also when the scene is not a T (the screen is then deleted).
    template <class T> std::unique_ptr<T> instantiate(const QString &identifier)
    {
        std::unique_ptr<ViewController> vc = instantiateViewController(identifier);
        if (T *typed = dynamic_cast<T *>(vc.get())) {
            vc.release();
            return std::unique_ptr<T>(typed);
        }
        return nullptr;
    }

    // Registers (or replaces) a segue.
    void registerSegue(const QString &identifier, SegueHandler handler);
    bool hasSegue(const QString &identifier) const { return m_segues.contains(identifier); }
    // Runs the segue; false (with a warning, nothing else) when it is not registered.
    bool performSegue(const QString &identifier, ViewController *source, QObject *sender);

    // Removes every scene and segue; for tests.
    void clear();

private:
    QString m_name;
    QHash<QString, SceneFactory> m_scenes;
    QHash<QString, SegueHandler> m_segues;
};

} // namespace platform
