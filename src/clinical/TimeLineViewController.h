#pragma once

// The patient timeline: eight pages of clinical history (case history, prescriptions, lab
// requests, estimation, exercise, bill history, files, appointment history) chosen from a strip
// of titles with a bar that slides under the chosen one. It shows the fixed demonstration data.

#include "TimelineRecords.h"

#include "platform/ViewController.h"

#include <QMap>

class QLabel;
class QPushButton;
class QScrollArea;
class QVBoxLayout;

namespace clinical {

class headerTableCell;

class TimeLineViewController : public platform::ViewController
{
    Q_OBJECT
public:
    enum Page {
        CaseHistory,
        Prescriptions,
        LabRequests,
        Estimation,
        Exercise,
        BillHistory,
        Files,
        AppointmentHistory
    };
    static constexpr int kPageCount = 8;

    explicit TimeLineViewController(QWidget *parent = nullptr);

    int selectedPage = 0;
    QList<caseHistoryObjet> caseHistoryArray;
    std::optional<QMap<QString, QList<prescriptionObject>>> prescriptionArray;
    QStringList prescriptionKeys{QString()};
    QList<prescriptionObject> prescriptionDatas;
    QList<labRequests> labRequestArray;
    std::optional<QMap<QString, QList<timelineTreatmentObject>>> estimationArray;
    QStringList estimationKeys{QString()};
    QList<timelineTreatmentObject> estimationDatas;
    std::optional<QMap<QString, QList<timelineExerciseObject>>> exerciseArray;
    QStringList exerciseKeys{QString()};
    QList<timelineExerciseObject> exerciseDatas;
    QList<timeLineBillHistoryObject> billHistoryArray;
    QList<timeLineFileObject> filesArray;
    QList<appointmentHistoryObject> appoitmentHistoryArray;

    QScrollArea *titleCollectionView = nullptr;
    QList<QPushButton *> titleItems;
    QWidget *titleSelector = nullptr;
    QScrollArea *pageTableView = nullptr;
    QWidget *fileGrid = nullptr;
    QPushButton *btn_add = nullptr;
    QPushButton *btn_back = nullptr;

    // One shown section of the page table.
    struct Section
    {
        headerTableCell *header = nullptr; // none on pages 0 and 7
        QList<QWidget *> rows;
        QWidget *footer = nullptr;
        bool hairline = false;
    };
    const QList<Section> &sections() const { return m_sections; }
    QList<QLabel *> fileItems() const { return m_fileItems; }

    // A tap on a title of the strip.
    void selectPage(int page);
    void groupPageData();
    void back();

protected:
    void viewDidLoad() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void reloadPage();
    void followStrip(bool animated);
    headerTableCell *makeHeader(const QString &date, const QString &receipt);
    QWidget *makeFooter(bool hairline);
    QWidget *signatureRow();

    QWidget *m_pageContent = nullptr;
    QVBoxLayout *m_pageLayout = nullptr;
    QList<Section> m_sections;
    QList<QLabel *> m_fileItems;
};

} // namespace clinical
