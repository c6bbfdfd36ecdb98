#pragma once

// A header for a complaint section: an arrow, the symptom and a rule along the bottom. Nothing
// creates or shows one today.

#include <QPointer>
#include <QWidget>

class QLabel;

class complaintHeaderView : public QWidget
{
    Q_OBJECT
public:
    explicit complaintHeaderView(QWidget *parent = nullptr);

    QPointer<QLabel> img_arrow;
    QPointer<QLabel> lbl_symptom;
    QPointer<QWidget> bottomView;
};
