#pragma once

#include "ChatScreen.h"

namespace messaging {

// The patient chat: conversations with patients.
class PatientChatVC : public ChatScreen
{
    Q_OBJECT
public:
    explicit PatientChatVC(QWidget *parent = nullptr);
};

} // namespace messaging
