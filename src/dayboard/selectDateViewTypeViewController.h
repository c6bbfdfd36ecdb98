#pragma once

// The date-view type chooser (scene "selectDateViewType"): a small popover of view-type buttons
// that the day board and the week calendar open. It reports the tapped button to its
// pageChooser and closes. Button tags: 1 the day view (tab 0), 2 the week view (tab 1).

#include "app/PageChooser.h"
#include "platform/ViewController.h"

#include <QList>
#include <QPointer>

class QPushButton;

namespace dayboard {

class selectDateViewTypeViewController : public platform::ViewController
{
    Q_OBJECT
public:
    explicit selectDateViewTypeViewController(QWidget *parent = nullptr);

    // Not owned. When the delegate is a QObject, a destroyed one is not called.
    void setPageChooser(pageChoserDelegate *chooser);
    pageChoserDelegate *pageChooser() const;

    // The view its presenter shows now: that button is marked and cannot be tapped, so the
    // presenter never receives its own view. 0: none marked.
    void setCurrentTag(int tag) { m_currentTag = tag; }

    // The view-type buttons ("btn_preference" collection), each with its "tag" property.
    QList<QPushButton *> btn_preference;

    void navigateTabs(QPushButton *sender);

protected:
    void viewDidLoad() override;

private:
    pageChoserDelegate *m_chooser = nullptr;
    QPointer<QObject> m_chooserObject;
    bool m_chooserIsObject = false;
    int m_currentTag = 0;
};

} // namespace dayboard
