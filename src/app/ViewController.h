#pragma once

// A plain screen that adds nothing to the platform's; nothing creates one today.

#include "platform/ViewController.h"

class ViewController : public platform::ViewController
{
    Q_OBJECT
public:
    using platform::ViewController::ViewController;
};
