// Store text as labels show it, and which stored addresses may be loaded at all.

#include "platform/StoreText.h"
#include "support/TestSupport.h"

#include <QLabel>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

TEST(StoreTextTest, LabelsShowStoreTextAsThePlainCharacters)
{
    struct Case
    {
        const char *name;
        QString stored;
        QString shown;
    };
    // This is longer than kMaxStoreTextLength, since its case expects a cut. The result is
    // kMaxStoreTextLength - 1 x's followed by the ellipsis U+2026, so the shown length equals the
    // limit.
    const QString longText(5000, QLatin1Char('x'));
    const std::vector<Case> cases = {
        {"markup", "<b>Bold</b><img src=x>", "<b>Bold</b><img src=x>"},
        {"image of a device", "<img src=\"/dev/zero\">", "<img src=\"/dev/zero\">"},
        {"NUL dropped", QStringLiteral("A") + QChar(0) + QStringLiteral("B"), "AB"},
        {"cut with an ellipsis", longText,
         longText.left(platform::kMaxStoreTextLength - 1) + QChar(0x2026)},
        {"empty", "", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QLabel label;
        label.setTextFormat(Qt::RichText); // whatever the label was set to before
        platform::setStoreText(&label, c.stored);
        // Starting the label at RichText shows that setStoreText switches it to plain text itself.
        // It does not rely on the label's default. Markup such as an img tag is therefore shown as
        // characters and never loaded.
        EXPECT_EQ(label.textFormat(), Qt::PlainText);
        EXPECT_EQ(label.text(), c.shown);
    }
    // A null label must be accepted with no effect; the test only requires that the call returns.
    platform::setStoreText(static_cast<QLabel *>(nullptr), QStringLiteral("nothing happens"));

    // A button title: "&" is shown, not taken as a keyboard shortcut.
    QPushButton button;
    platform::setStoreText(&button, QStringLiteral("R&D <b>x</b>") + QChar(0));
    // On a button "&" comes back doubled as "&&", so it is drawn and not taken as a mnemonic. The
    // trailing NUL is dropped and the markup is kept as characters.
    EXPECT_EQ(button.text(), QStringLiteral("R&&D <b>x</b>"));
}

// isolated wraps text in U+2068 and U+2069, the first strong isolate and the pop directional
// isolate. A name and the suffix after it therefore stay separate runs. The content is capped at
// kMaxIsolatedLength with the ellipsis counted, and the NUL is dropped, so the result is
// kMaxIsolatedLength + 2 long. The last check requires that such an isolated name plus a short
// suffix still fits under setStoreText's own cut, so the suffix survives.
TEST(StoreTextTest, IsolatedNamesStayOneRunAndLeaveRoomForWhatFollows)
{
    const QString rtl = QStringLiteral("\u0645\u0631\u064A\u0645");
    EXPECT_EQ(platform::isolated(rtl) + QStringLiteral(" (F)"),
              QChar(0x2068) + rtl + QChar(0x2069) + QStringLiteral(" (F)"));
    const QString huge = platform::isolated(QString(100000, QLatin1Char('W')) + QChar(0));
    EXPECT_EQ(huge.size(), platform::kMaxIsolatedLength + 2);
    EXPECT_TRUE(huge.endsWith(QStringLiteral("\u2026\u2069")));
    QLabel label;
    platform::setStoreText(&label, huge + QStringLiteral(" (F)"));
    EXPECT_TRUE(label.text().endsWith(QStringLiteral(" (F)")));
}

// Store text that opens a direction and never closes it, or closes one it never opened, must
// not change how the application's own text after it is laid out.
TEST(StoreTextTest, DirectionsStoreTextOpensAreClosedWithinIt)
{
    // LRE, RLE, LRO and RLO open embeddings and overrides that PDF closes. LRI, RLI and FSI on the
    // next line open isolates that PDI closes.
    const QString lre(QChar(0x202A)), rle(QChar(0x202B)), pdf(QChar(0x202C)), lro(QChar(0x202D)),
        rlo(QChar(0x202E));
    const QString lri(QChar(0x2066)), rli(QChar(0x2067)), fsi(QChar(0x2068)), pdi(QChar(0x2069));
    struct Case
    {
        const char *name;
        QString stored;
        QString shown;
    };
    const QString many(3000, QLatin1Char('x'));
    // displayableStoreText closes whatever is left open, innermost first, and drops closers that
    // have nothing to close. A PDF never closes an embedding outside the isolate it sits in. A PDI
    // also closes embeddings opened inside its isolate. When text is cut, the closers come after
    // the ellipsis: rlo plus 3000 x's becomes rlo, then kMaxStoreTextLength - 2 x's, then the
    // ellipsis (kMaxStoreTextLength characters in all), then PDF.
    const std::vector<Case> cases = {
        {"plain", "Asha", "Asha"},
        {"balanced kept as it is", rlo + "ab" + pdf + " " + rli + "cd" + pdi,
         rlo + "ab" + pdf + " " + rli + "cd" + pdi},
        {"override left open", rlo + "Asha", rlo + "Asha" + pdf},
        {"embedding left open", lre + "Asha", lre + "Asha" + pdf},
        {"isolate left open", "Asha" + rli, "Asha" + rli + pdi},
        {"several open, innermost closed first", rle + "a" + fsi + "b" + lro + "c",
         rle + "a" + fsi + "b" + lro + "c" + pdf + pdi + pdf},
        {"stray PDF dropped", "a" + pdf + "b", "ab"},
        {"stray PDI dropped", pdi + "Asha", "Asha"},
        {"PDF does not close across an isolate", rle + "a" + lri + "b" + pdf + "c",
         rle + "a" + lri + "bc" + pdi + pdf},
        {"PDI ends what was opened inside its isolate", lri + "a" + rlo + "b" + pdi + "c",
         lri + "a" + rlo + "b" + pdf + pdi + "c"},
        {"cut text still closes", rlo + many,
         rlo + many.left(platform::kMaxStoreTextLength - 2) + QChar(0x2026) + pdf},
        {"closer cut off by the length limit", rli + many + pdi,
         rli + many.left(platform::kMaxStoreTextLength - 2) + QChar(0x2026) + pdi},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::displayableStoreText(c.stored), c.shown);
        // Feeding the output back in must change nothing, because what displayableStoreText
        // returns is already balanced.
        EXPECT_EQ(platform::balancedDirection(c.shown), c.shown);
        QLabel label;
        platform::setStoreText(&label, c.stored);
        EXPECT_EQ(label.text(), c.shown);
        // Isolated, nothing of it reaches past the isolate's end, also where the isolate cuts
        // it shorter.
        const QString inside = platform::isolated(c.stored);
        // The wrapped form is known exactly only when the shown text fits the isolate's cap.
        // Longer texts are cut shorter by isolated and are only checked for balance below.
        if (c.shown.size() <= platform::kMaxIsolatedLength) {
            EXPECT_EQ(inside, fsi + c.shown + pdi);
        }
        EXPECT_EQ(platform::balancedDirection(inside), inside);
    }
}

// name.size() + 1 is the index of the "(" of the suffix, just past the space. Whatever direction
// the stored text opens or leaves open, drawnAfter is asked whether that character lands after the
// name. This is checked both for an isolated name and for text already passed through
// displayableStoreText.
TEST(StoreTextTest, WhatFollowsAnIsolatedNameIsDrawnAfterIt)
{
    const QString rle(QChar(0x202B)), pdf(QChar(0x202C)), rlo(QChar(0x202E)), rli(QChar(0x2067)),
        pdi(QChar(0x2069));
    const QString hebrew = QStringLiteral("\u05D0\u05E1\u05E0\u05EA");
    struct Case
    {
        const char *name;
        QString stored;
    };
    const std::vector<Case> cases = {
        {"left to right", "Asha Rao"},
        {"right to left", hebrew},
        {"override left open", rlo + "Asha"},
        {"embedding left open", rle + hebrew},
        {"isolate left open", hebrew + rli},
        {"override and isolate left open", rlo + "Asha" + rli},
        {"stray PDI first", pdi + hebrew + rli},
        {"stray PDF", hebrew + pdf + rlo},
        {"long, cut inside an override", rlo + QString(5000, QLatin1Char('W'))},
    };
    QFont font;
    font.setPixelSize(16);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = platform::isolated(c.stored);
        EXPECT_TRUE(platform::testing::drawnAfter(name + " (F) 34", name.size() + 1, font));
        // Also where the line is built around a name the helper has already shown.
        const QString shown = platform::displayableStoreText(c.stored);
        EXPECT_TRUE(platform::testing::drawnAfter(shown + " (F)", shown.size() + 1, font));
    }
}

// loadableStoreAddress returns an empty string for an address it refuses and a non-empty one
// otherwise. Of these cases, the object-storage scheme with an empty host (three slashes), https,
// and http with a host pass, and surrounding spaces are tolerated. Local files, device paths, Qt
// resources, data and javascript URLs, ftp, a host-less http and raw markup are refused.
TEST(StoreTextTest, OnlyObjectStorageAndHttpAddressesAreLoadable)
{
    struct Case
    {
        const char *address;
        bool loadable;
    };
    const Case cases[] = {
        {"velmora-object:///patients/p1.jpg?token=abc", true},
        {"https://clinic.example.org/p1.jpg", true},
        {"http://10.0.0.5/p1.jpg", true},
        {"  https://clinic.example.org/p1.jpg  ", true},
        {"velmora-object://patients/p1.jpg?token=abc", false}, // path in the host part
        {"file:///dev/zero", false},
        {"file:///etc/passwd", false},
        {"/etc/passwd", false},
        {"qrc:/images/flag1.svg", false},
        {":/images/flag1.svg", false},
        {"data:image/png;base64,iVBORw0KGgo=", false},
        {"javascript:alert(1)", false},
        {"ftp://example.org/a.png", false},
        {"http:///no-host", false},
        {"<img src=\"/dev/zero\">", false},
        {"", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.address);
        EXPECT_EQ(!platform::loadableStoreAddress(QString::fromUtf8(c.address)).isEmpty(),
                  c.loadable);
    }
}

} // namespace
