/*
 * Builds one patient row of the search list: a white rounded card holding a 60x60 picture, a
 * two-line text column (name line above the viewable id) and an age value with its "Age" caption
 * at the right edge. configure() fills the labels from a patientObject and places them again, and
 * resizeEvent() places them whenever the row's size changes. The widgets are created once in the
 * constructor and reused for every patient the row shows.
 */
#include "searchPatientTableViewCell.h"

#include "platform/ImageLoader.h"
#include "platform/Images.h"
#include "platform/StoreText.h"

#include <QLabel>
#include <QTextBoundaryFinder>

namespace patients {

// All children hang off border_view, so placeChildren() positions them in the card's own
// coordinates, not the row's.
searchPatientTableViewCell::searchPatientTableViewCell(QWidget *parent)
    : platform::TableViewCell(parent)
{
    border_view = new QWidget(this);
    border_view->setObjectName(QStringLiteral("border_view"));
    border_view->setAttribute(Qt::WA_StyledBackground, true);
    border_view->setStyleSheet(QStringLiteral(
        "#border_view { background: white; border: 1px solid #E3E8EE; border-radius: 12px; }"));

    img_user = new QLabel(border_view);
    img_user->setObjectName(QStringLiteral("img_user"));
    img_user->setFixedSize(60, 60);
    img_user->setAlignment(Qt::AlignCenter);
    lbl_patient_name = new QLabel(border_view);
    lbl_patient_name->setObjectName(QStringLiteral("lbl_patient_name"));
    lbl_patient_name->setStyleSheet(
        QStringLiteral("color: #1F2D3D; font-size: 19px; font-weight: 700;"));
    lbl_patient_name->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lbl_patientid = new QLabel(border_view);
    lbl_patientid->setObjectName(QStringLiteral("lbl_patientid"));
    lbl_patientid->setStyleSheet(QStringLiteral("color: #5A6B7D; font-size: 15px;"));
    lbl_patientid->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    lbl_age = new QLabel(border_view);
    lbl_age->setObjectName(QStringLiteral("lbl_age"));
    lbl_age->setStyleSheet(QStringLiteral("color: #3688D2; font-size: 17px; font-weight: 600;"));
    lbl_age->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    lbl_last_visit_date = new QLabel(border_view);
    lbl_last_visit_date->setObjectName(QStringLiteral("lbl_last_visit_date"));
    // Plain text keeps patient data such as names from being read as rich-text markup.
    for (QLabel *l : {lbl_patient_name, lbl_patientid, lbl_age, lbl_last_visit_date})
        l->setTextFormat(Qt::PlainText);
    m_ageCaption = new QLabel(QStringLiteral("Age"), border_view);
    m_ageCaption->setStyleSheet(QStringLiteral("color: #5A6B7D; font-size: 15px;"));
    m_ageCaption->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
}

// Placed by hand, not by layouts: a row is refilled on every keystroke, and layouts would measure
// each label's new text again before the row can be painted.
void searchPatientTableViewCell::placeChildren()
{
    // Polishing applies the stylesheet before any geometry or font is read. Example with the
    // 600x96 size hint: card is (16,6) 568x84, and inner is (16,10) 532x64.
    ensurePolished();
    const QRect card = rect().adjusted(16, 6, -16, -6);
    border_view->setGeometry(card);
    const QRect inner = QRect(QPoint(0, 0), card.size()).adjusted(16, 10, -20, -10);
    // Centres the picture vertically: 10 + (64 - 60) / 2 puts its top at y 12.
    img_user->move(inner.left(), inner.top() + (inner.height() - img_user->height()) / 2);
    // The age and caption font sizes come from their stylesheets, so they must be polished before
    // fontMetrics() measures the text.
    for (QLabel *l : {lbl_age, m_ageCaption})
        l->ensurePolished();
    const int ageWidth = lbl_age->fontMetrics().horizontalAdvance(lbl_age->text());
    // Right-aligned against inner's right edge: with inner.right() at 547, a 20px age text starts
    // at x 528.
    lbl_age->setGeometry(inner.right() + 1 - ageWidth, inner.top(), ageWidth, inner.height());
    const int captionWidth = m_ageCaption->fontMetrics().horizontalAdvance(m_ageCaption->text());
    m_ageCaption->setGeometry(lbl_age->x() - 16 - captionWidth, inner.top(), captionWidth,
                              inner.height());
    // This zero-width geometry only marks a position: its x is the right limit of the name and id
    // column.
    lbl_last_visit_date->setGeometry(m_ageCaption->x() - 16, inner.top(), 0, inner.height());
    const int textLeft = img_user->x() + img_user->width() + 16;
    // Clamped to zero so a long age or a narrow row cannot give the text column a negative width.
    const int textWidth = qMax(0, lbl_last_visit_date->x() - 16 - textLeft);
    // Splits the 64px height into two 30px lines with a 4px gap, so the name starts at y 10 and
    // the id at y 44.
    const int half = (inner.height() - 4) / 2;
    lbl_patient_name->setGeometry(textLeft, inner.top(), textWidth, half);
    lbl_patientid->setGeometry(textLeft, inner.top() + half + 4, textWidth, half);
}

void searchPatientTableViewCell::resizeEvent(QResizeEvent *event)
{
    platform::TableViewCell::resizeEvent(event);
    placeChildren();
}

QSize searchPatientTableViewCell::sizeHint() const
{
    return {600, 96};
}

// Builds the line as "First Last (G)", where G is the first grapheme of the gender. For example,
// gender "Female" gives "(F)".
QString searchPatientTableViewCell::nameLine(const model::patientObject &p)
{
    const QString g = p.patientGender.value_or(QString());
    QString initial = QStringLiteral("M");
    // A grapheme boundary keeps a first character made of several code units whole. Returning 0
    // falls back to one unit.
    if (!g.isEmpty()) {
        QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, g);
        const qsizetype end = graphemes.toNextBoundary();
        initial = g.left(end > 0 ? end : 1);
    }
    // Passes the full name and the initial through platform::isolated separately, with the literal
    // space and brackets outside them.
    return platform::isolated(p.patientFirstName.value_or(QString()) + QLatin1Char(' ') +
                              p.patientLastName.value_or(QString())) +
           QStringLiteral(" (") + platform::isolated(initial) + QLatin1Char(')');
}

void searchPatientTableViewCell::configure(const model::patientObject &p)
{
    platform::setStoreText(lbl_patient_name, nameLine(p));
    platform::setStoreText(lbl_patientid, p.patientViewableId.value_or(QString()));
    // Shows 0 when the age is missing.
    platform::setStoreText(lbl_age, QString::number(p.patientAge.value_or(0)));
    // Placement has to come after the texts are set, because the widths of the age column and the
    // text column depend on the new age text.
    placeChildren();
    platform::ImageLoader::shared().setImage(
        img_user, platform::loadableStoreAddress(p.patientImage.value_or(QString())),
        platform::Images::named(QStringLiteral("default_user")));
}

} // namespace patients
