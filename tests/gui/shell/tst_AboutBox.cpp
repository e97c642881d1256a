// The text table, the About box and the links it opens.
#include "AboutUnit.h"
#include "FakePrompts.h"
#include "ResourceFactoryUnit.h"

#include <QPushButton>
#include <QTest>

// The fake prompts record each address instead of opening it, so the link tests can compare
// exactly what would have been opened.
class TAboutBoxTest : public QObject
{
    Q_OBJECT

private slots:
    void ScrambleRoundTrip_data();
    void ScrambleRoundTrip();
    void MalformedStoredValue();
    void TableEntries();
    void BoxTexts();
    void SiteLink_data();
    void SiteLink();
    void LinkClicks();
    void OkEndsModalShowing();
};

void TAboutBoxTest::ScrambleRoundTrip_data()
{
    QTest::addColumn<QByteArray>("plain");
    // Covers the zero byte, which would cut a C string short, and values from 128 up, which are
    // negative where char is signed.
    QByteArray everyByte;
    for (int value = 0; value < 256; ++value)
        everyByte += static_cast<char>(value);
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("title") << QByteArray("Vandrel");
    QTest::newRow("key-length repeats") << QByteArray("aaaaaaaaaaaaaaaaaaaaaaaaa");
    QTest::newRow("every byte") << everyByte;
}

void TAboutBoxTest::ScrambleRoundTrip()
{
    QFETCH(QByteArray, plain);
    const std::string stored = ScrambleText(plain.toStdString());
    QCOMPARE(stored.size(), 2 * static_cast<size_t>(plain.size())); // one digit pair per character
    // Text equal to its own upper-case form has no lower-case digits.
    QVERIFY(QByteArray::fromStdString(stored).toUpper() == QByteArray::fromStdString(stored));
    // An empty text has the same empty form either way, so the shortest inputs are left out of
    // this check.
    QVERIFY(plain.size() < 4 || stored != plain.toHex().toUpper().toStdString()); // scrambled, not plain hex
    QCOMPARE(QByteArray::fromStdString(UnscrambleText(stored)), plain);
}

void TAboutBoxTest::MalformedStoredValue()
{
    // The valid pair AB does not survive either: one bad part empties the whole result.
    QVERIFY(UnscrambleText("ABC").empty()); // half a pair
    QVERIFY(UnscrambleText("G0").empty());  // not a hexadecimal digit
    // Shows that a well-formed value of one character still decodes, so the empty results above
    // come from the bad input.
    QCOMPARE(UnscrambleText(ScrambleText("x")), std::string("x"));
}

void TAboutBoxTest::TableEntries()
{
    const TResourceFactory table;
    QCOMPARE(table.GetText(TResourceFactory::WindowTitle), QStringLiteral("Vandrel"));
    // The site address may be written in any case, while the mail address below must end in the
    // domain exactly as spelled.
    QVERIFY(table.GetText(TResourceFactory::SiteAddress).contains(QLatin1String(SiteDomain), Qt::CaseInsensitive));
    const QString mail = table.GetText(TResourceFactory::SupportAddress);
    QVERIFY(mail.contains('@'));
    QVERIFY(mail.endsWith(QLatin1String(SiteDomain)));
    // An id without an entry gives an empty text, not an error.
    QVERIFY(table.GetText(2001).isEmpty());
}

void TAboutBoxTest::BoxTexts()
{
    TFakePrompts prompts;
    const TAboutBox box(prompts);
    const TResourceFactory table;
    QCOMPARE(box.windowTitle(), QStringLiteral("About"));
    QCOMPARE(box.lbProductName->text(), QStringLiteral("Vandrel"));
    QCOMPARE(box.Label1->text(), QStringLiteral("Version:"));
    QCOMPARE(box.lbVersion->text(), QStringLiteral("1.3"));
    QCOMPARE(box.Label2->text(), QStringLiteral("Official site:"));
    QCOMPARE(box.lbUrl->text(), table.GetText(TResourceFactory::SiteAddress));
    QCOMPARE(box.Label3->text(), QStringLiteral("Support:"));
    QCOMPARE(box.lbEmail->text(), table.GetText(TResourceFactory::SupportAddress));
    QCOMPARE(box.lbUrl->cursor().shape(), Qt::PointingHandCursor);
    QVERIFY(box.lbEmail->font().underline());
    QVERIFY(box.OKButton->isDefault());
    QCOMPARE(box.size(), QSize(292, 196));
    QCOMPARE(box.minimumSize(), box.maximumSize());
    for (const char* name : {"Panel1", "ProgramIcon", "lbUrl", "lbEmail", "OKButton"})
        QVERIFY2(box.findChild<QWidget*>(name), name);
    QVERIFY(!box.ProgramIcon->pixmap().isNull());
    QVERIFY(prompts.Calls.empty());
}

void TAboutBoxTest::SiteLink_data()
{
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("opened"); // empty: nothing is opened

    QTest::newRow("no scheme, no query") << "www.vandrel.example"
                                         << "http://www.vandrel.example?ver=1.3";
    QTest::newRow("capital scheme kept single") << "HTTP://vandrel.example/buy"
                                                << "http://vandrel.example/buy?ver=1.3";
    QTest::newRow("https kept") << "https://vandrel.example/"
                                << "https://vandrel.example/?ver=1.3";
    QTest::newRow("query gets &") << "vandrel.example/p?x=2"
                                  << "http://vandrel.example/p?x=2&ver=1.3";
    QTest::newRow("s=1 in capitals") << "vandrel.example/?S=1"
                                     << "http://vandrel.example/?S=1";
    QTest::newRow("s=1 inside a name") << "vandrel.example/?class=1"
                                       << "http://vandrel.example/?class=1";
    QTest::newRow("domain in capitals") << "WWW.VANDREL.EXAMPLE"
                                        << "http://www.vandrel.example?ver=1.3";
    QTest::newRow("foreign domain") << "www.elsewhere.example" << QString();
    QTest::newRow("empty") << QString() << QString();
}

void TAboutBoxTest::SiteLink()
{
    QFETCH(QString, link);
    QFETCH(QString, opened);
    TFakePrompts prompts;
    OpenSiteLink(prompts, link);
    const auto calls = prompts.CallsOf("OpenUrl");
    // Equal totals mean that no other kind of prompt was raised, even for a refused link.
    QCOMPARE(prompts.Calls.size(), calls.size()); // never a message
    if (opened.isEmpty())
        QVERIFY(calls.empty());
    else {
        QCOMPARE(calls.size(), size_t(1));
        QCOMPARE(calls.front().Url.toString(), opened);
    }
}

void TAboutBoxTest::LinkClicks()
{
    TFakePrompts prompts;
    prompts.OpenUrlResult = false; // a failed open shows nothing either
    TAboutBox box(prompts);
    QTest::mouseClick(box.lbUrl, Qt::LeftButton);
    QTest::mouseClick(box.lbEmail, Qt::LeftButton);
    QTest::mouseClick(box.lbEmail, Qt::RightButton); // not a click on the link
    QCOMPARE(prompts.Calls.size(), size_t(2));

    const QUrl site = prompts.Calls.at(0).Url;
    QCOMPARE(site.toString(), "http://" + box.lbUrl->text() + "?ver=1.3");

    const QUrl mail = prompts.Calls.at(1).Url;
    QCOMPARE(mail.scheme(), QStringLiteral("mailto"));
    QCOMPARE(mail.path(), box.lbEmail->text());
    QCOMPARE(mail.query(QUrl::FullyDecoded), QStringLiteral("subject=My Question (version=1.3)"));
}

void TAboutBoxTest::OkEndsModalShowing()
{
    TFakePrompts prompts;
    TAboutBox box(prompts);
    // Shown without exec, which would block the test in its own event loop before the key could be
    // sent.
    box.show();
    QTest::keyClick(&box, Qt::Key_Return); // Enter presses the default button
    // Accepted shows that the key reached OK and did not merely close the box, which would give
    // Rejected.
    QCOMPARE(box.result(), int(QDialog::Accepted));
    QVERIFY(!box.isVisible());
}

QTEST_MAIN(TAboutBoxTest)
#include "tst_AboutBox.moc"
