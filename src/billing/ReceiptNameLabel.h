#pragma once

// The patient's name on the receipt: plain store text on one line, elided at the end when it is
// wider than its column, so a long name never widens the receipt's page.

#include "app/PaddingLabel.h"

namespace billing {

class ReceiptNameLabel : public PaddingLabel
{
    Q_OBJECT
public:
    explicit ReceiptNameLabel(QWidget *parent = nullptr);

    // The stored name; what shows is cut to the label's width.
    void setName(const QString &name);
    QString name() const { return m_name; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void elide();

    QString m_name;
};

} // namespace billing
