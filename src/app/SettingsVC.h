#pragma once

#include "platform/ViewController.h"

class QPushButton;

// The settings menu: opens the mass-message scenes and the defaulters list, and signs out.
class SettingsVC : public platform::ViewController
{
    Q_OBJECT

public:
    explicit SettingsVC(QWidget *parent = nullptr);

    void sendmassSMS();
    void defaulters();
    void sendmasschat();
    void sendmassemail();
    void logout();

protected:
    void viewDidLoad() override;

private:
    // Opens the scene when it exists and is of `className`; otherwise nothing happens.
    void openScene(const QString &identifier, const char *className);
};
