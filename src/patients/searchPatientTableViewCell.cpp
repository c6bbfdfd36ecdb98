#include "searchPatientTableViewCell.h"

#include "platform/ImageLoader.h"
#include "platform/Images.h"
#include "platform/StoreText.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QTextBoundaryFinder>
#include <QVBoxLayout>

namespace patients {

searchPatientTableViewCell::searchPatientTableViewCell(QWidget *parent)
    : platform::TableViewCell(parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 6, 16, 6);
    border_view = new QWidget(this);
    border_view->setObjectName(QStringLiteral("border_view"));
    border_view->setAttribute(Qt::WA_StyledBackground, true);
    border_view->setStyleSheet(QStringLiteral(
        "#border_view { background: white; border: 1px solid #E3E8EE; border-radius: 12px; }"));
    outer->addWidget(border_view);

    auto *row = new QHBoxLayout(border_view);
    row->setContentsMargins(16, 10, 20, 10);
    row->setSpacing(16);
    img_user = new QLabel(border_view);
    img_user->setObjectName(QStringLiteral("img_user"));
    img_user->setFixedSize(60, 60);
    img_user->setAlignment(Qt::AlignCenter);
    auto *text = new QVBoxLayout;
    text->setSpacing(4);
    lbl_patient_name = new QLabel(border_view);
    lbl_patient_name->setObjectName(QStringLiteral("lbl_patient_name"));
    lbl_patient_name->setStyleSheet(
        QStringLiteral("color: #1F2D3D; font-size: 19px; font-weight: 700;"));
    lbl_patientid = new QLabel(border_view);
    lbl_patientid->setObjectName(QStringLiteral("lbl_patientid"));
    lbl_patientid->setStyleSheet(QStringLiteral("color: #5A6B7D; font-size: 15px;"));
    text->addWidget(lbl_patient_name);
    text->addWidget(lbl_patientid);
    lbl_age = new QLabel(border_view);
    lbl_age->setObjectName(QStringLiteral("lbl_age"));
    lbl_age->setStyleSheet(QStringLiteral("color: #3688D2; font-size: 17px; font-weight: 600;"));
    lbl_last_visit_date = new QLabel(border_view);
    lbl_last_visit_date->setObjectName(QStringLiteral("lbl_last_visit_date"));
    for (QLabel *l : {lbl_patient_name, lbl_patientid, lbl_age, lbl_last_visit_date})
        l->setTextFormat(Qt::PlainText);
    row->addWidget(img_user);
    row->addLayout(text, 1);
    auto *ageCaption = new QLabel(QStringLiteral("Age"), border_view);
    ageCaption->setStyleSheet(QStringLiteral("color: #5A6B7D; font-size: 15px;"));
    row->addWidget(lbl_last_visit_date);
    row->addWidget(ageCaption);
    row->addWidget(lbl_age);
}

QString searchPatientTableViewCell::nameLine(const model::patientObject &p)
{
    const QString g = p.patientGender.value_or(QString());
    QString initial = QStringLiteral("M");
    if (!g.isEmpty()) {
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, g);
        const qsizetype end = graphemes.toNextBoundary();
        initial = g.left(end > 0 ? end : 1);
    }
    return platform::isolated(p.patientFirstName.value_or(QString()) + QLatin1Char(' ') +
                              p.patientLastName.value_or(QString())) +
           QStringLiteral(" (") + platform::isolated(initial) + QLatin1Char(')');
}

void searchPatientTableViewCell::configure(const model::patientObject &p)
{
    platform::setStoreText(lbl_patient_name, nameLine(p));
    platform::setStoreText(lbl_patientid, p.patientViewableId.value_or(QString()));
    platform::setStoreText(lbl_age, QString::number(p.patientAge.value_or(0)));
    platform::ImageLoader::shared().setImage(
        img_user, platform::loadableStoreAddress(p.patientImage.value_or(QString())),
        platform::Images::named(QStringLiteral("default_user")));
}

} // namespace patients
