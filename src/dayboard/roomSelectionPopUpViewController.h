#pragma once

// The room-allocated popup (scene "roomselectedpopup"): "<room> is successfully allocated to
// <name>", the room and the name in bold. The day board closes it after a few seconds.

#include "platform/ViewController.h"

#include <QList>
#include <QString>

#include <optional>

class QLabel;

namespace dayboard {

class roomSelectionPopUpViewController : public platform::ViewController
{
    Q_OBJECT
public:
    explicit roomSelectionPopUpViewController(QWidget *parent = nullptr);

    // Set before the popup is shown; an absent one is left out of the message.
    std::optional<QString> roomString = QString();
    std::optional<QString> nameString = QString();

    QLabel *lbl_success_message = nullptr;

    struct Run
    {
        QString text;
        bool bold = false;
        int pixelSize = 17;
    };
    // The message as shown, run by run.
    const QList<Run> &messageRuns() const { return m_runs; }

protected:
    void viewDidLoad() override;

private:
    QList<Run> m_runs;
};

} // namespace dayboard
