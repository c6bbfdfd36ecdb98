#pragma once

#include <QPointer>
#include <QWidget>

namespace platform {

// The full-window "Loading.." overlay: a black 0.6 dim with a 150x150 rounded black box (0.8)
// holding a spinner and the text. It takes every touch while shown. Shown by counted tokens so
// that one screen cannot take down another's overlay: the overlay of a window stays while any of
// its tokens lives.
//
//   m_busy = BusyOverlay::show(window());   // keep the token
//   ...                                     // when the load is done:
//   m_busy.release();                       // or let the token go out of scope
class BusyOverlay : public QWidget
{
    Q_OBJECT
public:
    class Token
    {
    public:
        Token() = default;
        Token(Token &&other) noexcept;
        Token &operator=(Token &&other) noexcept;
        Token(const Token &) = delete;
        Token &operator=(const Token &) = delete;
        ~Token();

        // Gives up this token's hold at once. A second call does nothing.
        void release();
        // Gives it up on the main queue, after the events already queued.
        void releaseLater();
        // True while this token holds an overlay.
        bool isHeld() const { return m_held; }

    private:
        friend class BusyOverlay;
        QPointer<BusyOverlay> m_overlay;
        bool m_held = false;
    };

    // Shows the overlay over window (the main window's content; nullptr: the key window) or
    // adds a hold to the one already shown. With no window at all the token holds nothing.
    [[nodiscard]] static Token show(QWidget *window = nullptr);
    // The same overlay over `area` alone (as its child), so the rest of the window, the way
    // back and the tabs included, stays usable while that part loads.
    [[nodiscard]] static Token showOver(QWidget *area);
    static bool isShown(QWidget *window = nullptr);
    // The overlay widget of window, or nullptr.
    static BusyOverlay *of(QWidget *window = nullptr);
    int holds() const { return m_holds; }

    // Keeps the overlay above anything added to its window later (presentations call this).
    static void raiseIn(QWidget *window);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void wheelEvent(QWheelEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void timerEvent(QTimerEvent *event) override;

private:
    explicit BusyOverlay(QWidget *window);
    static Token hold(BusyOverlay *overlay);
    void drop();

    int m_holds = 0;
    int m_angle = 0;
    int m_timer = 0;
};

} // namespace platform
