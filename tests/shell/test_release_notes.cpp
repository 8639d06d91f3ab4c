// Release notes from the network reduced to the flat subset the update window shows.
#include "shell/release_notes.h"

#include <QTest>

using mirevale::shell::ReleaseNotes;

// Each case hands ReleaseNotes::simplify() a page and compares the whole markup that comes back,
// so a stray space or a lost end tag fails it.
class TestReleaseNotes : public QObject {
    Q_OBJECT

private Q_SLOTS:
    void simplify_data()
    {
        QTest::addColumn<QByteArray>("html");
        QTest::addColumn<QString>("shown");
        QTest::newRow("the subset stays")
            << QByteArray("<h2>1.2</h2><p>Faster <em>and</em> <strong>safer</strong>, "
                          "<code>x()</code>.</p><ul><li>one</li><li>two</li></ul>")
            << "<h2>1.2</h2><p>Faster <em>and</em> <strong>safer</strong>, <code>x()</code>."
               "</p><ul><li>one</li><li>two</li></ul>";
        // One space parts the two cells, with none before the first or after the last.
        QTest::newRow("tables become text")
            << QByteArray("<table><tr><td>a</td><td>b</td></tr></table>") << "a b";
        // Style and script go with their content, not just their tags. The space left after the x
        // stays, even before the end tag.
        QTest::newRow("images, styles and scripts go")
            << QByteArray("<style>p{color:red}</style><p style=\"font-size:99px\">x<img "
                          "src=\"http://t/a.png\"><script>alert(1)</script></p>")
            << "<p>x </p>";
        QTest::newRow("attributes go, safe links stay")
            << QByteArray("<p class=\"c\" onclick=\"x()\"><a href=\"https://ex.org/n?a=1&amp;b=2\" "
                          "onmouseover=\"y()\">notes</a></p>")
            << "<p><a href=\"https://ex.org/n?a=1&amp;b=2\">notes</a></p>";
        QTest::newRow("unsafe links are text")
            << QByteArray(
                   "<a href=\"javascript:alert(1)\">x</a> <a href='file:///etc/passwd'>y</a>")
            << "x y";
        // A known entity becomes its character, and only markup characters are escaped again. An
        // unknown one is plain text, so its ampersand is escaped.
        QTest::newRow("entities decoded and escaped again")
            << QByteArray("<p>&lt;b&gt; &amp; &#x263A; &unknown;</p>")
            << QString::fromUtf8("<p>&lt;b&gt; &amp; \u263A &amp;unknown;</p>");
        QTest::newRow("unclosed elements are closed")
            << QByteArray("<ul><li><b>bold") << "<ul><li><b>bold</b></li></ul>";
        QTest::newRow("stray end tags ignored") << QByteArray("</p>a</b>") << "a";
        QTest::newRow("comments and doctype")
            << QByteArray("<!DOCTYPE html><!-- <p>no</p> --><p>yes</p>") << "<p>yes</p>";
        // Six pairs go in and four come out: eight open elements are the limit, and the text of
        // the deeper ones lands in the innermost one kept.
        QTest::newRow("nesting capped") << QByteArray("<ul><li>").repeated(6) + "deep"
                                        << "<ul><li><ul><li><ul><li><ul><li>"
                                           "deep</li></ul></li></ul></li></ul>"
                                           "</li></ul>";
    }
    void simplify()
    {
        QFETCH(QByteArray, html);
        QFETCH(QString, shown);
        QCOMPARE(ReleaseNotes::simplify(html), shown);
    }

    // 20,000 nested tables, and more text than is shown.
    void hostilePagesAreBounded()
    {
        // Dropped table tags do not count as nesting, and 20,000 cell starts leave no space before
        // the text.
        const QString nested =
            ReleaseNotes::simplify(QByteArray("<table><tr><td>").repeated(20000) + "deep");
        QCOMPARE(nested, QStringLiteral("deep"));
        const QString endless =
            ReleaseNotes::simplify("<p>" + QByteArray("<b>").repeated(100000) +
                                   QByteArray(ReleaseNotes::MaxInputBytes, 'x'));
        // The slack is for markup: one p pair and seven b pairs take 56 characters, the ellipsis
        // one more.
        QVERIFY(endless.size() < ReleaseNotes::MaxTextChars + 200);
        // The same limit of eight shows here, as one p and seven b. Cut text still gets its end
        // tags, after the ellipsis.
        QVERIFY(endless.endsWith(QStringLiteral("\u2026</b></b></b></b></b></b></b></p>")));
    }

    void plainTextIsText()
    {
        // With true as the second argument tags are shown as typed, one line break becomes a br,
        // and an empty line starts a new paragraph.
        QCOMPARE(ReleaseNotes::simplify("<b>1.2</b>\n- faster\n\nThanks", true),
                 QStringLiteral("<p>&lt;b&gt;1.2&lt;/b&gt;<br>- faster</p><p>Thanks</p>"));
    }
};

QTEST_GUILESS_MAIN(TestReleaseNotes)
#include "test_release_notes.moc"
