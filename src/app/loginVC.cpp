/*
 * Builds the reception sign-in screen and runs the credential check without blocking the
 * interface. viewDidLoad lays out a centred card with the logo, name and password fields, a
 * show/hide toggle and the sign-in button, and connects Return and the button to login(). login()
 * copies the hash and both field texts and checks them on the global thread pool. A queued call
 * brings the result back to finishCheck(), which re-enables the button and either follows the
 * "loggedIn" segue or shows an alert. m_checking blocks a second check until the first one
 * returns, and keyboard notifications move the content up and back down.
 */
#include "loginVC.h"

#include "AppConfiguration.h"
#include "KeyboardDismiss.h"
#include "SharedClass.h"
#include "SignIn.h"

#include "platform/Images.h"
#include "platform/NotificationCenter.h"

#include <QCoreApplication>
#include <QDebug>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QThreadPool>
#include <QVBoxLayout>

// m_hash starts as the configuration's default; setSignInHash can replace it at any time before
// login() copies it.
loginVC::loginVC(QWidget *parent)
    : platform::ViewController(parent),
      m_hash(QString::fromLatin1(AppConfiguration::kDefaultSignInHash))
{
    setObjectName(QStringLiteral("loginVC"));
}

void loginVC::viewDidLoad()
{
    KeyboardDismiss::hideKeyboardWhenTappedAround(this);

    // The zero-margin outer layout lets m_content fill the whole view, because m_content is the
    // widget the keyboard handlers move.
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_content = new QWidget(this);
    m_content->setObjectName(QStringLiteral("loginBackground"));
    // A plain QWidget needs WA_StyledBackground before the style sheet will paint the
    // loginBackground rule.
    m_content->setAttribute(Qt::WA_StyledBackground);
    outer->addWidget(m_content);

    auto *center = new QVBoxLayout(m_content);
    center->setAlignment(Qt::AlignCenter);

    auto *card = new QFrame(m_content);
    card->setObjectName(QStringLiteral("loginCard"));
    card->setFixedWidth(460);
    center->addWidget(card, 0, Qt::AlignCenter);

    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(40, 36, 40, 40);
    layout->setSpacing(14);

    auto *logo = new QLabel(card);
    logo->setObjectName(QStringLiteral("img_logo"));
    logo->setPixmap(platform::Images::named(QStringLiteral("logo"), QSize(88, 88)));
    logo->setAlignment(Qt::AlignCenter);
    layout->addWidget(logo);

    auto *title = new QLabel(tr("VelmoraDesk"), card);
    title->setObjectName(QStringLiteral("loginTitle"));
    title->setAlignment(Qt::AlignCenter);
    layout->addWidget(title);
    auto *subtitle = new QLabel(tr("Ostrelane reception"), card);
    subtitle->setObjectName(QStringLiteral("loginSubtitle"));
    subtitle->setAlignment(Qt::AlignCenter);
    layout->addWidget(subtitle);
    layout->addSpacing(12);

    // The lambda creates a frame holding a borderless line edit, adds the frame to the card's
    // layout and writes both pointers through the out-parameters into the members. It returns the
    // row layout so the caller can append more controls to it, as the password row does with
    // eyeBtn.
    auto field = [card, layout](const QString &frameName, const QString &fieldName,
                                const QString &placeholder, QFrame **frame, QLineEdit **edit) {
        *frame = new QFrame(card);
        (*frame)->setObjectName(frameName);
        (*frame)->setMinimumHeight(56);
        auto *row = new QHBoxLayout(*frame);
        row->setContentsMargins(16, 4, 8, 4);
        *edit = new QLineEdit(*frame);
        (*edit)->setObjectName(fieldName);
        (*edit)->setPlaceholderText(placeholder);
        (*edit)->setFrame(false);
        (*edit)->setMinimumHeight(44);
        row->addWidget(*edit, 1);
        layout->addWidget(*frame);
        return row;
    };
    field(QStringLiteral("nameBackgroundView"), QStringLiteral("nameTF"), tr("User name"),
          &nameBackgroundView, &nameTF);
    QHBoxLayout *passRow =
        field(QStringLiteral("passcodeBackgroundView"), QStringLiteral("passcodeTF"),
              tr("Password"), &passcodeBackgroundView, &passcodeTF);
    passcodeTF->setEchoMode(QLineEdit::Password);

    // The eye button is parented to the password frame and added to the row returned above, so it
    // sits to the right of the password field.
    eyeBtn = new QPushButton(passcodeBackgroundView);
    eyeBtn->setObjectName(QStringLiteral("eyeBtn"));
    eyeBtn->setIcon(platform::Images::icon(QStringLiteral("eye_open")));
    eyeBtn->setIconSize(QSize(24, 24));
    eyeBtn->setFixedSize(44, 44);
    eyeBtn->setFlat(true);
    eyeBtn->setToolTip(tr("Show or hide the password"));
    passRow->addWidget(eyeBtn);

    layout->addSpacing(8);
    loginButton = new QPushButton(tr("Sign In"), card);
    loginButton->setObjectName(QStringLiteral("loginButton"));
    loginButton->setMinimumHeight(56);
    loginButton->setDefault(true);
    layout->addWidget(loginButton);

    // Corners are a fifth of the heights (app.qss); the card holds the whole form.
    card->setProperty("card", true);
    loginButton->setProperty("primary", true);

    connect(loginButton, &QPushButton::clicked, this, &loginVC::login);
    connect(eyeBtn, &QPushButton::clicked, this, &loginVC::eyeaOpenCloseBtn);
    // Return in the name field only moves focus to the password field. Return in the password
    // field signs in, as the button does.
    connect(nameTF, &QLineEdit::returnPressed, passcodeTF, qOverload<>(&QWidget::setFocus));
    connect(passcodeTF, &QLineEdit::returnPressed, this, &loginVC::login);

    auto &center_ = platform::NotificationCenter::defaultCenter();
    // Both observers are registered with this screen as their owner, and the lambdas capture this.
    center_.addObserver(this, platform::kKeyboardWillShow,
                        [this](const platform::Notification &n) { keyboardWillShow(n.userInfo); });
    center_.addObserver(this, platform::kKeyboardWillHide,
                        [this](const platform::Notification &) { keyboardWillHide(); });
}

void loginVC::login()
{
    // This stops a second Return or click from starting a parallel check while the first is still
    // running.
    if (m_checking)
        return;
    m_checking = true;
    loginButton->setEnabled(false);
    // The values are copied here on the main thread, so the worker only ever sees plain strings
    // and never touches the widgets.
    const QString hash = m_hash;
    const QString name = nameTF->text();
    const QString passcode = passcodeTF->text();
    // Argon2id takes a moment: check off the main thread so the screen stays responsive.
    QPointer<loginVC> guard(this);
    QThreadPool::globalInstance()->start([guard, hash, name, passcode] {
        // Both fields are checked against the same hash. Because && short-circuits, a wrong name
        // means the password is never hashed.
        const bool ok = SignIn::matches(hash, name) && SignIn::matches(hash, passcode);
        // The result is queued to the application object, so finishCheck runs on the main thread.
        // The QPointer drops the result when the screen has been destroyed in the meantime.
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [guard, ok] {
                if (guard)
                    guard->finishCheck(ok);
            },
            Qt::QueuedConnection);
    });
}

void loginVC::finishCheck(bool ok)
{
    // The flag and the button are reset before either outcome, so a failed attempt leaves the
    // screen ready for another try.
    m_checking = false;
    loginButton->setEnabled(true);
    if (ok) {
        qInfo().noquote() << "Successfully logged in.";
        performSegue(QStringLiteral("loggedIn"), this);
        return;
    }
    SharedClass::sharedInstance().alert(this, QString(),
                                        QStringLiteral("Please enter correct name and password"));
}

void loginVC::eyeaOpenCloseBtn()
{
    // When eyeOpen is true the password shows as plain text, and the icon switches to "eye_closed"
    // to offer hiding it again.
    eyeOpen = !eyeOpen;
    passcodeTF->setEchoMode(eyeOpen ? QLineEdit::Normal : QLineEdit::Password);
    eyeBtn->setIcon(platform::Images::icon(eyeOpen ? QStringLiteral("eye_closed")
                                                   : QStringLiteral("eye_open")));
}

void loginVC::keyboardWillShow(const QVariantMap &userInfo)
{
    const QVariant frame = userInfo.value(platform::kKeyboardFrameBegin);
    // A notification without a QRect frame is ignored, leaving the content where it is.
    if (!frame.isValid() || frame.metaType().id() != QMetaType::QRect)
        return;
    // The content moves only from its resting position, so repeated show notifications do not
    // stack up. For example, a keyboard 320 pixels high moves the content to y = -160.
    if (m_content->y() == 0)
        m_content->move(m_content->x(), -frame.toRect().height() / 2);
}

void loginVC::keyboardWillHide()
{
    // This restores y = 0, which lets the next keyboardWillShow shift the content again.
    if (m_content->y() != 0)
        m_content->move(m_content->x(), 0);
}
