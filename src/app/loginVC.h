#pragma once

#include "platform/ViewController.h"

class QFrame;
class QLineEdit;
class QPushButton;

// The reception's sign-in screen. Both fields must equal the clinic's sign-in value; on success
// the "loggedIn" segue leads into the main tab bar. Nothing about the sign-in is stored.
class loginVC : public platform::ViewController
{
    Q_OBJECT

public:
    explicit loginVC(QWidget *parent = nullptr);

    QFrame *nameBackgroundView = nullptr;
    QFrame *passcodeBackgroundView = nullptr;
    QLineEdit *nameTF = nullptr;
    QLineEdit *passcodeTF = nullptr;
    QPushButton *loginButton = nullptr;
    QPushButton *eyeBtn = nullptr;
    bool eyeOpen = false;

    // The Argon2id hash the fields are checked against (the configuration's).
    void setSignInHash(const QString &hash) { m_hash = hash; }

    void login();
    void eyeaOpenCloseBtn();
    // True while a sign-in check runs off the main thread.
    bool isChecking() const { return m_checking; }
    // The part of the screen that moves up while the keyboard is shown.
    QWidget *contentView() const { return m_content; }

protected:
    void viewDidLoad() override;

private:
    void keyboardWillShow(const QVariantMap &userInfo);
    void keyboardWillHide();
    void finishCheck(bool ok);

    QWidget *m_content = nullptr;
    QString m_hash;
    bool m_checking = false;
};
