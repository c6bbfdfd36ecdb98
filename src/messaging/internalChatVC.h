#pragma once

#include "ChatScreen.h"

namespace messaging {

// The staff chat: conversations among the clinic's staff. Its message field keeps a 40-point
// margin before the text.
class internalChatVC : public ChatScreen
{
    Q_OBJECT
public:
    explicit internalChatVC(QWidget *parent = nullptr);
};

} // namespace messaging
