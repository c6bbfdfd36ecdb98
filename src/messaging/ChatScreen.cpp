/*
 * Builds the shared chat screen: a fixed-width conversation list on the left and, on the right,
 * the message thread above a message bar. The screen is data source and delegate of both tables
 * and tells them apart by pointer. Focus changes on the two line edits, seen through an event
 * filter, set msg; keyboard notifications then lift the bar by the keyboard's height through a
 * spacer below it, only while the message field has focus. Sending appends a row in memory,
 * reloads the thread and scrolls to the end later.
 */
#include "ChatScreen.h"

#include "Attachment.h"
#include "ChatDetailCell.h"
#include "chatHistoryTVCell.h"

#include "platform/Clock.h"
#include "platform/Dispatch.h"
#include "platform/Images.h"
#include "platform/NotificationCenter.h"
#include "platform/SampleRowsBadge.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace messaging {

// Received bubbles are this blue with white text; sent ones are white with black text.
const QColor ChatScreen::kReceivedBubble = QColor::fromRgbF(0, 122 / 255.0, 1, 1);

namespace {
// These identifiers must match between registerCell in viewDidLoad and dequeueReusableCell in
// cellForRow.
const QString kSend = QStringLiteral("ChatDetailCellTextSend");
const QString kReceive = QStringLiteral("ChatDetailCellTextReceive");
const QString kHistory = QStringLiteral("chatHistoryTVCell");
} // namespace

// Subclasses pass their conversation list and the fallback image handed to each conversation cell;
// the thread always starts from demoMessages.
ChatScreen::ChatScreen(QList<ChatRow> conversations, QString fallbackImage, QWidget *parent)
    : platform::ViewController(parent), arrInternal(std::move(conversations)),
      arrTextData(demoMessages()), m_fallbackImage(std::move(fallbackImage))
{
}

void ChatScreen::viewDidLoad()
{
    setStyleSheet(QStringLiteral(
        "QWidget#chatList { background: white; border-right: 1px solid #dfe5eb; }"
        "QLabel#chatTitle { font-size: 22px; font-weight: 600; color: #1f2d3d; }"
        "QLineEdit { font-size: 17px; min-height: 44px; border: 1px solid #cfd8e0;"
        " border-radius: 10px; padding: 0 12px; background: white; }"
        "QWidget#msg_txt_view { background: #f4f6f8; border-top: 1px solid #dfe5eb; }"
        "QPushButton#btn_send { font-size: 17px; min-height: 44px; min-width: 96px; }"
        "QPushButton#btn_attachment { min-height: 44px; min-width: 44px; }"));
    auto *root = new QHBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    root->setSpacing(0);

    auto *list = new QWidget(this);
    list->setObjectName(QStringLiteral("chatList"));
    list->setAttribute(Qt::WA_StyledBackground);
    list->setFixedWidth(380);
    auto *listLayout = new QVBoxLayout(list);
    listLayout->setContentsMargins(0, 16, 0, 0);
    listLayout->setSpacing(10);
    auto *title = new QLabel(this->title(), list);
    title->setObjectName(QStringLiteral("chatTitle"));
    title->setContentsMargins(16, 0, 16, 0);
    listLayout->addWidget(title);
    auto *sample = new QHBoxLayout;
    sample->setContentsMargins(16, 0, 16, 0);
    sample->addWidget(new platform::SampleRowsBadge(list));
    sample->addStretch(1);
    listLayout->addLayout(sample);
    searchBar = new QLineEdit(list);
    searchBar->setObjectName(QStringLiteral("searchBar"));
    searchBar->setPlaceholderText(tr("Search"));
    searchBar->setClearButtonEnabled(true);
    auto *searchRow = new QHBoxLayout;
    searchRow->setContentsMargins(16, 0, 16, 0);
    searchRow->addWidget(searchBar);
    listLayout->addLayout(searchRow);
    chatListTableView = new platform::TableView(list);
    chatListTableView->setObjectName(QStringLiteral("chatListTableView"));
    chatListTableView->setRowHeight(80);
    listLayout->addWidget(chatListTableView, 1);
    root->addWidget(list);

    auto *thread = new QWidget(this);
    auto *threadLayout = new QVBoxLayout(thread);
    threadLayout->setContentsMargins(0, 0, 0, 0);
    threadLayout->setSpacing(0);
    tbl_chatDetail = new platform::TableView(thread);
    tbl_chatDetail->setObjectName(QStringLiteral("tbl_chatDetail"));
    tbl_chatDetail->setEstimatedRowHeight(90);
    QPalette threadBackground = tbl_chatDetail->viewport()->palette();
    threadBackground.setColor(QPalette::Base, QColor(0xee, 0xf2, 0xf5));
    tbl_chatDetail->viewport()->setPalette(threadBackground);
    threadLayout->addWidget(tbl_chatDetail, 1);

    msg_txt_view = new QWidget(thread);
    msg_txt_view->setObjectName(QStringLiteral("msg_txt_view"));
    msg_txt_view->setAttribute(Qt::WA_StyledBackground);
    auto *bar = new QHBoxLayout(msg_txt_view);
    bar->setContentsMargins(16, 10, 16, 10);
    auto *attach = new QPushButton(msg_txt_view);
    attach->setObjectName(QStringLiteral("btn_attachment"));
    attach->setIcon(platform::Images::icon(QStringLiteral("add")));
    attach->setIconSize(QSize(26, 26));
    attach->setToolTip(tr("Attach"));
    bar->addWidget(attach);
    txt_msg = new QLineEdit(msg_txt_view);
    txt_msg->setObjectName(QStringLiteral("txt_msg"));
    txt_msg->setPlaceholderText(tr("Type a message"));
    bar->addWidget(txt_msg, 1);
    auto *send = new QPushButton(tr("Send"), msg_txt_view);
    send->setObjectName(QStringLiteral("btn_send"));
    send->setProperty("primary", true);
    // With no focus, a click on Send leaves focus in the message field, so no focus-out clears msg
    // and the bar stays lifted.
    send->setFocusPolicy(Qt::NoFocus);
    bar->addWidget(send);
    threadLayout->addWidget(msg_txt_view);
    // The spacer starts at zero height below the message bar; setBottomConstant grows it to push
    // the bar up.
    m_keyboardSpace = new QSpacerItem(0, 0, QSizePolicy::Minimum, QSizePolicy::Fixed);
    threadLayout->addSpacerItem(m_keyboardSpace);
    root->addWidget(thread, 1);

    connect(attach, &QPushButton::clicked, this, &ChatScreen::attachment);
    connect(send, &QPushButton::clicked, this, &ChatScreen::sendMessage);
    connect(txt_msg, &QLineEdit::returnPressed, this, &ChatScreen::sendMessage);
    // Filtering both fields lets their focus changes reach eventFilter, which calls the editing
    // handlers below.
    txt_msg->installEventFilter(this);
    searchBar->installEventFilter(this);

    auto &center = platform::NotificationCenter::defaultCenter();
    center.addObserver(this, platform::kKeyboardWillShow,
                       [this](const platform::Notification &n) { keyboardWillShow(n.userInfo); });
    center.addObserver(this, platform::kKeyboardWillHide,
                       [this](const platform::Notification &) { keyboardWillHide(); });

    const QString fallback = m_fallbackImage;
    chatListTableView->registerCell(kHistory, [] { return new chatHistoryTVCell; });
    tbl_chatDetail->registerCell(kSend, [] { return new ChatDetailCell(true); });
    tbl_chatDetail->registerCell(kReceive, [] { return new ChatDetailCell(false); });
    chatListTableView->setDataSource(this);
    chatListTableView->setDelegate(this);
    tbl_chatDetail->setDataSource(this);
    tbl_chatDetail->setDelegate(this);
    tbl_chatDetail->reloadData();
}

bool ChatScreen::eventFilter(QObject *watched, QEvent *event)
{
    const bool begin = event->type() == QEvent::FocusIn;
    const bool end = event->type() == QEvent::FocusOut;
    if (begin || end) {
        // The search bar is also a QLineEdit, so it passes the cast below too; on focus-in both
        // paths leave msg false.
        if (watched == searchBar)
            begin ? searchBarTextDidBeginEditing() : searchBarTextDidEndEditing();
        if (auto *field = qobject_cast<QLineEdit *>(watched))
            begin ? textFieldDidBeginEditing(field) : textFieldDidEndEditing(field);
    }
    // This filter never consumes an event itself; the base filter decides.
    return platform::ViewController::eventFilter(watched, event);
}

void ChatScreen::textFieldDidBeginEditing(QLineEdit *field)
{
    // msg is true only while the message field, not the search bar, has focus.
    msg = field == txt_msg;
}

void ChatScreen::textFieldDidEndEditing(QLineEdit *)
{
    msg = false;
}

void ChatScreen::searchBarTextDidBeginEditing()
{
    // Editing the search bar returns the message bar to rest, whether editing starts or ends.
    msg = false;
    setBottomConstant(0);
}

void ChatScreen::searchBarTextDidEndEditing()
{
    searchBarTextDidBeginEditing();
}

void ChatScreen::keyboardWillShow(const QVariantMap &userInfo)
{
    // An unset msg counts as false, so nothing lifts before the message field has had focus.
    if (!msg.value_or(false))
        return;
    const QVariant frame = userInfo.value(platform::kKeyboardFrameEnd);
    if (frame.metaType().id() != QMetaType::QRect)
        return;
    // Lifting happens only while the screen's top sits at 0 in its parent; a 300-high keyboard
    // gives a constant of -300.
    if (y() == 0)
        setBottomConstant(-frame.toRect().height());
}

void ChatScreen::keyboardWillHide()
{
    setBottomConstant(0);
}

void ChatScreen::setBottomConstant(int constant)
{
    if (constant == m_bottomConstant)
        return;
    m_bottomConstant = constant;
    // The constant is negative when lifted, so negating it gives the spacer a positive height:
    // -300 becomes 300.
    m_keyboardSpace->changeSize(0, -constant, QSizePolicy::Minimum, QSizePolicy::Fixed);
    // A spacer is not a widget, so the layout must be invalidated before the new size takes
    // effect.
    if (QLayout *layout = msg_txt_view->parentWidget()->layout())
        layout->invalidate();
}

void ChatScreen::endEditing()
{
    // Only focus inside this screen is cleared, which sends a focus-out through eventFilter and
    // resets msg.
    if (QWidget *focus = focusWidget(); focus && isAncestorOf(focus))
        focus->clearFocus();
}

void ChatScreen::attachment()
{
    // A non-null bgButton marks the panel as open, so a second tap does nothing.
    if (bgButton)
        return;
    bgButton = new QPushButton(QString(), this);
    bgButton->setObjectName(QStringLiteral("bgButton"));
    // The dimming button covers the screen at its size when the panel opens and takes taps meant
    // for what lies behind.
    bgButton->setGeometry(rect());
    bgButton->setFlat(true);
    bgButton->setFocusPolicy(Qt::NoFocus);
    bgButton->setStyleSheet(
        QStringLiteral("QPushButton { background: rgba(0, 0, 0, 153); border: none; }"));
    bgButton->show();
    customView = new Attachment(this);
    customView->move(0, height() - customView->height());
    connect(customView->button, &QPushButton::clicked, this, &ChatScreen::buttonClicked);
    customView->show();
    customView->raise();
}

void ChatScreen::buttonClicked()
{
    // data() is null once a widget is gone, and deleting null does nothing; afterwards both
    // pointers read null, so attachment can open the panel again.
    delete bgButton.data();
    delete customView.data();
}

void ChatScreen::sendMessage()
{
    const QString text = txt_msg->text();
    if (text.isEmpty())
        return;
    // Only a fully empty field is skipped; the text is stored as typed.
    arrTextData.append(sentMessage(text, platform::Clock::now()));
    txt_msg->clear();
    tbl_chatDetail->reloadData();
    QPointer<ChatScreen> self(this);
    // Scrolling is deferred to a later pass of the main loop; the guard skips it if the screen was
    // destroyed or the thread has become empty in the meantime.
    platform::Dispatch::mainAsync([self] {
        if (self && !self->arrTextData.isEmpty())
            self->tbl_chatDetail->scrollToRow({0, int(self->arrTextData.size()) - 1},
                                              platform::TableView::ScrollPosition::Bottom);
    });
    // The next message is typed straight away.
    txt_msg->setFocus();
}

int ChatScreen::numberOfRows(platform::TableView *tableView, int)
{
    // The section is ignored because each table has a single list; any table other than the
    // conversation list is treated as the thread.
    return int(tableView == chatListTableView ? arrInternal.size() : arrTextData.size());
}

platform::TableViewCell *ChatScreen::cellForRow(platform::TableView *tableView,
                                                const platform::IndexPath &indexPath)
{
    if (tableView == chatListTableView) {
        auto *cell =
            static_cast<chatHistoryTVCell *>(tableView->dequeueReusableCell(kHistory, indexPath));
        // A row past the end of the list returns the dequeued cell unconfigured.
        if (cell && indexPath.row < arrInternal.size())
            cell->configure(arrInternal.at(indexPath.row), m_fallbackImage);
        return cell;
    }
    if (indexPath.row >= arrTextData.size())
        return nullptr;
    const ChatRow &row = arrTextData.at(indexPath.row);
    // A row without isMe counts as sent, since the default "1" is not "0".
    const bool received =
        row.value(QStringLiteral("isMe"), QStringLiteral("1")) == QLatin1String("0");
    auto *cell = qobject_cast<ChatDetailCell *>(
        tableView->dequeueReusableCell(received ? kReceive : kSend, indexPath));
    if (!cell)
        return nullptr;
    cell->configure(row.value(QStringLiteral("sender")), row.value(QStringLiteral("message")),
                    row.value(QStringLiteral("date")), received ? kReceivedBubble : Qt::white,
                    received ? Qt::white : Qt::black);
    return cell;
}

// Tapping a row in either table clears focus from the screen's fields.
void ChatScreen::didSelectRow(platform::TableView *, const platform::IndexPath &)
{
    endEditing();
}

} // namespace messaging
