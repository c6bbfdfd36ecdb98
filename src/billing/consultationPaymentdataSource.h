#pragma once

// The receipt's charges table: column titles, the consultation line and the total, both of the
// amount as typed.

#include "platform/TableView.h"

#include <QString>

#include <optional>

namespace billing {

class consultationPaymentdataSource : public platform::TableViewDataSource,
                                      public platform::TableViewDelegate
{
public:
    std::optional<QString> amount;

    // The Indian rupee sign, a space and the amount ("0" when there is none).
    QString amountText() const;
    // Registers the cell forms on `table`.
    static void registerCells(platform::TableView *table);

    int numberOfRows(platform::TableView *, int) override { return 3; }
    platform::TableViewCell *cellForRow(platform::TableView *tableView,
                                        const platform::IndexPath &indexPath) override;
    int heightForRow(platform::TableView *, const platform::IndexPath &) override { return 45; }
};

} // namespace billing
