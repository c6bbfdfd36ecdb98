#pragma once

// The inventory stock (scene "inventory"), shown over the props sold list on a dimmed ground:
// each material with its quantity in its stock colour.

#include "MaterialsScreen.h"

namespace billing {

class inventoryStockViewController : public MaterialsScreen
{
    Q_OBJECT
public:
    explicit inventoryStockViewController(QWidget *parent = nullptr);

protected:
    void viewDidLoad() override;
};

} // namespace billing
