// Broadcasters' own genre words onto the lists' genre words.
#include "query/genremap.h"

#include <QTest>

using namespace tunemark;

// Checks genreWordsFor against a table of descriptions, each with the exact list of genre words it
// must give. The data function fills the rows and the test function runs once for each, with no
// state between them. The rows cover synonyms, word splitting, the order of results and input that
// yields nothing.
class TestGenreMap : public QObject {
    Q_OBJECT
private slots:
    void mapsToGenreWords_data();
    void mapsToGenreWords();
};

void TestGenreMap::mapsToGenreWords_data() {
    QTest::addColumn<QByteArray>("description");
    QTest::addColumn<QByteArrayList>("words");
    QTest::newRow("the genre word") << QByteArray("Jazz") << QByteArrayList{"Jazz"};
    QTest::newRow("any letter case, inside a phrase")
        << QByteArray("sMOOTH jAZZ all night") << QByteArrayList{"Jazz"};
    // The result holds the list's own word, not the one the broadcaster wrote.
    QTest::newRow("a synonym") << QByteArray("Alternative") << QByteArrayList{"Rock"};
    QTest::newRow("two words, with a hyphen") << QByteArray("Hip-Hop") << QByteArrayList{"Rap"};
    QTest::newRow("two words, with a blank") << QByteArray("hip hop") << QByteArrayList{"Rap"};
    QTest::newRow("three words") << QByteArray("Drum and Bass") << QByteArrayList{"Techno"};
    QTest::newRow("electronic") << QByteArray("Electronic") << QByteArrayList{"Techno"};
    // The order of the description does not count: Pop is written first but comes out after Rock.
    // The apostrophe in 80's does not hide 80s.
    QTest::newRow("several genres, in table order")
        << QByteArray("Pop, Rock & 80's") << QByteArrayList{"Rock", "Pop", "80s"};
    // Several words lead to Rock, which is still listed once.
    QTest::newRow("the same genre twice")
        << QByteArray("indie rock / punk") << QByteArrayList{"Rock"};
    // Punctuation splits words; "&" stands for "and".
    QTest::newRow("apostrophes between words")
        << QByteArray("Rock'n'Roll") << QByteArrayList{"Rock"};
    QTest::newRow("apostrophes in a synonym")
        << QByteArray("Drum'n'Bass") << QByteArrayList{"Techno"};
    QTest::newRow("an ampersand between blanks")
        << QByteArray("Drum & Bass") << QByteArrayList{"Techno"};
    QTest::newRow("an ampersand inside a word") << QByteArray("R&B") << QByteArrayList{"Rap"};
    QTest::newRow("R'n'B and a slash") << QByteArray("R'n'B/Soul") << QByteArrayList{"Rap"};
    QTest::newRow("a slash between genres") << QByteArray("Hip-Hop/Rap") << QByteArrayList{"Rap"};
    // The bytes e2 80 99 are the curly apostrophe in UTF-8; 70's written with it must give 70s, as
    // the plain one does.
    QTest::newRow("a typographic apostrophe before s")
        << QByteArray("Rock \xe2\x80\x99n\xe2\x80\x99 Roll, 70\xe2\x80\x99s")
        << QByteArrayList{"Rock", "70s"};
    // Rockabilly begins with Rock, but a genre inside a longer word is not a match.
    QTest::newRow("only whole words")
        << QByteArray("Rockabilly, Popcorn, Jazzy") << QByteArrayList{};
    QTest::newRow("a word for the All list is no genre") << QByteArray("All") << QByteArrayList{};
    QTest::newRow("nothing known") << QByteArray("Polka") << QByteArrayList{};
    QTest::newRow("empty") << QByteArray() << QByteArrayList{};
    // The two bytes of the accented letter act as separators, and Jazz after them is still found.
    QTest::newRow("bytes above 127 split words")
        << QByteArray("Caf\xc3\xa9-Jazz") << QByteArrayList{"Jazz"};
    // The blanks fill bytes 0 to 1023, so Jazz starts at the first byte that is no longer read.
    QTest::newRow("only the first kilobyte is read")
        << QByteArray(1024, ' ') + "Jazz" << QByteArrayList{};
}

void TestGenreMap::mapsToGenreWords() {
    QFETCH(QByteArray, description);
    QFETCH(QByteArrayList, words);
    // The lists are compared in order, so a repeated or misplaced word fails too.
    QCOMPARE(genreWordsFor(description), words);
}

QTEST_GUILESS_MAIN(TestGenreMap)
#include "tst_genremap.moc"
