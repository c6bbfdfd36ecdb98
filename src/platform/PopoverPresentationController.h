#pragma once

#include <QColor>
#include <QFlags>
#include <QPointer>
#include <QRect>
#include <QWidget>

namespace platform {

class ViewController;

enum class PopoverArrowDirection { Up = 1, Down = 2, Left = 4, Right = 8 };
Q_DECLARE_FLAGS(PopoverArrowDirections, PopoverArrowDirection)
Q_DECLARE_OPERATORS_FOR_FLAGS(PopoverArrowDirections)

// Told about popovers that the user closes by tapping outside them. Programmatic dismissals
// tell it nothing. Not owned; when the delegate is a QObject it is tracked and a destroyed
// delegate is simply not called.
class PopoverPresentationDelegate
{
public:
    virtual ~PopoverPresentationDelegate() = default;
    // Return false to keep the popover open on an outside tap.
    virtual bool popoverShouldDismiss(ViewController *popover)
    {
        Q_UNUSED(popover);
        return true;
    }
    // After an outside tap closed the popover (its disappear hooks have run).
    virtual void popoverDidDismiss(ViewController *popover) { Q_UNUSED(popover); }
};

// Where and how a screen presented with ModalPresentationStyle::Popover is shown. Set it up
// before present(). The popover has the screen's preferredContentSize and is placed at
// sourceRect (in sourceView coordinates; a null rect means the whole sourceView): centred on it
// when no arrow direction is permitted, else below it (Up), above it (Down), right of it (Left)
// or left of it (Right), whichever is permitted and fits first; always kept inside the window.
class PopoverPresentationController
{
public:
    QWidget *sourceView() const { return m_sourceView; }
    void setSourceView(QWidget *view) { m_sourceView = view; }
    QRect sourceRect() const { return m_sourceRect; }
    void setSourceRect(const QRect &rect) { m_sourceRect = rect; }
    // Default: every direction. An empty set centres the popover on its source rectangle.
    PopoverArrowDirections permittedArrowDirections() const { return m_arrows; }
    void setPermittedArrowDirections(PopoverArrowDirections arrows) { m_arrows = arrows; }
    // Invalid (default): the screen's own background.
    QColor backgroundColor() const { return m_background; }
    void setBackgroundColor(const QColor &color) { m_background = color; }
    PopoverPresentationDelegate *delegate() const;
    void setDelegate(PopoverPresentationDelegate *delegate);

    // The popover's rectangle in host coordinates for a host of hostSize; the source rectangle
    // already mapped into the host. Exposed for tests of the placement rule.
    static QRect placement(const QRect &sourceInHost, QSize contentSize,
                           PopoverArrowDirections arrows, QSize hostSize);

private:
    QPointer<QWidget> m_sourceView;
    QRect m_sourceRect;
    PopoverArrowDirections m_arrows = PopoverArrowDirection::Up | PopoverArrowDirection::Down |
                                      PopoverArrowDirection::Left | PopoverArrowDirection::Right;
    QColor m_background;
    PopoverPresentationDelegate *m_delegate = nullptr;
    QPointer<QObject> m_delegateObject;
    bool m_delegateIsObject = false;
};

} // namespace platform
