#pragma once

// One patient of the search: picture, name line with the gender's initial, viewable id and age.

#include "model/patientObject.h"
#include "platform/TableViewCell.h"

class QLabel;

namespace patients {

class searchPatientTableViewCell : public platform::TableViewCell
{
    Q_OBJECT
public:
    explicit searchPatientTableViewCell(QWidget *parent = nullptr);

    QLabel *lbl_patient_name = nullptr;
    QLabel *img_user = nullptr;
    QLabel *lbl_patientid = nullptr;
    QLabel *lbl_age = nullptr;
    QLabel *lbl_last_visit_date = nullptr;
    QWidget *border_view = nullptr;

    void configure(const model::patientObject &patient);
    // "First Last (G)": G is the stored gender's first character, "M" when it is empty.
    static QString nameLine(const model::patientObject &patient);

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void placeChildren();

    QLabel *m_ageCaption = nullptr;
};

} // namespace patients
