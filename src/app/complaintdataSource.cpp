/*
 * Serves complaint rows from complaintArray and writes edited durations back into the same shared
 * records. Each control carries its row as a tag, which is set again every time the cell is
 * reused. This keeps the cell's single edit handler pointing at the right row after the cell
 * moves.
 */
#include "complaintdataSource.h"

#include "ViewTag.h"
#include "previsitTableViewCell.h"

#include <QLineEdit>
#include <QPushButton>

complaintdataSource::complaintdataSource(QObject *parent) : QObject(parent) {}

platform::TableViewCell *complaintdataSource::cellForRow(platform::TableView *tableView,
                                                         const platform::IndexPath &indexPath)
{
    auto *cell = static_cast<previsitTableViewCell *>(
        tableView->dequeueReusableCell(QStringLiteral("complaint"), indexPath));
    if (!cell)
        return nullptr;
    const int r = indexPath.row;
    const model::Selectcomplaint &row = *complaintArray.at(r);
    setViewTag(cell->btn_complaint, r);
    setViewTag(cell->btn_close, r);
    setViewTag(cell->txt_duration, r);
    // Row 0 never shows a close button.
    cell->btn_close->setHidden(r == 0);
    cell->txt_duration->setText(row.duration.value_or(QString()));
    // One connection per cell, reading the tag it carries at the moment editing ends.
    if (!cell->txt_duration->property("durationWired").toBool()) {
        // The property marks the field as already connected, so reusing the cell does not stack a
        // second handler.
        cell->txt_duration->setProperty("durationWired", true);
        QLineEdit *field = cell->txt_duration;
        connect(field, &QLineEdit::editingFinished, this,
                [this, field] { textFieldDidEndEditing(viewTag(field), field->text()); });
    }
    cell->btn_complaint->setText(row.symptom.value_or(QString()));
    cell->setUnit(row.type.value_or(QString()));
    return cell;
}

void complaintdataSource::textFieldDidEndEditing(int tag, const QString &text)
{
    // A tag outside the array, such as one left on a cell after rows were removed, is ignored.
    if (tag < 0 || tag >= complaintArray.size())
        return;
    // A cleared field stores no duration at all rather than an empty text, and the next cellForRow
    // then shows it as empty.
    complaintArray.at(tag)->duration =
        text.isEmpty() ? std::optional<QString>() : std::optional<QString>(text);
}
