#pragma once

// A short message of styled runs of plain text (the room confirmation), laid out with
// QTextLayout and painted: no markup is ever parsed, so a name from the store shows as written.
// Lines are centred. The last run (a name) is kept on one line: when it would break, it starts
// the next line instead; only a name wider than the whole label still wraps.

#include <QList>
#include <QString>
#include <QWidget>

class QTextLayout;

namespace dayboard {

class RunsLabel : public QWidget
{
    Q_OBJECT
public:
    struct Run
    {
        QString text;
        bool bold = false;
        int pixelSize = 17;
        // Store text: cut for display and isolated, so a right-to-left name keeps its place.
        bool fromStore = false;
    };

    explicit RunsLabel(QWidget *parent = nullptr);

    void setRuns(const QList<Run> &runs);
    const QList<Run> &runs() const { return m_runs; }
    // The text as shown, without formats.
    QString text() const;
    // How many lines run `index` takes at the label's width; 0 for an empty or unknown run.
    int linesOfRun(int index) const;
    // The font run `index` is drawn with.
    QFont fontOfRun(int index) const;

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    // Lays the runs out at `width`; returns the height and fills the run starts.
    qreal layOut(QTextLayout &layout, qreal width, QList<int> *starts = nullptr) const;
    QString shownText(int index) const;

    QList<Run> m_runs;
};

} // namespace dayboard
