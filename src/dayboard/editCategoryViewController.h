#pragma once

// The category popup (scene "editcategory"): a radio list of case categories. The choice shows
// on the buttons only; submit and cancel both close it.

#include "platform/ViewController.h"

#include <QList>

class QPushButton;

namespace dayboard {

class editCategoryViewController : public platform::ViewController
{
    Q_OBJECT
public:
    explicit editCategoryViewController(QWidget *parent = nullptr);

    // The category buttons ("btn_edit" collection), each with its "tag" property (the category
    // code, 1 to 11).
    QList<QPushButton *> btn_edit;

    void selectCategory(QPushButton *sender);
    void submit();
    void cancel();

protected:
    void viewDidLoad() override;
};

} // namespace dayboard
