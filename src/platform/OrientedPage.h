#pragma once

// A page laid out in the interface's orientation inside a window that keeps its own: a screen
// locked to portrait in a landscape window lays its content on a portrait page (the window
// turned), centred, and scrolls it by finger where the window is too short.
//
//     auto *area = new platform::OrientedPage(this);
//     auto *rows = new QVBoxLayout(area->page());   // the screen's content
//     layout->addWidget(area, 1);

#include <QScrollArea>

namespace platform {

class OrientedPage : public QScrollArea
{
    Q_OBJECT
public:
    explicit OrientedPage(QWidget *parent = nullptr);

    // The page the content goes on; owned by the area.
    QWidget *page() const { return m_page; }
    // Sizes the page: OrientationLock::interfaceSize() of the window, at least as tall as its
    // content. Done on every resize and turn; callers that change the content may call it.
    void updatePageSize();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    QWidget *m_page = nullptr;
};

} // namespace platform
