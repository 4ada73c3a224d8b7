/*
 * Feeds raw transcripts and settings to process_transcript and compares the returned text and
 * actions with fixed expectations. The table pins the order in which the stages take effect: edges
 * are trimmed first, then spoken commands, replacements and dictionary spellings apply in that
 * order. Two further tests cover a very large dictionary and settings that change between calls or
 * differ between threads.
 */
#include "text/dictation_features.h"

#include <QTest>
#include <atomic>
#include <thread>
#include <vector>

using murmex::text::process_transcript;
using murmex::text::Replacements;

// Keeps no fixture state: each call gets its settings as arguments, so the tests do not depend on
// their order.
class TestDictationFeatures : public QObject
{
    Q_OBJECT

private slots:
    // Rows are grouped by feature. Many come in pairs that differ in one setting or one character,
    // to show exactly where a rule stops applying.
    void processes_transcript_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("profile");
        QTest::addColumn<Replacements>("replacements");
        QTest::addColumn<QStringList>("dictionary");
        QTest::addColumn<bool>("voice");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("actions");

        const QStringList undo = { "undo_last" };
        // The defaults mean voice commands on, the prefix "command" and no replacements,
        // dictionary or actions, so a row spells out only what it changes.
        const auto row = [](const char *name, const QString &raw, const QString &profile, const QString &text,
                            const QStringList &actions = {}, const Replacements &replacements = {},
                            const QStringList &dictionary = {}, bool voice = true, const QString &prefix = "command") {
            // Values must be streamed in the order of the addColumn calls, not of the lambda's
            // parameters. Prefix and text are neighbours of one type, so swapping them would
            // compile and only show up as wrong results.
            QTest::newRow(name) << raw << profile << replacements << dictionary << voice << prefix << text << actions;
        };

        // Empty input
        for (const char *profile : { "notes", "chat", "email", "docs", "code_notes" })
            row(qPrintable(QString("absent raw text, ") + profile), QString(), profile, "");

        // Prefixed commands
        row("undo in any case with spaces around", "  Command UNDO Last  ", "notes", "", undo);
        row("two spaces after the prefix", "command  undo last", "email", "", undo);
        // A prefixed command must be the entire transcript; one extra character leaves the words
        // as they were, with no action.
        row("full stop makes it plain text", "command undo last.", "notes", "command undo last.");
        row("prefix needs a space after it", "commandundo last", "notes", "commandundo last");
        row("own prefix", "Dictate undo last", "notes", "", undo, {}, {}, true, "dictate");
        row("empty prefix means command", "command undo last", "notes", "", undo, {}, {}, true, "");
        // Blank is not the same as empty: "" falls back to "command", while spaces switch prefixed
        // commands off and leave inline ones working, as the next row shows.
        row("blank prefix: no prefixed command", "command undo last", "notes", "command undo last", {}, {}, {}, true,
            "   ");
        row("blank prefix: inline still works", "a new line b", "notes", "a\nb", {}, {}, {}, true, "   ");
        row("voice commands off", "command undo last", "notes", "command undo last", {}, {}, {}, false);
        row("undo last is never inline", "please undo last", "notes", "please undo last");

        // Spoken line breaks reach the target, in every profile
        for (const char *profile : { "notes", "email", "docs", "code_notes" }) {
            // The expected text is nothing but line breaks, so trimming the finished text would
            // lose it.
            row(qPrintable(QString("command new line, ") + profile), "command new line", profile, "\n");
            row(qPrintable(QString("command new paragraph, ") + profile), "Command new paragraph", profile, "\n\n");
            row(qPrintable(QString("command bullet keeps its space, ") + profile), "command insert bullet list",
                profile, "\n- ");
        }
        row("chunk ending in new line", "and then new line", "notes", "and then\n");
        // The closing mark goes before the spoken break, giving "And then.\n" and not a full stop
        // alone on the next line.
        row("chunk ending in new line, email", "and then new line", "email", "And then.\n");
        // The filler after the break is dropped first, then the next word gets the capital:
        // "basically done" becomes "Done.".
        row("chunk starting with new line, docs", "new line basically done", "docs", "\nDone.");
        row("bullet at a chunk's end", "shopping insert bullet list", "notes", "shopping\n- ");
        // Typed breaks at the edges vanish while spoken ones stay, so trimming has to come before
        // commands are turned into breaks.
        row("raw line breaks at the edges are trimmed", "\r\n  hello \n\n", "notes", "hello");

        // Inline commands
        row("new line inside", "Please add new line here", "notes", "Please add\nhere");
        row("any letter case", "Please add New LINE here", "notes", "Please add\nhere");
        row("inline off", "Please add new line here", "notes", "Please add new line here", {}, {}, {}, false);
        row("bullet inside", "items insert bullet list apples", "notes", "items\n- apples");
        row("whole words only", "renew lines newline", "notes", "renew lines newline");
        row("paragraph survives the filler collapse", "first new paragraph second", "email", "First\n\nsecond.");
        row("paragraph in notes", "first new paragraph second", "notes", "first\n\nsecond");

        // A spoken Enter press is a carriage return at its place; the punctuation the service puts around the
        // phrase goes with it
        row("press enter at the end", "send it press enter", "chat", "send it\r");
        // The comma before the phrase and the full stop after it both go; the email profile then
        // closes "Thanks" with its own full stop, ahead of the carriage return.
        row("press enter at the end, email", "Thanks, press enter.", "email", "Thanks.\r");
        row("press enter inside", "hello Press Enter how are you", "notes", "hello\rhow are you");
        // The full stop of "yes." ends a sentence and stays, while the one after each spoken
        // phrase is removed.
        row("press enter twice", "yes. Press enter. Press enter.", "notes", "yes.\r\r");
        row("press enter in code notes", "ls press enter", "code_notes", "ls\r");
        row("command press enter", "command press enter", "docs", "\r");
        row("press enter with commands off", "send it press enter", "notes", "send it press enter", {}, {}, {}, false);
        row("press enter, whole words only", "press entering", "notes", "press entering");

        // Replacements
        row("key taken by the inline command", "a new line b", "notes", "a\nb", {}, { { "new line", "NL" } });
        // With commands on, the same key finds nothing, because "new line" has already become a
        // break when replacements run.
        row("key fires with commands off", "a new line b", "notes", "a NL b", {}, { { "new line", "NL" } }, {}, false);
        row("case of the key ignored", "the Api docs", "notes", "the API docs", {}, { { "api", "API" } });
        row("whole word", "rapidly", "notes", "rapidly", {}, { { "rapid", "quick" } });
        // Length decides, not list order: "btw" is listed first, yet "btw x" is matched before it.
        row("longest key first", "btw x y", "notes", "BTWX y", {}, { { "btw", "by the way" }, { "btw x", "BTWX" } });
        row("key ending in a full stop before a space", "see e.g. this", "notes", "see e.g. this", {},
            { { "e.g.", "for example" } });
        // The key's end must be a word boundary. After a full stop only a word character makes
        // one, so "e.g." matches in "e.g.x" but not at the end of the text or before a space.
        row("key ending in a full stop at the end", "see e.g.", "notes", "see e.g.", {}, { { "e.g.", "for example" } });
        row("key ending in a full stop before a word", "e.g.x", "notes", "for examplex", {},
            { { "e.g.", "for example" } });
        row("metacharacters are literal", "a.b and axb", "notes", "A.B and axb", {}, { { "a.b", "A.B" } });
        row("backslashes and dollars are literal", "open path", "notes", "open C:\\new\\1 $1 \\0", {},
            { { "path", "C:\\new\\1 $1 \\0" } });
        row("inserted text is not searched again", "cat", "notes", "cat cat", {}, { { "cat", "cat cat" } });
        // Keys run one after another, longest first: "aa bb" becomes "cc", which the shorter key
        // "cc" then turns into "dd". The row above shows that a key does not search its own
        // output.
        row("a later, shorter key sees earlier output", "aa bb", "notes", "dd", {},
            { { "cc", "dd" }, { "aa bb", "cc" } });
        // A blank value drops the whole entry, so "the" stays in the text and is not deleted.
        row("blank keys and values dropped, others trimmed", "the api", "notes", "the API", {},
            { { "  ", "x" }, { "the", "  " }, { " api ", " API " } });
        row("dictionary corrects replacement output", "k8s", "notes", "Kubernetes", {}, { { "k8s", "kubernetes" } },
            { "Kubernetes" });

        // Personal dictionary
        row("canonical spellings", "kubernetes on github", "notes", "Kubernetes on GitHub", {}, {},
            { "Kubernetes", "GitHub" });
        // Terms that differ only in case compete for the same word; the last one listed is used,
        // after trimming.
        row("later spelling wins", "github", "notes", "GitHub", {}, {}, { "github", " GitHub " });
        // The shorter term must not touch what the longer one matched, or the result would start
        // with "Foo Bar".
        row("longest term first", "foo bar and foo", "notes", "foo Bar and Foo", {}, {}, { "Foo", "foo Bar" });
        // The "über" in "überall" is left alone because a letter follows it, so boundaries must
        // know letters beyond ASCII.
        row("unicode case and boundaries", "ÄRGER, überall über", "notes", "Ärger, überall Über", {}, {},
            { "Ärger", "Über" });

        // Profiles
        row("email light fillers", "um so you know we should meet", "email", "So we should meet.");
        // Compare with the docs row below, where the same sentence loses both "basically" and
        // "like".
        row("email keeps basically and like", "basically it is like fast", "email", "Basically it is like fast.");
        row("email keeps closing mark", "Thanks!", "email", "Thanks!");
        // Only the word is removed. The text then starts with a comma, and "hello" gets no
        // capital.
        row("email keeps punctuation of a filler", "Um, hello", "email", ", hello.");
        row("docs full fillers", "basically it is like fast", "docs", "It is fast.");
        row("code_notes only trims", " \ta  b\t\tc \r\n", "code_notes", "a  b\t\tc");
        row("profile name case", "hi there", " EMAIL ", "Hi there.");
        row("unknown profile is notes", "a  \t b", "formal", "a b");
        row("chat cleans spaces", "a  \n  b", "chat", "a\nb");
        // A raw carriage return never stays one here, which keeps "\r" in the output free to mean
        // a spoken Enter press.
        row("carriage returns become line feeds", "a\r\nb\rc", "notes", "a\nb\nc");
        row("carriage returns in email", "a\r\nb\rc", "email", "A\nb\nc.");

        // Input the speech service never sends but a settings file may hold
        row("lone surrogate", QString("a") + QChar(0xD800) + " new line b", "notes",
            QString("a") + QChar(QChar::ReplacementCharacter) + "\nb");
        // The emoji takes two UTF-16 units, and matching must not split them.
        row("emoji inside a key", "ab😀cd", "notes", "AB😀CD", {}, {}, { "AB😀CD" });
        row("emoji boundaries", "😀 new line 😀", "notes", "😀\n😀");
    }

    void processes_transcript()
    {
        QFETCH(QString, raw);
        QFETCH(QString, profile);
        QFETCH(Replacements, replacements);
        QFETCH(QStringList, dictionary);
        QFETCH(bool, voice);
        QFETCH(QString, prefix);
        QFETCH(QString, text);
        QFETCH(QStringList, actions);

        // QCOMPARE leaves the function on failure, so actions are compared only once the text is
        // right.
        const auto result = process_transcript(raw, profile, replacements, dictionary, voice, prefix);
        QCOMPARE(result.text, text);
        QCOMPARE(result.actions, actions);
    }

    // Given a dictionary too large for one regular expression, when a text is processed, then every term is
    // still corrected with the longest-first rule intact.
    void large_dictionary_and_long_terms()
    {
        QStringList dictionary;
        for (int i = 0; i < 5000; ++i)
            dictionary << QString("Term%1").arg(i);
        // Overlaps with "Term7" from the loop. If the shorter term won, the result would hold
        // "Term7 Seven" and not "term7 Seven".
        dictionary << "term7 Seven";
        // One term of 100001 characters, so dividing the list into smaller groups does not by
        // itself keep every pattern short.
        const QString long_term = QString(100000, u'x') + "Y";
        dictionary << long_term;

        const auto result
            = process_transcript("term17 and term4999, term7 seven, " + long_term.toLower(), "notes", {}, dictionary);
        QCOMPARE(result.text, "Term17 and Term4999, term7 Seven, " + long_term);
    }

    // Given settings that change between calls (and calls from several threads at once), when each call is made,
    // then it follows the settings it was given, never a set compiled for an earlier call.
    void follows_changed_settings()
    {
        // Settings for one call on the fixed input "k8s on github", with the text they must give.
        struct Step {
            Replacements replacements;
            QStringList dictionary;
            QString text;
        };
        // Each step expects a different text from the one before it, so settings left over from
        // the previous call would show. The last step repeats the first, to cover a return to
        // earlier settings.
        const std::vector<Step> steps = {
            { { { "k8s", "kubernetes" } }, { "GitHub" }, "kubernetes on GitHub" },
            { { { "k8s", "K8S cluster" } }, {}, "K8S cluster on github" },
            { {}, { "K8s", "GITHUB" }, "K8s on GITHUB" },
            { {}, {}, "k8s on github" },
            { { { "k8s", "kubernetes" } }, { "GitHub" }, "kubernetes on GitHub" },
        };
        // The second round begins with the settings the first one ended on, so it also covers two
        // equal calls in a row.
        for (int round = 0; round < 2; ++round) {
            for (const Step &step : steps)
                QCOMPARE(process_transcript("k8s on github", "notes", step.replacements, step.dictionary).text,
                         step.text);
        }

        // Threads count mismatches here because a failing QCOMPARE would return from the lambda
        // alone, not from the test.
        std::atomic<int> wrong { 0 };
        std::vector<std::thread> threads;
        for (size_t t = 0; t < steps.size(); ++t) {
            // The index is captured by value since the loop goes on changing it; the rest is
            // captured by reference and outlives the threads, which are joined below.
            threads.emplace_back([&, t] {
                for (int i = 0; i < 200; ++i) {
                    // Each thread starts at its own step: thread 3 takes steps 3, 4, 0, 1 and so
                    // on, which makes calls with different settings likely to overlap.
                    const Step &step = steps[(t + i) % steps.size()];
                    if (process_transcript("k8s on github", "notes", step.replacements, step.dictionary).text
                        != step.text)
                        ++wrong;
                }
            });
        }
        // Joining comes before the count is read, so it is final, and destroying a thread that is
        // still joinable would end the program.
        for (std::thread &thread : threads)
            thread.join();
        QCOMPARE(wrong.load(), 0);
    }
};

QTEST_GUILESS_MAIN(TestDictationFeatures)
#include "test_dictation_features.moc"
