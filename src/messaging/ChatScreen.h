#pragma once

// What the staff chat and the patient chat share: a conversation list with a search bar, one
// message thread, and a message bar that moves up with an on-screen keyboard. Both run on
// demonstration rows kept in memory; a sent message lives as long as the screen.

#include "ChatRows.h"
#include "platform/TableView.h"
#include "platform/ViewController.h"

#include <QPointer>

#include <optional>

class QLineEdit;
class QPushButton;
class QSpacerItem;

namespace messaging {

class Attachment;

class ChatScreen : public platform::ViewController,
                   public platform::TableViewDataSource,
                   public platform::TableViewDelegate
{
    Q_OBJECT
public:
    // --- text field and search bar -------------------------------------------------------------
    void textFieldDidBeginEditing(QLineEdit *field);
    void textFieldDidEndEditing(QLineEdit *field);
    void searchBarTextDidBeginEditing();
    void searchBarTextDidEndEditing();

    // --- keyboard ------------------------------------------------------------------------------
    void keyboardWillShow(const QVariantMap &userInfo);
    void keyboardWillHide();

    // --- actions -------------------------------------------------------------------------------
    void attachment();
    void buttonClicked();
    void sendMessage();

    // --- tables --------------------------------------------------------------------------------
    int numberOfRows(platform::TableView *tableView, int section) override;
    platform::TableViewCell *cellForRow(platform::TableView *tableView,
                                        const platform::IndexPath &indexPath) override;
    void didSelectRow(platform::TableView *tableView,
                      const platform::IndexPath &indexPath) override;

    // The message bar's distance above its resting place, negated: 0 at rest, minus the
    // keyboard's height while it is lifted.
    int bottomconstraint() const { return m_bottomConstant; }
    std::optional<bool> msg;

    QWidget *msg_txt_view = nullptr;
    QLineEdit *txt_msg = nullptr;
    QList<ChatRow> arrInternal;
    QList<ChatRow> arrTextData;
    platform::TableView *chatListTableView = nullptr;
    QLineEdit *searchBar = nullptr;
    platform::TableView *tbl_chatDetail = nullptr;
    QPointer<Attachment> customView;
    QPointer<QPushButton> bgButton;

    static const QColor kReceivedBubble;

protected:
    ChatScreen(QList<ChatRow> conversations, QString fallbackImage, QWidget *parent);
    void viewDidLoad() override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void setBottomConstant(int constant);
    void endEditing();

    QString m_fallbackImage;
    int m_bottomConstant = 0;
    QSpacerItem *m_keyboardSpace = nullptr;
};

} // namespace messaging
