#pragma once

// The room-allocated popup (scene "roomselectedpopup"): "<room> is successfully allocated to
// <name>", the room and the name bold at 21, the words between regular at 17. The day board
// closes it after a few seconds.

#include "RunsLabel.h"

#include "platform/ViewController.h"

#include <QList>
#include <QString>

#include <optional>

namespace dayboard {

class roomSelectionPopUpViewController : public platform::ViewController
{
    Q_OBJECT
public:
    explicit roomSelectionPopUpViewController(QWidget *parent = nullptr);

    // Set before the popup is shown; an absent one is left out of the message.
    std::optional<QString> roomString = QString();
    std::optional<QString> nameString = QString();

    RunsLabel *lbl_success_message = nullptr;

    using Run = RunsLabel::Run;
    // The message as shown, run by run.
    const QList<Run> &messageRuns() const { return m_runs; }

protected:
    void viewDidLoad() override;

private:
    QList<Run> m_runs;
};

} // namespace dayboard
