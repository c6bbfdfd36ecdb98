#pragma once

// The materials list (scene "propsDetail"): name, quantity, amount and image of each material.

#include "MaterialsScreen.h"

namespace billing {

class propsDeatilVC : public MaterialsScreen
{
    Q_OBJECT
public:
    explicit propsDeatilVC(QWidget *parent = nullptr);

protected:
    void viewDidLoad() override;
};

} // namespace billing
