// The contact screen's hand-offs through a recorder instead of the desktop.

#include "support/AppFixture.h"

#include "messaging/ContactAddresses.h"
#include "messaging/contactPersonViewController.h"
#include "platform/Handoffs.h"

#include <QPushButton>

using messaging::contactPersonViewController;

namespace {

// Installs a recording handoff object in place of the desktop before each test. It also gives the
// window a plain root controller on which contact screens are presented.
class Contact : public AppFixture
{
protected:
    void SetUp() override
    {
        AppFixture::SetUp();
        // Keeps the pointer that setShared returns for the recorder it installed, so tests can
        // preset and read what it records.
        handoffs = static_cast<platform::RecordingHandoffs *>(
            platform::Handoffs::setShared(std::make_unique<platform::RecordingHandoffs>()));
        auto root = std::make_unique<platform::ViewController>();
        m_root = root.get();
        window()->setRootViewController(std::move(root));
    }
    void TearDown() override
    {
        AppFixture::TearDown();
        platform::Handoffs::setShared(nullptr);
    }
    contactPersonViewController *show(std::optional<QString> number, std::optional<QString> mail)
    {
        auto contact =
            std::make_unique<contactPersonViewController>(QStringLiteral("https://wa.me"));
        contact->setContact(number, mail);
        auto *raw = contact.get();
        m_root->present(std::move(contact), false);
        return raw;
    }
    // The recorded URLs in fully encoded form, so a '+' in a query shows as %2B, as the expected
    // strings do.
    QStringList opened() const
    {
        QStringList out;
        for (const QUrl &u : handoffs->opened)
            out.append(u.toString(QUrl::FullyEncoded));
        return out;
    }

    platform::RecordingHandoffs *handoffs = nullptr;
    platform::ViewController *m_root = nullptr;
};

// Spaces and hyphens are dropped, and a '+' may only lead. Any other character, an empty or blank
// number, a lone '+', digits of another script or 40 digits give no address. For example, "+91
// 98450-12345" gives tel:+919845012345 and phone=%2B919845012345.
TEST(ContactAddresses, OnlyPlusAndDigitsMakeAnAddress)
{
    struct Case
    {
        QString stored;
        QString tel; // empty: no address
        QString chat;
    };
    const std::vector<Case> cases = {
        {"9845012345", "tel:9845012345", "https://wa.me/send?phone=9845012345"},
        {"+91 98450-12345", "tel:+919845012345", "https://wa.me/send?phone=%2B919845012345"},
        {"0044 20 7946 0000", "tel:00442079460000", "https://wa.me/send?phone=00442079460000"},
        {"123&text=hi#x", "", ""},
        {"98450?phone=1", "", ""},
        {"12+34", "", ""},
        {"+", "", ""},
        {"", "", ""},
        {"   ", "", ""},
        {"98450.12345", "", ""},
        {"(080) 2345", "", ""},
        {QString::fromUtf8("\u0661\u0662\u0663"), "", ""}, // digits of another script
        {"1234567890123456789012345678901234567890", "", ""},
    };
    // An absent address is compared as an empty string.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored.toStdString());
        const auto tel = messaging::phoneAddress(c.stored);
        const auto chat = messaging::chatLink(QStringLiteral("https://wa.me"), c.stored);
        EXPECT_EQ(tel ? tel->toString(QUrl::FullyEncoded) : QString(), c.tel);
        EXPECT_EQ(chat ? chat->toString(QUrl::FullyEncoded) : QString(), c.chat);
    }
}

TEST(ContactAddresses, ChatHostSettingAndMailAddresses)
{
    EXPECT_EQ(messaging::chatLink("wa.me", "1")->toString(), "https://wa.me/send?phone=1");
    EXPECT_EQ(messaging::chatLink("https://chat.example.org/", "1")->toString(),
              "https://chat.example.org/send?phone=1");
    EXPECT_FALSE(messaging::chatLink("", "1"));
    EXPECT_FALSE(messaging::chatLink("evil.example/path?x=", "1"));
    EXPECT_EQ(messaging::mailAddress("asha@example.com", "Ostrelane")->toString(QUrl::FullyEncoded),
              "mailto:asha@example.com?subject=Ostrelane");
    EXPECT_FALSE(messaging::mailAddress("asha@example.com?cc=x@y.z", "Ostrelane"));
    EXPECT_FALSE(messaging::mailAddress("a@b.c,d@e.f", "Ostrelane"));
    EXPECT_FALSE(messaging::mailAddress("", "Ostrelane"));
}

// Tags 1, 2, 3 and 5 are call, text message, chat and mail; tag 4 opens nothing. An unavailable
// scheme opens nothing and shows an alert. A refused scheme is still recorded as opened, and the
// alert appears anyway.
TEST_F(Contact, EachButtonHandsOverItsAddressOrSaysWhyNot)
{
    struct Case
    {
        const char *name;
        std::optional<QString> number, mail;
        int tag;
        QString unavailable; // scheme with no handler at all
        QString refused;     // scheme whose handler fails to start
        QStringList opened;
        QString alert; // title of the alert shown; empty: none
    };
    const std::optional<QString> none;
    const std::vector<Case> cases = {
        {"call", "+91 98450 12345", none, 1, "", "", {"tel:+919845012345"}, ""},
        {"text message", "9845012345", none, 2, "", "", {"sms:9845012345?body=Ostrelane"}, ""},
        {"chat", "9845012345", none, 3, "", "", {"https://wa.me/send?phone=9845012345"}, ""},
        {"e-mail",
         none,
         "asha@example.com",
         5,
         "",
         "",
         {"mailto:asha@example.com?subject=Ostrelane"},
         ""},
        {"tag 4", "9845012345", "asha@example.com", 4, "", "", {}, ""},
        {"no number", none, "asha@example.com", 1, "", "", {}, ""},
        {"no mail", "9845012345", none, 5, "", "", {}, ""},
        {"number with parameters", "123&text=hi#x", none, 3, "", "", {}, ""},
        {"number with parameters, call", "123&text=hi#x", none, 1, "", "", {}, ""},
        {"no telephony", "9845012345", none, 1, "tel", "", {}, "Can't make a call"},
        {"no telephony, chat still opens",
         "9845012345",
         none,
         3,
         "tel",
         "",
         {"https://wa.me/send?phone=9845012345"},
         ""},
        {"no text messages", "9845012345", none, 2, "sms", "", {}, "Can't send a message"},
        {"no mail account", none, "asha@example.com", 5, "mailto", "", {}, "Can't send email"},
        {"mail program fails to start",
         none,
         "asha@example.com",
         5,
         "",
         "mailto",
         {"mailto:asha@example.com?subject=Ostrelane"},
         "Can't send email"},
        {"phone program fails to start",
         "9845012345",
         none,
         1,
         "",
         "tel",
         {"tel:9845012345"},
         "Can't make a call"},
        {"no browser for the chat",
         "9845012345",
         none,
         3,
         "",
         "https",
         {"https://wa.me/send?phone=9845012345"},
         "Can't open the chat"},
    };
    // The recorder is emptied each pass, so one case's unavailable or refused scheme cannot leak
    // into the next.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        handoffs->opened.clear();
        handoffs->unavailable.clear();
        handoffs->refused.clear();
        if (!c.unavailable.isEmpty())
            handoffs->unavailable.insert(c.unavailable);
        if (!c.refused.isEmpty())
            handoffs->refused.insert(c.refused);
        auto *contact = show(c.number, c.mail);
        contact->callTag(c.tag);
        EXPECT_EQ(opened(), c.opened);
        // A short wait when no alert is expected, a long one when one must appear.
        platform::AlertController *alert = waitForAlert(c.alert.isEmpty() ? 100 : 2000);
        if (c.alert.isEmpty()) {
            EXPECT_FALSE(alert);
        } else {
            ASSERT_TRUE(alert);
            EXPECT_EQ(alert->alertTitle(), c.alert);
            EXPECT_FALSE(alert->message().isEmpty());
            // The only action is OK; after it, no alert may come back.
            EXPECT_EQ(alert->actionTitles(), QStringList{"OK"});
            alert->triggerAction(QStringLiteral("OK"));
            platform::testing::drainEvents();
            EXPECT_FALSE(waitForAlert(100));
        }
        // The screen stays until cancelled.
        EXPECT_EQ(m_root->presentedViewController(), contact);
        // Cancel dismisses the screen, so the next case presents onto an empty root.
        contact->btn_cancel->click();
        platform::testing::drainEvents();
        EXPECT_FALSE(m_root->presentedViewController());
    }
}

// The screen has no number or mail of its own. Instead, the dynamic property contact_number, set
// as the calendar's popup does, supplies the number that the phone button dials.
TEST_F(Contact, ButtonsCarryTheirTagsAndTheCalendarsPropertiesReachThem)
{
    auto *contact = show(std::nullopt, std::nullopt);
    // What the calendar's popup hands over, as properties.
    contact->setProperty("contact_number", QStringLiteral("9845012345"));
    const QList<std::pair<QPushButton *, int>> buttons = {{contact->btn_phone, 1},
                                                          {contact->btn_message, 2},
                                                          {contact->btn_chat, 3},
                                                          {contact->btn_mail, 5}};
    for (const auto &[button, tag] : buttons)
        EXPECT_EQ(button->property("tag").toInt(), tag);
    contact->btn_phone->click();
    EXPECT_EQ(opened(), QStringList{"tel:9845012345"});
    contact->btn_mail->click(); // no address: nothing
    // The mail click adds no URL; the list still holds only the call.
    EXPECT_EQ(opened().size(), 1);
}

} // namespace
