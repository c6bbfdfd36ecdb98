/*
 * A scroll area whose fixed-size page takes the window's size turned to the current orientation,
 * and is sized again on resize, on show and on each orientation change.
 */
#include "OrientedPage.h"

#include "OrientationLock.h"
#include "TouchScroll.h"

#include <QLayout>

namespace platform {

OrientedPage::OrientedPage(QWidget *parent) : QScrollArea(parent)
{
    setFrameShape(QFrame::NoFrame);
    setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    setWidgetResizable(false);
    m_page = new QWidget;
    m_page->setObjectName(QStringLiteral("orientedPage"));
    setWidget(m_page);
    enableTouchScroll(this);
    connect(&OrientationLock::instance(), &OrientationLock::orientationChanged, this,
            &OrientedPage::updatePageSize);
}

void OrientedPage::updatePageSize()
{
    const QSize turned = OrientationLock::interfaceSize(window()->size());
    // Sized from the top-level window, not from this area: a 1366x1024 window in portrait gives a
    // page 1024 wide and at least 1366 tall, taller when the layout's minimum height needs it.
    const int content = m_page->layout() ? m_page->layout()->minimumSize().height() : 0;
    m_page->setFixedSize(turned.width(), std::max(turned.height(), content));
}

void OrientedPage::resizeEvent(QResizeEvent *event)
{
    QScrollArea::resizeEvent(event);
    updatePageSize();
}

void OrientedPage::showEvent(QShowEvent *event)
{
    QScrollArea::showEvent(event);
    updatePageSize();
}

} // namespace platform
